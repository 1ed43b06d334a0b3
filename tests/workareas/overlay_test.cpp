// Overlay player frames opened by the overlay manager on pages of a real page control, each
// with its own real player on an overlay mixer beside a real main player, rendered offline
// under the simulated clock: how the main playlist is paused and lowered, the remaining
// time, the Stop button, the close message and an overlay that loads nothing.
#include "HvPageControl.h"
#include "fr_overlay.h"
#include "hv_utils_dpi.h"
#include "stream_server.h"
#include "widget_kit.h"
#include "slide_settle.h"

#include "audio_playback.h"
#include "audio_levels.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "mainthread.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_cast.h"
#include "cv_overlay.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "dm_services.h"
#include "dm_player.h"
#include "memory_audio.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "sound.h"
#include "test_util.h"
#include "tone_level.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include "TBar.h"
#include <QThread>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include "tone_files.h"

namespace snd = platform::sound;

using namespace worktest;

namespace {

constexpr double kOverlayHz = 440;
class Overlays : public testkit::WidgetTest {
protected:
    Overlays() {
        clock.install();
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        overlayMix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        snd::mixerAddChannel(mix, overlayMix, 0);
        render = std::make_unique<snd::OfflineRenderer>(mix, 480);
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        main->FileTypes = profile.FileTypes();
        main->PlayerSettings = com_settings::PlayerIni();
        main->ProfileSettings = &profile;
        pages.AddTab(); // the area's own page
        manager = std::make_unique<TOverlayManager>(&overlayPages, nullptr);
        auto& h = TOverlayPlaybackFr::Host();
        h.MainPlayer = [this] { return main.get(); };
        h.Overlays = [this] { return manager.get(); };
        h.Profile = [this] { return &profile; };
        h.Mixer = [this](TOverlayStreamType, quint32& m, quint32& n) { m = n = overlayMix; };
        manager->Hooks.MainPlayerCurrentItem = [this] { return mainList ? mainList->CurrentTrack() : nullptr; };
        cv_report::SetReportHandler([this](const QString& Text, TReportType, const QString&, const TPlaylistEntry*,
                                           qint32) { Reports << Text; });
        profile.ScheduleFadeTime = 100;
        profile.OverlayFadeIn = 0;
        profile.OverlayFadeOut = 0;
    }
    ~Overlays() override {
        cv_report::SetReportHandler({});
        manager->CloseAll();
        while (pages.PageCount() > 1) pages.DeleteTab(pages.PageCount() - 1);
        cv_scheduler::Events().Clear();
        cv_scheduler::ResetSchedulerCommands();
        dm_services::ResetServices();
        TOverlayPlaybackFr::ResetHost();
        TOverlayPlaybackFr::CloseDebugLog(); // a log opened here goes with the data folder
        manager.reset();
        main.reset();
        mainList.reset();
        playlist_services::ResetServices();
        dm_player::FreeDeviceBuses();
        render.reset();
        snd::freeChannel(overlayMix);
        snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }

