#include "program_application.h"

#include "dm_player.h"

#include <new>

bool TProgramApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    try {
        return QCoreApplication::notify(AReceiver, AEvent);
    } catch (const std::bad_alloc& e) {
        // Handled: the event is dropped and the program goes on (the guard restarts it when the
        // watchdog option asks for that); unhandled: as before, the program ends.
        if (dm_player::ReportFatalException(QString::fromLatin1(e.what()))) return false;
        throw;
    }
}
