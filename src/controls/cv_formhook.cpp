/*
 * Keeps one replaceable callback in a function-local static, built on first use, and calls it on
 * request.
 */
#include "cv_formhook.h"

namespace cv_formhook {

namespace {
TFormShowHook& Hook() {
    static TFormShowHook hook;
    return hook;
}
} // namespace

void SetFormShowHook(TFormShowHook AHook) { Hook() = std::move(AHook); }

void RunFormShowHook(QWidget* AForm) {
    if (Hook()) Hook()(AForm);
}

} // namespace cv_formhook
