// The DTMF detector: its analysis on synthetic 16 kHz blocks, the detection list on the
// simulated clock, the delay line, the channel modes through the sound layer, and the whole
// detector on a line input fed by sox-made WAV files and on an MP3 stream from the loopback
// server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <random>
#include <vector>

#include "HvInput.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_dtmf.h"
#include "cv_utils_state.h"
#include "devices/devices.h"
#include "fixtures.h"
#include "live_fixture.h"
#include "mainthread.h"
#include "sound.h"
#include "stream_server.h"
#include "test_util.h"

namespace snd = platform::sound;
using cv_dtmf::TDTMFAnalysis;

namespace {

// A row and a column frequency together name one key: kRows[1] with kCols[1], 770 + 1336 Hz, is
// "5".
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kCols[4] = {1209, 1336, 1477, 1633};
// 10^(-0.5) is about 0.316 of full scale for each tone, so a pair peaks below 0.64 and does not
// clip.
const float kMinus10dB = float(std::pow(10.0, -10.0 / 20.0));

// Sum of sines at 16 kHz starting at sample `from`.
std::vector<float> Tones(std::initializer_list<std::pair<double, float>> tones, int samples, int from = 0) {
    std::vector<float> v(size_t(samples), 0.0f);
    for (int i = 0; i < samples; ++i)
        for (const auto& [hz, a] : tones) v[size_t(i)] += a * float(std::sin(2 * M_PI * hz * (i + from) / 16000.0));
    return v;
}

// Keys recognised in consecutive 512-sample blocks.
QString Analyse(TDTMFAnalysis& a, const std::vector<float>& s) {
    // The analysis keeps its state between calls, so a key held over several blocks, or over two
    // calls with the same object, is reported only when it is newly recognised. A block is 32 ms
    // at 16 kHz, and a tail shorter than 512 samples is dropped: 16000 samples give 31 blocks.
    QString keys;
    for (size_t i = 0; i + 512 <= s.size(); i += 512)
        if (const char k = a.AnalyseBlock(s.data() + i)) keys += QLatin1Char(k);
    return keys;
}

TEST(DtmfAnalysis, AllSixteenKeysAtMinus10dBFS) {
    TDTMFAnalysis a(0.05);
    const std::vector<float> gap(512, 0.0f);
    // The columns are the outer loop, so the keys come out column by column: 1, 4, 7, * for 1209
    // Hz, then 2, 5, 8, 0 and so on.
    QString all;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Four blocks per key also check that each key is reported once, not four times.
            all += Analyse(a, Tones({{kRows[r], kMinus10dB}, {kCols[c], kMinus10dB}}, 512 * 4));
            // A silent block releases the key, so that the next one starts from a clean state.
            Analyse(a, gap);
        }
    EXPECT_EQ(all, QStringLiteral("147*2580369#ABCD"));
}

TEST(DtmfAnalysis, HeldKeyCountsOnceAndAgainAfterARelease) {
    TDTMFAnalysis a(0.05);
    const auto five = Tones({{770, 0.3f}, {1336, 0.3f}}, 16000); // one second
    EXPECT_EQ(Analyse(a, five), QStringLiteral("5"));
    Analyse(a, std::vector<float>(512, 0.0f)); // released for one block
    EXPECT_EQ(Analyse(a, five), QStringLiteral("5"));
}