    void PlayMain(double sec = 30) {
        mainList = std::make_unique<TPlaylist>();
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        mainList->AddTrack(Tone(dir, "main.wav", sec, kMainHz), params);
        main->SetCurrentPlaylist(mainList.get());
        mainList->SetCurrentTrack(mainList->Items(0));
        main->Play(0, false);
    }
    // An overlay of a scheduler event that pauses the main playlist, or one at AVolume %.
    IOverlayFrame* Open(const QString& FN, bool APause, int AVolume, bool AWait = false) {
        auto* e = new TSchedule;
        e->PausePlaylist = APause;
        e->MaxTimeWaitOn = AWait;
        const int idx = cv_scheduler::Events().Add(e);
        return manager->NewPlaybackWnd(FN, QStringLiteral("Event"), AVolume, 100, stSchedule, idx);
    }
    void Run(int ms) { render->render(qint64(ms) * 48); }
    qint64 Now() const { return qint64(render->output().size() / 2); }
    // Main tone level over the last `ms` rendered.
    double MainLevel(int ms) const {
        const qint64 n = qint64(ms) * 48;
        return testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), kMainHz, 48000, 2);
    }
    // The main volume slides in steps of its own thread: rendering goes on (a little at a time,
    // serving the main thread) until the slide is over; then the main level over the next `ms`.
    double Settled(int ms) {
        EXPECT_TRUE(workareastest::RenderUntilSlideEnds(*main, *render));
        Run(ms);
        return MainLevel(ms);
    }
    // The Jingles output (slot 3) as a device of its own on the sound layer's memory device, or
    // on a device that cannot start.
    void JinglesOn(const char* ADevice) {
        mem = snd::findDevice(snd::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        audio_main::InstallDeviceLists(); // as the audio set-up does: slots name their devices
        snd::DeviceOptions opts;
        opts.sampleRate = 48000;
        ASSERT_TRUE(snd::initDevice(mem, opts) || snd::lastError() == snd::ErrAlready) << snd::lastError();
        TOutputDevice* d = PutSlotOnMemory(*com_settings::SystemIni(), 3, 0);
        d->DevType = TSoundDevice::odRegular;
        d->DeviceID = d->DeviceName2 = QString::fromLatin1(ADevice);
    }
    // Renders the main output and pulls the memory device side by side, 100 ms at a time.
    void RunWithDevice(int ms) {
        std::vector<float> block(4800 * 2);
        for (int i = 0; i < ms / 100; ++i) {
            Run(100);
            EXPECT_TRUE(snd::renderDevice(mem, 4800, block.data())) << snd::lastError();
            device.insert(device.end(), block.begin(), block.end());
        }
    }
    // A tone's level over the last `ms` of the main output / of the memory device.
    double Level(int ms, double hz) const {
        const qint64 n = qint64(ms) * 48;
        return testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), hz, 48000, 2);
    }
    double DeviceLevel(int ms, double hz) const {
        const size_t n = size_t(ms) * 48;
        return testutil::toneAmplitude(device.data() + device.size() - n * 2, n, hz, 48000, 2);
    }
    TOverlayPlaybackFr* Frame(int page) const {
        return dynamic_cast<TOverlayPlaybackFr*>(overlayPages.PageFrame(page));
    }

    platform::SimulatedClock clock;
    QTemporaryDir dir;
    TProfileStd profile;
    snd::Handle mix = 0, overlayMix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaylist> mainList;
    std::unique_ptr<TPlayback> main;
    THvPageControl2 pages;
    TOverlayPages overlayPages{&pages};
    std::unique_ptr<TOverlayManager> manager;
    QStringList Reports;
    int mem = 0;
    std::vector<float> device; // what the memory device played
};

