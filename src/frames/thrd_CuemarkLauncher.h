// The track editor, an outside program that opens one track file for editing: started for a
// file, followed until it ends, and, when it reports a change (exit code 1), the file goes into
// the list of changed files and the window to notify gets WM_TRACK_EDITOR_DONE. The main
// window's handler takes the list and reloads the file's rows in every playlist.
//
// Also here: the reply record of the track editor's step request (the main window and the
// browse frames answer it). Main thread only.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace thrd_CuemarkLauncher {

// Starts the track editor (dm_player::CuemarkPath()) for AFN and returns at once. AWnd is the
// bus endpoint to notify when the editor changed the file (0: nobody; the file is then not
// recorded either). Several launches may run at once. A program that cannot start shows
// "Unable to start Cuemark. Error code: %d" with the system's error number.
void LaunchCuemark(const QString& AFN, quint64 AWnd);
// Launches whose program has not ended yet.
int RunningLaunches();

// The shared list of changed files: appended to, and taken (emptied) in one call.
void AddUpdatedFile(const QString& AFileName);
QStringList TakeUpdatedFiles();

// The reply to a step request: 1025 UTF-16 units (little-endian), the name cut at 1024 and
// zero-filled, sent as WM_COPYDATA with dwData 1 within the time limit.
inline constexpr int kCuemarkReplyUnits = 1025;
inline constexpr int kCuemarkReplyBytes = kCuemarkReplyUnits * 2;
inline constexpr int kCuemarkReplyTimeoutMs = 1000;
QByteArray CuemarkReplyRecord(const QString& AFileName);

} // namespace thrd_CuemarkLauncher

// One run of the track editor. It has no thread of its own: the process's end arrives as
// QProcess's signal on the main thread, which is never blocked. Frees itself at the end.
class TCuemarkLauncherThrd : public QObject {
    Q_OBJECT
public:
    TCuemarkLauncherThrd(const QString& AFN, quint64 AWnd);
    ~TCuemarkLauncherThrd() override;
    // Starts the program; the object deletes itself once it ended or failed to start.
    void Start();

private:
    void Finished(int AExitCode, bool ANormalExit);
    void FailedToStart();

    QString FProfileFN;
    QString FFN;
    quint64 FWnd = 0;
    QProcess* FProcess = nullptr;
};
