// The settings backups' record of their work folders, read from any bytes as at the program's
// start: only work folders named as ours are touched, and in them only what a backup writes.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "cv_settingsbackup.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    fuzz::WriteFile(fuzz::TempDir().path() + QStringLiteral("/Temp/backup-work.txt"), data, size);
    cv_settingsbackup::ClearKilledBackups();
    // The record is read on the backup worker; the job's end comes through the event loop.
    while (cv_settingsbackup::Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
