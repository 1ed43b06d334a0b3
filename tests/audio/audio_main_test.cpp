// The audio set-up on the memory device (rendered exactly as simulated time asks) and on the
// ALSA default device served by a private PulseAudio server.
#include "audio_main.h"
#include <QCoreApplication>
#include "com_settings.h"
#include "cv_utils.h"
#include "memory_audio.h"
#include "messagewindow.h"
#include "pulse_server.h"

#include "clock.h"
#include "devices/devices.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>
#include <vector>

namespace snd = platform::sound;

namespace {

class AudioSetup : public MemoryAudioTest {
protected:
    void SetUp() override {
        MemoryAudioTest::SetUp();
        if (HasFatalFailure()) return;
        reportWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) reports << *reinterpret_cast<const QString*>(lParam);
            return 0;
        });
        cv_utils::SetReportWindow(reportWindow->handle());
    }
    void TearDown() override {
        audio.reset();
        cv_utils::SetReportWindow({});
        MemoryAudioTest::TearDown();
    }

    bool Lost() {
        snd::DeviceStatus st;
        return snd::deviceStatus(mem, st) && st.lost;
    }

    std::unique_ptr<platform::MessageWindow> reportWindow;
};

TEST_F(AudioSetup, OutputNames) {
    const char* names[] = {"Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(audio_main::GetOutputName(i), QString::fromLatin1(names[i]));
    EXPECT_EQ(audio_main::GetOutputName(9), QStringLiteral("Device 9"));
    EXPECT_EQ(audio_main::GetOutputName(-1), QStringLiteral("Device -1"));
}

// With ProduceSilence the main output keeps running on silence; without it the output stalls
// while nothing plays. The switch takes effect without rebuilding the mixers.
TEST_F(AudioSetup, ProduceSilenceKeepsTheMainOutputRunning) {
    OnMemory(0, 0);
    for (bool produce : {true, false}) {
        SCOPED_TRACE(produce);
        sys.ProduceSilence = produce;
        Start();
        audio->InitMainOutputs(-1);
        const TSplitterArray table = audio->GetOutputs();
        ASSERT_EQ(table.size(), 7u);
        EXPECT_EQ(table[0].InitResult, 0);
        ASSERT_NE(table[0].Handle, 0u);
        const std::vector<float> out = Render(4800);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        EXPECT_EQ(snd::isActive(table[0].Handle), produce ? snd::ActiveState::Playing : snd::ActiveState::Stalled);

        const snd::Handle music = audio->MusicMixer();
        sys.ProduceSilence = !produce;
        audio->UpdateMixerFlags();
        EXPECT_EQ(audio->MusicMixer(), music);
        Render(960);
        EXPECT_EQ(snd::isActive(table[0].Handle), !produce ? snd::ActiveState::Playing : snd::ActiveState::Stalled);
        audio.reset();
    }
}

// The volume scales the slot's rendered output exactly, for each way of opening a slot; the
// channel-routed slot places its two channels on the device channels it names.
TEST_F(AudioSetup, SetVolumeScalesExactly) {
    struct Case {
        int method;
        int chan1, chan2;
        int deviceChannels, left, right;
    };
    const Case cases[] = {{0, 0, 1, 2, 0, 1}, {1, 0, 1, 2, 0, 1}, {2, 3, 2, 4, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        OnMemory(0, c.method, c.chan1, c.chan2);
        Start();
        audio->InitMainOutputs(-1);
        ASSERT_EQ(audio->GetOutputs()[0].InitResult, 0);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
        Render(480, c.deviceChannels); // past the mixers' start
        std::int64_t frame = 480;
        for (int volume : {100, 40, 0, 73}) {
            audio->SetVolume(0, volume);
            EXPECT_EQ(audio->GetOutputs()[0].Volume, volume);
            const float g = float(volume) / 100.0f;
            const std::vector<float> out = Render(2400, c.deviceChannels);
            int bad = 0;
            for (int f = 0; f < 2400; ++f, ++frame)
                for (int ch = 0; ch < c.deviceChannels; ++ch) {
                    const float want = ch == c.left    ? Ramp(frame, 0) * g
                                       : ch == c.right ? Ramp(frame, 1) * g
                                                       : 0.0f;
                    bad += out[size_t(f) * size_t(c.deviceChannels) + size_t(ch)] != want;
                }
            EXPECT_EQ(bad, 0) << "volume " << volume;
        }
        audio.reset();
    }
}

// Slots on one device share it: a channel-routed slot that needs more channels widens it, the
// other slot keeps playing, and the device closes with its last slot.
TEST_F(AudioSetup, SlotsShareOneDevice) {
    OnMemory(0, 0);
    OnMemory(5, 2, 2, 3);
    Start();
    audio->InitMainOutputs(-1);
    ASSERT_EQ(audio->GetOutputs()[0].InitResult, 0);
    ASSERT_EQ(audio->GetOutputs()[5].InitResult, 0);
    ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
    audio->SetVolume(5, 50);
    Render(480, 4);
    std::vector<float> out = Render(960, 4);
    int bad = 0;
    for (int f = 0; f < 960; ++f) {
        const float l = Ramp(480 + f, 0), r = Ramp(480 + f, 1);
        const float* o = &out[size_t(f) * 4];
        bad += o[0] != l || o[1] != r || o[2] != l * 0.5f || o[3] != r * 0.5f;
    }
    EXPECT_EQ(bad, 0);
    audio->FreeOutput(0);
    out = Render(960, 4);
    EXPECT_EQ(out[4 * 100], 0.0f);
    EXPECT_EQ(out[4 * 100 + 2], Ramp(1440 + 100, 0) * 0.5f);
    audio->FreeOutput(5);
    snd::DeviceStatus st;
    ASSERT_TRUE(snd::deviceStatus(mem, st));
    EXPECT_FALSE(st.initialised);
}

// Exclusive use needs an ALSA hardware device; any other falls back to shared use once, with
// a report, and opens.
TEST_F(AudioSetup, ExclusiveFallsBackToShared) {
    OnMemory(0, 1)->Exclusive = true;
    Start();
    audio->InitMainOutputs(-1);
    EXPECT_EQ(audio->GetOutputs()[0].InitResult, 0);
    EXPECT_EQ(reports, QStringList{QStringLiteral("'Main' Unable to init device in exclusive mode, using shared.")});
}

// A loss of the main output's device re-opens it after the delay of its kind (removal 5000 ms,
// failure 10 ms) at the volume it had; the check runs on the simulated clock.
TEST_F(AudioSetup, LostMainOutputReopensAtItsVolume) {
    struct Case {
        int hostError;
        int delayMs;
    };
    for (const Case& c : {Case{-ENODEV, 5000}, Case{-9999, 10}}) {
        SCOPED_TRACE(c.delayMs);
        OnMemory(0, 0);
        Start();
        audio->InitMainOutputs(-1);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), RampStream(), snd::FlagSourceNoRampIn));
        audio->SetVolume(0, 40);
        const snd::Handle before = audio->GetOutputs()[0].Handle;
        reports.clear();
        ASSERT_TRUE(snd::markDeviceLost(mem, c.hostError));
        clock.advance(TAudio::kDeviceCheckMs);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0], QStringLiteral("Playback device disconnected (Main). Sound processing stopped. "
                                             "Attempt to reinit device (Memory)."));
        clock.advance(c.delayMs - 1);
        EXPECT_TRUE(Lost());
        clock.advance(1);
        EXPECT_FALSE(Lost());
        const TSplitterArray table = audio->GetOutputs();
        EXPECT_EQ(table[0].InitResult, 0);
        EXPECT_EQ(table[0].Volume, 40);
        EXPECT_NE(table[0].Handle, before);
        const std::vector<float> out = Render(960);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_FLOAT_EQ(peak, 100.0f / 256.0f * 0.4f);
        ASSERT_EQ(reports.size(), 2);
        EXPECT_EQ(reports[1], QStringLiteral("Playback device reconnected (Main). Sound processing resumed."));
        clock.advance(10000);
        EXPECT_EQ(reports.size(), 2) << "reported once";
        audio.reset();
    }
}