TEST(OverlayTime, RemainingTimeForms) {
    const std::pair<qint64, const char*> cases[] = {
        {(3600 + 2 * 60 + 5) * 1000LL, "\u2013 1:02:05"}, {65000, "\u2013 01:05"},     {65999, "\u2013 01:05"},
        {3599000, "\u2013 59:59"},                        {0, "\u2013 \u2013\u2013:\u2013\u2013"},
        {-5, "\u2013 \u2013\u2013:\u2013\u2013"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(TOverlayPlaybackFr::FormatRemaining(ms), QString::fromUtf8(text)) << ms;
}

TEST_F(Overlays, PausingAndLoweringOverlaysTogether) {
    // Which of the two ends first: the pausing one (1 s against 3 s) or the other.
    for (bool pauseEndsFirst : {true, false}) {
        SCOPED_TRACE(pauseEndsFirst ? "pausing overlay ends first" : "the other ends first");
        PlayMain();
        Run(1500);
        ASSERT_GT(MainLevel(300), 0.3);
        const double full = kToneLevel;
        const QString shortTone = Tone(dir, "short.wav", 1, kOverlayHz);
        const QString longTone = Tone(dir, "long.wav", 3, kOverlayHz);
        Open(pauseEndsFirst ? longTone : shortTone, false, 30);
        Open(pauseEndsFirst ? shortTone : longTone, true, 100);
        EXPECT_EQ(manager->Count(), 2);
        EXPECT_EQ(pages.PageCount(), 3);
        Run(700);
        EXPECT_LT(MainLevel(300), full * 0.02) << "paused";
        // The shorter one ends (and closes at a done tick); the other plays on.
        Run(2000);
        EXPECT_EQ(manager->Count(), 1);
        if (pauseEndsFirst)
            EXPECT_NEAR(Settled(150), full * 0.3, full * 0.05) << "resumed at 30 %";
        else
            EXPECT_LT(MainLevel(300), full * 0.02) << "still paused";
        Run(2500);
        EXPECT_EQ(manager->Count(), 0);
        EXPECT_NEAR(Settled(150), full, full * 0.05);
        Run(100);
        EXPECT_EQ(pages.PageCount(), 1) << "the pages went with their frames";
        main->Stop(0);
        Run(100);
    }
}

TEST_F(Overlays, StopTwiceAndTheCloseMessageRunTheStopOnce) {
    PlayMain();
    Run(1500);
    ASSERT_GT(MainLevel(300), 0.3);
    const double full = kToneLevel;
    profile.OverlayFadeOut = 2000;
    IOverlayFrame* f = Open(Tone(dir, "ov.wav", 10, kOverlayHz), false, 20);
    TOverlayPlaybackFr* frame = Frame(1);
    ASSERT_EQ(frame, f);
    Run(600);
    EXPECT_NEAR(Settled(150), full * 0.2, full * 0.05);
    EXPECT_TRUE(frame->lbPosition->text().startsWith(QStringLiteral("\u2013 00:09"))) << frame->lbPosition->text().toStdString();
    EXPECT_GT(frame->pb->value(), 0);

    frame->Button1->click(); // fades by OverlayFadeOut
    Run(300);
    EXPECT_EQ(manager->Count(), 1);
    EXPECT_FALSE(frame->StopCalled());
    const double fading = testutil::toneAmplitude(render->output().data() + (Now() - 14400) * 2, 14400, kOverlayHz, 48000, 2);
    EXPECT_GT(fading, 0.01) << "still fading";
    frame->Button1->click(); // closed at once
    EXPECT_TRUE(frame->StopCalled());
    EXPECT_EQ(manager->Count(), 0);
    Run(400);
    EXPECT_NEAR(Settled(150), full, full * 0.05);
    EXPECT_EQ(pages.PageCount(), 1);

    // The close message twice (a DTMF code sent twice): one stop sequence.
    IOverlayFrame* g = Open(Tone(dir, "ov2.wav", 10, kOverlayHz), false, 20);
    g->SetDtmfOut(QStringLiteral("12"));
    Run(300);
    TOverlayItem* ref = g->RefOverlay();
    ASSERT_NE(ref, nullptr);
    g->PostClose();
    g->PostClose();
    platform::SimulatedClock::deliverPosted();
    EXPECT_EQ(g->RefOverlay(), nullptr);
    EXPECT_EQ(manager->Count(), 0);
    Run(400);
    EXPECT_NEAR(Settled(150), full, full * 0.05);
}

TEST_F(Overlays, NothingLoadedClosesAtTheFirstDoneTick) {
    PlayMain();
    Run(1500);
    ASSERT_GT(MainLevel(300), 0.3);
    const double full = kToneLevel;
    for (const QString& fn : {dir.filePath("missing.wav"), dir.filePath("empty.m3u8")}) {
        SCOPED_TRACE(fn.toStdString());
        if (fn.endsWith(QLatin1String("m3u8"))) {
            ASSERT_TRUE(testutil::writeFile(fn, "#EXTM3U\n"));
        }
        Open(fn, false, 20);
        EXPECT_EQ(manager->Count(), 1);
        Run(900);
        EXPECT_EQ(manager->Count(), 1);
        Run(300);
        EXPECT_EQ(manager->Count(), 0);
        Run(300);
        EXPECT_EQ(pages.PageCount(), 1);
        EXPECT_NEAR(Settled(150), full, full * 0.05);
    }
}

TEST_F(Overlays, MaximumTimeWait) {
    const QString deleting = QStringLiteral("Deleting overlay event according to the \"maximum time wait\" option.");
    const QString starting = QStringLiteral("Starting overlay event playback according to the \"maximum time wait\" option.");
    enum Expiry { InHalfASecond, FirstTick, Never };
    struct Case {
        const char* Name;
        int Action;
        Expiry When;
        bool MainItemChanges;
        bool Plays;
        QString Line;
    };
    const Case cases[] = {
        {"action 0, wait over", 0, InHalfASecond, false, false, deleting},
        {"action 1, wait over", 1, InHalfASecond, false, true, starting},
        {"action 1, expires 1.0", 1, FirstTick, false, true, QString()},
        {"main item changed during the wait", 0, Never, true, true, starting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PlayMain();
        mainList->AddTrack(Tone(dir, "main2.wav", 30, kMainHz), TPlaylistAddParams());
        Run(300);
        Reports.clear();
        IOverlayFrame* f = Open(Tone(dir, "waiting.wav", 5, kOverlayHz), false, 20, true);
        ASSERT_NE(f, nullptr);
        f->SetExpireAction(c.Action);
        f->SetExpires(c.When == FirstTick ? 1.0
                      : c.When == Never ? com_settings::NowTZ() + 1.0
                                        : com_settings::NowTZ() + 0.5 / 86400);
        auto* frame = dynamic_cast<TOverlayPlaybackFr*>(f);
        Run(300);
        if (c.When != FirstTick) {
            EXPECT_EQ(frame->Playback()->GetPlaybackState(), psNone) << "still waiting";
        }
        if (c.MainItemChanges) main->Next(0);
        Run(500);
        const qint64 n = 200 * 48;
        const double heard =
            testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), kOverlayHz, 48000, 2);
        if (c.Plays) {
            EXPECT_GT(heard, 0.3);
            EXPECT_EQ(manager->Count(), 1);
        } else {
            EXPECT_LT(heard, 0.01);
            EXPECT_EQ(manager->Count(), 0) << "deleted unplayed";
        }
        EXPECT_EQ(Reports.contains(deleting), c.Line == deleting);
        EXPECT_EQ(Reports.contains(starting), c.Line == starting);
        manager->CloseAll();
        main->Stop(0);
        Run(200);
    }
}

TEST_F(Overlays, ScheduleListReportsEachItemAndRendersForReview) {
    PlayMain();
    Run(300);
    const QString list = dir.filePath("three.m3u8");
    QByteArray text = "#EXTM3U\n";
    for (const char* n : {"one.wav", "two.wav", "three.wav"}) text += Tone(dir, n, 0.6, kOverlayHz).toUtf8() + "\n";
    ASSERT_TRUE(testutil::writeFile(list, text));
    Reports.clear();
    IOverlayFrame* f = Open(list, false, 20);
    EXPECT_EQ(f->ItemsLoaded(), 3);
    auto* frame = dynamic_cast<TOverlayPlaybackFr*>(f);
    ASSERT_EQ(frame->ListView2->topLevelItemCount(), 3);
    Run(300);
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (int ppi : {96, 192}) {
        testkit::DpiScope dpi(ppi);
        TOverlayPlaybackFr shown;
        shown.resize(hv_utils::ScaleDPI(320), hv_utils::ScaleDPI(160));
        shown.SetFileName(list);
        shown.Init();
        shown.lbPosition->setText(TOverlayPlaybackFr::FormatRemaining(65000));
        shown.pb->setValue(400);
        EXPECT_TRUE(testkit::Render(&shown, TColor(0xF0F0F0))
                        .save(testkit::GalleryDir() + QStringLiteral("/overlay_frame_%1dpi.png").arg(ppi)));
    }
    while (manager->Count() > 0 && Now() < 48000 * 10) Run(100);
    EXPECT_EQ(manager->Count(), 0);
    QStringList lines;
    for (const QString& r : Reports)
        if (r.startsWith(QLatin1String("[A] ")) && r.contains(QLatin1Char('/'))) lines << r;
    EXPECT_EQ(lines, QStringList({QStringLiteral("[A] 1/3 one"), QStringLiteral("[A] 2/3 two"),
                                  QStringLiteral("[A] 3/3 three")}));
}

TEST_F(Overlays, MainRisesBeforeTheLastItemEnds) {
    PlayMain();
    Run(1500);
    profile.ScheduleFadeTime = 1500;
    IOverlayFrame* f = Open(Tone(dir, "ending.wav", 3, kOverlayHz), false, 20);
    ASSERT_NE(f, nullptr);
    Run(500);
    EXPECT_NEAR(Settled(100), kToneLevel * 0.2, kToneLevel * 0.05);
    // 1.5 s before the end (3 s) the main level goes back, while the overlay still plays.
    Run(1200);
    EXPECT_NEAR(Settled(100), kToneLevel, kToneLevel * 0.05);
    const qint64 n = 100 * 48;
    EXPECT_GT(testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), kOverlayHz, 48000, 2), 0.3);
    EXPECT_EQ(manager->Count(), 1);
}

