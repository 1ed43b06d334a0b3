// The settings dialog's costs an operator feels: opening it (creation of the frame and the
// built cards, translation, loading every card), its OK without re-initialised outputs
// (storing the cards, autoexec.ini, the autostart entry, system.ini and player.ini), and
// filling the advanced settings table; the Broadcast card's status tick and output deletion
// against threads that take the outputs lock; the users dialog's OK with a new password; the
// main thread's longest stall while the hosted-account lookup waits on five silent servers.
// bench-main: widgets
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_stats.h"
#include "cv_uac.h"
#include "fr_settings_broadcast.h"
#include "frm_advancedsettings.h"
#include "frm_encoderedit.h"
#include "frm_encoderwizard.h"
#include "frm_settings.h"
#include "settings_autostart.h"
#include "frm_uacmanage.h"
#include "settings_host.h"
#include "test_ca.h"
#include "ui_frm_encoderwizard.h"
#include "ui_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTreeWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The program's side effects are not what is measured.
class TQuietHost : public settingsui::ISettingsHost {
public:
    QString Folder;
    void SetTaskbarButton(bool) override {}
    QString StoreAutostart(bool AEnabled, int ADelay) override {
        return settings_autostart::Store(Folder, QString(), QStringLiteral("/opt/corvanta/corvanta"), AEnabled, ADelay);
    }
    bool AutostartEnabled() override { return settings_autostart::IsEnabled(Folder, QString()); }
    void SetPriority(int) override {}
    void SetVolumeCurve(bool) override {}
    void ReinitOutput(int) override {}
    void ApplyVolume() override {}
    void ReportDeviceInitErrors() override {}
    void UpdateMixerFlags() override {}
    void TerminateHelperProcess() override {}
    void SaveProfile() override {}
    QString StartGuard() override { return {}; }
    void CloseMainWindow() override {}
    void SetDTMFWindow(qint64) override {}
    void StartOutput(int) override {}
    void StopOutput(int) override {}
    bool OutputRunning(int) override { return false; }
    std::function<void(const QString&)> OnDeleteStats;
    void DeleteEncoderStats(const QString& AId) override {
        if (OnDeleteStats) OnDeleteStats(AId);
    }
    void OpenSettingsAt(int, int) override {}
    void RequestProfileSave() override {}
};

struct TSetup {
    QTemporaryDir Program, Data;
    std::unique_ptr<TProfile> Profile;
    TQuietHost Host;
    TSetup() {
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
        Profile = std::make_unique<TProfile>();
        com_settings::SetCurrentProfile(Profile.get());
        com_settings::SetProgramDir(Program.path() + QLatin1Char('/'));
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        Host.Folder = Data.filePath(QStringLiteral("autostart"));
    }
};

TSetup& Setup() {
    static TSetup s;
    return s;
}

void BM_OpenSettingsDialog(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        TfrmSettings d(nullptr, s.Host);
        com_settings::TranslateForm(&d, QStringLiteral("Settings.Captions"), true);
        d.FormShow();
        benchmark::DoNotOptimize(d.pcSettings->count());
    }
}
BENCHMARK(BM_OpenSettingsDialog)->Unit(benchmark::kMillisecond);

void BM_SettingsOk(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<TfrmSettings>(nullptr, s.Host);
        d->FormShow();
        state.ResumeTiming();
        d->Button1Click();
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsOk)->Unit(benchmark::kMillisecond);

void BM_FillAdvancedTable(benchmark::State& state) {
    Setup();
    TAdvancedSettingsFrm f;
    for (auto _ : state) f.FillTable();
}
BENCHMARK(BM_FillAdvancedTable)->Unit(benchmark::kMillisecond);

// Four threads that take the outputs lock in a loop, as encoder and statistics threads do,
// and record the longest wait for it (what the dialog's lock sections cost them).
class TLockContenders {
public:
    TLockContenders() {
        for (int i = 0; i < 4; ++i)
            FThreads.emplace_back([this] {
                while (!FStop.load()) {
                    const auto t0 = std::chrono::steady_clock::now();
                    TBroadcastSettings::EnterCS();
                    const auto waited = std::chrono::steady_clock::now() - t0;
                    TBroadcastSettings::LeaveCS();
                    const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
                    qint64 cur = FMaxWaitNs.load();
                    while (ns > cur && !FMaxWaitNs.compare_exchange_weak(cur, ns)) {
                    }
                    std::this_thread::yield();
                }
            });
    }
    ~TLockContenders() {
        FStop = true;
        for (std::thread& t : FThreads) t.join();
    }
    void Reset() { FMaxWaitNs = 0; }
    double MaxWaitMs() const { return double(FMaxWaitNs.load()) / 1e6; }

private:
    std::vector<std::thread> FThreads;
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FMaxWaitNs{0};
};

// The Broadcast card's 500 ms status tick over 64 outputs while four threads take the lock.
void BM_EncoderStatusTick64(benchmark::State& state) {
    TSetup& s = Setup();
    TPlayerIni* p = com_settings::PlayerIni();
    p->BOutputs()->Clear();
    for (int i = 0; i < 64; ++i) {
        TBroadcastOutput* o = p->BOutputs()->Add();
        o->sServer = QStringLiteral("host:%1").arg(8000 + i);
        o->bEnabled = i % 2 == 0;
    }
    p->bEnableBroadcast = true;
    TfrmSettings d(nullptr, s.Host);
    d.FormShow();
    auto* card = static_cast<settingsui::TBroadcastCard*>(d.Card(7));
    TLockContenders contenders;
    contenders.Reset();
    for (auto _ : state) card->tmrStatusCheckerTimer();
    state.counters["max_lock_wait_ms"] = contenders.MaxWaitMs();
    p->BOutputs()->Clear();
}
BENCHMARK(BM_EncoderStatusTick64)->Unit(benchmark::kMillisecond);