// A loss on a device that only a later slot uses re-opens that slot too; a notice that
// matches no slot names the device and changes nothing.
TEST_F(AudioSetup, LossOutsideTheMainOutputs) {
    sys.OutputDevice()->Items(3)->DevType = TSoundDevice::odMixer;
    OnMemory(3, 0);
    Start();
    audio->InitMainOutputs(-1);
    ASSERT_EQ(audio->GetOutputs()[3].InitResult, 0);
    ASSERT_TRUE(snd::markDeviceLost(mem, -ENODEV));
    clock.advance(TAudio::kDeviceCheckMs);
    EXPECT_EQ(reports, QStringList{QStringLiteral("Playback device disconnected (Jingles). Sound processing stopped. "
                                                  "Attempt to reinit device (Memory).")});
    clock.advance(5000);
    EXPECT_FALSE(Lost());
    EXPECT_EQ(reports.size(), 2);

    reports.clear();
    const snd::Handle handle = audio->GetOutputs()[3].Handle;
    audio->DeviceLossNotice(QStringLiteral("ALSA:gone"), QStringLiteral("Gone card"), 0x100);
    audio->DeviceLossNotice(QStringLiteral("memory"), QStringLiteral("Memory"), 7); // not a loss
    EXPECT_EQ(reports, QStringList{QStringLiteral("Playback device disconnected (Gone card). Sound processing stopped. ")});
    clock.advance(20000);
    EXPECT_EQ(audio->GetOutputs()[3].Handle, handle);
}

