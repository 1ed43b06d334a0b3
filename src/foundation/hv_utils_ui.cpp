#include "hv_utils_ui.h"

#include "ui_service.h"

#include <QCoreApplication>
#include <QThread>

namespace hv_utils {

int MyMessageBox(const QString& text, const QString& caption, int flags) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ui::service().messageBox(text, caption, flags);
    // The lambda holds copies of the texts; the main thread shows the box later.
    QMetaObject::invokeMethod(
        app, [text, caption, flags] { ui::service().messageBox(text, caption, flags); }, Qt::QueuedConnection);
    return -1;
}

void ErrorMessageBox(const QString& text) {
    MyMessageBox(text, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

} // namespace hv_utils
