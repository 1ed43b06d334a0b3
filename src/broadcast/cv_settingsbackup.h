// Settings backup and restore: the data folder packed into one zip file, and restored from a
// zip or a 7z archive, after which the program restarts through the guard program. Both run on
// a worker thread of their own (one job at a time, in order), so the air, the scheduler and
// the remote control go on meanwhile; the library database's copy runs there too.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "ui_service.h"

namespace cv_settingsbackup {

// The backup's filter: FolderPath is the file's folder (with a trailing separator),
// FileName the bare name.
bool IncludeInBackup(const QString& FolderPath, const QString& FileName);

// Makes the backup on the backup worker and returns at once (a backup asked for while another
// runs follows it). Without Silent the progress window shows at once and the result box when
// the zip is whole or has failed; Silent shows no window and no message box (problems become
// report error lines). The older file at FileName stays until the new zip is whole on the
// disk. The zip is written with mode 0600 (it holds secrets).
void SettingsBackupCreate(const QString& FileName, bool Silent);
// Copies the library's SQLite file DatabaseFile to FileName on the backup worker (after a
// backup still running) through a connection of its own, so the library goes on meanwhile; the
// copy is written beside FileName and takes its place only when whole. Returns at once; Done
// gets the outcome on the main thread (not when the program closes meanwhile).
void DatabaseBackupCreate(const QString& DatabaseFile, const QString& FileName, std::function<void(bool Ok, const QString& Error)> Done);
// True while a backup or a restore is waiting or running, or its result is still to be shown.
bool Busy();
// What backups killed on their way left beside their targets is removed on the backup worker
// (every backup does this first as well).
void ClearKilledBackups();
// At the program's end: the running backup stops at its next read (the older zip stays, its
// work files go), those waiting are dropped and no result is shown any more. Waits at most
// WaitMs for the worker; true when it is idle.
bool Shutdown(int WaitMs);
// Restores a zip (or, by its extension, a 7z archive) and restarts the program. The archive is
// unpacked on the backup worker (after a backup still running) with the progress window shown;
// the main thread then puts the files in place, shows the result box and restarts. Returns at
// once.
void SettingsBackupRestore(const QString& FileName);
void RestoreFromZip(const QString& FileName);
void RestoreFrom7z(const QString& FileName);
// The guard's restart request: the guard program with "--restart", this process's id and
// this program's path (an argument list, never a shell command).
ui::ProcessRequest GuardRestartRequest();
// Ends the helper process, starts the guard with "--restart <pid> <program path>" and ends
// the process with code 0; throws std::runtime_error with the system's text when the guard
// cannot be started.
void RestartProgram();
// "Backup error: " + Text: a report error line when Silent, else a message box.
void ReportBackupError(const QString& Text, bool Silent, bool Warning);

// What a zip restore accepts at most (whole archive).
struct TRestoreLimits {
    qint64 MaxEntries = 100000;
    qint64 MaxTotalBytes = qint64(8) << 30;
};
void SetRestoreLimits(const TRestoreLimits& Limits);

// Entry names a restore refuses: absolute, with a drive letter, or with a ".." part.
bool IsUnsafeEntryName(const QString& Name);

// Seams filled by the player program: the guard's path (default: the program folder's
// "corvanta-guard"), ending the helper process, and how the process ends after a restart
// (default: at once with code 0).
void SetGuardProgramPathFunc(std::function<QString()> Func);
void SetTerminateHelperFunc(std::function<void()> Func);
void SetExitFunc(std::function<void(int)> Func);

} // namespace cv_settingsbackup