TEST_F(Overlays, StreamLowersTheMainOnlyOnceReady) {
    soundtest::StreamServer server;
    ASSERT_TRUE(server.ok());
    PlayMain();
    Run(1500);
    // A stream that never gets ready leaves the main playlist as it was until Stop; the
    // loopback stream lowers it once it reports ready.
    for (bool dead : {true, false}) {
        SCOPED_TRACE(dead ? "dead address" : "loopback stream");
        const QString url = dead ? QStringLiteral("http://127.0.0.1:%1/").arg(soundtest::StreamServer::deadPort())
                                 : server.url(QStringLiteral("/stream?bps=16000&burst=16000"));
        IOverlayFrame* f = Open(url, false, 20);
        ASSERT_NE(f, nullptr);
        auto* frame = dynamic_cast<TOverlayPlaybackFr*>(f);
        EXPECT_EQ(main->GetStreamVolume(), 100) << "not lowered before the stream is ready";
        EXPECT_FALSE(main->VolSliderStream()->GetActive());
        // The stream is read in real time: the rendering keeps pace with the wall clock.
        bool lowered = false;
        const qint64 until = Now() + 48LL * (dead ? 3000 : 15000);
        while (!lowered && Now() < until) {
            Run(20);
            QThread::msleep(20);
            lowered = main->GetStreamVolume() < 100 || main->VolSliderStream()->GetActive();
        }
        EXPECT_EQ(lowered, !dead);
        if (!dead) {
            EXPECT_EQ(frame->Playback()->GetPlaybackState(), psPlay);
            EXPECT_NEAR(Settled(150), kToneLevel * 0.2, kToneLevel * 0.05);
        }
        frame->Stop();
        frame->Stop();
        EXPECT_EQ(manager->Count(), 0);
        EXPECT_NEAR(Settled(150), kToneLevel, kToneLevel * 0.05);
    }
}

