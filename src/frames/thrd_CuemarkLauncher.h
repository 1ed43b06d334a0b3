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
#include <functional>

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

// Answers the track editor's step request (WM_STEP_TRACK_REQUEST: AWParam 1 next, -1 previous
// row; ALParam the requester's bus endpoint) over a list of ACount rows whose first selected
// row is AFirstRow (-1: none); AFileAt gives a row's file. From the first selected row (its
// file joins the changed-files list) the answer steps over rows that are no files; the file
// found joins the list too and goes to the requester as the reply record, sent as ASenderId.
// The row found, or -1 after WM_STEP_TRACK_NONE went to the requester.
qint32 AnswerStepRequest(qintptr AWParam, qintptr ALParam, quint32 ASenderId, qint32 AFirstRow, qint32 ACount,
                         const std::function<QString(qint32)>& AFileAt);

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
