#include "hv_utils_ui.h"

#include "ui_service.h"

#include "mainthread.h"

namespace hv_utils {

int MyMessageBox(const QString& text, const QString& caption, int flags) {
    if (platform::isMainThread())
        return ui::service().messageBox(text, caption, flags);
    // The call holds copies of the texts; the main thread shows the box later.
    platform::queueInMainThread([text, caption, flags] { ui::service().messageBox(text, caption, flags); });
    return -1;
}

void ErrorMessageBox(const QString& text) {
    MyMessageBox(text, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

} // namespace hv_utils
