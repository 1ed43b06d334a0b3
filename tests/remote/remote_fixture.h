// The remote-control tests share: a fresh data folder and settings, the event log collected,
// a data module around a main player rendered offline on the simulated clock with its playing
// list shown by a small frame, and curl as the client on 127.0.0.1 (run on a thread of its own
// while the main thread serves the server's main-thread steps).
#pragma once
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <memory>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_playedhistory.h"
#include "cv_remote.h"
#include "dm_player.h"
#include "dm_services.h"
#include "mainthread.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "loopback_port.h"
#include "raw_http.h"
#include "test_util.h"

namespace remotetest {

// A free TCP port on 127.0.0.1 (the kernel's choice, released at once).
inline int FreePort() { return testutil::freeLoopbackPort(); }

struct Reply {
    int exitCode = -1;   // curl's exit code (0: an answer came)
    int status = 0;      // HTTP status
    QByteArray headers;  // the header block as received
    QByteArray body;
    qint64 ms = 0;       // time to the answer
    bool has(const char* AHeaderLine) const { return headers.contains(AHeaderLine); }
};

// Runs curl with the arguments on a thread of its own; the main thread serves meanwhile.
inline Reply Curl(const QStringList& AArgs, const QString& ADir) {
    static std::atomic<int> seq{0};
    const int n = ++seq;
    const QString hdr = ADir + QStringLiteral("/h%1").arg(n), body = ADir + QStringLiteral("/b%1").arg(n);
    Reply r;
    std::atomic<bool> done{false};
    std::thread t([&] {
        QElapsedTimer timer;
        timer.start();
        QProcess p;
        p.start(QStringLiteral("curl"), QStringList{"-s", "-g", "--max-time", "20", "-D", hdr, "-o", body, "-w", "%{http_code}"} + AArgs);
        p.waitForFinished(30000);
        r.ms = timer.elapsed();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.status = p.readAllStandardOutput().trimmed().toInt();
        done = true;
        platform::wakeMainThreadWaiters();
    });
    platform::waitServingMainThread([&done] { return done.load(); });
    t.join();
    r.headers = testutil::readFile(hdr);
    r.body = testutil::readFile(body);
    return r;
}

// Runs AWork on a thread of its own while the main thread serves the server's steps; its result.
template <typename F>
auto Serving(F AWork) {
    decltype(AWork()) result{};
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = AWork();
        done = true;
        platform::wakeMainThreadWaiters();
    });
    platform::waitServingMainThread([&done] { return done.load(); });
    t.join();
    return result;
}

// The small frame the tests show the playing list in.
struct TestFrame : IPlaylistFrame {
    TPlaylist* list = nullptr;
    QString lastLoaded;
    TPlaylist* Playlist() const override { return list; }
    qint32 FocusedRow() const override { return -1; }
    QList<qint32> SelectedRows() const override { return {}; }
    void ClearSelection() override {}
    void SelectRow(qint32, bool) override {}
    void ScrollToRow(qint32) override {}
    void SetCurrentFromSelection() override {}
    void PreListen() override {}
    void EditSelected() override {}
    qint32 LoadFromPlaylist(const QString& AFileName, bool) override {
        list->ClearPlaylist(cfAll);
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        const qint32 n = list->InsertTracks(AFileName, params);
        if (n >= 0) lastLoaded = AFileName;
        return n;
    }
    QString LastLoadedPlaylist() const override { return lastLoaded; }
};

