// The waveform thread on files made by the test, lame and sox, and the level and spectrum
// thread on read-only taps of a real audio set-up rendered offline, with its passes stepped
// by the test.
#include "HvInput.h"
#include "HvLevelGraph.h"
#include "NowPlayingBar.h"
#include "audio_main.h"
#include "com_settings.h"
#include "devices/devices.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offlinerenderer.h"
#include "sound.h"
#include "test_util.h"
#include "thrd_VisUpdate.h"
#include "thrd_waveform.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace snd = platform::sound;
using namespace testkit;

namespace {

// --- Waveform thread ---

struct Waveform : WidgetTest {
    soundtest::Fixtures fx;
    TNowPlayingBar bar;
    Waveform() { bar.resize(800, 60); }
    ~Waveform() override {
        // The thread must be gone before the members are destroyed, since it works on the bar and
        // reads files of fx.
        thrd_waveform::StopWaveformThread();
        EXPECT_TRUE(thrd_waveform::WaitWaveformThreadsGone(20000));
    }
    static void WaitDone() {
        // The main thread is served while waiting instead of being blocked. A timeout fails the
        // test but leaves only this function, so the caller's checks still run.
        ASSERT_TRUE(platform::waitServingMainThread([] { return !thrd_waveform::WaveformThreadRunning(); }, 60000));
    }
    void Run(const QString& AFile, qint64 ALenMs) {
        // The length comes before the start because the size of WF is derived from it.
        bar.SetLen(ALenMs);
        thrd_waveform::StartWaveformThread(AFile, &bar);
        WaitDone();
    }
};

// The reduction of interleaved stereo: Round(127 * mean(L, R)) of every fourth frame.
std::vector<int> Reduce(const std::vector<float>& AStereo, qint64 AFrames) {
    std::vector<int> out;
    for (qint64 f = 0; f < AFrames; f += 4) {
        const float m = (AStereo[size_t(f) * 2] + AStereo[size_t(f) * 2 + 1]) / 2.0f;
        // nearbyint rounds halves to the even number: a mean of 0.5 gives 63.5 and so 64. The
        // clamp keeps samples beyond full scale within -127 to 127.
        out.push_back(std::clamp(int(std::nearbyint(double(m) * 127.0)), -127, 127));
    }
    return out;
}

TEST_F(Waveform, StereoWavIsReducedExactly) {
    const int rate = 44100;
    const qint64 frames = rate * 3;
    std::vector<float> samples(size_t(frames) * 2);
    const QString wav = fx.wav("st.wav", rate, 2, frames, [&](std::int64_t f, float* o) {
        o[0] = float(0.9 * std::sin(f * 0.01));
        o[1] = float(0.7 * std::sin(f * 0.0037 + 1));
        // The samples are kept as they are generated, so the expected values do not depend on
        // reading the file back.
        samples[size_t(f) * 2] = o[0];
        samples[size_t(f) * 2 + 1] = o[1];
    });
    Run(wav, 3000);
    const std::vector<int> expected = Reduce(samples, frames);
    // A frame counts as 4 bytes and 16 bytes make one value: 132300 frames give 33075 values, and
    // one more is added at the end.
    ASSERT_EQ(bar.WF.size(), size_t(frames * 4 / 16 + 1));
    for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(int(bar.WF[k]), expected[k]) << k;

    // A file longer than Len: nothing past ByteLen div 16.
    Run(wav, 1000);
    // Len decides the size, not the file: 44100 / 4 + 1 = 11026 entries, although the file has
    // three times the frames.
    ASSERT_EQ(bar.WF.size(), size_t(rate * 4 / 16 + 1));
    for (size_t k = 0; k + 1 < bar.WF.size(); ++k) ASSERT_EQ(int(bar.WF[k]), expected[k]) << k;
    EXPECT_EQ(bar.WF.back(), 0); // the frame at Len itself is past the end
}

TEST_F(Waveform, Mp3MatchesFfmpegsDecode) {
    const QString wav = fx.tone("t.wav", 440, 4.0, 44100, 0.8f);
    const QString mp3 = fx.encode(wav, "mp3");
    ASSERT_FALSE(mp3.isEmpty());
    const std::vector<float> ref = soundtest::Fixtures::ffmpegDecode(mp3); // stereo, as lame keeps it
    // At least three of the four seconds must be decoded, or the comparison would rest on too
    // little.
    ASSERT_GT(ref.size(), 44100u * 2 * 3);
    const qint64 frames = qint64(ref.size() / 2);
    Run(mp3, 4000);
    const std::vector<int> expected = Reduce(ref, frames);
    // Keeps the loop below from passing on a nearly empty result, because it compares only up to
    // the shorter of the two lengths.
    ASSERT_GT(bar.WF.size(), expected.size() / 2);
    const size_t n = std::min(expected.size(), bar.WF.size() - 1);
    int worst = 0;
    for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(int(bar.WF[k]) - expected[k]));
    // One step of 127 is allowed, as two decoders may round a sample differently.
    EXPECT_LE(worst, 1);
}