TEST(DtmfAnalysis, RejectsTwistWeakPairsNoiseSilenceAndBadSamples) {
    std::vector<float> noise(16000);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (float& x : noise) x = u(gen);
    // 1e-42 lies below the smallest normal float, about 1.18e-38, but is not zero.
    std::vector<float> nan(16000, std::nanf("")), inf(16000, INFINITY), denormal(16000, 1e-42f);
    for (size_t i = 0; i < nan.size(); i += 3) nan[i] = 0.3f; // NaN among tone-free values
    struct Case {
        const char* name;
        std::vector<float> s;
        const char* keys;
    };
    // Twist is the amplitude ratio of the two tones: 0.3 / 0.15 = 2.0 is still accepted, while 0.3
    // / 0.12 = 2.5 is refused whichever tone is the louder. The synthetic tone cases last 8
    // blocks, so an accepted key must still appear only once.
    const Case cases[] = {
        {"twist 2.0 passes", Tones({{697, 0.15f}, {1209, 0.3f}}, 4096), "1"},
        {"twist 2.5", Tones({{697, 0.12f}, {1209, 0.3f}}, 4096), ""},
        {"low twist 2.5", Tones({{697, 0.3f}, {1209, 0.12f}}, 4096), ""},
        {"second high tone at half", Tones({{697, 0.3f}, {1209, 0.3f}, {1336, 0.15f}}, 4096), ""},
        {"single tone", Tones({{1209, 0.3f}}, 4096), ""},
        {"under the threshold", Tones({{697, 0.05f}, {1209, 0.05f}}, 4096), ""},
        {"white noise", noise, ""},
        {"silence", std::vector<float>(16000, 0.0f), ""},
        {"NaN", nan, ""},
        {"infinity", inf, ""},
        {"denormal", denormal, ""},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps a key or a bad sample of one case from affecting the
        // next.
        TDTMFAnalysis a(0.05);
        EXPECT_EQ(Analyse(a, c.s), QString::fromLatin1(c.keys)) << c.name;
    }
    // A NaN block in the middle of a key ends nothing but itself: the analysis goes on.
    TDTMFAnalysis a(0.05);
    EXPECT_EQ(Analyse(a, nan) + Analyse(a, Tones({{941, 0.3f}, {1477, 0.3f}}, 2048)), QStringLiteral("#"));
}

TEST(DtmfDigits, OlderThan1500msAreGoneAcrossTheTickWrap) {
    // The clock starts 1000 ms before 2^32, so '1' is stamped just below the wrap and '2' at 0.
    // The age of '1' comes out right only if the subtraction is done modulo 2^32.
    platform::SimulatedClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), (qint64(1) << 32) - 1000);
    clock.install();
    // The detection list is shared by the whole process. Reading with true empties it, so digits
    // left by an earlier test cannot show up here.
    cv_dtmf::GetDetectedDigits(true);
    cv_dtmf::AddDetection('1');
    clock.advance(1000); // the 32-bit tick wraps to 0 here
    cv_dtmf::AddDetection('2');
    clock.advance(500);
    // '1' is now exactly 1500 ms old and still listed, so the limit is inclusive. Reading with
    // false leaves the list as it is.
    EXPECT_EQ(cv_dtmf::GetDetectedDigits(false), QStringLiteral("12"));
    clock.advance(1); // '1' is 1501 ms old
    EXPECT_EQ(cv_dtmf::GetDetectedDigits(false), QStringLiteral("2"));
    EXPECT_EQ(cv_dtmf::GetDetectedDigits(true), QStringLiteral("2"));
    EXPECT_EQ(cv_dtmf::GetDetectedDigits(false), QString());
    // The clock is a local object, so it must be uninstalled before the test returns; otherwise
    // later code would reach a destroyed clock.
    platform::Clock::setInstance(nullptr);
}

