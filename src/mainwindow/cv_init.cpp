#include "cv_init.h"

#include "HvInput.h"
#include "TagEdit.h"
#include "Tagger.h"
#include "audio_playback.h"
#include "com_settings.h"
#include "display.h"
#include "com_settings_database.h"
#include "com_settings_datafolder.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mainplayer.h"
#include "crashreport.h"
#include "cv_report.h"
#include "db_sqlite.h"
#include "devices/devices.h"
#include "hv_utils_ui.h"
#include "mainthread.h"
#include "buildinfo.h"
#include "mainwindowhandle.h"
#include "clock.h"
#include "hv_utils_persist.h"
#include "timer.h"
#include "messagebus.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cv_init {

namespace {

const QString kCaption = QStringLiteral("Corvanta");

int g_lockFd = -1;
std::unique_ptr<platform::MessageWindow> g_mailbox;
std::unique_ptr<platform::bus::Endpoint> g_endpoint;
std::function<void(int)> g_sleeper;
std::function<void()> g_zoneWindow;
std::unique_ptr<TdmCommon> g_common;

QString DataFolder() {
    QString d = com_settings::DataFolder();
    if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
    return d;
}

// The running instance of this data folder, reached through the bus: it must run as this
// user (the client checks) and be this very executable. True when the restore was posted.
// This start ends right after it, so it waits until the instance's endpoint has read the
// restore: an endpoint that gets to the connection only after the sender has ended can no
// longer tell its executable and drops the restore as another program's.
bool PostRestoreToInstance() {
    platform::bus::Client c;
    if (!c.connect(InstanceBusId())) return false;
    if (c.peer().exe.isEmpty() || c.peer().exe != platform::bus::processExecutable(getpid())) return false;
    if (!c.post(platform::msg::WM_RESTORE_INSTANCE)) return false;
    (void)c.closeWhenRead();
    return true;
}

// Bus lines: the folder's at start-up in the start-up log, refused peers in the event log.
void InstallBusLog() {
    platform::bus::setLogHandler([](platform::bus::LogKind AKind, const QString& AText) {
        if (AKind == platform::bus::LogKind::Folder) {
            platform::queueInMainThread([AText] { cv_report::StartupLog(AText); });
            return;
        }
        platform::queueInMainThread([AText] { cv_report::AddReport(AText, rtError); });
    });
}

// The copy of the guard program that a restart for an update leaves in the data folder;
// never the guard itself when the data folder is the program folder.
void DeleteGuardCopy() {
    const QString guard = dm_player::GuardProgramPath();
    const QString copy = DataFolder() + QFileInfo(guard).fileName();
    if (!QFileInfo::exists(copy)) return;
    const QFileInfo g(guard), c(copy);
    if (QDir::cleanPath(g.absoluteFilePath()) == QDir::cleanPath(c.absoluteFilePath())) return;
    if (g.exists() && g.canonicalFilePath() == c.canonicalFilePath()) return;
    (void)QFile::remove(copy);
}

// The "checkleaks" marker: a leak-checking build writes its report when the process ends.
#if defined(__SANITIZE_ADDRESS__)
#define CV_LEAK_REPORT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define CV_LEAK_REPORT 1
#endif
#endif
#if defined(CV_LEAK_REPORT)
} // namespace
} // namespace cv_init
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
namespace cv_init {
namespace {
int g_leakFd = -1;
void WriteLeakReport() {
    if (g_leakFd < 0) return;
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_leakFd)));
    __lsan_do_recoverable_leak_check();
}
void CheckLeaks() {
    const QString fn = DataFolder() + QStringLiteral("leakreport_") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
    g_leakFd = ::open(QFile::encodeName(fn).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g_leakFd >= 0) std::atexit(WriteLeakReport);
}
#else
void CheckLeaks() {
    cv_report::StartupLog(QStringLiteral("checkleaks: this build has no leak checking; the marker is ignored"));
}
#endif

} // namespace

// ---- Main block -----------------------------------------------------------------------

bool InitProgram() {
    // 1.
    InstallCrashReporter();
    // 2.
    if (QFileInfo::exists(DataFolder() + QStringLiteral("checkleaks"))) CheckLeaks();
    // 3, 4.
    InstallBusLog();
    if (AcquireInstanceLock()) return false;
    (void)OpenMainWindowEndpoint();
    if (HoldsInstanceLock()) RecoverUnreadableSettings();
    // 5.
    (void)ApplySettingsPhase(1, true);
    // 6.
    ApplyStartupDelay();
    // 7. The language file is "lang.ini" of the language's folder (com_settings::GetLangFileName).
    // 8.
    DeleteGuardCopy();
    return true;
}

bool DisplayAvailable() { return platform::displayAvailable(); }

