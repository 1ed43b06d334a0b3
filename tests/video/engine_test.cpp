// The video engine in a main player: sound through the player's mixer, length and marks from
// libVLC, the end, the video log, one video at a time, seek, pause, the audio callback's
// alignment, and the errors.
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "cv_engines_special.h"
#include "funcs_bass.h"
#include "video_fixture.h"
#include "test_util.h"

namespace snd = platform::sound;
using videotest::media;

namespace {

TPlaybackEngineVideoVLC* videoOf(TPlaybackEngine* e) { return dynamic_cast<TPlaybackEngineVideoVLC*>(e); }

TEST_F(VideoPlayerTest, VideoPlaysThroughThePlayersMixerAndTheNextItemFollows) {
    settings()->VideoLog = true;
    const QString next = fx.tone("next.wav", 440, 1.0, kRate, 0.5f);
    add(media().mkv);
    add(next);
    ASSERT_EQ(classOf(media().mkv), EngineClassOf<TPlaybackEngineVideoVLC>());
    qint32 lenAtUpdate = -1, cueOutAtUpdate = -1;
    player->OnStreamInfoUpdate = [&](TPlayback*) {
        if (TPlaybackEngine* e = player->GetMainStream()) {
            lenAtUpdate = e->GetPlaybackLen();
            cueOutAtUpdate = e->TimeMark(tmCueOut);
        }
    };
    start();
    ASSERT_EQ(starts.size(), 1u) << reports.join("\n").toStdString();
    auto* video = videoOf(player->GetMainStream());
    ASSERT_NE(video, nullptr);
    const double t0 = double(starts[0].second) / kRate;
    ASSERT_TRUE(runRealTime([&] { return starts.size() >= 2; }, 10)) << reports.join("\n").toStdString();

    EXPECT_NEAR(lenAtUpdate, 4000, 40);
    EXPECT_EQ(cueOutAtUpdate, lenAtUpdate);
    // The tone is heard within a second of the start (half a second on a quiet machine; libVLC
    // starts later on a busy one) and holds its level (ffmpeg's sine is 1/8 of full scale).
    double first = -1;
    for (double t = t0; t < t0 + 2.0; t += 0.02)
        if (level(1000, t, t + 0.02) > 0.06) {
            first = t;
            break;
        }
    ASSERT_GE(first, 0) << "no tone after the start";
    EXPECT_LT(first - t0, 1.0);
    EXPECT_NEAR(level(1000, first + 0.5, first + 3.0), 0.125, 0.02);
    // The next item follows the video's end.
    const double t1 = double(starts[1].second) / kRate;
    EXPECT_NEAR(t1 - first, 4.0, 0.5);
    EXPECT_EQ(starts[1].first, next);

    cv_engine_video::CloseVideoLog();
    const QString log = QString::fromUtf8(testutil::readFile(fx.dir() + "/Log/video.log"));
    for (const char* line : {"DoCreate In ", "DoCreate Out ", "Play.", "Enter Play state (Len=", "Audio PTS = ", "Ended "})
        EXPECT_TRUE(log.contains("] " + QString::fromLatin1(line))) << line << "\n" << log.toStdString();
}

// Every frame of a video's sound is heard before the next item starts, with a picture and
// without one (then libVLC hands its sound over seconds ahead of time, and reaches its end
// while much of it still waits to be played). PCM sound: libVLC gives every frame of it.
TEST_F(VideoPlayerTest, AVideosSoundIsHeardToItsLastFrame) {
    const QString next = fx.tone("next.wav", 440, 0.5, kRate, 0.5f);
    const std::pair<QString, int> clips[] = {{media().mkv, 4}, {media().soundOnlyPcm, 2}};
    for (const auto& [clip, seconds] : clips) {
        add(clip);
        add(next);
    }
    start();
    ASSERT_TRUE(runRealTime([&] { return starts.size() >= 4; }, 30)) << reports.join("\n").toStdString();
    const std::vector<float>& out = render->output();
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& [clip, seconds] = clips[k];
        SCOPED_TRACE(clip.toStdString());
        ASSERT_EQ(starts[2 * k].first, clip);
        // The first and last frame of the 1 kHz tone (1/8 of full scale) before the next item.
        std::int64_t first = -1, last = -1;
        for (std::int64_t i = starts[2 * k].second; i < starts[2 * k + 1].second; ++i)
            if (std::fabs(out[std::size_t(2 * i)]) > 0.02f) {
                if (first < 0) first = i;
                last = i;
            }
        ASSERT_GE(first, 0) << "the video's sound was not heard";
        EXPECT_GE(last - first, seconds * kRate - kRate / 1000) << "the video's sound was cut";
        EXPECT_LT(last - first, seconds * kRate + kRate / 2);
    }
}

