// The Name=Value lines of one scheduler event as the remote interface hands them in: read into
// an event (bad values raise and are caught), written out and read back; each line also as a
// group name with a colour tag and as a notepad command.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include <QStringList>

#include "com_settings.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_views.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        return true;
    }();
    (void)once;
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('\n'));
    TSchedule q;
    try {
        cv_scheduler::StringsToSchedule(q, lines);
    } catch (const cv_scheduler::EDeserializeError&) {
    }
    const QStringList out = cv_scheduler::ScheduleToStrings(q);
    TSchedule back;
    try {
        cv_scheduler::StringsToSchedule(back, out);
    } catch (const cv_scheduler::EDeserializeError&) {
        __builtin_trap(); // what the writer gives must read back
    }
    for (const QString& l : lines) {
        QString name = l;
        cv_scheduler::ExtractColorTag(name);
        cv_scheduler::ProcessNotepadCommand(l);
    }
    return 0;
}