TEST_F(Waveform, LengthLimitAndSkippedEntries) {
    // sox makes a one-second 8 kHz file: WF stays small even for a three-hour Len.
    const QString low = fx.dir() + "/low.wav";
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "8000", "-c", "1", low, "synth", "1", "sine", "440"}));
    Run(low, 10800000);
    // 8000 * 10800 / 4 + 1 = 21600001 entries, of which the one-second file can fill only the
    // first 2000.
    EXPECT_EQ(bar.WF.size(), size_t(8000LL * 10800 * 4 / 16 + 1));
    // Entry 0 is the start of the sine and may be 0, so the next one is checked.
    EXPECT_NE(bar.WF[1], 0);
    // One millisecond past three hours is over the limit; the array of the run before must be gone
    // as well.
    Run(low, 10800001);
    EXPECT_TRUE(bar.WF.empty());

    const QString corrupt = fx.dir() + "/bad.mp3";
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Equal bytes contain no MP3 frame header, so the name promises an MP3 that cannot be decoded.
    f.write(QByteArray(5000, '\x5A'));
    f.close();
    for (const QString& name : {fx.dir() + "/line.in", fx.dir() + "/track01.cda", corrupt, fx.dir() + "/missing.wav"}) {
        SCOPED_TRACE(name.toStdString());
        Run(name, 1000);
        EXPECT_TRUE(bar.WF.empty());
    }
}

TEST_F(Waveform, ANewStartAbandonsTheOldThread) {
    const QString loud = fx.tone("loud.wav", 300, 30.0, 44100, 1.0f);
    const QString quiet = fx.silence("quiet.wav", 2.0, 44100);
    bar.SetLen(30000);
    thrd_waveform::StartWaveformThread(loud, &bar);
    // Before the old thread's first step can run, a new track starts.
    bar.SetLen(2000);
    // The main thread is not served between the two starts, so the first thread is replaced before
    // it gets anywhere.
    thrd_waveform::StartWaveformThread(quiet, &bar);
    EXPECT_TRUE(bar.WF.empty());
    WaitDone();
    ASSERT_EQ(bar.WF.size(), size_t(44100 * 2 * 4 / 16 + 1));
    // The second file is silent, so any value other than 0 would have come from the abandoned loud
    // one.
    EXPECT_TRUE(std::all_of(bar.WF.begin(), bar.WF.end(), [](qint8 v) { return v == 0; }));

    // A bar destroyed while its thread runs is never touched; the stop does not wait.
    auto* doomed = new TNowPlayingBar;
    doomed->resize(800, 60);
    doomed->SetLen(30000);
    thrd_waveform::StartWaveformThread(loud, doomed);
    // Deleted before the stop, while the thread still has work for it; the wait below shows that
    // the thread ends all the same.
    delete doomed;
    thrd_waveform::StopWaveformThread();
    EXPECT_TRUE(thrd_waveform::WaitWaveformThreadsGone(20000));
}

// --- Level and spectrum thread ---

// The pass wait of the tests: a pass runs only when the test releases it.
struct PassGate {
    std::mutex m;
    std::condition_variable cv;
    // Counts releases not yet used, so a release that comes before the thread waits is not lost.
    int tokens = 0;
    void Release() {
        std::lock_guard l(m);
        ++tokens;
        cv.notify_all();
    }
    void Wait(const std::function<bool()>& ATerminated) {
        std::unique_lock l(m);
        while (tokens == 0 && !ATerminated()) cv.wait_for(l, std::chrono::milliseconds(5));
        // The loop also ends on termination with no token left, and the count must not fall below
        // 0.
        if (tokens > 0) --tokens;
    }
};

