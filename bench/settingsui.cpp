// The settings dialog's costs an operator feels: opening it (creation of the frame and the
// built cards, translation, loading every card), its OK without re-initialised outputs
// (storing the cards, autoexec.ini, the autostart entry, system.ini and player.ini), and
// filling the advanced settings table; the Broadcast card's status tick and output deletion
// against threads that take the outputs lock; the users dialog's OK with a new password; the
// main thread's longest stall while the hosted-account lookup waits on five silent servers.
// The look and reports cards: loading and saving a style file through the View card, refreshing
// the File Types card's list of 200 types (Qt's own tree over the same coloured rows as the
// reference), one crossfade value written into its file type, and the main thread's longest
// stall while the test e-mail goes to the loopback SMTP server (curl sending the same message
// as the reference for the send itself).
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
#include "frm_crossfades.h"
#include "frm_encoderwizard.h"
#include "frm_notifydialogs.h"
#include "fr_settings_filetypes.h"
#include "fr_settings_view.h"
#include "HvAccessibleControls.h"
#include "py_server.h"
#include "frm_settings.h"
#include "settings_autostart.h"
#include "frm_uacmanage.h"
#include "settings_host.h"
#include "test_ca.h"
#include "test_util.h"
#include "ui_frm_encoderwizard.h"
#include "ui_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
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