// The Jingles output on a device that cannot start: the jingle plays through the overlay mixer
// and the error box shows once for the run; once the slot names a working device, the next
// jingle is heard there only.
TEST_F(Overlays, JinglesDeviceThatFailedIsTriedAgain) {
    profile.JinglVolume = 100;
    const QString jingle = Tone(dir, "jingle.wav", 1, kOverlayHz);
    const QString box = QStringLiteral("Incorrect playback device selected. Please check settings.");
    struct Row {
        const char* device;
        bool onDevice;
        size_t boxes; // shown so far
    } rows[] = {{"no-such-device", false, 1}, {"no-such-device", false, 1}, {"memory", true, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.device);
        JinglesOn(r.device);
        ASSERT_NE(manager->NewPlaybackWnd(jingle, QStringLiteral("Jingle"), 100, 100, stJingle, -1), nullptr);
        RunWithDevice(600);
        const double onDevice = DeviceLevel(300, kOverlayHz), onMain = Level(300, kOverlayHz);
        if (r.onDevice) {
            EXPECT_GT(onDevice, kToneLevel * 0.9);
            EXPECT_LT(onMain, kToneLevel * 0.01);
        } else {
            EXPECT_LT(onDevice, kToneLevel * 0.01);
            EXPECT_GT(onMain, kToneLevel * 0.9);
        }
        EXPECT_EQ(Service.messages().size(), r.boxes);
        if (!Service.messages().empty()) EXPECT_EQ(Service.messages().back().text.toStdString(), box.toStdString());
        for (int i = 0; i < 20 && manager->Count() > 0; ++i) RunWithDevice(100);
        EXPECT_EQ(manager->Count(), 0) << "closed after its end";
    }
}

// A quick jingle with the Jingles output on a device of its own and ProcessJingles on: heard
// on that device only, at the jingle volume, while the main playlist plays on at the jingle's
// level; when the jingle ends the frame closes and the main comes back to full.
TEST_F(Overlays, QuickJingleOnTheJinglesDevice) {
    com_settings::PlayerIni()->ProcessJingles = true;
    profile.JinglVolume = 50;
    profile.JingleFadeIn = profile.JingleFadeOut = 0;
    JinglesOn("memory");
    PlayMain();
    RunWithDevice(3000); // past the start's fade-in
    ASSERT_NEAR(MainLevel(300), kToneLevel, kToneLevel * 0.05);
    ASSERT_NE(manager->NewPlaybackWnd(Tone(dir, "jingle.wav", 2, kOverlayHz), QStringLiteral("Jingle"), 30, 100, stJingle, -1),
              nullptr);
    RunWithDevice(700);
    EXPECT_NEAR(DeviceLevel(300, kOverlayHz), kToneLevel * 0.5, kToneLevel * 0.05) << "on the device at the jingle volume";
    EXPECT_LT(DeviceLevel(300, kMainHz), kToneLevel * 0.01) << "the main playlist stays off the device";
    EXPECT_LT(Level(300, kOverlayHz), kToneLevel * 0.01) << "not on the main output";
    Settled(100);
    RunWithDevice(300);
    EXPECT_NEAR(MainLevel(300), kToneLevel * 0.3, kToneLevel * 0.05) << "the main at the jingle's level";
    for (int i = 0; i < 30 && manager->Count() > 0; ++i) RunWithDevice(100);
    EXPECT_EQ(manager->Count(), 0) << "closed after its end";
    EXPECT_NEAR(Settled(300), kToneLevel, kToneLevel * 0.05);
    RunWithDevice(300);
    EXPECT_LT(DeviceLevel(300, kOverlayHz), kToneLevel * 0.01);
}

