// A settings backup restored from any bytes as a zip file: entries are written into the
// data folder of the run, unsafe ones refused, and the restart is caught.
// fuzz-cap: 16777216
#include "fuzz_common.h"

#include "cv_settingsbackup.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool once = [] {
        cv_settingsbackup::SetExitFunc([](int) {});
        cv_settingsbackup::SetRestoreLimits({1000, 64 << 20});
        return true;
    }();
    (void)once;
    const QString path = fuzz::TempDir().path() + QStringLiteral("/in/backup.zip");
    fuzz::WriteFile(path, data, size);
    cv_settingsbackup::RestoreFromZip(path);
    // The zip is unpacked on the backup worker; its result comes through the event loop.
    while (cv_settingsbackup::Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
