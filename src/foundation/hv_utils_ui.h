// User-interface utilities of the forms and frames (namespace hv_utils): message boxes,
// pickers, help, file-manager hand-over, form fonts, control helpers and colour arithmetic.
#pragma once
#include <QString>

namespace hv_utils {

// A modal message box through the UI service; the result is the pressed button's code
// (ui::IDOK ...). From a worker thread the box is queued to the main thread and the call
// returns -1 at once (the answer is lost).
int MyMessageBox(const QString& text, const QString& caption, int flags);
// A message box captioned "Error" with the error icon.
void ErrorMessageBox(const QString& text);

} // namespace hv_utils