TEST(DtmfDelay, HalfASecondDelaysDetectionAndZeroKeepsTheLength) {
    auto firstKeyBlock = [](const std::vector<float>& in) {
        // The delay line rewrites each block in place, so it works on a copy and the same input
        // can serve several runs. The result is the index of the first block with a key, or -1 if
        // none is found.
        std::vector<float> s = in;
        TDTMFAnalysis a(0.05);
        for (size_t i = 0; i + 512 <= s.size(); i += 512) {
            cv_dtmf::DelayLineProcess(s.data() + i, 512);
            if (a.AnalyseBlock(s.data() + i)) return int(i / 512);
        }
        return -1;
    };
    const auto key = Tones({{852, 0.3f}, {1633, 0.3f}}, 16000 * 2);
    cv_dtmf::SetDTMFWindow(0);
    EXPECT_EQ(firstKeyBlock(key), 0);
    cv_dtmf::SetDTMFWindow(500);
    const int delayed = firstKeyBlock(key);
    // 500 ms is 8000 samples, and 8000 / 512 = 15.6. The tone therefore starts inside block 15,
    // which may hold too little of it to be recognised; block 16 is the first one full of tone.
    EXPECT_GE(delayed, 8000 / 512);
    EXPECT_LE(delayed, 8000 / 512 + 1);
    // 0 keeps the length and clears what the line held.
    cv_dtmf::SetDTMFWindow(0);
    // If the old samples had survived, half a second of the same key would come out first and be
    // found in block 0.
    EXPECT_EQ(firstKeyBlock(key), delayed);
    // The delay line is shared too. Setting 0 would keep its length, so only a reset lets later
    // tests start without a delay.
    cv_dtmf::ResetDelayLine();
}

TEST(DtmfDelay, SettingsOutsideTheRangeAreBounded) {
    LiveReports rep;
    struct Case {
        double seconds;
        qint64 ms;
        bool error;
    };
    // Negative, NaN and infinite values give 0 without a report. Only a finite value above 60 s is
    // cut to 60000 ms, and that is reported once.
    for (const Case& c : {Case{0, 0, false}, Case{0.5, 500, false}, Case{-1, 0, false}, Case{std::nan(""), 0, false},
                          Case{INFINITY, 0, false}, Case{61, 60000, true}, Case{1e300, 60000, true}}) {
        // Cleared for each case, so the size checked below counts only the reports of this call.
        rep.lines.clear();
        EXPECT_EQ(cv_dtmf::DelayMsOfSetting(c.seconds), c.ms) << c.seconds;
        EXPECT_EQ(rep.lines.size(), c.error ? 1 : 0) << c.seconds;
    }
    cv_dtmf::SetDTMFWindow(600000); // capped: 60 s of 16 kHz, not ten minutes
    cv_dtmf::ResetDelayLine();
}

// Frames of a stereo (or mono) source pushed through the analysis mixer in a channel mode.
QString DetectThroughMixer(const std::vector<float>& frames, int channels, int rate, int mode) {
    // The mixer's format is what the analysis expects, 16 kHz mono float, so the source's rate and
    // channels are converted on the way. With the decode flag nothing is played: the audio moves
    // only when getData pulls it.
    const snd::Handle mixer = snd::createMixer(16000, 1, snd::FlagFloat | snd::FlagDecode);
    const snd::Handle push = snd::createPushStream(rate, channels, snd::FlagFloat | snd::FlagDecode);
    EXPECT_TRUE(cv_dtmf::AttachSource(mixer, push, mode));
    snd::pushData(push, frames.data(), std::uint32_t(frames.size() * sizeof(float)), true);
    TDTMFAnalysis a(0.05);
    QString keys;
    float block[512];
    // A short read or an error value ends the loop, so a last partial block is not analysed.
    while (snd::getData(mixer, block, sizeof block) == std::int64_t(sizeof block))
        if (const char k = a.AnalyseBlock(block)) keys += QLatin1Char(k);
    snd::freeChannel(push);
    snd::freeChannel(mixer);
    return keys;
}