TEST_F(VideoPlayerTest, SecondVideoStopsTheFirstUnlessItGoesToTheSecondarySurface) {
    const QString a = media().mkv, b = media().mp4;
    TPlaybackEngineVideoVLC first(a, mix), second(b, mix);
    first.InitPlayback();
    second.InitPlayback();
    ASSERT_EQ(first.ErrorCode(), 0u);
    first.Play();
    EXPECT_EQ(first.PlaybackState(), psPlay);
    second.Play();
    EXPECT_EQ(first.PlaybackState(), psEnd);
    EXPECT_EQ(first.MediaPlayer(), nullptr);
    EXPECT_EQ(second.PlaybackState(), psPlay);

    cv_engine_video::VideoOverlayFlag = true; // the overlay player's name of the switch
    TPlaybackEngineVideoVLC overlay(a, mix);
    EXPECT_TRUE(overlay.OnSecondary());
    EXPECT_FALSE(cv_engine_video::NextVideoOnSecondary);
    overlay.InitPlayback();
    overlay.Play();
    EXPECT_EQ(second.PlaybackState(), psPlay);
    EXPECT_EQ(overlay.PlaybackState(), psPlay);
}

TEST_F(VideoPlayerTest, SeekPauseAndUnpause) {
    settings()->VideoLog = true;
    add(media().mkv);
    start();
    auto* video = videoOf(player->GetMainStream());
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(runRealTime([&] { return video->GetPlaybackLen() > 0 && video->Data()->SampleCount > 20; }, 5));

    // Seek to 50 %: libVLC's position, the queue emptied, the offset measured again. A quick
    // libVLC may already have handed over blocks of the new position, the first one behind the
    // silence that holds it back to the picture: nothing more is queued.
    ASSERT_GT(snd::pushData(video->AudioChan(), nullptr, 0), 0);
    player->SetPlaybackPos(video->GetPlaybackLen() / 2);
    {
        TAudioCallbackData* d = video->Data();
        const std::lock_guard<std::mutex> hold(d->Lock);
        const qint64 blocks = d->SampleCount;
        const qint64 lead = blocks > 0 ? std::max<qint64>(d->LeadBytes, 0) : 0;
        EXPECT_LE(snd::pushData(video->AudioChan(), nullptr, 0), lead + blocks * 8192)
            << blocks << " blocks after the seek, " << lead << " bytes of silence before them";
    }
    EXPECT_NEAR(libvlc::Api().libvlc_media_player_get_position(video->MediaPlayer()), 0.5, 0.05);
    ASSERT_TRUE(runRealTime([&] { return video->Data()->SampleCount > 0; }, 3));
    cv_engine_video::CloseVideoLog();
    const QString log = QString::fromUtf8(testutil::readFile(fx.dir() + "/Log/video.log"));
    EXPECT_EQ(log.count("Audio PTS = "), 2) << log.toStdString();

    // Pause: the sound stops and libVLC pauses; unpause goes on from there.
    player->Pause(0);
    ASSERT_TRUE(runRealTime([&] {
        return libvlc::Api().libvlc_media_player_get_state(video->MediaPlayer()) == libvlc_Paused;
    }, 2));
    const qint32 pausedAt = video->GetPlaybackPos();
    const std::size_t mark = render->output().size() / 2;
    runRealTime([] { return false; }, 0.5);
    EXPECT_LT(level(1000, double(mark) / kRate + 0.05, double(mark) / kRate + 0.45), 0.005);
    EXPECT_NEAR(video->GetPlaybackPos(), pausedAt, 50);
    player->Unpause(0);
    // The tone comes back once libVLC has refilled the queue (a few tenths of a second; longer
    // on a busy machine): wait for a 0.4 s stretch of it.
    const std::size_t resumed = render->output().size() / 2;
    EXPECT_TRUE(runRealTime([&] {
        const double now = double(render->output().size() / 2) / kRate;
        return now >= double(resumed) / kRate + 0.4 && level(1000, now - 0.4, now) > 0.06;
    }, 5));
    EXPECT_GT(video->GetPlaybackPos(), pausedAt);
}

