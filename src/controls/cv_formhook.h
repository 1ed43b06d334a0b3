// The program-wide form-show hook: the main window sets it, and the effect dialogs run it
// first when they are shown (empty by default: nothing happens).
#pragma once
#include <functional>

class QWidget;

namespace cv_formhook {

using TFormShowHook = std::function<void(QWidget* AForm)>;
void SetFormShowHook(TFormShowHook AHook);
// Runs the hook when one is set.
void RunFormShowHook(QWidget* AForm);

} // namespace cv_formhook
