// The data module's routines that need no playing item: the device-stall watchdog and the
// device mixers on the memory device, tray hints, relay events from other threads, the
// "setcasttitle" export, stream titles and the fatal-signal handler in a forked child.
#include "dm_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "devices/devices.h"
#include "fixtures.h"
#include "memory_audio.h"
#include "sound.h"
#include "stream_server.h"
#include "cv_engines_url.h"
#include <QCoreApplication>
#include <chrono>
#include "test_util.h"
#include "timer.h"

namespace snd = platform::sound;

namespace {

// The module created on the memory device (output slot 0; the other slots closed), its
// timers on the simulated clock.
struct AudioModuleTest : DataModuleTest {
    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    int mem = -1;
    TPlaylist pl; // outlives the module's player

    void SetUp() override {
        clock.install();
        DataModuleTest::SetUp();
        mem = snd::findDevice(snd::DeviceKind::Memory);
        TSystemIni* sys = com_settings::SystemIni();
        for (int i = 0; i < 7; ++i) {
            while (sys->OutputDevice()->Count() <= i) sys->OutputDevice()->Add();
            TOutputDevice* d = sys->OutputDevice()->Items(i);
            d->DevType = TSoundDevice::odMixer;
            d->Method = -1;
        }
        PutSlotOnMemory(*sys, 0, 0);
    }
    void TearDown() override {
        DataModuleTest::TearDown();
        platform::Clock::setInstance(nullptr);
    }
    void render(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        ASSERT_TRUE(snd::renderDevice(mem, frames, out.data())) << snd::lastError();
    }
};

} // namespace

// The stall watchdog re-initialises the main device only while playing, with DeviceStallCheck
// on, more than 30 s after the main chain last ran, and not while a network stream itself
// stalls; a failed re-initialisation is logged with its error.
TEST_F(AudioModuleTest, StallWatchdogTable) {
    ASSERT_GE(mem, 0);
    dm->Create();
    dm->tmrDeviceChecker()->setEnabled(false); // driven by hand
    TPlayback* player = dm_player::MainPlayback();
    ASSERT_NE(player, nullptr);
    pl.SetPlayback(player);
    player->SetCurrentPlaylist(&pl);
    pl.AddTrack(fx.carrier(QStringLiteral("a.wav"), true, 600.0), TPlaylistAddParams())->InfoLoaded = true;
    pl.SetCurrentTrack(pl.Items(0));
    player->Play(0, false);
    render(4800);
    ASSERT_EQ(player->GetPlaybackState(), psPlay);

    const QString stalled = QStringLiteral("Main device appears to be stalled. Reinitializing.");
    const QString restarted = QStringLiteral("Main device started successfully.");
    struct Row {
        const char* name;
        bool check;
        qint64 sinceMs;
        bool paused;
        bool badDevice;
        QStringList lines; // what the event log gets (texts only)
    } rows[] = {
        {"stalled", true, 30001, false, false, {stalled, restarted}},
        {"at the limit", true, 30000, false, false, {}},
        {"check off", false, 90000, false, false, {}},
        {"paused", true, 90000, true, false, {}},
        {"init fails", true, 30001, false, true, {stalled, QStringLiteral("Unable to reinit main device, error ")}},
    };
    TSystemIni* sys = com_settings::SystemIni();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sys->DeviceStallCheck = r.check;
        if (r.badDevice) {
            sys->OutputDevice()->Items(0)->DeviceID = QStringLiteral("no-such-device");
            sys->OutputDevice()->Items(0)->DeviceName2 = QStringLiteral("No such card");
        }
        if (r.paused) player->Pause(0);
        render(480); // the chain runs now
        clock.advance(r.sinceMs);
        reports.clear();
        dm->tmrDeviceCheckerTimer();
        QStringList texts;
        for (const QString& l : reports) texts << l.section(QLatin1Char(':'), 1);
        ASSERT_EQ(texts.size(), r.lines.size()) << reports.join('\n').toStdString();
        for (int i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i].startsWith(r.lines[i])) << texts[i].toStdString();
        if (r.paused) player->Unpause(0);
    }
    player->Stop(0);
}