TEST_F(Overlays, QuickJingleTakesTheJingleVolumeAndFade) {
    PlayMain();
    Run(1500);
    profile.JinglVolume = 50;
    profile.JingleFadeOut = 1000;
    profile.OverlayFadeOut = 0;
    auto overlayLevel = [this](int ms) {
        const qint64 n = qint64(ms) * 48;
        return testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), kOverlayHz, 48000, 2);
    };
    auto* frame = dynamic_cast<TOverlayPlaybackFr*>(
        manager->NewPlaybackWnd(Tone(dir, "jingle.wav", 10, kOverlayHz), QStringLiteral("Jingle"), 30, 100, stJingle, -1));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->tbVolume->value(), 50);
    Run(500);
    EXPECT_NEAR(overlayLevel(200), kToneLevel * 0.5, kToneLevel * 0.05);
    frame->tbVolume->setValue(80); // the bar sets the player and the profile's jingle volume
    EXPECT_EQ(profile.JinglVolume, 80);
    Run(300);
    EXPECT_NEAR(overlayLevel(200), kToneLevel * 0.8, kToneLevel * 0.05);
    frame->Button1->click(); // fades by JingleFadeOut, not OverlayFadeOut
    Run(400);
    const double fading = overlayLevel(100);
    EXPECT_GT(fading, 0.05);
    EXPECT_LT(fading, kToneLevel * 0.8);
    EXPECT_EQ(manager->Count(), 1) << "the first press only fades";
    // Faded out: the next done tick closes it.
    Run(1700);
    EXPECT_LT(overlayLevel(100), 0.01);
    EXPECT_EQ(manager->Count(), 0);
}

} // namespace