// Slots that cannot open keep their error code and never raise; the start-up report names
// them. Slots of other types are left alone by InitMainOutputs.
TEST_F(AudioSetup, FailedSlotsAndReports) {
    OnMemory(0, 0)->DeviceID = QStringLiteral("nosuch");
    sys.OutputDevice()->Items(0)->DeviceName2 = QStringLiteral("No such card");
    OnMemory(1, 2, -1, -1);           // channel-routed without a channel
    OnMemory(3, 1)->SampleFreq = 0;   // the device refuses the rate
    OnMemory(2, 0)->DevType = TSoundDevice::odRegular;
    OnMemory(4, 0)->DevType = TSoundDevice::odNotUsed;
    Start();
    audio->FreeOutput(5); // never opened
    EXPECT_NO_THROW(audio->InitMainOutputs(-1));
    const TSplitterArray table = audio->GetOutputs();
    EXPECT_EQ(table[0].InitResult, snd::ErrDevice);
    EXPECT_EQ(table[1].InitResult, snd::ErrIllegalParam);
    EXPECT_EQ(table[3].InitResult, snd::ErrFrequency);
    EXPECT_EQ(table[2].Handle, 0u);
    EXPECT_EQ(table[4].Handle, 0u);
    EXPECT_NE(audio->InitOutput(9, 0), 0);
    EXPECT_NE(audio->InitOutput(-3, 0), 0);
    audio->SetVolume(12, 50);

    reports.clear();
    cv_utils::ReportDeviceInitErrors(-1);
    EXPECT_EQ(reports, (QStringList{
                           QStringLiteral("'Main' Device init error: wrong device selected, please check settings (23)"),
                           QStringLiteral("'Monitor' Device init error: illegal parameter, please check settings (20)"),
                           QStringLiteral("'Jingles' Device init error: illegal sample rate (25)"),
                       }));
    reports.clear();
    cv_utils::ReportDeviceInitErrors(3);
    EXPECT_EQ(reports.size(), 1);
    audio.reset();
    reports.clear();
    cv_utils::ReportDeviceInitErrors(-1);
    EXPECT_TRUE(reports.isEmpty());
}

