// The application object of the player program: an out-of-memory error that reaches the event
// loop is reported as an error line (and, with the watchdog option, ends in the restart the
// guard program makes) instead of ending the program through std::terminate.
#pragma once
#include <QCoreApplication>

class TProgramApplication : public QCoreApplication {
public:
    TProgramApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