struct TestForm : IPlayerForm {
    bool mic = false;
    bool available = true; // the microphone can be switched on
    bool GetMicButtonState() override { return mic; }
    void SetMicButtonState(bool AState) override { mic = AState && available; }
    QStringList afterExec; // the lines the window's hook was given
    void AfterExecCmd(const QString& ACmd, qint32, QString&) override { afterExec << ACmd; }
    void SchedulerStateChanged() override {}
    void DoSaveProfile(const QString&, TScheduleSaveOptions, bool) override {}
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        data = dir.path() + QLatin1Char('/');
        com_settings::SetUserDir(data);
        com_settings::CreateGlobalSettings();
        clock.install();
        playlist_services::ResetServices();
        com_settings::SetCurrentProfile(&profile);
        profile.ForceClock24h = true;
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            std::lock_guard<std::mutex> g(reportLock);
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        dm_services::ResetServices();
        dm = std::make_unique<TdmPlayer>();
        dm_player::SetMainForm(&form);
        CreateOfflinePlayer(mix, render, player, profile, &settings, TrackList(), 48000, 480);
        dm->UsePlayback(player.get());
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        frame.list = &pl;
        cv_playedhistory::SetMainPlayerActiveFunc([this] {
            const TPlaybackState s = player->GetPlaybackState();
            return player->GetMainStream() && (s == psPlay || s == psPause);
        });
        ini().RemoteEnable = true;
        ini().RemotePassword = QStringLiteral("secret");
        ini().RemoteLocalhostOnly = true;
        ini().RemoteAllowedFolders = {dir.path()};
        cv_remote::ResetPasswordGuard(); // no wrong passwords of an earlier test count
    }
    void TearDown() override {
        cv_remote::StopRemoteControl();
        cv_remote::Hooks() = cv_remote::THooks();
        cv_playedhistory::SetMainPlayerActiveFunc(nullptr);
        {
            std::unique_lock<std::shared_mutex> g(cv_playedhistory::PlayedLock());
            cv_playedhistory::PlayedTracks().clear();
        }
        player->Stop(0);
        dm_player::SetMainForm(nullptr);
        dm->UsePlayback(nullptr);
        dm->Deinit();
        dm->Destroy();
        dm.reset();
        pl.SetPlayback(nullptr);
        FreeOfflinePlayer(mix, render, player);
        dm_services::ResetServices();
        cv_report::SetReportHandler(nullptr);
        com_settings::SetCurrentProfile(nullptr);
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }

    // The main player's track list (none unless a test's fixture gives one).
    virtual TTrackListBase* TrackList() { return nullptr; }
    TPlayerIni& ini() { return *com_settings::PlayerIni(); }
    void Start() {
        if (ini().RemotePort == 9000 || !port) port = FreePort();
        ini().RemotePort = port;
        cv_remote::StartRemoteControl();
        ASSERT_TRUE(cv_remote::IsRunning()) << Reports().join('\n').toStdString();
    }
    QString Url(const QString& AQuery, const char* AScheme = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2/?%3").arg(QLatin1String(AScheme)).arg(port).arg(AQuery);
    }
    Reply Get(const QString& AQuery, const QStringList& AExtra = {}) { return Curl(AExtra + QStringList{Url(AQuery)}, dir.path()); }
    QStringList Reports() {
        std::lock_guard<std::mutex> g(reportLock);
        return reports;
    }
    // A tone of `ASeconds` made by sox in the data folder.
    QString Tone(const QString& AName, int AFreq, double ASeconds) {
        const QString f = dir.filePath(AName);
        EXPECT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", f, "synth",
                                                              QString::number(ASeconds), "sine", QString::number(AFreq)}));
        return f;
    }
    TPlaylistItem* Add(const QString& AFN, const QString& ATitle = QString()) {
        TPlaylistItem* it = pl.AddTrack(AFN, TPlaylistAddParams());
        it->InfoLoaded = true;
        if (!ATitle.isEmpty()) {
            it->TrackTitle = ATitle;
            it->T.Title = ATitle;
        }
        return it;
    }
    // Renders ms of audio on the simulated clock.
    void Run(int AMs) { render->render(std::int64_t(AMs) * 48); }

    QTemporaryDir dir;
    QString data;
    int port = 0;
    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(14, 3, 22))};
    TProfile profile;
    TPlayerSettings settings;
    TestForm form;
    TestFrame frame;
    std::unique_ptr<TdmPlayer> dm;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    std::mutex reportLock;
    QStringList reports;
};

// A request as the remote interface gets it from loopback, with the fixture's password.
inline cv_remote::TAnswer AskRaw(const QString& AQuery) {
    return cv_remote::DispatchGet(("pass=secret&" + AQuery).toUtf8(), true);
}

// The answer's body as text; a UTF-8 byte-order mark is dropped, or kept as U+FEFF.
inline QString BodyText(const cv_remote::TAnswer& A, bool AKeepBom = false) {
    if (!A.Body.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(A.Body);
    return (AKeepBom ? QStringLiteral("\uFEFF") : QString()) + QString::fromUtf8(A.Body.mid(3));
}

// The answer's text (its mark kept), after its status when that is not 200.
inline QString Ask(const QString& AQuery) {
    const cv_remote::TAnswer a = AskRaw(AQuery);
    const QString s = BodyText(a, true);
    return a.Status == 200 ? s : QStringLiteral("%1 ").arg(a.Status) + s;
}

inline QString Enc(const QString& S) { return QString::fromLatin1(QUrl::toPercentEncoding(S)); }
inline QString Enc(const QByteArray& S) { return Enc(QString::fromLatin1(S)); }
inline QString Enc(const char* S) { return Enc(QString::fromUtf8(S)); }

} // namespace remotetest
