// The player program: with a display, a Qt application with the main window; without one
// (no DISPLAY or WAYLAND_DISPLAY, and no display-less platform named in QT_QPA_PLATFORM) the
// same start without the window, said once on standard error. `corvanta list PATH` loads a
// list into the current playlist tab and plays it, `corvanta file PATH` plays one file; SIGINT,
// SIGTERM and SIGHUP close the program as the end of a session does, also when they come while
// it starts.
#include "player_program.h"

#include "cv_init.h"
#include "program_application.h"
#include "webview.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // First of all: a stop that comes while the program starts closes it once it runs (the
    // default action would end it at once, and a guard would take that for a crash).
    if (!player_program::InstallStopSignals()) {
        std::fprintf(stderr, "corvanta: Unable to install the signal handlers\n");
        return 1;
    }
    // Decided before the application object exists, so that Qt's platform plugin never
    // aborts for want of a display.
    const bool window = cv_init::DisplayAvailable();
    if (!window) std::fprintf(stderr, "corvanta: no display; running without the main window\n");
    std::unique_ptr<QCoreApplication> app;
    // The web tabs' engine reads its process settings before the application exists.
    if (window) platform::prepareWebEngine();
    if (window) app = std::make_unique<TProgramGuiApplication>(argc, argv);
    else app = std::make_unique<TProgramApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CV_VERSION_TEXT));
    const QStringList args = QCoreApplication::arguments();
    return player_program::Run(args.value(1), args.value(2), window);
}