// The memory and WAV-file devices play only when rendered: no output list offers them, and a
// Main slot naming one, by any method, is a missing device (the device error, not a silent
// player); a program that renders its outputs itself may let them through.
TEST_F(AudioSetup, RenderDevicesAreNoOutputs) {
    funcs_bass::SetRenderDevicesOffered(false);
    const QStringList render{QStringLiteral("Memory"), QStringLiteral("WAV file"), QStringLiteral("memory"),
                             QStringLiteral("wavfile")};
    const auto offersNone = [&render](const QStringList& AList) {
        for (const QString& r : render)
            if (AList.contains(r)) return false;
        return true;
    };
    funcs_bass::TDeviceNames plain, wasapi;
    QStringList plainIds, wasapiIds;
    funcs_bass::ListOutputDevices(plain, plainIds);
    funcs_bass::ListWasapiOutputDevices(wasapi, wasapiIds);
    EXPECT_TRUE(offersNone(plain.Strings + plainIds)) << plain.Strings.join(", ").toStdString();
    EXPECT_TRUE(offersNone(wasapi.Strings + wasapiIds)) << wasapi.Strings.join(", ").toStdString();
    EXPECT_TRUE(offersNone(funcs_bass::SoundDeviceNames(false)));
    EXPECT_FALSE(plain.Objects.contains(mem) || wasapi.Objects.contains(mem));
    ASSERT_GT(plain.Count(), 0);
    EXPECT_EQ(plain.Objects[0], 0) << "the no-sound device stays on offer";

    struct Row {
        int method;
        TSoundDevice::TOutputDevType type;
        const char* id;
        const char* name;
    } rows[] = {{0, TSoundDevice::odMixer, "memory", "Memory"},
                {1, TSoundDevice::odMixer, "memory", "Memory"},
                {1, TSoundDevice::odRegular, "memory", "Memory"},
                {2, TSoundDevice::odMixer, "memory", "Memory"},
                {0, TSoundDevice::odMixer, "wavfile", "WAV file"}};
    Start();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "method " << r.method << " " << r.id);
        TOutputDevice* main = OnMemory(0, r.method);
        main->DevType = r.type;
        main->DeviceID = QLatin1String(r.id);
        main->DeviceName2 = QLatin1String(r.name);
        funcs_bass::SetRenderDevicesOffered(false);
        EXPECT_LT(main->GetDeviceIdx(), 0);
        audio->InitMainOutputs(0);
        EXPECT_EQ(audio->GetOutputs()[0].InitResult, snd::ErrDevice);
        EXPECT_EQ(audio->OutputDeviceNumber(0), -1);
        snd::DeviceStatus st;
        ASSERT_TRUE(snd::deviceStatus(mem, st));
        EXPECT_FALSE(st.initialised) << "nothing opened the memory device";
    }
    funcs_bass::SetRenderDevicesOffered(true);
    OnMemory(0, 0);
    audio->InitMainOutputs(0);
    EXPECT_EQ(audio->GetOutputs()[0].InitResult, 0);
    EXPECT_EQ(audio->OutputDeviceNumber(0), mem);
}

// The main chain (effects on the DSP channel) processes the music mix alone or the sum with the
// microphone, as SeparateMicAndMusicDSP says; the high-pass filter follows its switch.
TEST_F(AudioSetup, MainChainAndFilters) {
    OnMemory(0, 0);
    for (bool separate : {true, false}) {
        SCOPED_TRACE(separate);
        sys.SeparateMicAndMusicDSP = separate;
        Start();
        audio->InitMainOutputs(-1);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), ConstStream(0.25f), snd::FlagSourceNoRampIn));
        ASSERT_TRUE(snd::mixerAddChannel(audio->MicMixer(), ConstStream(0.125f), snd::FlagSourceNoRampIn));
        const snd::FxHandle gain = snd::setFx(audio->MainMixerDSPChan(), snd::EffectType::Gain, 49);
        ASSERT_TRUE(snd::setFxParams(gain, snd::GainParams{float(20.0 * std::log10(0.5))}));
        clock.advance(5);
        const std::vector<float> out = Render(960);
        const float want = separate ? 0.25f * 0.5f + 0.125f : (0.25f + 0.125f) * 0.5f;
        EXPECT_NEAR(out[1800], want, 1e-6);
        EXPECT_EQ(audio_main::GetLastMainDspTick(), clock.monotonicMs());

        // A high-pass filter takes the constant away; switched off, it is gone again.
        com_settings::PlayerIni()->UseHPF = true;
        com_settings::PlayerIni()->HPFCutOffFreq = 1000;
        audio->AddHPF();
        std::vector<float> filtered = Render(9600);
        EXPECT_NEAR(filtered[filtered.size() - 2], 0.0f, 1e-3);
        com_settings::PlayerIni()->UseHPF = false;
        audio->AddHPF();
        filtered = Render(960);
        EXPECT_NEAR(filtered.back(), want, 1e-6);
        audio.reset();
    }
}