// Deleting an output whose statistics hold 1,000,000 rows: the card's delete (the lock held
// only to stop and remove it) while four threads take the lock, then the rows' deletion.
void BM_DeleteOutputWithMillionStatsRows(benchmark::State& state) {
    TSetup& s = Setup();
    TPlayerIni* p = com_settings::PlayerIni();
    const QString db = s.Data.filePath(QStringLiteral("EncoderStats.db"));
    double lockWaitMs = 0, rowsMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p->BOutputs()->Clear();
        TBroadcastOutput* o = p->BOutputs()->Add();
        o->sServer = QStringLiteral("host:8000");
        Tdm_stats stats;
        stats.Init(p, [] { return 46000.5; }, s.Data.path() + QLatin1Char('/'));
        stats.Start();
        stats.Stop();
        QProcess::execute(QStringLiteral("sqlite3"),
                          {db, QStringLiteral("DELETE FROM stats; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                              "WHERE i < 1000000) INSERT INTO stats(eid, date, hour, listeners) SELECT '%1', "
                                              "46000 + i / 24, i % 24, i % 50 FROM n;")
                                   .arg(o->EncoderID)});
        stats.Start();
        TfrmSettings d(nullptr, s.Host);
        d.FormShow();
        auto* card = static_cast<settingsui::TBroadcastCard*>(d.Card(7));
        card->lvEncoders->setCurrentItem(card->lvEncoders->topLevelItem(0));
        s.Host.OnDeleteStats = [&stats](const QString& AId) { stats.DeleteDataForEncoder(AId); };
        ui::ScriptedService answers;
        answers.answerMessage(ui::IDYES);
        ui::ScopedService scope(answers);
        TLockContenders contenders;
        contenders.Reset();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        card->BitBtn3Click();
        rowsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        lockWaitMs = contenders.MaxWaitMs();
        s.Host.OnDeleteStats = nullptr;
        stats.Stop();
        state.ResumeTiming();
    }
    state.counters["max_lock_wait_ms"] = lockWaitMs;
    state.counters["delete_with_rows_ms"] = rowsMs;
}
BENCHMARK(BM_DeleteOutputWithMillionStatsRows)->Unit(benchmark::kMillisecond)->Iterations(2);

// OK of the users dialog with one new password (the hash included).
void BM_UsersDialogOkWithNewPassword(benchmark::State& state) {
    Setup();
    UAC::ReadUsers();
    for (auto _ : state) {
        state.PauseTiming();
        TUACManageFrm f;
        f.FormShow();
        f.lbUsers->setCurrentRow(0);
        f.edPassword->setText(QStringLiteral("new password"));
        state.ResumeTiming();
        f.btOKClick();
    }
}
BENCHMARK(BM_UsersDialogOkWithNewPassword)->Unit(benchmark::kMillisecond)->Iterations(3);

// A loopback port whose connections the kernel completes and nobody ever answers (it is
// listened on, never accepted): a lookup server that never answers.
class TSilentPort {
public:
    TSilentPort() {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(FFd, 16) == 0 &&
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            Port = ntohs(a.sin_port);
    }
    ~TSilentPort() {
        if (FFd >= 0) ::close(FFd);
    }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    int Port = 0;

private:
    int FFd = -1;
};

// The hosted-account lookup whose list names five servers that never answer (each ends by
// its 15 s time-out): the main thread's longest gap between 10 ms timer ticks while the
// lookup runs, i.e. how long the wizard would not react.
void BM_CloudLookupFiveSilentServers(benchmark::State& state) {
    TSetup& s = Setup();
    HttpsTestServer server;
    TSilentPort silent;
    if (server.port == 0) return state.SkipWithError("the HTTPS test server did not start");
    if (silent.Port == 0) return state.SkipWithError("no loopback port to listen on");
    server.Trust();
    server.Answer(QStringLiteral("/cloudsrv"), 200, "n1,n2,n3,n4,n5");
    ui::ScriptedService answers;
    ui::ScopedService scope(answers);
    double maxStallMs = 0;
    QString message;
    for (auto _ : state) {
        TEncoderEditFrm e(nullptr, s.Host);
        e.BroadcastSettings = com_settings::PlayerIni();
        TEncoderWizardFrm w(&e);
        w.CloudListUrl = server.url(QStringLiteral("/cloudsrv"));
        w.CloudDomain = QStringLiteral("localhost:%1").arg(silent.Port);
        w.show();
        w.Form().rbCloud->setChecked(true);
        w.NextClick();
        w.Form().edCloudUser->setText(QStringLiteral("acct"));
        w.Form().edCloudPass->setText(QStringLiteral("pw"));
        answers.clearRecords();
        w.NextClick();
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer since;
        qint64 longest = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, since.restart());
            if (!w.CloudInProgress) loop.quit();
        });
        since.start();
        tick.start(10);
        loop.exec();
        maxStallMs = std::max(maxStallMs, double(longest));
        if (!answers.messages().empty()) message = answers.messages().back().text;
    }
    HttpsTestServer::Untrust();
    if (message != QLatin1String("Unable to process request at this moment, please try again."))
        state.SkipWithError(("unexpected end of the lookup: " + message).toStdString().c_str());
    state.counters["max_main_thread_gap_ms"] = maxStallMs;
}
BENCHMARK(BM_CloudLookupFiveSilentServers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