// Plays generated signals into a real mixer and reads what the thread puts on the displays. Sine
// feeds a mixer, MakeAudio hangs an offline renderer on the main mix, and Pass renders some output
// and then lets the thread make one pass through the gate. Audio and measurement thus advance only
// in steps the test chooses.
struct Levels : WidgetTest {
    soundtest::Fixtures fx;
    std::unique_ptr<TAudio> audio;
    PassGate gate;
    THvLevelGraph2 meters[3];
    TNowPlayingBar bar;
    snd::Handle outSplit = 0;
    std::unique_ptr<snd::OfflineRenderer> out;
    std::vector<snd::Handle> streams;

    Levels() {
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->MicLocalMute = false;
        com_settings::PlayerIni()->VisSource = vsAudioMix;
        thrd_VisUpdate::SetRmsLevelMode(false);
        // Set before a thread is started, so that its passes wait at the gate from the beginning.
        thrd_VisUpdate::SetPassWait([this](const std::function<bool()>& T) { gate.Wait(T); });
        bar.resize(800, 60);
        thrd_VisUpdate::SetDisplays({&meters[0], &meters[1], &meters[2]}, &bar);
    }
    ~Levels() override {
        thrd_VisUpdate::StopVisTimer();
        // Only when the thread is gone may the gate, the displays and the audio be taken away. The
        // renderer then goes before the split it pulls from, and the audio last.
        EXPECT_TRUE(thrd_VisUpdate::WaitVisThreadsGone(20000));
        thrd_VisUpdate::SetPassWait(nullptr);
        thrd_VisUpdate::SetAudio(nullptr);
        thrd_VisUpdate::SetDisplays({}, nullptr);
        out.reset();
        if (outSplit) snd::freeChannel(outSplit);
        for (snd::Handle h : streams) snd::freeChannel(h);
        audio.reset();
    }
    void MakeAudio(int ARate = 48000) {
        // The rate goes into the settings first, because the audio set-up is built from them.
        com_settings::SystemIni()->MixerFreq = ARate;
        audio = std::make_unique<TAudio>(com_settings::SystemIni(), [](const QString&) {});
        audio->InitInputs();
        audio->InitMixer();
        thrd_VisUpdate::SetAudio(audio.get());
        // The output: a split of the main mix rendered offline, as a device would pull it.
        outSplit = snd::createSplit(audio->MainMixer(), snd::FlagDecode | snd::FlagFloat);
        out = std::make_unique<snd::OfflineRenderer>(outSplit, 480);
    }
    // A generated sine (amplitude A) into a mixer.
    void Sine(quint32 AMixer, double AHz, float A, int ARate = 48000) {
        // The frame counter is shared by pointer, so the phase continues from one callback to the
        // next.
        auto n = std::make_shared<qint64>(0);
        const snd::Handle s =
            snd::createProcStream(ARate, 2, snd::FlagFloat, [=](void* buf, std::uint32_t bytes) -> std::uint32_t {
                auto* f = static_cast<float*>(buf);
                // A frame is two floats of 4 bytes each.
                const size_t frames = bytes / 8;
                for (size_t i = 0; i < frames; ++i, ++*n) f[2 * i] = f[2 * i + 1] = float(A * std::sin(2 * M_PI * AHz * double(*n) / ARate));
                return bytes;
            });
        ASSERT_TRUE(s);
        // Without a ramp the sine has its full amplitude from the first sample, which keeps early
        // peak and RMS readings exact.
        ASSERT_TRUE(snd::mixerAddChannel(AMixer, s, snd::FlagSourceNoRampIn));
        streams.push_back(s);
    }
    void Start() {
        thrd_VisUpdate::StartVisTimer();
        // The first pass needs no release: the thread makes it before it waits at the gate for the
        // first time.
        WaitPasses(1);
    }
    void WaitPasses(int AN) {
        ASSERT_TRUE(platform::waitServingMainThread([&] { return thrd_VisUpdate::CurrentPasses() >= AN; }, 20000));
    }
    // Renders ms of output, then lets one pass run.
    void Pass(int AMs = 40) {
        // At 48000 Hz the default 40 ms are 1920 frames. They are rendered before the release, so
        // the pass already finds them.
        if (out) out->render(qint64(out->rate()) * AMs / 1000);
        // Read before the release; read afterwards, it might include the new pass, and the wait
        // would be for one that never comes.
        const int before = thrd_VisUpdate::CurrentPasses();
        gate.Release();
        WaitPasses(before + 1);
    }
};

