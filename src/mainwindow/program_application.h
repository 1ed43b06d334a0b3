// The application object of the player program: TProgramApplication without a display (the
// headless run), TProgramGuiApplication with the main window. An exception that reaches the
// event loop leaves a crash report: out of memory is then reported as an error line (and, with
// the watchdog option, ends in the restart the guard program makes) instead of ending the
// program through std::terminate; any other exception gives an error line in the event log,
// the event is dropped and the program goes on.
#pragma once
#include <QApplication>
#include <QCoreApplication>

namespace program_application {
// Delivers the event through ANotify under the rules above (a plain function, so that no
// function object is made for each event).
bool GuardedNotify(bool (*ANotify)(QCoreApplication*, QObject*, QEvent*), QCoreApplication* AApp, QObject* AReceiver,
                   QEvent* AEvent);
} // namespace program_application

class TProgramApplication : public QCoreApplication {
public:
    TProgramApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

class TProgramGuiApplication : public QApplication {
public:
    TProgramGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
