// A small program on the start-up routines for the start-up tests: its data folder is the
// folder given, and every line it has to say is appended to the output file.
//   instance_probe start <folder> <out> [program arguments...]
//       InitProgram; "init <0|1> lock <0|1> id <bus id>"; when it may go on, "ready" and the
//       message loop until SIGTERM ("exit"), each bus message as "msg <hex> <wParam> <lParam>";
//       SIGUSR1 sets the health answer to 0. "--spawn-child=<pid file>" starts "sleep 120"
//       first (a program it started, which outlives it); "--check-sound" runs CheckSoundCard
//       after InitProgram ("checksound").
//   instance_probe soundcheck <folder> <out> <answer code>
//       CheckSoundCard with the boxes answered <answer>; the slots as "out <Method> <DeviceID>"
//       and "in <Method> <DeviceID>|<DeviceName2>", the default recording devices as "default <driver>|<name>".
//   instance_probe crash <folder> <out> <segv|ill|abort|terminate|stack> [watchdog]
//       the crash reporter (style "Obsidian Night"), with "watchdog" also the data module's
//       fatal handler; "crashing", then the crash.
//   instance_probe throw <folder> <out>
//       an exception out of a timer's handler, then "after" from the next one; event-log lines
//       as "report <text>".
// Message boxes are written as "box <flags> <caption>|<text>".
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_init.h"
#include "cv_report.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "messagebus.h"
#include "program_application.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

QString g_out;

void Say(const QString& line) {
    QFile f(g_out);
    if (f.open(QIODevice::Append)) f.write(line.toUtf8() + '\n');
}

// Boxes are written down and answered with a fixed code.
class RecordingService : public ui::ScriptedService {
public:
    explicit RecordingService(int answer) : FAnswer(answer) {}
    int messageBox(const QString& text, const QString& caption, int flags, const QString& = QString()) override {
        Say(QStringLiteral("box %1 %2|%3").arg(flags).arg(caption, text));
        return FAnswer ? FAnswer : ui::defaultMessageBoxResult(flags);
    }

private:
    int FAnswer;
};

int g_sigPipe[2] = {-1, -1};
void OnSignal(int sig) {
    const char c = char(sig);
    (void)!write(g_sigPipe[1], &c, 1);
}

int Start(const QStringList& args) {
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--spawn-child="))) {
            pid_t child = -1;
            char sleepProg[] = "sleep", seconds[] = "120";
            char* argv[] = {sleepProg, seconds, nullptr};
            if (posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) == 0) {
                QFile f(a.mid(14));
                if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::number(child));
            }
        }
    cv_report::StartupLog(QStringLiteral("Starting up"));
    const bool ok = cv_init::InitProgram();
    Say(QStringLiteral("init %1 lock %2 id %3")
            .arg(ok ? 1 : 0)
            .arg(cv_init::HoldsInstanceLock() ? 1 : 0)
            .arg(cv_init::InstanceBusId()));
    if (!ok) {
        Say(QStringLiteral("exit"));
        return 0;
    }
    if (args.contains(QStringLiteral("--check-sound"))) {
        Say(QStringLiteral("checksound"));
        cv_init::CheckSoundCard();
    }
    if (platform::MessageWindow* w = cv_init::MainWindowMailbox())
        w->setHandler([](quint32 m, quintptr wp, qintptr lp) {
            Say(QStringLiteral("msg %1 %2 %3").arg(m, 0, 16).arg(wp).arg(lp));
            return cv_init::DefaultMainWindowMessage(m, wp, lp);
        });
    if (pipe2(g_sigPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGUSR1, OnSignal);
    QSocketNotifier n(g_sigPipe[0], QSocketNotifier::Read);
    QObject::connect(&n, &QSocketNotifier::activated, [] {
        char c;
        while (read(g_sigPipe[0], &c, 1) == 1) {
            if (c == SIGUSR1) {
                dm_player::SetHealthAnswer(0);
                Say(QStringLiteral("health 0"));
            } else {
                QCoreApplication::quit();
            }
        }
    });
    Say(QStringLiteral("ready"));
    QCoreApplication::exec();
    cv_init::CloseMainWindowEndpoint();
    cv_init::ReleaseInstanceLock();
    Say(QStringLiteral("exit"));
    return 0;
}

int SoundCheck() {
    cv_init::CheckSoundCard();
    const TSystemIni* sys = com_settings::SystemIni();
    const TOutputDevice* out = sys->OutputDevice()->GetItem(0);
    const TInputDevice* in = sys->Inputs()->GetItem(0);
    Say(QStringLiteral("out %1 %2").arg(out->Method).arg(out->DeviceID));
    Say(QStringLiteral("in %1 %2|%3").arg(in->Method).arg(in->DeviceID, in->DeviceName2));
    namespace snd = platform::sound;
    for (int d = 0, n = snd::recordDeviceCount(); d < n; ++d) {
        snd::DeviceInfo info;
        if (snd::recordDeviceInfo(d, info) && (info.flags & snd::DeviceDefault))
            Say(QStringLiteral("default %1|%2").arg(QString::fromStdString(info.driver), QString::fromStdString(info.name)));
    }
    return 0;
}

volatile int g_zero = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int n) {
    volatile char pad[1024];
    pad[0] = char(n);
    return Recurse(n + 1) + pad[0];
}
#pragma GCC diagnostic pop

int Crash(const QString& kind, bool watchdog) {
    cv_init::SetActiveStyleName(QStringLiteral("Obsidian Night"));
    cv_init::InstallCrashReporter();
    if (watchdog) dm_player::InstallFatalHandler();
    Say(QStringLiteral("crashing"));
    if (kind == QLatin1String("segv")) *reinterpret_cast<volatile int*>(g_zero + 16) = 1;
    else if (kind == QLatin1String("ill")) __builtin_trap();
    else if (kind == QLatin1String("abort")) std::abort();
    else if (kind == QLatin1String("stack")) return Recurse(0);
    else if (kind == QLatin1String("terminate")) throw std::runtime_error("probe failure");
    return 0;
}

int Throw() {
    cv_init::InstallCrashReporter();
    cv_report::SetReportHandler([](const QString& t, TReportType, const QString&, const TPlaylistEntry*, qint32) {
        Say(QStringLiteral("report ") + t);
    });
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failure"); });
    QTimer::singleShot(50, [] {
        Say(QStringLiteral("after"));
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    cv_report::SetReportHandler({});
    Say(QStringLiteral("exit"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TProgramApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4) return 2;
    const QString folder = a[2];
    g_out = a[3];
    com_settings::SetProgramDir(folder);
    com_settings::UnitInit();
    com_settings::SetUserDir(folder);
    // A folder it cannot write was not taken as the data folder by the settings unit: its
    // system.ini is read here.
    com_settings::SystemIni()->Read(folder + QStringLiteral("/system.ini"));
    RecordingService service(a[1] == QLatin1String("soundcheck") && a.size() > 4 ? a[4].toInt() : 0);
    ui::setService(&service);
    cv_init::SetSleeper([](int ms) { Say(QStringLiteral("sleep %1").arg(ms)); });
    int rc = 2;
    if (a[1] == QLatin1String("start")) rc = Start(a.mid(4));
    else if (a[1] == QLatin1String("soundcheck")) rc = SoundCheck();
    else if (a[1] == QLatin1String("crash")) rc = Crash(a.value(4), a.value(5) == QLatin1String("watchdog"));
    else if (a[1] == QLatin1String("throw")) rc = Throw();
    ui::setService(nullptr);
    cv_report::StartupLogDone();
    com_settings::UnitFinal();
    return rc;
}
