// The mended faults of the audio set-up, inputs, AutoAmp and silence detector, one row each:
// outputs on the memory device and players rendered offline on the simulated clock, inputs on
// a generated input, tracks made by sox. The real sound-server outage and the card buffers
// are AudioSetupDevice.MainOutputPlaysOnTheAlsaDefaultDevice.
#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>

#include "HvInput.h"
#include "audio_autoamp.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mainplayer.h"
#include "cv_silencedetector.h"
#include "devices/devices.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "silence_player.h"
#include "playlist_services.h"
#include "sound.h"
#include "stereo_source.h"
#include "memory_audio.h"

namespace snd = platform::sound;

namespace {

using silencetest::FakeSilencePlayer;

// One generated input for the whole program (the layer keeps them for the run).
void EnsureMendInput() {
    static const int device = snd::addGeneratedInput("mendgen", std::make_shared<StereoSource>());
    ASSERT_GE(device, 0);
}

class SetupMends : public MemoryAudioTest {
public:
    void TearDown() override {
        audio.reset();
        snd::setDeviceGone(mem, false, 0);
        MemoryAudioTest::TearDown();
    }

    // A mono 8 kHz sine of `seconds` at `dbfs`, made by sox.
    QString SoxTone(const QString& name, double seconds, double dbfs) {
        const QString path = fx.dir() + QLatin1Char('/') + name;
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                          QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                          QStringLiteral("16"), path, QStringLiteral("synth"), QString::number(seconds),
                                          QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("gain"),
                                          QString::number(dbfs)});
        EXPECT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
        return path;
    }

    // 1, 5, 31, 14: a card lost for 20 s (Main, Jingles channel-routed, Prelisten on its own
    // mixer) is retried until it is back; every slot then plays at its volume, Main and
    // Jingles in step though the main mixer was pulled elsewhere during the outage, and the
    // microphone's queue starts from now.
    void OutputsComeBackAfterALongOutage() {
        OnMemory(0, 0);
        OnMemory(3, 2, 2, 3);
        OnMemory(2, 2, 4, 5)->DevType = TSoundDevice::odRegular;
        EnsureMendInput();
        TInputDevice* micSlot = sys.Inputs()->Items(0);
        micSlot->Method = 0;
        micSlot->DeviceID = QStringLiteral("generated:mendgen");
        micSlot->DeviceName2 = QStringLiteral("mendgen");
        micSlot->Stereo = true;
        Start();
        const snd::Handle mic = audio->GetMic(0)->CreateChan(snd::FlagDecode);
        ASSERT_NE(mic, 0u);
        audio->InitMainOutputs(-1);
        const snd::Handle own = snd::createMixer(48000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
        ASSERT_TRUE(snd::mixerAddChannel(own, ConstStream(0.25f), snd::FlagSourceNoRampIn));
        ASSERT_EQ(audio->InitOutput(2, own), 0);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
        audio->SetVolume(0, 40);
        audio->SetVolume(3, 50);
        audio->SetVolume(2, 80);
        Render(960, 6);

        ASSERT_TRUE(snd::setDeviceGone(mem, true, -EIO));
        clock.advance(TAudio::kDeviceCheckMs + 10); // noticed, first re-open fails
        EXPECT_NE(audio->GetOutputs()[0].InitResult, 0);
        // Meanwhile another card pulls the main mixer for 5 s.
        const snd::Handle elsewhere = snd::createSplit(audio->MainMixer(), snd::FlagDecode | snd::FlagFloat);
        std::vector<float> sink(48000 * 2);
        for (int i = 0; i < 5; ++i) snd::getData(elsewhere, sink.data(), std::uint32_t(sink.size() * 4));
        clock.advance(20000);
        EXPECT_NE(audio->GetOutputs()[3].InitResult, 0) << "still away";
        const std::int64_t second = 48000 * 2 * 4;
        EXPECT_TRUE(platform::waitServingMainThread([&] { return snd::pushData(mic, nullptr, 0) > second; }, 20000))
            << "nothing reads the microphone meanwhile";
        ASSERT_EQ(reports, QStringList{QStringLiteral("Playback device disconnected (Main). Sound processing stopped. "
                                                      "Attempt to reinit device (Memory).")})
            << "one line for the outage, not one per try";

        // Nothing reads the queue until the next render, so it only shrinks by the flush.
        const std::int64_t queuedBefore = snd::pushData(mic, nullptr, 0);
        ASSERT_TRUE(snd::setDeviceGone(mem, false, 0));
        clock.advance(TAudio::kReinitRetryMs);
        const TSplitterArray table = audio->GetOutputs();
        for (int slot : {0, 2, 3}) {
            EXPECT_EQ(table[size_t(slot)].InitResult, 0) << slot;
            EXPECT_NE(table[size_t(slot)].Handle, 0u) << slot;
        }
        EXPECT_EQ(reports.size(), 2);
        EXPECT_EQ(reports.value(1), QStringLiteral("Playback device reconnected (Main). Sound processing resumed."));
        EXPECT_LT(snd::pushData(mic, nullptr, 0), queuedBefore) << "the microphone goes on from now";
        const std::vector<float> out = Render(960, 6);
        int bad = 0;
        float peak = 0;
        for (int f = 0; f < 960; ++f) {
            const float* o = &out[size_t(f) * 6];
            bad += std::fabs(o[0] / 0.4f - o[2] / 0.5f) > 1e-5f || std::fabs(o[1] / 0.4f - o[3] / 0.5f) > 1e-5f;
            bad += o[4] != 0.25f * 0.8f || o[5] != 0.25f * 0.8f;
            peak = std::max(peak, std::fabs(o[0]));
        }
        EXPECT_EQ(bad, 0) << "Main and Jingles in step, Prelisten on its own mixer, each at its volume";
        EXPECT_FLOAT_EQ(peak, 100.0f / 256.0f * 0.4f);
        clock.advance(10000);
        EXPECT_EQ(reports.size(), 2);
        snd::freeChannel(elsewhere);
        audio->GetMic(0)->FreeChan(mic, false);
        audio.reset();
        snd::freeChannel(own);
        micSlot->Method = -2;
    }

    // 8: re-applying the outputs (settings dialog) keeps the volume each slot had.
    void ReopenedSlotKeepsItsVolume() {
        OnMemory(0, 0);
        Start();
        audio->InitMainOutputs(-1);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), ConstStream(0.5f), snd::FlagSourceNoRampIn));
        audio->SetVolume(0, 40);
        audio->InitMainOutputs(0);
        const std::vector<float> out = Render(960, 2);
        EXPECT_FLOAT_EQ(out.back(), 0.5f * 0.4f);
        audio.reset();
    }

    // 28: a channel-routed slot with one channel (the second -1) is a mono output: both
    // sides of the mix, halved, on that channel; the others stay silent.
    void MonoChannelRoutedOutput() {
        OnMemory(0, 2, 1, -1);
        Start();
        audio->InitMainOutputs(-1);
        ASSERT_EQ(audio->GetOutputs()[0].InitResult, 0);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
        audio->SetVolume(0, 50);
        Render(480, 2);
        const std::vector<float> out = Render(480, 2);
        int bad = 0;
        for (int f = 0; f < 480; ++f) {
            const float want = (Ramp(480 + f, 0) * 0.5f + Ramp(480 + f, 1) * 0.5f) * 0.5f;
            bad += out[size_t(f) * 2] != 0.0f || std::fabs(out[size_t(f) * 2 + 1] - want) > 1e-6f;
        }
        EXPECT_EQ(bad, 0);
        audio.reset();
    }

    // 6, 7 (offline part): a slot's buffer length leaves the layer's default alone, and a
    // pre-listen seek resets pre-listen only: Main on the shared card goes on unbroken.
    void BuffersBelongToTheirSlots() {
        OnMemory(0, 0)->BufSize = 500;
        OnMemory(2, 2, 2, 3)->BufSize = 20;
        Start();
        const int before = snd::bufferLength();
        audio->InitMainOutputs(-1);
        const snd::Handle own = snd::createMixer(48000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
        ASSERT_TRUE(snd::mixerAddChannel(own, RampStream(), snd::FlagSourceNoRampIn));
        ASSERT_EQ(audio->InitOutput(2, own), 0);
        EXPECT_EQ(snd::bufferLength(), before);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
        Render(480, 4);
        audio->ResetDeviceBuffer();
        const std::vector<float> out = Render(480, 4);
        int bad = 0;
        for (int f = 0; f < 480; ++f) bad += out[size_t(f) * 4] != Ramp(480 + f, 0);
        EXPECT_EQ(bad, 0);
        audio.reset();
        snd::freeChannel(own);
    }

    // 2: the input's amplification reaches a push consumer once, even behind a dummy channel.
    void InputGainAppliedOnce() {
        EnsureMendInput();
        THvInput::SetSettings(&sys);
        QStringList inputReports;
        THvInput::SetErrorReportCallback([&](const QString& s) { inputReports << s; });
        TInputDevice* slot = sys.Inputs()->Items(1);
        slot->Method = 0;
        slot->DeviceID = QStringLiteral("generated:mendgen");
        slot->DeviceName2 = QStringLiteral("mendgen");
        slot->Stereo = true;
        {
            THvInput encoderLine, mic;
            encoderLine.SetInputIdx(1);
            mic.SetInputIdx(1);
            mic.SetAmp(6);
            const snd::Handle dummy = encoderLine.CreateDummyChan(snd::FlagDecode);
            const snd::Handle push = mic.CreateChan(snd::FlagDecode);
            ASSERT_NE(dummy, 0u);
            ASSERT_NE(push, 0u);
            std::vector<float> got(4800 * 2);
            platform::waitServingMainThread(
                [&] { return snd::pushData(push, nullptr, 0) >= std::int64_t(got.size() * 4); }, 20000);
            ASSERT_EQ(snd::getData(push, got.data(), std::uint32_t(got.size() * 4)), std::int64_t(got.size() * 4));
            float peak = 0;
            for (size_t f = 0; f < 4800; ++f) peak = std::max(peak, got[2 * f]);
            EXPECT_NEAR(peak, 99.0f / 128.0f * std::pow(10.0f, 6.0f / 20.0f), 1e-5);
            mic.FreeChan(push, false);
            encoderLine.FreeChan(dummy, false);
        }
        EXPECT_TRUE(inputReports.isEmpty()) << inputReports.join('\n').toStdString();

        // 13: a WASAPI input slot that names an output device says so.
        slot->Method = 1;
        slot->DeviceID = QStringLiteral("memory");
        slot->DeviceName2 = QStringLiteral("Memory");
        {
            THvInput wrong;
            wrong.SetInputIdx(1);
            EXPECT_EQ(wrong.CreateChan(snd::FlagDecode), 0u);
        }
        ASSERT_EQ(inputReports.size(), 1);
        EXPECT_TRUE(inputReports[0].startsWith(QStringLiteral("WASAPI invalid input device selected: ")))
            << inputReports[0].toStdString();
        THvInput::SetErrorReportCallback({});
        THvInput::SetSettings(nullptr);
    }

    // 3 (and issue 44's first finding), 19: after a start the profile's AutoAmp is on the
    // main engine with the preset's step delay, pre-scanned, and the quiet track goes out
    // raised; with AutoAmp off it goes out as it is.
    void AutoAmpAfterEveryStart() {
        const QString quiet = SoxTone(QStringLiteral("quiet.wav"), 32, -20);
        TProfile profile;
        profile.AutoAmpUsePrescan = true;
        profile.FileTypes()->GetItem(1)->IsFadeIn = false;
        profile.FileTypes()->GetItem(1)->IsFadeOut = false;
        com_settings::SetCurrentProfile(&profile);
        playlist_services::ResetServices();
        snd::Handle mix = 0;
        std::unique_ptr<snd::OfflineRenderer> render;
        std::unique_ptr<TPlayback> player;
        CreateOfflinePlayer(mix, render, player, profile, com_settings::PlayerIni());
        render->setKeepOutput(true);
        auto control = std::make_unique<TPlaybackControl>();
        control->SetMainPlayback(player.get());
        TPlaylist list;
        list.SetPlayback(player.get());
        player->SetCurrentPlaylist(&list);
        for (int i = 0; i < 2; ++i) list.AddTrack(quiet, TPlaylistAddParams())->InfoLoaded = true;
        TFXParams& fx = com_settings::FXParams();
        const TFXParams saved = fx;

        for (bool on : {false, true}) {
            SCOPED_TRACE(on);
            fx.AutoAmpOn = on;
            fx.AutoAmpPreset.delay = 0.5f;
            control->DoStartPlayback(on ? 1 : 0, 0);
            TPlaybackEngine* e = player->GetMainStream();
            ASSERT_NE(e, nullptr);
            ASSERT_NE(e->AutoAmp(), nullptr);
            EXPECT_EQ(e->AutoAmp()->IsAutoAmp(), on);
            render->clearOutput();
            render->render(48000);
            float peak = 0;
            for (float v : render->output()) peak = std::max(peak, std::fabs(v));
            if (on) {
                const AUTOAMPSTUFF st = e->AutoAmp()->StateData();
                const auto second = snd::secondsToBytes(snd::Handle(e->GetStreamHandle()), 1.0);
                EXPECT_EQ(st.delay_b, std::int32_t(std::trunc(double(second) * 0.5)));
                EXPECT_NEAR(audio_autoamp::PrescanFile(quiet), 10.0f, 0.2f);
                EXPECT_GT(peak, 0.8f) << "raised toward full scale";
            } else {
                EXPECT_NEAR(peak, 0.1f, 0.01f) << "as recorded";
            }
        }
        fx = saved;
        control.reset();
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        playlist_services::ResetServices();
    }

    // 4: a silence counted before the player stopped is not carried over: after it plays
    // again, the full duration passes before the alarm.
    void SilenceCountEndsWithSkippedChecks() {
        const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        FakeSilencePlayer player;
        std::vector<qint64> alarms;
        {
            TSilenceDetector d(mixer, &player);
            d.SetThreshold(-40);
            d.SetDuration(10000);
            const qint64 start = clock.monotonicMs();
            d.OnSilence = [&](TSilenceDetector*) { alarms.push_back((clock.monotonicMs() - start) / 1000); };
            snd::OfflineRenderer r(mixer);
            r.render(48000 * 7 / 2); // three quiet checks
            player.Expected = false;
            r.render(48000 * 20);
            player.Expected = true;
            r.render(48000 * 12);
        }
        // The count starts anew at the check of 24 s: the alarm comes 10 s later.
        EXPECT_EQ(alarms, std::vector<qint64>{34});
        snd::freeChannel(mixer);
    }

    soundtest::Fixtures fx;
};

TEST_F(SetupMends, EachMendedFindingHolds) {
    struct Row {
        const char* finding;
        void (SetupMends::*check)();
    };
    const Row rows[] = {
        {"43/1, 43/5, 43/31, 43/14 outputs re-opened until the card is back", &SetupMends::OutputsComeBackAfterALongOutage},
        {"43/8 re-opened slot keeps its volume", &SetupMends::ReopenedSlotKeepsItsVolume},
        {"43/28 mono channel-routed output", &SetupMends::MonoChannelRoutedOutput},
        {"43/6, 43/7 buffers and seeks belong to their slots", &SetupMends::BuffersBelongToTheirSlots},
        {"43/2, 43/13 input gain once; WASAPI slot naming an output", &SetupMends::InputGainAppliedOnce},
        {"43/3, 44/1, 43/19 AutoAmp after every start", &SetupMends::AutoAmpAfterEveryStart},
        {"43/4 silence count ends with skipped checks", &SetupMends::SilenceCountEndsWithSkippedChecks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.finding);
        reports.clear();
        for (int i = 0; i < 7; ++i) sys.OutputDevice()->Items(i)->Method = -1;
        (this->*row.check)();
        audio.reset();
    }
}

} // namespace