namespace {

// A schedule overlay fades in its first item by OverlayFadeIn and fades out its last one by
// OverlayFadeOut; the items between (and the first item's end, the last one's start) play at
// full level. Each item has its own frequency (exact bins of 20 ms blocks), so its start and
// end are found on the samples.
TEST_F(Overlays, ScheduleOverlayFadesItsFirstAndLastItem) {
    struct Row {
        const char* Name;
        int Items;
        int Fade; // OverlayFadeIn and OverlayFadeOut
        int Mix;  // the file types' mix point before the end: the next item is set up ahead
    } rows[] = {{"three items, 400 ms fades", 3, 400, 0},
                {"one item, 400 ms fades", 1, 400, 0},
                {"three items, no fades", 3, 0, 0},
                {"three items mixed 500 ms before their ends, 400 ms fades", 3, 400, 500}}; // last: changes the types
    const double hz[] = {400, 600, 800};
    const qint64 block = 960; // 20 ms
    const double full = kToneLevel;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        profile.OverlayFadeIn = profile.OverlayFadeOut = r.Fade;
        if (r.Mix > 0) { // the general file type mixes at a fixed point, short tones too
            TPlFileType* general = profile.FileTypes()->GetItem(1);
            general->IsFadeIn = general->IsFadeOut = false;
            general->IsMix = true;
            general->Mix = float(r.Mix / 1000.0);
            general->MixPointDetect = false;
            general->StartFadeoutOnMix = false;
            profile.DoNotCrossfadeShortTracks = false;
        }
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < r.Items; ++i)
            text += Tone(dir, QStringLiteral("fade%1.wav").arg(i), 1.2, hz[i]).toUtf8() + "\n";
        const QString list = dir.filePath(QStringLiteral("fades%1_%2.m3u8").arg(r.Items).arg(r.Mix));
        ASSERT_TRUE(testutil::writeFile(list, text));
        const qint64 from = Now();
        ASSERT_NE(Open(list, false, 100), nullptr);
        while (manager->Count() > 0 && Now() < from + 48000 * 10) Run(100);
        ASSERT_EQ(manager->Count(), 0) << "the overlay ended";
        const auto level = [&](qint64 at, double f) {
            return testutil::toneAmplitude(render->output().data() + at * 2, size_t(block), f, 48000, 2);
        };
        qint64 lastEnd = -1;
        for (int i = 0; i < r.Items; ++i) {
            SCOPED_TRACE(i);
            // The item's span: the 10 ms steps whose 20 ms block holds its tone.
            qint64 start = -1, end = -1;
            for (qint64 at = from; at + block <= Now(); at += 480)
                if (level(at, hz[i]) > full * 0.05) {
                    if (start < 0) start = at;
                    end = at + block;
                }
            ASSERT_GE(start, 0) << "heard";
            EXPECT_NEAR(double(end - start) / 48, 1200, 60) << "played whole";
            if (i > 0) // mixed: started ahead, while the item before still played
                EXPECT_NEAR(double(lastEnd - start) / 48, r.Mix, 60) << "overlap with the item before";
            lastEnd = end;
            const double head = level(start + 40 * 48, hz[i]), middle = level(start + 600 * 48, hz[i]),
                         tail = level(end - 60 * 48, hz[i]);
            EXPECT_NEAR(middle, full, full * 0.05);
            const bool fadesIn = r.Fade > 0 && i == 0, fadesOut = r.Fade > 0 && i == r.Items - 1;
            if (fadesIn) EXPECT_LT(head, full * 0.5) << "fades in";
            else EXPECT_GT(head, full * 0.85) << "starts at full level";
            if (fadesOut) EXPECT_LT(tail, full * 0.5) << "fades out";
            else EXPECT_GT(tail, full * 0.85) << "ends at full level";
        }
        Run(200);
    }
}

} // namespace

namespace {

// A list that "getfile ... /delete" picked for an overlay event counts as used once the overlay
// has loaded it: the next getfile deletes it.
TEST_F(Overlays, GetfileListPlayedByAnOverlayIsMarkedUsed) {
    cv_scheduler::InstallSchedulerCommands();
    com_settings::PlayerIni()->GetFileDeleteToRecycleBin = false;
    const QString lists = dir.filePath(QStringLiteral("news"));
    ASSERT_TRUE(QDir().mkpath(lists));
    const QString list = lists + QStringLiteral("/news.m3u8");
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\n" + Tone(dir, "news.wav", 0.5, kOverlayHz).toUtf8() + "\n"));
    const QString getfile = QStringLiteral("getfile ") + lists + QStringLiteral(" x /delete");
    ASSERT_EQ(cv_scheduler::ProcessGetfileCommand(getfile), list);
    EXPECT_EQ(cv_scheduler::GetfileList(), QStringList({list}));
    ASSERT_NE(Open(list, false, 100), nullptr);
    EXPECT_EQ(cv_scheduler::GetfileList(), QStringList({list + QLatin1Char('*')}));
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(getfile), QString());
    EXPECT_FALSE(QFileInfo::exists(list));
}

} // namespace