// ---- Settings files that could not be read ----------------------------------------------

namespace {
QStringList g_settingsWarnings;

// One settings file: kept aside, restored and read again into a fresh object, which takes the
// program-wide object's place when it reads cleanly.
template <class T>
void RecoverSettingsFile(T* AIni, const QString& AName, void (*AReplace)(std::unique_ptr<T>)) {
    if (!AIni || AIni->ReadSuccessful) return;
    const QString fn = com_settings::UserDir() + AName;
    const QString error = AIni->ReadErrorText;
    const QString kept =
        fn + QStringLiteral(".damaged-") + platform::Clock::instance().localNow().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    bool restored = false;
    const bool moved = QDir().rename(fn, kept);
    if (moved) {
        try {
            hv_utils::RestoreFromBackup(fn, true);
        } catch (const std::exception&) {
        }
        if (QFileInfo(fn).isFile()) {
            auto fresh = std::make_unique<T>();
            fresh->Read(fn);
            if (fresh->ReadSuccessful) {
                AReplace(std::move(fresh));
                restored = true;
            } else {
                // The backup is no better: what the first read gave stays, the backup too.
                (void)QFile::remove(fn);
            }
        }
    }
    const QString text = QStringLiteral("Unable to read settings file %1: %2. The file was kept as %3; ")
                             .arg(fn, error, moved ? kept : fn) +
                         (restored ? QStringLiteral("the settings were restored from its backup.")
                                   : QStringLiteral("defaults are used for the settings that could not be read."));
    cv_report::StartupLog(text);
    g_settingsWarnings << text;
}
} // namespace

void RecoverUnreadableSettings() {
    g_settingsWarnings.clear();
    RecoverSettingsFile<TPlayerIni>(com_settings::PlayerIni(), QStringLiteral("player.ini"), &com_settings::ReplacePlayerIni);
    RecoverSettingsFile<TSystemIni>(com_settings::SystemIni(), QStringLiteral("system.ini"), &com_settings::ReplaceSystemIni);
}

QStringList SettingsWarnings() { return g_settingsWarnings; }

// ---- Crash reports ----------------------------------------------------------------------

namespace {
// The style name as the crash report reads it: a fixed buffer, always NUL-terminated.
char g_styleName[256];
QString g_styleNameText;
std::unique_ptr<platform::Timer> g_localTimeRefresh;
} // namespace

void InstallCrashReporter() {
    platform::crashreport::install(DataFolder(), QStringLiteral("Corvanta %1").arg(platform::versionText()),
                                   &AddStyleToBugReport);
    // The report's time stamp follows the local time's changes over a long run.
    if (!g_localTimeRefresh)
        g_localTimeRefresh =
            std::make_unique<platform::Timer>(3600 * 1000, [] { platform::crashreport::refreshLocalTime(); });
    g_localTimeRefresh->setEnabled(true);
}

void AddStyleToBugReport(platform::crashreport::Report& AReport) {
    static const char kLabel[] = "style name         : "; // "%-19s" of "style name ", then ": "
    char line[platform::crashreport::Report::kLineSize];
    size_t p = 0;
    for (const char* c = kLabel; *c && p + 1 < sizeof line; ++c) line[p++] = *c;
    for (const char* c = g_styleName; *c && p + 1 < sizeof line; ++c) line[p++] = *c;
    line[p] = '\0';
    AReport.insert(2, line);
}

void SetActiveStyleName(const QString& AName) {
    g_styleNameText = AName;
    const QByteArray utf8 = AName.toUtf8().left(int(sizeof g_styleName) - 1);
    std::memcpy(g_styleName, utf8.constData(), size_t(utf8.size()));
    g_styleName[utf8.size()] = '\0';
}

QString ActiveStyleName() { return g_styleNameText; }

// ---- Single instance ------------------------------------------------------------------

quint32 InstanceBusId() {
    const QFileInfo fi(DataFolder());
    const QString canonical = fi.canonicalFilePath();
    return platform::bus::idFromKey(canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical);
}

bool AcquireInstanceLock() {
    ReleaseInstanceLock();
    const QByteArray name = QFile::encodeName(DataFolder() + QStringLiteral("~tmp"));
    // Never deleted: another instance's lock would not keep it. O_CLOEXEC: a program started
    // from here must not hold the lock after this process ends.
    const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        g_lockFd = fd;
    } else {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        if (fd >= 0 && e == EWOULDBLOCK) {
            if (!PostRestoreToInstance() && !QFileInfo::exists(com_settings::GetTmpRestartFileName()))
                (void)hv_utils::MyMessageBox(
                    QStringLiteral("Unable to activate the previous instance. If the problem continues, please reboot your PC."),
                    kCaption, ui::MB_OK | ui::MB_ICONWARNING);
            return true;
        }
        (void)hv_utils::MyMessageBox(QStringLiteral("Unable to create the temp file."), kCaption,
                                     ui::MB_OK | ui::MB_ICONERROR);
    }
    (void)QFile::remove(com_settings::GetTmpRestartFileName());
    return false;
}