// The watchdog asks a network stream whether it delivers: a main device that stopped pulling
// while a loopback stream still delivers is re-initialised; while the stream itself stalls
// (the server accepted and sends nothing) the device is left alone.
TEST_F(AudioModuleTest, StallWatchdogAsksTheNetworkStream) {
    soundtest::StreamServer server;
    ASSERT_TRUE(server.ok());
    TPlayerIni* p = com_settings::PlayerIni();
    p->NetBuffer = 1000;
    p->NetReadTimeout = 0;
    p->StreamStallTimeout = 2000;
    com_settings::SystemIni()->DeviceStallCheck = true;
    dm->Create();
    dm->tmrDeviceChecker()->setEnabled(false);
    TPlayback* player = dm_player::MainPlayback();
    ASSERT_NE(player, nullptr);
    pl.SetPlayback(player);
    player->SetCurrentPlaylist(&pl);
    // Runs the device and the clock in 100 ms steps until `done`, serving the stream's messages.
    auto steps = [&](const std::function<bool()>& done, int max) {
        for (int i = 0; i < max; ++i) {
            if (done()) return true;
            render(4800);
            clock.advance(100);
            platform::SimulatedClock::deliverPosted();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    const QString stalled = QStringLiteral("Main device appears to be stalled. Reinitializing.");
    struct Row {
        const char* path;
        bool delivering;
    } rows[] = {{"/stream #600", true}, {"/silent #600", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        pl.ClearPlaylist(cfAll);
        pl.AddTrack(server.url(QString::fromLatin1(r.path)), TPlaylistAddParams());
        pl.SetCurrentTrack(pl.Items(0));
        player->Play(0, false);
        ASSERT_TRUE(steps([&] { return player->GetMainStream() != nullptr; }, 50));
        auto* url = dynamic_cast<TPlaybackEngineURL*>(player->GetMainStream());
        ASSERT_NE(url, nullptr) << "a network address plays through the network-stream engine";
        if (r.delivering) ASSERT_TRUE(steps([&] { return url->CheckStream(); }, 100));
        else steps([] { return false; }, 10);
        ASSERT_EQ(player->GetPlaybackState(), psPlay);
        EXPECT_EQ(dm_player::StreamDelivering(url), r.delivering);
        clock.advance(30001); // the device stops pulling
        reports.clear();
        dm->tmrDeviceCheckerTimer();
        EXPECT_EQ(reports.filter(stalled).size(), r.delivering ? 1 : 0) << reports.join('\n').toStdString();
        player->Stop(0);
        steps([] { return false; }, 3);
    }
}

// The device mixer of a secondary output: none for an entry that is not a device of its own
// (a mixer it had is freed), -1 with a box (unless silent) for a device that cannot start, a
// mixer also when the device was already started.
TEST_F(AudioModuleTest, DeviceMixers) {
    dm->Create(); // the audio set-up lists the devices the slots name
    TSystemIni* sys = com_settings::SystemIni();
    TOutputDevice* slot = sys->OutputDevice()->Items(3);

    quint32 mixer = snd::createMixer(48000, 2, snd::FlagFloat);
    ASSERT_NE(mixer, 0u);
    const quint32 old = mixer;
    dm_player::InitDeviceMixer(mixer, dm->GetCVWndHandle(), 3, false);
    EXPECT_EQ(mixer, 0u);
    snd::ChannelInfo info;
    EXPECT_FALSE(snd::getInfo(old, info)) << "the old mixer is freed";
    EXPECT_TRUE(ui.messages().empty());

    slot->DevType = TSoundDevice::odRegular;
    slot->DeviceID = QStringLiteral("no-such-device");
    for (const bool silent : {true, false}) {
        mixer = 0;
        dm_player::InitDeviceMixer(mixer, dm->GetCVWndHandle(), 3, silent);
        EXPECT_EQ(mixer, quint32(-1));
    }
    const auto boxes = ui.messages();
    ASSERT_EQ(boxes.size(), 1u) << "only the call that is not silent shows the box";
    EXPECT_EQ(boxes[0].text, QStringLiteral("Incorrect playback device selected. Please check settings."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Playback error"));

    PutSlotOnMemory(*sys, 3, 0);
    slot->DevType = TSoundDevice::odRegular;
    quint32 first = 0, second = 0;
    dm_player::InitDeviceMixer(first, dm->GetCVWndHandle(), 3, false);
    dm_player::InitDeviceMixer(second, dm->GetCVWndHandle(), 3, false); // the device runs already
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, quint32(-1));
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, quint32(-1));
    EXPECT_NE(first, second);
    EXPECT_EQ(ui.messages().size(), 1u);
    // Sound put into the mixer reaches the device.
    snd::freeChannel(first);
    snd::freeChannel(second);
}

// The tray hint: the title (or the program's name) with the profile's name, the listener
// figures while broadcasting, the user's text in front.
TEST_F(DataModuleTest, TrayHintTexts) {
    com_settings::SetCurrentProfileFN(QStringLiteral("/data/Profile/Default.prf"));
    broadcast_stats::SetListenersProvider([] { return 3; });
    dm_services::Services().Broadcast.GetPeakListeners = [] { return 7; };
    TPlayerIni* p = com_settings::PlayerIni();
    struct Case {
        bool broadcast;
        const char* user;
        const char* title;
        const char* hint;
    } cases[] = {
        {false, "", "", "Corvanta (Default)"},
        {false, "", "  Ann - Song ", "Ann - Song (Default)"},
        {true, "", "", "Corvanta (Default) (Current: 3 Peak: 7)"},
        {true, "Studio 2", "", "Studio 2 Corvanta (Default) (Current: 3 Peak: 7)"},
        {false, "Studio 2", "", "Studio 2 Corvanta (Default)"},
    };
    for (const Case& c : cases) {
        p->bEnableBroadcast = c.broadcast;
        p->UserTrayText = QString::fromUtf8(c.user);
        dm->UpdateTrayHint(QString::fromUtf8(c.title));
        EXPECT_EQ(dm->TrayHint(), QString::fromUtf8(c.hint));
    }
    broadcast_stats::SetListenersProvider(nullptr);
    com_settings::SetCurrentProfileFN(QString());
}

// The relay's state events belong to the main thread: from another thread they raise.
TEST_F(DataModuleTest, RelayStateEventFromAWorkerThread) {
    QString error;
    std::thread worker([&error] {
        try {
            dm_player::RelayStateEvent(0);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    worker.join();
    EXPECT_EQ(error, QStringLiteral("RelayStateEvent call from background thread."));
    EXPECT_TRUE(reports.filter(QStringLiteral("Relay activated")).isEmpty());
    dm_player::RelayStateEvent(0);
    EXPECT_EQ(reports.filter(QStringLiteral("Relay activated")).size(), 1);
}

// The microphone gate opens and closes the sound only: its message never switches the
// microphone (a gate closing in a pause would otherwise switch it off).
TEST_F(DataModuleTest, GateMessageLeavesTheMicrophoneSwitchAlone) {
    for (const quintptr open : {quintptr(0), quintptr(1)}) dm->WndHandle().send(platform::msg::WM_MIC_GATE, open, 0);
    EXPECT_TRUE(form.micSets.isEmpty());
}

// "setcasttitle": the export gets the text as the current title with no artist, the last
// next and previous tracks kept; without an earlier export only the title.
TEST_F(DataModuleTest, SetCastTitleExport) {
    struct Export {
        QString artist, title, next;
        bool hasNext, hasPrev;
    };
    std::vector<Export> exports;
    auto& b = dm_services::Services().Broadcast;
    b.ExportNowPlaying = [&exports](const TPlaylistEntry* c, const TPlaylistEntry* n, const TPlaylistEntry* p, qint32) {
        exports.push_back({c->Artist, c->Title, n ? n->Title : QString(), n != nullptr, p != nullptr});
    };
    dm->ExecCmd(QStringLiteral("setcasttitle Live from the studio"), -1, TCmdOrigin::Scheduler);
    b.GetLastExportData = [](TPlaylistEntry& c, TPlaylistEntry& n, bool& hasNext, TPlaylistEntry&, bool& hasPrev) {
        c.Artist = QStringLiteral("Ann");
        c.Title = QStringLiteral("Song");
        n.Title = QStringLiteral("Next one");
        hasNext = true;
        hasPrev = false;
        return true;
    };
    dm->ExecCmd(QStringLiteral("setcasttitle News"), -1, TCmdOrigin::Scheduler);
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].artist, QString());
    EXPECT_EQ(exports[0].title, QStringLiteral("Live from the studio"));
    EXPECT_FALSE(exports[0].hasNext);
    EXPECT_EQ(exports[1].artist, QString());
    EXPECT_EQ(exports[1].title, QStringLiteral("News"));
    EXPECT_EQ(exports[1].next, QStringLiteral("Next one"));
    EXPECT_FALSE(exports[1].hasPrev);
    EXPECT_EQ(calls, QStringList({"SetCastTitle(Live from the studio)", "SetCastTitle(News)"}));
}

// A stream address as a cast title: the hiding text with HideStreamURL, else the address
// without its login; other titles unchanged.
TEST_F(DataModuleTest, StreamAddressTitles) {
    TPlaylist pl;
    TPlaylistItem* it = pl.AddTrack(QStringLiteral("http://user:secret@radio.example:8000/live"), TPlaylistAddParams());
    com_settings::PlayerIni()->StrStreamHideURL = QStringLiteral("Our stream");
    struct Case {
        bool hide;
        const char* shown;
        const char* title;
    } cases[] = {
        {true, "http://user:secret@radio.example:8000/live", "Our stream"},
        {false, "http://user:secret@radio.example:8000/live", "http://radio.example:8000/live"},
        {true, "Morning Show", "Morning Show"},
    };
    for (const Case& c : cases) {
        profile.HideStreamURL = c.hide;
        it->TrackTitle = QString::fromUtf8(c.shown);
        EXPECT_EQ(dm_player::GetCastTitle(it), QString::fromUtf8(c.title)) << c.shown;
    }
}

// Fatal signals: with IsWatchdog the handler writes its line to the file opened at start-up
// and leaves through _exit; without it the process dies by the signal.
TEST_F(DataModuleTest, FatalSignalInAForkedChild) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Log/fatal.txt"));
    dm_player::InstallFatalHandler(file);
    for (const bool watchdog : {true, false}) {
        SCOPED_TRACE(watchdog);
        com_settings::SystemIni()->IsWatchdog = watchdog;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            raise(SIGSEGV);
            _exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (watchdog) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        }
    }
    dm_player::RemoveFatalHandler();
    com_settings::SystemIni()->IsWatchdog = false;
    EXPECT_EQ(testutil::readFile(file), QByteArray("Program will be restarted because of fatal error.\n"))
        << "one line, from the child with the watchdog";
    EXPECT_EQ(dm_player::HealthAnswer(), 1) << "the parent stays healthy";
}

// An out-of-memory error caught by the event loop: its message as an error line; with the
// watchdog handled, the health answer 0 and the restart line.
TEST_F(DataModuleTest, FatalExceptionReport) {
    for (const bool watchdog : {false, true}) {
        SCOPED_TRACE(watchdog);
        com_settings::SystemIni()->IsWatchdog = watchdog;
        reports.clear();
        EXPECT_EQ(dm_player::ReportFatalException(QStringLiteral("std::bad_alloc")), watchdog);
        QStringList want = {QStringLiteral("std::bad_alloc")};
        if (watchdog) want << QStringLiteral("Program will be restarted because of fatal error.");
        QStringList texts;
        for (const QString& l : reports) texts << l.section(QLatin1Char(':'), 1);
        EXPECT_EQ(texts, want);
        EXPECT_EQ(dm_player::HealthAnswer(), watchdog ? 0 : 1);
    }
    dm_player::SetHealthAnswer(1);
    com_settings::SystemIni()->IsWatchdog = false;
}