// Serves the event loop (the device check and re-open timers run on it) until `done`, at most
// `limitMs`; true when done.
bool ServeUntil(const std::function<bool()>& done, int limitMs) {
    const auto began = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - began > std::chrono::milliseconds(limitMs)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The main output opens through PortAudio on ALSA's default device (a private PulseAudio null
// sink behind it) and plays a tone that the sink's monitor records. The card keeps its own
// buffer when another slot opens elsewhere with a short one, and a pre-listen seek on the
// shared card leaves Main's buffered programme alone. Then the sound server dies for 8 s and
// comes back: the device check and its re-open timers (nobody else acting) bring Main back,
// with one line for the loss and one for the recovery.
TEST(AudioSetupDevice, MainOutputPlaysOnTheAlsaDefaultDevice) {
    ASSERT_TRUE(testutil::PulseServer::available()) << "pulseaudio and parec are needed";
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(snd::rescanDevices()) << snd::lastError();
    TSystemIni sys; // slot 0: ":default" as the settings start
    ASSERT_EQ(sys.OutputDevice()->Items(0)->DeviceID, QStringLiteral(":default"));
    sys.OutputDevice()->Items(0)->BufSize = 500;
    QStringList reports;
    TAudio audio(&sys, [&](const QString& s) { reports << s; });
    audio.InitMixer();
    audio.InitMainOutputs(-1);
    ASSERT_EQ(audio.GetOutputs()[0].InitResult, 0) << reports.join('\n').toStdString();
    const int device = audio.OutputDeviceNumber(0);
    snd::DeviceInfo info;
    ASSERT_TRUE(snd::deviceInfo(device, info));
    EXPECT_EQ(info.driver, "ALSA:default");
    audio.SetVolume(0, 50);

    // A 1 kHz tone at 0.8 for as long as the test runs (0.4 on the card at volume 50).
    auto pos = std::make_shared<std::atomic<std::int64_t>>(0); // written by the output's thread
    const snd::Handle tone = snd::createProcStream(48000, 2, snd::FlagFloat, [pos](void* buf, std::uint32_t bytes) {
        auto* out = static_cast<float*>(buf);
        const std::uint32_t frames = bytes / 8;
        std::int64_t p = *pos;
        for (std::uint32_t n = 0; n < frames; ++n, ++p)
            out[2 * n] = out[2 * n + 1] = float(0.8 * std::sin(2.0 * M_PI * 1000.0 * double(p % 48000) / 48000.0));
        *pos = p;
        return bytes;
    });
    auto played = [&] {
        snd::DeviceStatus st;
        snd::deviceStatus(audio.OutputDeviceNumber(0), st);
        return st;
    };
    // Audio made for the card but not yet handed to it, in ms, plus the silence the card
    // played before the tone began (a constant).
    auto leadMs = [&] { return double(*pos - played().framesPlayed) / 48.0; };
    // The lead's median over `ms` of serving the event loop: a single look can fall 100 ms and
    // more when the card's mixing thread is late to refill on a busy machine.
    auto typicalLeadMs = [&](int ms) {
        std::vector<double> leads;
        ServeUntil([&] {
            leads.push_back(leadMs());
            return false;
        }, ms);
        std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
        return leads[leads.size() / 2];
    };
    auto checkTone = [](const std::vector<float>& recorded, const char* when) {
        for (int ch = 0; ch < 2; ++ch) {
            const testutil::ToneReport r = testutil::analyseTone(recorded, 2, ch, 48000);
            EXPECT_NEAR(r.peak, 0.4f, 0.05f) << when << ch;
            EXPECT_GT(r.loudSeconds, 1.0) << when << ch;
            EXPECT_NEAR(r.frequency, 1000.0, 30.0) << when << ch;
        }
    };

    ASSERT_TRUE(server.startMonitor());
    ASSERT_TRUE(snd::mixerAddChannel(audio.MusicMixer(), tone, 0));
    const auto began = std::chrono::steady_clock::now();
    const std::int64_t silentBefore = played().framesPlayed; // the card played silence until now
    EXPECT_TRUE(ServeUntil([&] { return played().framesPlayed >= silentBefore + 48000 * 5 / 2; }, 30000));
    EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 1.2)
        << "paced like a sound card";
    ServeUntil([&] { return testutil::analyseTone(server.monitorSoFar(), 2, 0, 48000).loudSeconds > 1.5; }, 20000);
    ServeUntil([] { return false; }, 300);
    checkTone(server.stopMonitor(), "before the outage, channel ");

    // Another slot opens on another device with a 20 ms buffer: Main's card keeps its 500 ms.
    TOutputDevice* other = sys.OutputDevice()->Items(4);
    other->DevType = TSoundDevice::odMixer;
    other->Method = 0;
    funcs_bass::SetRenderDevicesOffered(true); // a device of its own, which the test never renders
    other->DeviceID = QStringLiteral("memory");
    other->BufSize = 20;
    const double leadAlone = typicalLeadMs(600);
    ASSERT_EQ(audio.InitOutput(4, 0), 0);
    ServeUntil([] { return false; }, 800);
    EXPECT_NEAR(typicalLeadMs(600), leadAlone, 100.0) << "Main's card buffer shrank";
    audio.FreeOutput(4);

    // Pre-listen on the same card: its seek drops nothing of Main's programme.
    const snd::Handle ownMixer = snd::createMixer(48000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
    ASSERT_EQ(audio.InitOutput(2, ownMixer), 0);
    EXPECT_EQ(audio.OutputDeviceNumber(2), audio.OutputDeviceNumber(0));
    ServeUntil([] { return false; }, 200);
    const double leadBefore = typicalLeadMs(600);
    audio.ResetDeviceBuffer();
    ServeUntil([] { return false; }, 300);
    EXPECT_NEAR(typicalLeadMs(600), leadBefore, 100.0) << "audio made for the card was dropped";
    audio.FreeOutput(2);
    snd::freeChannel(ownMixer);

    // The sound server dies for 8 s.
    reports.clear();
    server.kill();
    ServeUntil([] { return false; }, 8000);
    EXPECT_EQ(reports, QStringList{QStringLiteral("Playback device disconnected (Main). Sound processing stopped. "
                                                  "Attempt to reinit device (default).")});
    EXPECT_NE(audio.GetOutputs()[0].InitResult, 0) << "the card cannot be open while the server is away";
    ASSERT_TRUE(server.restart(&why)) << why;
    ASSERT_TRUE(server.startMonitor());
    const auto restarted = std::chrono::steady_clock::now();
    EXPECT_TRUE(ServeUntil([&] { return audio.GetOutputs()[0].InitResult == 0 && reports.size() >= 2; },
                           TAudio::kReinitRetryMs + 5000));
    const double backAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
    EXPECT_LT(backAfter, TAudio::kReinitRetryMs / 1000.0 + 2.0);
    EXPECT_TRUE(ServeUntil([&] { return played().framesPlayed >= 48000 * 5 / 2; }, 10000));
    // What the card took reaches the monitor later on a busy machine (the sound server's own
    // buffer lies between): the recording is checked once it holds more than a second of tone.
    ServeUntil([&] { return testutil::analyseTone(server.monitorSoFar(), 2, 0, 48000).loudSeconds > 1.5; }, 20000);
    ServeUntil([] { return false; }, 300);
    checkTone(server.stopMonitor(), "after the outage, channel ");
    EXPECT_EQ(audio.GetOutputs()[0].Volume, 50);
    EXPECT_EQ(reports, (QStringList{QStringLiteral("Playback device disconnected (Main). Sound processing stopped. "
                                                   "Attempt to reinit device (default)."),
                                    QStringLiteral("Playback device reconnected (Main). Sound processing resumed.")}));
    EXPECT_FALSE(played().lost);
}

} // namespace