TEST_F(Levels, PeakRmsAndSpectrumOfAFullScaleSine) {
    MakeAudio();
    Sine(audio->MusicMixer(), 1000, 1.0f);
    bar.SetVisMode(visSpectrum);
    Start();
    Pass();
    Pass(); // an even pass: the level step
    for (auto& m : meters) {
        EXPECT_NEAR(m.LevelL(), 1.0, 0.01);
        EXPECT_NEAR(m.LevelR(), 1.0, 0.01);
    }
    ASSERT_EQ(bar.FFT.size(), 256u);
    const auto top = std::max_element(bar.FFT.begin(), bar.FFT.end()) - bar.FFT.begin();
    // 1000 * 512 / 48000 = 10.67, so the peak belongs in entry 11.
    EXPECT_EQ(top, std::lround(1000.0 * 512 / 48000));
    thrd_VisUpdate::SetRmsLevelMode(true);
    Pass();
    Pass();
    // The RMS of a sine is its amplitude divided by the square root of 2. Two passes are made
    // because levels are measured only on every second one.
    EXPECT_NEAR(meters[0].LevelL(), 0.707, 0.01);
    EXPECT_NEAR(meters[2].LevelR(), 0.707, 0.01);
    // Nothing more rendered: the next measurement gives 0.
    Pass(0);
    Pass(0);
    EXPECT_EQ(meters[1].LevelL(), 0.0f);
}

TEST_F(Levels, BandCountsByMixRate) {
    const struct {
        // Values is half the FFT size; Kept is what the bar stores, at most 512. At 192000 Hz half
        // of the 1024 values are therefore dropped.
        int Rate, Values, Kept;
    } cases[] = {{48000, 256, 256}, {50400, 512, 512}, {96000, 512, 512}, {192000, 1024, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rate);
        EXPECT_EQ(TVisAnalyser::FFTSizeForRate(c.Rate) / 2, c.Values);
        MakeAudio(c.Rate);
        bar.SetVisMode(visSpectrum);
        Start();
        Pass();
        EXPECT_EQ(bar.FFT.size(), size_t(c.Kept));
        EXPECT_EQ(bar.FFTPeaks.size(), size_t(c.Kept));
        thrd_VisUpdate::StopVisTimer();
        // The audio is destroyed below, so the test must not go on while a thread could still read
        // from it.
        ASSERT_TRUE(thrd_VisUpdate::WaitVisThreadsGone(20000));
        out.reset();
        snd::freeChannel(outSplit);
        // Set to 0 so that the destructor does not free the split a second time.
        outSplit = 0;
        audio.reset();
    }
}

TEST_F(Levels, MicrophoneMixedInWhileLocallyMuted) {
    com_settings::SystemIni()->MicLocalMute = true;
    MakeAudio();
    Sine(audio->MusicMixer(), 1000, 0.5f);
    Sine(audio->MicMixer(), 1000, 0.25f);
    Start();
    Pass();
    Pass();
    // Both sines have the same frequency and start at frame 0, so their peaks add up: 0.5 + 0.25.
    EXPECT_NEAR(meters[0].LevelL(), 0.75, 0.02);
    com_settings::SystemIni()->MicLocalMute = false;
    // The setting is changed under the running thread. Four passes contain two level steps, so the
    // last reading is taken wholly after the change.
    for (int i = 0; i < 4; ++i) Pass();
    EXPECT_NEAR(meters[0].LevelL(), 0.5, 0.02);
}