void ReleaseInstanceLock() {
    if (g_lockFd >= 0) ::close(g_lockFd);
    g_lockFd = -1;
}

bool HoldsInstanceLock() { return g_lockFd >= 0; }

// ---- The main window's endpoint ---------------------------------------------------------

QSet<quint32> MainWindowBusNumbers() {
    using namespace platform::msg;
    return {WM_COPYDATA,           WM_INSERT_TEMP_PLAYLIST, WM_PING_ALIVE,   WM_RESTORE_INSTANCE,
            WM_STEP_TRACK_REQUEST, WM_SAVE_FOR_GENERATOR,   WM_QUERY_HEALTH, WM_TRACK_EDITOR_DONE};
}

platform::MessageWindow* MainWindowMailbox() { return g_mailbox.get(); }
platform::bus::Endpoint* MainWindowEndpoint() { return g_endpoint.get(); }

qintptr DefaultMainWindowMessage(quint32 AMsg, quintptr, qintptr) {
    switch (AMsg) {
    case platform::msg::WM_PING_ALIVE: return 10000;
    case platform::msg::WM_QUERY_HEALTH: return dm_player::HealthAnswer();
    case platform::msg::WM_RESTORE_INSTANCE: dm_player::RestoreMainWindow(); return 0;
    default: return 0;
    }
}

bool OpenMainWindowEndpoint() {
    CloseMainWindowEndpoint();
    g_mailbox = std::make_unique<platform::MessageWindow>(&DefaultMainWindowMessage);
    g_endpoint = std::make_unique<platform::bus::Endpoint>(*g_mailbox, MainWindowBusNumbers());
    // The restore comes from a second instance, the track editor's end from this program's
    // own launcher: no other program sends either.
    g_endpoint->setSameExecutableOnly({platform::msg::WM_RESTORE_INSTANCE, platform::msg::WM_TRACK_EDITOR_DONE});
    QString why;
    const auto existing =
        HoldsInstanceLock() ? platform::bus::Endpoint::Existing::Replace : platform::bus::Endpoint::Existing::Keep;
    if (!g_endpoint->open(InstanceBusId(), existing, &why)) {
        cv_report::StartupLog(QStringLiteral("The main window cannot be reached by other programs: %1").arg(why));
        return false;
    }
    dm_player::SetMainWindowBusId(g_endpoint->id());
    return true;
}

void CloseMainWindowEndpoint() {
    if (g_endpoint) g_endpoint->close();
    g_endpoint.reset();
    g_mailbox.reset();
    dm_player::SetMainWindowBusId(0);
}

// ---- Start-up delay ---------------------------------------------------------------------

void SetSleeper(std::function<void(int)> ASleeper) { g_sleeper = std::move(ASleeper); }

void ApplyStartupDelay(const QStringList& AArgs) {
    static const QString kPrefix = QStringLiteral("--delay=");
    for (qsizetype i = 1; i < AArgs.size(); ++i) {
        if (!AArgs[i].startsWith(kPrefix)) continue;
        bool ok = false;
        const int n = AArgs[i].mid(kPrefix.size()).toInt(&ok);
        if (!ok || n <= 0 || n > INT_MAX / 1000) return;
        cv_report::StartupLog(QStringLiteral("Startup Delay %1 sec").arg(n));
        if (g_sleeper) g_sleeper(n * 1000);
        else QThread::msleep(unsigned(n) * 1000u);
        return;
    }
}

void ApplyStartupDelay() { ApplyStartupDelay(QCoreApplication::arguments()); }

// ---- Sound checks and settings phases ---------------------------------------------------

