#include "thrd_CuemarkLauncher.h"

#include "com_settings_datafolder.h"
#include "cv_utils_items.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "mainwindowhandle.h"
#include "messagebus.h"
#include "ui_service.h"

#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

QStringList g_updatedFiles;
int g_running = 0;

// The system's error number behind QProcess's start failure ("execvp: No such file or
// directory"): the number whose text ends the message; ENOENT when none does.
int StartErrorNumber(const QString& AErrorString) {
    const QString tail = AErrorString.section(QStringLiteral(": "), -1);
    for (int e = 1; e < 256; ++e)
        if (tail == QString::fromLocal8Bit(std::strerror(e))) return e;
    return ENOENT;
}

} // namespace

namespace thrd_CuemarkLauncher {

void LaunchCuemark(const QString& AFN, quint64 AWnd) { (new TCuemarkLauncherThrd(AFN, AWnd))->Start(); }

int RunningLaunches() { return g_running; }

void AddUpdatedFile(const QString& AFileName) {
    if (!AFileName.isEmpty()) g_updatedFiles << AFileName;
}

QStringList TakeUpdatedFiles() { return std::exchange(g_updatedFiles, {}); }

QByteArray CuemarkReplyRecord(const QString& AFileName) {
    QByteArray out(kCuemarkReplyBytes, '\0');
    const QString name = AFileName.left(kCuemarkReplyUnits - 1);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        out[i * 2] = char(u & 0xFF);
        out[i * 2 + 1] = char(u >> 8);
    }
    return out;
}

qint32 AnswerStepRequest(qintptr AWParam, qintptr ALParam, quint32 ASenderId, qint32 AFirstRow, qint32 ACount,
                         const std::function<QString(qint32)>& AFileAt) {
    // The requester is an endpoint of the bus; anything else is reached by nothing.
    const quint32 requester = ALParam > 0 && ALParam <= 0x7FFFFFFF ? quint32(ALParam) : 0;
    auto noTrack = [requester] {
        if (requester) (void)platform::bus::post(requester, platform::msg::WM_STEP_TRACK_NONE);
        return -1;
    };
    const qint32 step = qint32(AWParam) == 1 || qint32(AWParam) == -1 ? qint32(AWParam) : 0;
    if (AWParam == 0 || AFirstRow < 0 || AFirstRow >= ACount) return noTrack();
    AddUpdatedFile(AFileAt(AFirstRow));
    auto isFile = [&AFileAt](qint32 R) { return !cv_utils::IsNonFileItem(AFileAt(R)); };
    qint32 row = AFirstRow;
    if (step != 0) {
        row += step;
        while (row >= 0 && row < ACount && !isFile(row)) row += step;
    }
    if (row < 0 || row >= ACount || !isFile(row)) return noTrack();
    const QString file = AFileAt(row);
    AddUpdatedFile(file);
    if (requester) {
        platform::bus::Client client;
        if (client.connect(requester)) {
            client.setSenderId(ASenderId);
            (void)client.sendCopyData(1, CuemarkReplyRecord(file), kCuemarkReplyTimeoutMs);
        }
    }
    return row;
}

} // namespace thrd_CuemarkLauncher

TCuemarkLauncherThrd::TCuemarkLauncherThrd(const QString& AFN, quint64 AWnd)
    : FProfileFN(com_settings::CurrentProfileFileName()), FFN(AFN), FWnd(AWnd) {}

TCuemarkLauncherThrd::~TCuemarkLauncherThrd() = default;

void TCuemarkLauncherThrd::Start() {
    ++g_running;
    FProcess = new QProcess(this);
    FProcess->setProgram(dm_player::CuemarkPath());
    // Arguments as a list, never through a shell: a name with blanks stays one argument.
    FProcess->setArguments({FFN, QStringLiteral("--profile=") + FProfileFN, QStringLiteral("--handle=%1").arg(FWnd)});
    FProcess->setWorkingDirectory(com_settings::ProgramDir());
    FProcess->setStandardInputFile(QProcess::nullDevice());
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(FProcess, &QProcess::finished, this,
            [this](int ACode, QProcess::ExitStatus AStatus) { Finished(ACode, AStatus == QProcess::NormalExit); });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart) FailedToStart();
    });
    FProcess->start();
}

void TCuemarkLauncherThrd::Finished(int AExitCode, bool ANormalExit) {
    --g_running;
    if (ANormalExit && AExitCode == 1 && FWnd != 0) {
        thrd_CuemarkLauncher::AddUpdatedFile(FFN);
        // A window that is gone: the post fails, the file waits for the next take.
        (void)platform::bus::post(quint32(FWnd), platform::msg::WM_TRACK_EDITOR_DONE);
    }
    deleteLater();
}

void TCuemarkLauncherThrd::FailedToStart() {
    --g_running;
    const int code = StartErrorNumber(FProcess->errorString());
    // The box waits for the event loop: the process object is not in the middle of a box.
    QTimer::singleShot(0, [code] {
        hv_utils::MyMessageBox(QStringLiteral("Unable to start Cuemark. Error code: %1").arg(code), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
    });
    deleteLater();
}