TEST_F(Levels, InputSourceAndAMissingInput) {
    // Input line 1 (slot 2) on a generated input playing a 0.3 tone; the output plays 0.9.
    const QString wav = fx.tone("in.wav", 500, 30.0, 48000, 0.3f);
    const snd::Handle file = snd::createFileStream(wav.toStdString(), snd::FlagDecode | snd::FlagFloat);
    ASSERT_TRUE(file);
    ASSERT_GE(snd::addGeneratedInput("vis-input-2", snd::frameSource(file)), 0);
    TInputDevice* d = com_settings::SystemIni()->Inputs()->Items(2);
    d->Method = 0;
    // The part after the colon is the name under which the generated input was added above.
    d->DeviceID = QStringLiteral("generated:vis-input-2");
    d->DeviceName2 = QStringLiteral("vis-input-2");
    d->Stereo = true;
    d->KeepAlive = false;
    com_settings::PlayerIni()->VisSource = vsInput2;
    MakeAudio();
    Sine(audio->MusicMixer(), 1000, 0.9f);
    Start();
    float seen = 0;
    // The input delivers in real time, not with the rendering, so the loop allows up to 40 rounds
    // until its 0.3 is seen. The 0.9 of the output would show that the wrong source is tapped.
    for (int i = 0; i < 40 && std::fabs(seen - 0.3f) > 0.02f; ++i) {
        // The condition is never true, so this serves the main thread for the full 30 ms.
        platform::waitServingMainThread([] { return false; }, 30);
        Pass();
        // With the first pass made by Start, level steps end on odd counts; in between the meter
        // keeps its last value.
        if (thrd_VisUpdate::CurrentPasses() % 2 == 1) seen = meters[0].LevelL();
    }
    EXPECT_NEAR(seen, 0.3, 0.02);
    thrd_VisUpdate::StopVisTimer();
    // The first thread must have ended before the source is switched, so that the next one starts
    // with the new setting.
    ASSERT_TRUE(thrd_VisUpdate::WaitVisThreadsGone(20000));

    // Input 3 has no device: the main mix is tapped.
    com_settings::PlayerIni()->VisSource = vsInput3;
    Start();
    Pass();
    Pass();
    EXPECT_NEAR(meters[0].LevelL(), 0.9, 0.02);
    snd::freeChannel(file);
}

TEST_F(Levels, TheTapLeavesTheOutputUntouched) {
    auto renderOnce = [&](bool AWithThread) {
        MakeAudio();
        Sine(audio->MusicMixer(), 440, 0.6f);
        bar.SetVisMode(visSpectrum);
        if (AWithThread) Start();
        for (int i = 0; i < 12; ++i) {
            // 25 ms at 48000 Hz are 1200 frames, the same as the other branch renders. Both runs
            // make 12 * 1200 = 14400 frames.
            if (AWithThread) Pass(25);
            else out->render(1200);
        }
        std::vector<float> o = out->output();
        thrd_VisUpdate::StopVisTimer();
        EXPECT_TRUE(thrd_VisUpdate::WaitVisThreadsGone(20000));
        out.reset();
        snd::freeChannel(outSplit);
        outSplit = 0;
        for (snd::Handle h : streams) snd::freeChannel(h);
        // Emptied because the handles are freed already and the destructor would free them again.
        streams.clear();
        audio.reset();
        return o;
    };
    const std::vector<float> with = renderOnce(true);
    const std::vector<float> without = renderOnce(false);
    ASSERT_EQ(with.size(), without.size());
    // Compared for equality without tolerance, so even a rounding difference caused by the tap
    // would fail.
    EXPECT_TRUE(with == without);
}

TEST_F(Levels, BadSamplesAndDestroyedDisplays) {
    MakeAudio();
    // NaN, infinities and denormals into the mix.
    auto k = std::make_shared<int>(0);
    const snd::Handle s = snd::createProcStream(48000, 2, snd::FlagFloat, [=](void* buf, std::uint32_t bytes) {
        auto* f = static_cast<float*>(buf);
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e-42f, 0.5f};
        // The counter runs over single samples. As 5 is odd and there are two channels, every bad
        // value reaches both left and right.
        for (size_t i = 0; i < bytes / 4; ++i) f[i] = bad[(*k)++ % 5];
        return bytes;
    });
    ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), s, 0));
    streams.push_back(s);
    bar.SetVisMode(visSpectrum);
    Start();
    Pass();
    Pass();
    EXPECT_TRUE(std::isfinite(meters[0].LevelL()));
    EXPECT_TRUE(std::isfinite(meters[0].LevelR()));
    // One NaN that got into the spectrum would fail here, since it is neither finite nor within 0
    // to 5.
    for (float v : bar.FFT) ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 5.0f);

    // Displays destroyed while the thread runs.
    auto* m = new THvLevelGraph2;
    auto* b = new TNowPlayingBar;
    b->SetVisMode(visSpectrum);
    thrd_VisUpdate::SetDisplays({m}, b);
    // One pass with the new displays, so that the thread has really worked with them before they
    // are deleted.
    Pass();
    delete m;
    delete b;
    Pass();
    // The displays were not unset before the deletion. Two passes include a level step, so both
    // meter and spectrum output have to cope with the missing widgets.
    Pass();
    thrd_VisUpdate::StopVisTimer();
    EXPECT_TRUE(thrd_VisUpdate::WaitVisThreadsGone(20000));
}

} // namespace