void CheckSoundCard() {
    TSystemIni* sys = com_settings::SystemIni();
    TOutputDevice* main = sys && sys->OutputDevice()->Count() > 0 ? sys->OutputDevice()->GetItem(0) : nullptr;
    if (main && !main->GetIsNoSound()) {
        namespace snd = platform::sound;
        bool card = false;
        for (int d = 0, n = snd::deviceCount(); d < n && !card; ++d) {
            snd::DeviceInfo info;
            card = snd::deviceInfo(d, info) && info.kind == snd::DeviceKind::PortAudio && (info.flags & snd::DeviceEnabled);
        }
        if (!card &&
            hv_utils::MyMessageBox(
                QStringLiteral("There is no sound card detected. Would you like to use the \"No sound\" device?"),
                QStringLiteral("No sound card"), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
            main->Method = 0;
            main->DeviceID = QStringLiteral(":decode");
        }
    }
    PickDefaultInput();
}

void PickDefaultInput() {
    if (TSystemIni* sys = com_settings::SystemIni()) HvInput::PickDefaultInput(*sys);
}

void SelectWasapiDefaultInput(TSoundDevice& ASlot) { HvInput::SelectDefaultInput(ASlot); }

bool ApplySettingsPhase(quint8 APhase, bool ASetReaderFlag) {
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys || APhase > 2) return true;
    if (APhase == 0 || APhase == 1) Tagger::ApplySettings(*sys, ASetReaderFlag);
    if (APhase == 1) return true;
    // The database: its module and the duration hooks over its tag cache, then the
    // tag-editor parameters.
    db_sqlite::InstallSettingsSeams();
    const bool connected = com_settings::ConnectDatabase();
    TagEdit::SetTagEditorParams(TagEdit::TTagEditorParams::Create(DataFolder() + QStringLiteral("nocover.png"),
                                                                  sys->UseAPEv2TagForFlac, sys->ReadCoverArtFromFolder,
                                                                  sys->TagEditKeepModifiedTime));
    return connected;
}

// ---- Command line -----------------------------------------------------------------------

bool ProcessCommandLine(ICommandLineWindow& AWindow, const QString& ACmd, const QString& AArg) {
    if (ACmd == QLatin1String("file")) {
        IPlaylistFrame* fr = AWindow.PlayingFrame();
        TPlaylist* list = fr ? fr->Playlist() : nullptr;
        if (!list) return false;
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        list->AddTrack(AArg, params);
        if (list->Count() == 0) return false;
        AWindow.StartPlayback(fr, list->Count() - 1);
        return true;
    }
    if (ACmd == QLatin1String("list")) {
        const qint32 idx = AWindow.CurrentPlaylistIdx();
        IPlaylistFrame* fr = AWindow.PlaylistFrame(idx);
        if (!fr) return false;
        if (TProfile* profile = com_settings::CurrentProfile())
            if (idx >= 0 && idx < profile->PlaylistTabs()->Count()) profile->PlaylistTabs()->GetItem(idx)->FileName = AArg;
        const qint32 n = fr->LoadFromPlaylist(AArg, false);
        AWindow.UpdateStatusInfo();
        if (n < 0) return false;
        // The list plays from its first item (a station started with a list goes on air).
        if (fr->Playlist() && fr->Playlist()->Count() > 0) AWindow.StartPlayback(fr, 0);
        return true;
    }
    if (ACmd == QLatin1String("profile")) {
        // A bare name only: with a path, auto-save and close would write the profile and its
        // companion files there.
        if (AArg.isEmpty() || AArg.contains(QLatin1Char('/')) || AArg.contains(QLatin1Char('\\')) ||
            AArg.contains(QLatin1String(".."))) {
            cv_report::AddReport(QStringLiteral("Invalid profile name: %1").arg(AArg), rtError);
            return true;
        }
        const QString file = AArg.toLower().endsWith(QLatin1String(".prf")) ? AArg : AArg + QStringLiteral(".prf");
        AWindow.LoadProfile(DataFolder() + QStringLiteral("Profile/") + file);
        return true;
    }
    return true;
}

// ---- Main window and common module ------------------------------------------------------

void SetZoneWindowCreator(std::function<void()> ACreate) { g_zoneWindow = std::move(ACreate); }
void CreateZoneWindow() {
    if (g_zoneWindow) g_zoneWindow();
}

namespace {
QStringList CommonImageNames() {
    return {QStringLiteral("settings"),     QStringLiteral("Plus"),         QStringLiteral("minus"),
            QStringLiteral("up"),           QStringLiteral("down"),         QStringLiteral("clear"),
            QStringLiteral("Save"),         QStringLiteral("left"),         QStringLiteral("right"),
            QStringLiteral("Sort Down"),    QStringLiteral("Reset"),        QStringLiteral("new"),
            QStringLiteral("open"),         QStringLiteral("edit"),         QStringLiteral("import"),
            QStringLiteral("Save2"),        QStringLiteral("Wizard"),       QStringLiteral("multiple_action"),
            QStringLiteral("Warning"),      QStringLiteral("Cancel_32px"),  QStringLiteral("Fast Forward"),
            QStringLiteral("Rewind"),       QStringLiteral("AddList"),      QStringLiteral("filter"),
            QStringLiteral("clear2")};
}
} // namespace

TdmCommon::TdmCommon() : FImages(QStringLiteral("icImages"), CommonImageNames(), 16) {}

TdmCommon* dmCommon() { return g_common.get(); }
void CreateCommon() { g_common = std::make_unique<TdmCommon>(); }
void FreeCommon() { g_common.reset(); }

} // namespace cv_init