// The first block's presentation time against libVLC's clock.
struct CallbackCase : ::testing::Test {
    static inline qint64 clockNow = 0;
    static qint64 fakeClock() { return clockNow; }
    snd::Handle mixer = 0, push = 0;
    TAudioCallbackData data;
    std::vector<qint16> block = std::vector<qint16>(2 * 1024, 1000);
    void SetUp() override {
        mixer = snd::createMixer(44100, 2, 0);
        push = snd::createPushStream(44100, 2, snd::FlagDecode);
        ASSERT_TRUE(snd::mixerAddChannel(mixer, push, snd::FlagSourcePause | snd::FlagAutoFree));
        data.Chan = push;
        data.Clock = &fakeClock;
        clockNow = 5'000'000;
        TPlaybackEngineVideoVLC::SetAudioDelay(0);
    }
    void TearDown() override { snd::freeChannel(mixer); }
    std::int64_t queued() { return snd::pushData(push, nullptr, 0); }
    bool paused() { return snd::channelFlags(push, 0, 0) & snd::FlagSourcePause; }
    void feed(qint64 ptsUs) { TPlaybackEngineVideoVLC::AudioCallback(&data, block.data(), 1024, ptsUs); }
};

TEST_F(CallbackCase, SoundAheadGetsSilenceInFrontBehindGetsADelay) {
    // 120 ms ahead: 120 ms of zero bytes, then the block.
    feed(clockNow + 120'000);
    EXPECT_EQ(queued(), 44100 * 120 / 1000 * 4 + 1024 * 4);
    std::vector<qint16> head(2 * 5292);
    ASSERT_EQ(snd::getData(push, head.data(), std::uint32_t(head.size() * 2)), std::int64_t(head.size() * 2));
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](qint16 v) { return v == 0; }));
    EXPECT_EQ(data.DelayState, 0);

    // 80 ms behind (a new measurement after a seek): no silence; the delay waits for the watch.
    snd::setPosition(push, 0);
    data.SampleCount = 0;
    feed(clockNow - 80'000);
    EXPECT_EQ(queued(), 1024 * 4);
    EXPECT_EQ(data.DelayState, 1);
    EXPECT_EQ(TPlaybackEngineVideoVLC::AudioDelay(), -80);
}

TEST_F(CallbackCase, PauseClearedOnceThreeHundredMillisecondsAreQueued) {
    feed(clockNow);
    int blocks = 1;
    while (queued() <= 44100 * 300 / 1000 * 4) {
        EXPECT_TRUE(paused());
        EXPECT_FALSE(data.Mixer);
        feed(clockNow + blocks++ * 23'000);
    }
    EXPECT_FALSE(paused());
    EXPECT_TRUE(data.Mixer);
    // Cleared once: a pause set afterwards (the engine's own business) stays.
    snd::channelFlags(push, snd::FlagSourcePause, snd::FlagSourcePause);
    feed(clockNow);
    EXPECT_TRUE(paused());
}

TEST_F(VideoPlayerTest, WatchAppliesANegativeOffsetAsLibVlcDelay) {
    TPlaybackEngineVideoVLC video(media().mkv, mix);
    video.InitPlayback();
    ASSERT_NE(video.MediaPlayer(), nullptr);
    video.Play();
    ASSERT_TRUE(runRealTime([&] { return video.Data()->SampleCount > 0; }, 3));
    TPlaybackEngineVideoVLC::SetAudioDelay(-80);
    video.Data()->DelayState = 1;
    video.PlaybackWatch();
    EXPECT_EQ(video.Data()->DelayState, 2);
    EXPECT_EQ(libvlc::Api().libvlc_audio_get_delay(video.MediaPlayer()), -80000);
}

TEST_F(VideoPlayerTest, EngineClassFollowsEnableVideo) {
    const QString v = media().mp4;
    EXPECT_EQ(classOf(v), EngineClassOf<TPlaybackEngineVideoVLC>());
    com_settings::SystemIni()->EnableVideo = false;
    EXPECT_EQ(classOf(v), EngineClassOf<TPlaybackEngineFile>());
}

// An empty file is one libVLC cannot open: it ends without playing, within the engine's start
// wait, and the start fails with 4005. A text file may fail the same way, or be taken by a
// demuxer that finds nothing in it and ends at once after a moment in the playing state.
// Either way the playlist goes on.
TEST_F(VideoPlayerTest, BadFilesFailAndThePlaylistGoesOn) {
    const QString next = fx.tone("next.wav", 440, 0.5, kRate, 0.5f);
    add(media().text);
    add(media().empty);
    add(next);
    start();
    // Generous on a busy machine.
    ASSERT_TRUE(runRealTime([&] { return !starts.empty() && starts.back().first == next; }, 60))
        << reports.join("\n").toStdString();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].first, media().empty);
    EXPECT_TRUE(reports.join("\n").contains("Unable to play: AudioException Code 4005")) << reports.join("\n").toStdString();
}