// Modes 0 to 3 take the left channel, the right channel, the mix and the difference. Different
// keys on the two channels show which one was used; equal channels give silence in mode 3.
TEST(DtmfChannels, ModesPickRightMixOrDifference) {
    LiveReports rep;
    const int rate = 44100, n = rate;
    // Left: key 1; right: key 9. In phase on both: key 5.
    std::vector<float> lr(size_t(n) * 2), same(size_t(n) * 2), mono(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto s = [&](double hz) { return 0.3f * float(std::sin(2 * M_PI * hz * i / rate)); };
        // Stereo samples are interleaved: even indexes are left, odd ones right.
        lr[2 * size_t(i)] = s(697) + s(1209);
        lr[2 * size_t(i) + 1] = s(852) + s(1477);
        same[2 * size_t(i)] = same[2 * size_t(i) + 1] = s(770) + s(1336);
        mono[size_t(i)] = s(697) + s(1209);
    }
    EXPECT_EQ(DetectThroughMixer(lr, 2, rate, 0), QStringLiteral("1"));
    EXPECT_EQ(DetectThroughMixer(lr, 2, rate, 1), QStringLiteral("9"));
    EXPECT_EQ(DetectThroughMixer(same, 2, rate, 2), QStringLiteral("5"));
    EXPECT_EQ(DetectThroughMixer(same, 2, rate, 3), QString()) << "in phase on both channels cancels";
    // The stereo runs must not warn, so that the list compared below holds only the warning of the
    // mono run.
    EXPECT_TRUE(rep.lines.isEmpty());
    EXPECT_EQ(DetectThroughMixer(mono, 1, rate, 1), QStringLiteral("1")) << "mono: the left channel";
    EXPECT_EQ(rep.lines, QStringList{QStringLiteral(
                             "Warning: DTMF source is not stereo. Stereo processing settings are ignored. Using left "
                             "channel only. ")});
}

// ---- The whole detector ------------------------------------------------------------------

// 1.5 s of silence (a detector started late on a busy machine still hears the first key), then
// "1", a pause, "5", a pause, "#": stereo WAV made by sox.
QString MakeKeysWav(const QString& dir, int rate) {
    const QString out = dir + QStringLiteral("/keys%1.wav").arg(rate);
    QStringList parts;
    const std::pair<int, int> keys[] = {{697, 1209}, {770, 1336}, {941, 1477}};
    int n = 0;
    auto part = [&](const QStringList& synth) {
        // The counter gives each part its own file name, and the rate keeps the 44100 and 48000
        // sets apart.
        const QString p = dir + QStringLiteral("/p%1_%2.wav").arg(rate).arg(n++);
        QStringList a{"-n", "-r", QString::number(rate), "-c", "2", "-b", "16", p};
        a << synth;
        EXPECT_TRUE(testutil::runTool("sox", a));
        parts << p;
    };
    part({"trim", "0", "1.5"});
    for (const auto& [lo, hi] : keys) {
        // synth puts one sine on each channel, remix adds both into each output channel, and gain
        // normalises the peak to -4 dBFS. A key of 0.25 s spans about 7 blocks of 32 ms.
        part({"synth", "0.25", "sine", QString::number(lo), "sine", QString::number(hi), "remix", "1,2", "1,2", "gain", "-n",
              "-4"});
        // The pause is long enough to hold whole silent blocks, which end the key.
        part({"trim", "0", "0.25"});
    }
    part({"trim", "0", "2"});
    QStringList a = parts;
    a << out;
    // Given several inputs, sox joins them in order, so the file lasts 1.5 + 3 * 0.5 + 2 = 5 s.
    EXPECT_TRUE(testutil::runTool("sox", a));
    return out;
}

struct DtmfLiveTest : LiveTest {
    void TearDown() override {
        // The detector is stopped before the base class takes down its fixtures, even when an
        // ASSERT has left the test early.
        cv_dtmf::StopDTMFChecker();
        LiveTest::TearDown();
    }
    // Collects digits while waiting (the list forgets them after 1.5 s).
    QString CollectDigits(const QString& want, int ms) {
        QString got;
        Pump(
            [&] {
                // Reading with true removes the digits, so each one is added to the result once,
                // however often the condition is polled. On a timeout the caller gets what was
                // collected so far, which makes the failure readable.
                got += cv_dtmf::GetDetectedDigits(true);
                return got.contains(want);
            },
            ms);
        return got;
    }
};

