// The window tests' screen: the offscreen platform's own (800x600) is hardly larger than the
// window's least size, so the window tests run on a 1920x1080 screen at 96 DPI (screen.json;
// 960x540 at scale factor 2, smaller than the window's least size there). Set before the test
// program's main makes the application; a platform named otherwise (a real display, a
// configuration of its own) is left as it is.
#include "test_util.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

const bool g_screenSet = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return false;
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + testutil::sourceRoot() + "/tests/mainwindow/screen.json");
    return true;
}();

} // namespace