// A clip that libVLC has played to its end before the playback watch first looks (a very short
// video while the player's thread is busy) still ends, and the next item follows.
TEST_F(VideoPlayerTest, AClipEndedBeforeTheWatchLooksStillEnds) {
    const QString next = fx.tone("next.wav", 440, 0.3, kRate, 0.5f);
    ASSERT_EQ(classOf(media().soundOnly), EngineClassOf<TPlaybackEngineVideoVLC>());
    add(media().soundOnly);
    add(next);
    start();
    ASSERT_EQ(starts.size(), 1u) << reports.join("\n").toStdString();
    auto* video = videoOf(player->GetMainStream());
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->MediaPlayer(), nullptr);
    // The player's thread does nothing (no watch) while libVLC plays the 2 s clip to its end.
    QElapsedTimer waited;
    waited.start();
    libvlc_state_t state = libvlc_NothingSpecial;
    while ((state = libvlc::Api().libvlc_media_player_get_state(video->MediaPlayer())) != libvlc_Ended &&
           waited.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(state, libvlc_Ended);
    ASSERT_TRUE(runRealTime([&] { return starts.size() >= 2; }, 10)) << reports.join("\n").toStdString();
    EXPECT_EQ(starts[1].first, next);
}

TEST_F(VideoPlayerTest, OddFilesPlayOrEndWithoutBlocking) {
    // Missing, empty and truncated files, a video without sound, sound without picture, and a
    // name with spaces and accents: each item ends (or fails) and the next one plays.
    const QString next = fx.tone("next.wav", 440, 0.3, kRate, 0.5f);
    const QString missing = fx.dir() + "/missing.mkv";
    const QStringList items{missing, media().empty, media().truncated, media().noSound, media().soundOnly, media().oddName};
    for (const QString& f : items) add(f);
    add(next);
    start();
    ASSERT_TRUE(runRealTime([&] { return !starts.empty() && starts.back().first == next; }, 40))
        << reports.join("\n").toStdString();
    QStringList started;
    for (const auto& s : starts) started << s.first;
    // The sound-only file and the oddly named video played (sound reached the mixer).
    EXPECT_TRUE(started.contains(media().soundOnly));
    EXPECT_TRUE(started.contains(media().oddName));
    EXPECT_TRUE(started.contains(media().noSound));
}

TEST_F(VideoPlayerTest, FreeingWhileLibVlcDeliversSound) {
    for (int i = 0; i < 3; ++i) {
        auto video = std::make_unique<TPlaybackEngineVideoVLC>(media().mkv, mix);
        video->InitPlayback();
        video->Play();
        QThread::msleep(30 * i);
        video.reset(); // libVLC's audio thread is running
    }
    // Stop while opening: the engine goes before libVLC reached the playing state.
    auto video = std::make_unique<TPlaybackEngineVideoVLC>(media().mkv, mix);
    video->InitPlayback();
    libvlc::Api().libvlc_media_player_play(video->MediaPlayer());
    video->Stop();
    EXPECT_EQ(video->MediaPlayer(), nullptr);
    video.reset();
    SUCCEED();
}

// Binding failures run in a fresh process (a death test re-runs the program): the binding's
// state is program-wide.
struct VideoBindingDeathTest : VideoPlayerTest {};

TEST_F(VideoBindingDeathTest, NoLibraryGives4001AndTheFileEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            com_settings::SetProgramDir(fx.dir() + "/");
            libvlc::SetSystemFallback(false);
            int code = 0;
            if (funcs_bass::IsVideoPluginInstalled()) code = 1;
            if (classOf(media().mkv) != EngineClassOf<TPlaybackEngineFile>()) code = 2;
            TPlaybackEngineVideoVLC v(media().mkv, mix);
            v.InitPlayback();
            if (v.ErrorCode() != 4001) code = 3;
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VideoBindingDeathTest, IncompleteLibraryGives4001ForEveryVideo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            com_settings::SetProgramDir(fx.dir() + "/");
            const QString folder = funcs_bass::GetVideoPluginFolder();
            QDir().mkpath(folder);
            int code = 0;
            if (!QFile::copy(testutil::builtPath(CV_PARTIAL_VLC), folder + "libvlc.so.5")) code = 1;
            for (int i = 0; i < 2; ++i) {
                TPlaybackEngineVideoVLC v(media().mkv, mix);
                v.InitPlayback();
                if (v.ErrorCode() != 4001) code = 2;
            }
            if (!libvlc::IsIncomplete() || funcs_bass::IsVideoPluginInstalled()) code = 3;
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