namespace {

// The overlays' debug log "Log/overlaylog.txt": not written without the marker file
// "overlaylog" in the data folder; the first frame made once the marker is there opens it, and
// the frames' steps arrive in it time-stamped.
TEST_F(Overlays, DebugLogOnlyWithTheMarkerFile) {
    const QString log = dir.filePath(QStringLiteral("Log/overlaylog.txt"));
    const auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_NE(Open(Tone(dir, "unlogged.wav", 0.3, kOverlayHz), false, 100), nullptr);
    while (manager->Count() > 0 && Now() < 48000 * 5) Run(100);
    ASSERT_EQ(manager->Count(), 0);

    ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("overlaylog")), ""));
    QByteArray text = "#EXTM3U\n";
    for (const char* n : {"one.wav", "two.wav", "three.wav"}) text += Tone(dir, n, 0.3, kOverlayHz).toUtf8() + "\n";
    ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("three.m3u8")), text));
    ASSERT_NE(Open(dir.filePath(QStringLiteral("three.m3u8")), false, 100), nullptr);
    while (manager->Count() > 0 && Now() < 48000 * 10) Run(100);
    ASSERT_EQ(manager->Count(), 0);
    // The log's own thread writes the lines: wait until the last step is in the file.
    QElapsedTimer waited;
    waited.start();
    while (!logText().contains(QLatin1String("] StopPlayback")) && waited.elapsed() < 20000) QThread::msleep(10);
    const QStringList lines = logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList steps;
    const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
    for (const QString& l : lines) {
        const QRegularExpressionMatch m = stamp.match(l);
        EXPECT_TRUE(m.hasMatch()) << l.toStdString();
        steps << m.captured(1);
    }
    for (const char* want : {"Init", "LoadPlaybackItem", "Added 3 items", "Playlist: 3", "StartPlayback", "Set first track FI",
                             "Set last track FO", "StopPlayback"})
        EXPECT_TRUE(steps.contains(QLatin1String(want))) << want << "\n" << steps.join('\n').toStdString();
    EXPECT_LT(steps.indexOf(QStringLiteral("Init")), steps.indexOf(QStringLiteral("Added 3 items")));
    EXPECT_FALSE(logText().contains(QLatin1String("unlogged"))) << "the overlay before the marker was not logged";
}

} // namespace

namespace {

// SendOverlayEventsTitlesWhenPaused: an overlay that pauses the main playlist (or lowers it to
// 0 %) sends each of its items' titles to the broadcast outputs and, when it ends, the title
// that was on air before it; one at 30 % or with the setting off sends nothing.
TEST_F(Overlays, OverlayTitlesWhileTheMainPlaylistIsSilent) {
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->BroadcastTitleFormat = QStringLiteral("%artist - %title");
    TBroadcastOutput* out = ini->BOutputs()->Add();
    TBroadcastOutput* own = ini->BOutputs()->Add(); // with its own format: needs the track entry
    own->bUseCustomTitleFormat = true;
    own->sCustomTitleFormat = QStringLiteral("%title by %artist");
    QStringList sent;
    dm_services::Services().Broadcast.SetCastTitle = [&sent](const QString& ATitle) { sent << ATitle; };
    const QString list = dir.filePath(QStringLiteral("titled.m3u8"));
    // Untagged files: their titles come from the file names.
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\n" + Tone(dir, "news.wav", 0.5, kOverlayHz).toUtf8() + "\n" +
                                              Tone(dir, "weather.wav", 0.5, kOverlayHz).toUtf8() + "\n"));
    PlayMain();
    Run(300);
    // The title on air before the overlays: a tagged song's (an item of its own, which no
    // track-information reader of the main list rewrites meanwhile).
    TPlaylistItem tagged;
    tagged.FN = mainList->Items(0)->FN;
    tagged.T.Artist = QStringLiteral("Ann");
    tagged.T.Title = QStringLiteral("Morning");
    TPlaylistItem* song = &tagged;
    const QString onAir = QStringLiteral("Ann - Morning");
    struct Row {
        const char* Name;
        bool Setting;
        bool Pause;
        int Volume;
        bool Sends;
    } rows[] = {{"setting on, pausing overlay", true, true, 100, true},
                {"setting on, overlay at 0 %", true, false, 0, true},
                {"setting on, overlay at 30 %", true, false, 30, false},
                {"setting off, pausing overlay", false, true, 100, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        dm_player::UpdateCastTitle(song, main.get(), false); // the main playlist's title is on air
        ASSERT_EQ(out->NewTitle, onAir);
        sent.clear();
        profile.SendOverlayEventsTitlesWhenPaused = r.Setting;
        ASSERT_NE(Open(list, r.Pause, r.Volume), nullptr);
        while (manager->Count() > 0 && Now() < 48000 * 60) Run(100);
        ASSERT_EQ(manager->Count(), 0);
        if (r.Sends) {
            sent.removeDuplicates(); // an item may send its title more than once
            EXPECT_EQ(sent, QStringList({QStringLiteral("news"), QStringLiteral("weather"), onAir}));
        } else {
            EXPECT_TRUE(sent.isEmpty()) << sent.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(out->NewTitle, onAir) << "the outputs carry the main playlist's title again";
        EXPECT_EQ(own->NewTitle, QStringLiteral("Morning by Ann")) << "with its track entry";
        EXPECT_EQ(dm_player::CurrentCastTitle(), onAir);
        Settled(100);
    }
}

} // namespace
