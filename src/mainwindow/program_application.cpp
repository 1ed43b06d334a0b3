/*
 * Stops exceptions thrown during event delivery from ending the program. Both application classes
 * route notify through one guard, which calls the base delivery and, on a throw, sorts the
 * exception by type, writes a crash report and returns false for the dropped event. Only out of
 * memory can be thrown on, when ReportFatalException returns false.
 */
#include "program_application.h"

#include "crashreport.h"
#include "cv_report.h"
#include "dm_player.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

QString TypeName(const std::type_info* AType) {
    if (!AType) return QStringLiteral("unknown exception");
    // __cxa_demangle allocates the name with malloc, hence std::free, which also accepts the null
    // of a failed call. St13runtime_error becomes std::runtime_error.
    int status = 0;
    char* name = abi::__cxa_demangle(AType->name(), nullptr, nullptr, &status);
    const QString s = QString::fromLatin1(status == 0 && name ? name : AType->name());
    std::free(name);
    return s;
}

void ReportDropped(const QString& AWhat) {
    const QString report = platform::crashreport::reportException(AWhat);
    cv_report::AddReport(QStringLiteral("Unhandled exception in an event handler: %1").arg(AWhat) +
                             (report.isEmpty() ? QString() : QStringLiteral(" (report %1)").arg(report)),
                         rtError);
}

} // namespace

namespace program_application {

namespace {

// The handlers of an exception that reached the event loop (see the header).
bool DropOrRethrow() {
    // The bare throw raises the current exception again, so call this only inside a catch block.
    // bad_alloc derives from std::exception and must be caught first.
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        (void)platform::crashreport::reportException(QStringLiteral("std::bad_alloc: %1").arg(QString::fromLatin1(e.what())));
        // Handled: the event is dropped and the program goes on (the guard restarts it when the
        // watchdog option asks for that); unhandled: as before, the program ends.
        if (dm_player::ReportFatalException(QString::fromLatin1(e.what()))) return false;
        throw;
    } catch (const std::exception& e) {
        // typeid on the reference gives the type really thrown, not std::exception.
        ReportDropped(QStringLiteral("%1: %2").arg(TypeName(&typeid(e)), QString::fromUtf8(e.what())));
        return false;
    } catch (...) {
        // Other types carry no common text, so throw 42 is reported as int.
        ReportDropped(TypeName(abi::__cxa_current_exception_type()));
        return false;
    }
}

} // namespace

bool GuardedNotify(bool (*ANotify)(QCoreApplication*, QObject*, QEvent*), QCoreApplication* AApp, QObject* AReceiver,
                   QEvent* AEvent) {
    try {
        return ANotify(AApp, AReceiver, AEvent);
    } catch (...) {
        return DropOrRethrow();
    }
}

} // namespace program_application

bool TProgramApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    // The qualified base call skips virtual dispatch; a plain notify would come back here without
    // end.
    return program_application::GuardedNotify(
        [](QCoreApplication* A, QObject* R, QEvent* E) { return static_cast<TProgramApplication*>(A)->QCoreApplication::notify(R, E); },
        this, AReceiver, AEvent);
}

bool TProgramGuiApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    return program_application::GuardedNotify(
        [](QCoreApplication* A, QObject* R, QEvent* E) { return static_cast<TProgramGuiApplication*>(A)->QApplication::notify(R, E); },
        this, AReceiver, AEvent);
}