TEST_F(DtmfLiveTest, LineInputKeysAreDetected) {
    const QString wav = MakeKeysWav(fx.dir(), 48000);
    THvInput* in = GeneratedLine(1, wav);
    ASSERT_NE(in, nullptr);
    const quint32 chan = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
    ASSERT_NE(chan, 0u) << rep.lines.join('\n').toStdString();
    // Digits left from an earlier test would otherwise come before the expected "15#".
    cv_dtmf::GetDetectedDigits(true);
    cv_dtmf::StartDTMFChecker(chan, QString(), in);
    EXPECT_TRUE(cv_dtmf::IsDTMFCheckerActive());
    EXPECT_EQ(CollectDigits(QStringLiteral("15#"), 10000), QStringLiteral("15#"));
    EXPECT_EQ(cv_dtmf::GetDTMFSourceStatus(), QStringLiteral("undefined")) << "a line input has no stream";
    cv_dtmf::StopDTMFChecker();
    EXPECT_FALSE(cv_dtmf::IsDTMFCheckerActive());
}

TEST_F(DtmfLiveTest, SourceErrorStopsTheDetectorVisibly) {
    // A source that is freed under the detector: its queue query fails.
    const snd::Handle push = snd::createPushStream(48000, 2, snd::FlagDecode | snd::FlagFloat);
    cv_dtmf::StartDTMFChecker(push, QString());
    snd::freeChannel(push);
    // The detector notices the freed handle in its own processing, so the test has to pump until
    // it has stopped.
    Pump([] { return !cv_dtmf::IsDTMFCheckerActive(); }, 5000);
    EXPECT_FALSE(cv_dtmf::IsDTMFCheckerActive());
    EXPECT_EQ(cv_dtmf::GetDTMFSourceStatus(), QStringLiteral("undefined"));
    ASSERT_FALSE(rep.lines.isEmpty());
    EXPECT_TRUE(rep.lines.last().startsWith(QStringLiteral("DTMF detector stopped: source error 5")))
        << rep.lines.join('\n').toStdString();
    // It starts again on a good source.
    const snd::Handle again = snd::createPushStream(48000, 2, snd::FlagDecode | snd::FlagFloat);
    cv_dtmf::StartDTMFChecker(again, QString());
    EXPECT_TRUE(cv_dtmf::IsDTMFCheckerActive());
}

TEST_F(DtmfLiveTest, StreamKeysAreDetectedAndTheStatusFollowsTheServer) {
    const QString wav = MakeKeysWav(fx.dir(), 44100);
    const QString mp3 = soundtest::StreamServer::dir() + QStringLiteral("/dtmfkeys.mp3");
    // The file goes into the server's own directory, where the file= part of the address finds it.
    // At a constant 192 kbit/s it needs 192000 / 8 = 24000 bytes per second, the bps value below,
    // so it is sent at playing speed.
    ASSERT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "192", "--cbr", wav, mp3}));
    // Held by pointer so that the server can be destroyed in the middle of the test.
    auto server = std::make_unique<soundtest::StreamServer>();
    const QString url = server->url(QStringLiteral("/stream?file=dtmfkeys.mp3&burst=48000&bps=24000&name=Keys"));
    cv_dtmf::GetDetectedDigits(true);
    // With channel 0 and an address the detector opens the stream itself; the line input test
    // passes a channel and an empty address instead.
    cv_dtmf::StartDTMFChecker(0, url);
    EXPECT_EQ(CollectDigits(QStringLiteral("15#"), 20000), QStringLiteral("15#"));
    EXPECT_TRUE(cv_dtmf::GetDTMFSourceStatus().startsWith(QStringLiteral("[OK]")))
        << cv_dtmf::GetDTMFSourceStatus().toStdString();
    server.reset(); // the server goes down
    // Losing the server resets the status but, unlike the failed channel in the test above, does
    // not stop the detector.
    Pump([] { return cv_dtmf::GetDTMFSourceStatus() == QLatin1String("undefined"); }, 20000);
    EXPECT_EQ(cv_dtmf::GetDTMFSourceStatus(), QStringLiteral("undefined"));
    EXPECT_TRUE(cv_dtmf::IsDTMFCheckerActive()) << "it keeps retrying";
}

} // namespace