namespace {

// ---- The look and reports cards --------------------------------------------------------------

// The shipped style files in the data folder's Style folder (once).
void CopyShippedStyles(const QString& ADataDir) {
    const QString to = ADataDir + QStringLiteral("/Style/");
    QDir().mkpath(to + QStringLiteral("Minimal"));
    for (const QString& f : QDir(QStringLiteral(CV_STYLE_DIR)).entryList({QStringLiteral("*.cvstyle")}, QDir::Files))
        if (!QFile::exists(to + f)) QFile::copy(QStringLiteral(CV_STYLE_DIR "/") + f, to + f);
}

// Loading a shipped style into the View card's controls (the file read, its ".bak" check, the
// fonts scaled, the nine steps); "Dark" and "Light" in turn so every panel changes. Argument 1:
// a damaged style instead (the first half of "Dark", its copy the second half of it), read, its
// copy tried, the defaults shown and the box answered at once.
void BM_LoadStyle(benchmark::State& state) {
    TSetup& s = Setup();
    CopyShippedStyles(s.Data.path());
    const bool damaged = state.range(0) == 1;
    if (damaged) {
        const QByteArray dark = testutil::readFile(s.Data.filePath(QStringLiteral("Style/Dark.cvstyle")));
        testutil::writeFile(s.Data.filePath(QStringLiteral("Style/Damaged.cvstyle")), dark.left(dark.size() / 2));
        testutil::writeFile(s.Data.filePath(QStringLiteral("Style/Damaged.cvstyle.bak")), dark.mid(dark.size() / 2));
    }
    ui::ScriptedService answers;
    ui::ScopedService scope(answers);
    TfrmSettings d(nullptr, s.Host);
    d.FormShow();
    auto* card = static_cast<settingsui::TViewCard*>(d.Card(5));
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        card->LoadStyle(damaged ? QStringLiteral("Damaged") : dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    }
    if (damaged && answers.messages().size() != std::size_t(state.iterations())) state.SkipWithError("no box for the damaged style");
    if (!damaged && !answers.messages().empty()) state.SkipWithError("a box for a whole style");
}
BENCHMARK(BM_LoadStyle)->ArgName("damaged")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Saving the card's controls as a style file with its ".bak".
void BM_SaveStyle(benchmark::State& state) {
    TSetup& s = Setup();
    CopyShippedStyles(s.Data.path());
    TfrmSettings d(nullptr, s.Host);
    d.FormShow();
    auto* card = static_cast<settingsui::TViewCard*>(d.Card(5));
    card->LoadStyle(QStringLiteral("Dark"));
    for (auto _ : state) card->SaveStyle(QStringLiteral("Bench Style"));
    state.counters["file_bytes"] = double(QFileInfo(TCVStyle::GetFN(s.Data.path(), QStringLiteral("Bench Style"))).size());
}
BENCHMARK(BM_SaveStyle)->Unit(benchmark::kMillisecond);

constexpr int kFileTypes = 200;

// The profile's user types made up to AUserTypes, every third without colours of its own.
void MakeUserFileTypes(int AUserTypes) {
    TFileTypesArray* types = com_settings::CurrentProfile()->FileTypes();
    while (types->Count() > 2 + AUserTypes) types->Delete(types->Count() - 1);
    for (int i = types->Count() - 2; i < AUserTypes; ++i) {
        TPlFileType* t = types->Add();
        t->Name = QStringLiteral("Type %1").arg(i + 1);
        t->Id = QStringLiteral(":FType%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        t->Color = i % 3 == 0 ? TColor(0x1FFFFFFF) : TColor(0x102030 * (i % 7 + 1) & 0xFFFFFF);
        t->BackColor = i % 3 == 0 ? TColor(0x1FFFFFFF) : TColor(0x0F0E0D * (i % 11 + 1) & 0xFFFFFF);
    }
}

// The File Types card's list refilled from 200 user types (rows in their colours, the first
// selected and its 26 controls loaded), then painted.
void BM_RefreshFileTypes200(benchmark::State& state) {
    TSetup& s = Setup();
    MakeUserFileTypes(kFileTypes);
    TfrmSettings d(nullptr, s.Host);
    d.FormShow();
    auto* card = static_cast<settingsui::TFileTypesCard*>(d.Card(1));
    card->ListView1->resize(300, 500);
    QImage target(card->ListView1->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        card->RefreshFileTypes(true);
        card->ListView1->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
    if (card->ListView1->topLevelItemCount() != kFileTypes) state.SkipWithError("the list does not hold the 200 types");
}
BENCHMARK(BM_RefreshFileTypes200)->Unit(benchmark::kMillisecond);

// The reference: Qt's own tree widget refilled with the same 200 names in colours and painted.
void BM_QtTreeWidget200ColouredRows(benchmark::State& state) {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setRootIsDecorated(false);
    tree.resize(300, 500);
    QImage target(tree.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < kFileTypes; ++i) {
            auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("Type %1").arg(i + 1)});
            item->setBackground(0, QColor(0x0F0E0D * (i % 11 + 1) & 0xFFFFFF));
            item->setForeground(0, QColor(0x102030 * (i % 7 + 1) & 0xFFFFFF));
            rows << item;
        }
        tree.addTopLevelItems(rows);
        tree.setCurrentItem(rows.front());
        tree.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_QtTreeWidget200ColouredRows)->Unit(benchmark::kMillisecond);

// One value typed into the crossfades window's file-type group: the enabling rules and the
// value written into the chosen file type (the mix time, then the level in dB in turn).
void BM_CrossfadeValueChange(benchmark::State& state) {
    TSetup& s = Setup();
    MakeUserFileTypes(10);
    frm_crossfades::ShowCrossfadesWindow(s.Host);
    TCrossfadeFrm* w = frm_crossfades::CrossfadesWindow();
    auto* mix = w->findChild<THvNumberBox*>(QStringLiteral("edFTMix"));
    auto* level = w->findChild<THvNumberBox*>(QStringLiteral("edFTMixPoint"));
    TPlFileType* t = com_settings::CurrentProfile()->FileTypes()->GetItem(2);
    int i = 0;
    for (auto _ : state) {
        ++i;
        if (i % 2) mix->setValue(i % 4 == 1 ? 2.5 : 3.0);
        else level->setValue(i % 4 == 2 ? -6.0 : -12.0);
    }
    if (t->Mix != 2.5f && t->Mix != 3.0f) state.SkipWithError("the mix time was not written into the type");
    delete w;
}
BENCHMARK(BM_CrossfadeValueChange)->Unit(benchmark::kMicrosecond);

// The test e-mail of the e-mail settings to the loopback SMTP server: the main thread's longest
// gap between 2 ms timer ticks from the click of "Test" (the address box answered at once)
// to the success box, and the whole send (means); curl sends the same message to the same server in
// the same run as the reference for the send.
void BM_TestEmailMainThreadHold(benchmark::State& state) {
    Setup();
    QTemporaryDir tmp;
    PyServer smtp(QStringLiteral("smtp_test_server.py"), {QStringLiteral("--out"), tmp.filePath(QStringLiteral("mail.jsonl"))});
    if (smtp.port == 0) return state.SkipWithError("the SMTP fixture (python3-aiosmtpd) did not start");
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->EmailService = esSMTP;
    ini->EmailHost = QStringLiteral("127.0.0.1");
    ini->EmailPort = smtp.port;
    ini->EmailUseTLS = false;
    ini->EmailUser.clear();
    ini->EmailPassword.clear();
    ini->EmailFrom = QStringLiteral("player@x.test");
    ui::ScriptedService answers;
    ui::ScopedService scope(answers);
    TEmailSettingsFrm dlg;
    dlg.show();
    QCoreApplication::processEvents();
    auto* test = dlg.findChild<QPushButton*>(QStringLiteral("btTest"));
    // The address box, answered as soon as it is up.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QLatin1String("RenameFrm")) return;
        box->findChild<QLineEdit*>(QStringLiteral("edString"))->setText(QStringLiteral("ops@x.test"));
        box->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    answerer.start(1);
    double longestMs = 0, sendMs = 0, curlMs = 0, curlProcessMs = 0;
    bool curlOk = true;
    QString message;
    const QString mailFile = tmp.filePath(QStringLiteral("mail.txt"));
    {
        QFile f(mailFile);
        if (f.open(QIODevice::WriteOnly))
            f.write("From: player@x.test\r\nTo: ops@x.test\r\nSubject: Corvanta Test Email\r\n\r\n"
                    "Corvanta notification - test message\r\n");
    }
    for (auto _ : state) {
        answers.clearRecords();
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer since, whole;
        qint64 longest = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, since.restart());
            if (!answers.messages().empty()) loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(30000);
        QTimer::singleShot(0, test, [&] {
            since.start();
            whole.start();
            test->click();
        });
        tick.start(2);
        loop.exec();
        sendMs += double(whole.elapsed());
        longestMs = std::max(longestMs, double(longest));
        message = answers.messages().empty() ? QString() : answers.messages().back().text;

        state.PauseTiming();
        QProcess curl;
        QElapsedTimer c;
        c.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                                            QStringLiteral("smtp://127.0.0.1:%1").arg(smtp.port),
                                            QStringLiteral("--mail-from"), QStringLiteral("player@x.test"),
                                            QStringLiteral("--mail-rcpt"), QStringLiteral("ops@x.test"), QStringLiteral("-T"),
                                            mailFile});
        curl.waitForFinished(30000);
        curlProcessMs += double(c.elapsed());
        // curl's own time of the transfer (its start-up left out).
        curlMs += curl.exitCode() == 0 ? curl.readAllStandardOutput().trimmed().toDouble() * 1000 : 0;
        curlOk = curlOk && curl.exitCode() == 0;
        state.ResumeTiming();
    }
    if (message != QLatin1String("A test email was sent successfully!"))
        return state.SkipWithError(("unexpected end of the test e-mail: " + message).toStdString().c_str());
    state.counters["max_main_thread_gap_ms"] = longestMs;
    if (!curlOk) return state.SkipWithError("curl did not send the reference message");
    const double n = double(state.iterations());
    state.counters["send_ms"] = sendMs / n;
    state.counters["curl_send_ms"] = curlMs / n;
    state.counters["curl_process_ms"] = curlProcessMs / n;
    state.counters["ratio_to_curl"] = curlMs > 0 ? sendMs / curlMs : 0;
}
BENCHMARK(BM_TestEmailMainThreadHold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
