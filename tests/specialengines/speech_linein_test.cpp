// Speech items over espeak-ng and line-input items over generated inputs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "HvInput.h"
#include "c_locale.h"
#include "cv_engines_special.h"
#include "devices/devices.h"
#include "framesource.h"
#include "special_fixture.h"
#include "speech.h"
#include "hv_utils_text.h"
#include "test_util.h"
#include "tone_level.h"

namespace snd = platform::sound;

namespace {

QByteArray wavData(const QString& path) {
    const QByteArray all = testutil::readFile(path);
    return all.mid(44);
}

// The synthesiser carries a little state from one text to the next (a few samples of
// timing), so two renders of the same text are compared by length and loudness contour.
::testing::AssertionResult SameSpeech(const QByteArray& a, const QByteArray& b) {
    const auto* x = reinterpret_cast<const qint16*>(a.constData());
    const auto* y = reinterpret_cast<const qint16*>(b.constData());
    const qsizetype nx = a.size() / 2, ny = b.size() / 2;
    if (nx == 0 || std::abs(double(nx - ny)) > 0.01 * double(nx))
        return ::testing::AssertionFailure() << "lengths " << nx << " and " << ny;
    std::vector<double> ex, ey;
    for (qsizetype w = 0; (w + 1) * 960 <= std::min(nx, ny); ++w) {
        double sx = 0, sy = 0;
        for (qsizetype i = w * 960; i < (w + 1) * 960; ++i) sx += double(x[i]) * x[i], sy += double(y[i]) * y[i];
        ex.push_back(std::sqrt(sx)), ey.push_back(std::sqrt(sy));
    }
    double mx = 0, my = 0;
    for (size_t i = 0; i < ex.size(); ++i) mx += ex[i], my += ey[i];
    mx /= double(ex.size()), my /= double(ey.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < ex.size(); ++i)
        sxy += (ex[i] - mx) * (ey[i] - my), sxx += (ex[i] - mx) * (ex[i] - mx), syy += (ey[i] - my) * (ey[i] - my);
    const double r = sxy / std::sqrt(sxx * syy);
    if (r < 0.95) return ::testing::AssertionFailure() << "loudness contours correlate by " << r;
    return ::testing::AssertionSuccess();
}

// The files the tests had spoken into the temporary folder, removed when the program ends.
struct SpokenFiles {
    std::vector<QString> files;
    ~SpokenFiles() {
        for (const QString& f : files) QFile::remove(f);
    }
};
SpokenFiles spoken;

// Waits (in real time, a minute at most, delivering the engines' messages meanwhile) until the
// speech worker has nothing left to do.
bool WaitForSpeechWorker() {
    for (int i = 0; i < 6000; ++i) {
        if (cv_engines::SpeechIdle()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
    }
    return false;
}

// A text of `words` words.
QString Words(int words) {
    QStringList w;
    for (int i = 0; i < words; ++i) w << (i % 12 == 11 ? QStringLiteral("news.") : QStringLiteral("station"));
    return w.join(u' ');
}

QString speak(const QString& text, int rate = 0, const QString& voice = {}) {
    QString file, error;
    cv_engines::RenderSpeech(text, rate, voice, file, error);
    if (!file.isEmpty()) spoken.files.push_back(file);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(file.isEmpty());
    return file;
}

TEST(Speech, VoicesRatesAndTextFiles) {
    EXPECT_EQ(snd::speechWordsPerMinute(0), 175);
    EXPECT_EQ(snd::speechWordsPerMinute(10), 450) << "525 held to 450";
    EXPECT_EQ(snd::speechWordsPerMinute(-10), 80) << "58 held to 80";
    EXPECT_EQ(snd::speechWordsPerMinute(5), 303);

    const QString text = "The quick brown fox jumps over the lazy dog";
    const QString normal = speak(text), fast = speak(text, 5), slow = speak(text, -5);
    QString soxi;
    ASSERT_TRUE(testutil::runTool("soxi", {normal}, &soxi)) << "sox reads the file back";
    EXPECT_TRUE(soxi.contains("Sample Rate    : 48000")) << soxi.toStdString();
    EXPECT_TRUE(soxi.contains("Channels       : 1"));
    EXPECT_TRUE(soxi.contains("16-bit"));
    const qint64 n = wavData(normal).size(), f = wavData(fast).size(), s = wavData(slow).size();
    EXPECT_GT(n, 48000 * 2) << "more than a second of speech";
    EXPECT_LT(f, n);
    EXPECT_GT(s, n);

    EXPECT_TRUE(SameSpeech(wavData(speak(text, 0, "no such voice")), wavData(normal)))
        << "an unknown voice speaks as the default";

    QTemporaryDir dir;
    const QString txt = dir.path() + "/say.txt";
    ASSERT_TRUE(testutil::writeFile(txt, ("  " + text + "\n").toUtf8()));
    EXPECT_TRUE(SameSpeech(wavData(speak(txt)), wavData(normal))) << "a text file's path speaks its text";
    EXPECT_FALSE(SameSpeech(wavData(speak(dir.path())), wavData(normal))) << "a folder is spoken as text, never read";
    EXPECT_FALSE(SameSpeech(wavData(speak(text, 0, "German")), wavData(normal))) << "a voice found by its name is used";
    for (const QString& fn : {normal, fast, slow}) QFile::remove(fn);
}

// Voice names compare in ASCII whatever the C library's locale: under Turkish rules 'I' is not
// the capital of 'i', and "ITALIAN", "italian" or "ROA/IT" still name the voice "Italian"
// (identifier "roa/it").
TEST(Speech, VoiceNamesInAnyLetterCaseUnderATurkishLocale) {
    const QString text = "The quick brown fox jumps over the lazy dog";
    // The synthesiser is set up first: its setup sets the C library's character type once.
    const QByteArray english = wavData(speak(text));
    testutil::ScopedCLocale turkish(testutil::kTurkishLocale);
    if (!turkish.ok()) GTEST_SKIP() << testutil::kTurkishLocaleMissing;
    const QByteArray italian = wavData(speak(text, 0, "Italian"));
    EXPECT_FALSE(SameSpeech(italian, english)) << "the Italian voice speaks as the default one";
    for (const char* voice : {"ITALIAN", "italian", "ROA/IT"})
        EXPECT_TRUE(SameSpeech(wavData(speak(text, 0, QString::fromLatin1(voice))), italian)) << voice;
}

TEST_F(SpecialTest, SpeechItemPlaysAtFullScaleAndIsDeletedAfterwards) {
    add("tts=0:;Corvanta speaks at %h hours %m");
    add(fx.tone("after.wav", 440, 0.3));
    start();
    auto* e = dynamic_cast<TPlaybackEngineTTS*>(player->GetMainStream());
    ASSERT_NE(e, nullptr);
    // The speech renders on its worker; the item stays quiet (its position still) meanwhile.
    EXPECT_TRUE(e->Rendering());
    ASSERT_TRUE(WaitForSpeechWorker());
    renderUntil([&] { return !e->Rendering(); }, 1);
    EXPECT_LT(e->GetPlaybackPos(), 100);
    const QString wav = e->WavFile();
    EXPECT_TRUE(QFileInfo(wav).isFile()) << "the WAV exists while the item plays";
    EXPECT_EQ(e->FN(), wav);
    EXPECT_GT(e->GetPlaybackLen(), 1000);
    EXPECT_LT(e->PeakLevel(), 20.0);
    EXPECT_GT(e->PeakLevel(), 0.0);

    // The time macros come from the station clock (14:05): the same speech as the words.
    const QString same = speak("Corvanta speaks at 14 hours 5");
    EXPECT_TRUE(SameSpeech(wavData(same), wavData(wav)));
    QFile::remove(same);

    renderUntil([&] { return starts.size() >= 2; }, 10);
    ASSERT_EQ(starts.size(), 2u);
    float peak = 0;
    for (float v : render->output()) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0f, 0.01f) << "the speech peaks at full scale";
    EXPECT_FALSE(QFileInfo::exists(wav)) << "the WAV is gone after the stop";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

// A long text renders on the speech worker: the item is made and started at once, and plays
// as soon as its first seconds are rendered, the rest rendering ahead of it (its length is
// known only at the render's end). Skipped while it renders, it fades out as any item does and
// its render ends with its stop, leaving no file; the same for an item freed before it ever
// played.
TEST_F(SpecialTest, LongSpeechPlaysWhileItRendersAndAStopAbortsIt) {
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    add("tts=" + Words(30000));
    add(fx.tone("after.wav", 440, 0.3));
    start();
    auto* e = dynamic_cast<TPlaybackEngineTTS*>(player->GetMainStream());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->Rendering()) << "30000 words are not rendered inside the start";
    EXPECT_TRUE(e->WavFile().startsWith(tmp.path()));
    const std::shared_ptr<cv_engines::TSpeechJob> job = e->Job();
    ASSERT_NE(job, nullptr);
    // Real time for the worker, the engine's timers and the player's output.
    for (int i = 0; i < 1000 && e->GetPlaybackPos() < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
        renderUntil([] { return false; }, 0.01);
    }
    EXPECT_TRUE(e->Speaking());
    EXPECT_GE(e->GetPlaybackPos(), 2000) << "the speech plays while it renders";
    // (On a busy machine those two seconds may take many more of the wall clock.)
    ASSERT_FALSE(job->Done()) << "30000 words rendered in two seconds of their playing";
    EXPECT_EQ(e->GetPlaybackLen(), 0) << "no length before the render's end";
    control->DoNextTrack();
    renderUntil([&] { return player->GetMainStream() && player->GetMainStream()->FN().endsWith("after.wav") &&
                             job->Cancelled(); },
                5);
    ASSERT_TRUE(player->GetMainStream() && player->GetMainStream()->FN().endsWith("after.wav"));
    EXPECT_TRUE(job->Cancelled()) << "the render was not aborted at the stop";
    EXPECT_TRUE(WaitForSpeechWorker());
    EXPECT_FALSE(QFileInfo::exists(job->File()));

    // An engine freed before it played (a preload that was dropped) cancels its render too.
    {
        TPlaybackEngineTTS dropped("tts=" + Words(6000), 0);
        dropped.InitPlayback();
        EXPECT_TRUE(dropped.Rendering());
    }
    EXPECT_TRUE(WaitForSpeechWorker());
    renderUntil([] { return false; }, 0.5);
    qputenv("TMPDIR", old);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_TRUE(reports.filter("TTS Error").isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(SpecialTest, SpeechFailureReportsAndThePlaylistGoesOn) {
    // The temporary folder cannot be made: the synthesiser's file cannot be written.
    QTemporaryDir dir;
    ASSERT_TRUE(testutil::writeFile(dir.path() + "/file", "x"));
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", (dir.path() + "/file/sub").toUtf8());
    add("tts=hello");
    add("tts=");
    add(fx.tone("after.wav", 440, 0.3));
    start();
    qputenv("TMPDIR", old);
    const auto afterPlays = [&] {
        return starts.size() >= 2 && player->GetMainStream() && player->GetMainStream()->FN().endsWith("after.wav");
    };
    // The empty text renders on the speech worker, in real time.
    for (int i = 0; i < 20 && !afterPlays(); ++i) {
        WaitForSpeechWorker();
        renderUntil(afterPlays, 0.5);
    }
    ASSERT_GE(reports.size(), 2) << reports.join('\n').toStdString();
    EXPECT_EQ(reports[0], "0:TTS Error: no temporary folder (tts=hello)");
    EXPECT_EQ(reports[1], "0:Unable to play! Error code 2 (" + hv_utils::GetErrorText(2, false) + ").");
    EXPECT_TRUE(player->GetMainStream()->FN().endsWith("after.wav")) << "an empty text does not stop the list";
}

// ---- Line input ------------------------------------------------------------------------

// A sine of `hz` at 48 kHz stereo whose producer stays at most half a second ahead of what
// the test allows, so the input's queue never overflows while the render catches up.
class ToneSource final : public snd::FrameSource {
public:
    explicit ToneSource(double hz) : m_hz(hz) {}
    int pullFrames(float* out, int frames) override {
        for (int tries = 0; m_pos.load() > m_allowed.load() && tries < 200; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::int64_t pos = m_pos.load();
        for (int i = 0; i < frames; ++i, ++pos) {
            const float v = 0.5f * float(std::sin(2 * M_PI * m_hz * double(pos) / 48000.0));
            out[2 * i] = out[2 * i + 1] = v;
        }
        m_pos = pos;
        return frames;
    }
    int sampleRate() const override { return 48000; }
    int channelCount() const override { return 2; }
    // Lets the producer run `frames` past what it has made: frames made while nobody listened
    // (before the item's stream joined the input) must not hold it back for good.
    void allowMore(std::int64_t frames) {
        const std::int64_t want = m_pos.load() + frames;
        for (std::int64_t cur = m_allowed.load(); cur < want && !m_allowed.compare_exchange_weak(cur, want);) {}
    }
    std::atomic<std::int64_t> m_allowed{48000};

private:
    double m_hz;
    std::atomic<std::int64_t> m_pos{0};
};

std::shared_ptr<ToneSource> Tone(int which) {
    static std::shared_ptr<ToneSource> tones[2];
    static bool made = false;
    if (!made) {
        made = true;
        tones[0] = std::make_shared<ToneSource>(440);
        tones[1] = std::make_shared<ToneSource>(1000);
        EXPECT_GE(snd::addGeneratedInput("i17tone440", tones[0]), 0);
        EXPECT_GE(snd::addGeneratedInput("i17tone1000", tones[1]), 0);
    }
    return tones[which];
}

// Line inputs 0 and 1 and microphone 0 on generated inputs; line input 2 has no device.
struct Inputs : TInputManager {
    TSystemIni sys;
    THvInput line[2], mic;
    Inputs() {
        THvInput::SetSettings(&sys);
        slot(0, "i17tone440");
        slot(1, "i17tone1000");
        line[0].SetInputIdx(0);
        line[1].SetInputIdx(1);
        mic.SetInputIdx(0);
    }
    void slot(int i, const QString& name) {
        TInputDevice* d = sys.Inputs()->Items(i);
        d->Method = 0;
        d->DeviceID = "generated:" + name;
        d->DeviceName2 = name;
        d->Stereo = true;
        d->KeepAlive = false;
    }
    THvInput* GetLineInput(qint32 i) override { return i >= 0 && i < 2 ? &line[i] : nullptr; }
    THvInput* GetMicInput(qint32 i) override { return i == 0 ? &mic : nullptr; }
};

// Strength of `hz` in 48 kHz stereo frames (Goertzel on the left side).
double Strength(const std::vector<float>& st, size_t from, size_t frames, double hz) {
    const size_t have = st.size() / 2 > from ? std::min(frames, st.size() / 2 - from) : 0;
    return have ? testutil::toneAmplitude(&st[2 * from], have, hz, 48000, 2) / 2 : 0;
}

struct LineInTest : SpecialTest {
    void SetUp() override {
        SpecialTest::SetUp();
        Tone(0);
        Tone(1);
        inputs = std::make_unique<Inputs>();
        player->InputManager = inputs.get();
        // Each block waits (briefly) for the input's audio, as a sound card would deliver it.
        render->setBetweenBlocks([this] {
            for (int i = 0; i < 2; ++i) Tone(i)->m_allowed = render->renderedFrames() + 24000;
            TPlaybackEngine* e = player->GetMainStream();
            if (!e || e->Kind() != pkLineInput || e->PlaybackState() != psPlay) return;
            const snd::Handle h = e->GetStreamHandle();
            for (int t = 0; t < 2000 && snd::pushData(h, nullptr, 0) >= 0 && snd::pushData(h, nullptr, 0) < kBlock * 8; ++t) {
                for (int i = 0; i < 2; ++i) Tone(i)->allowMore(kBlock);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        player->Stop(0);
        render->render(kBlock);
        player->InputManager = nullptr;
        SpecialTest::TearDown();
        inputs.reset();
        THvInput::SetSettings(nullptr);
        for (int i = 0; i < 2; ++i) Tone(i)->m_allowed = std::numeric_limits<std::int64_t>::max();
    }
    std::unique_ptr<Inputs> inputs;
};

TEST_F(LineInTest, LineTwoPlaysItsInputForItsDuration) {
    render->setKeepOutput(false);
    add("line2.in #120");
    add(fx.tone("after.wav", 440, 0.3));
    start();
    ASSERT_EQ(player->GetMainStream()->Kind(), pkLineInput) << reports.join('\n').toStdString();
    EXPECT_EQ(player->GetMainStream()->GetPlaybackLen(), 120000);
    render->setKeepOutput(true);
    render->render(kRate);
    const std::vector<float> out = render->output();
    EXPECT_GT(Strength(out, 24000, 19200, 1000), 10 * Strength(out, 24000, 19200, 440)) << "input 2's tone";
    render->setKeepOutput(false);
    renderUntil([&] { return starts.size() >= 2; }, 125);
    ASSERT_EQ(starts.size(), 2u) << reports.join('\n').toStdString();
    EXPECT_NEAR(double(starts[1].second) / kRate, 120.0, 0.1);
}

TEST_F(LineInTest, MicPlaysUntilStoppedAndMissingInputsFail) {
    add("mic.in");
    start();
    TPlaybackEngine* e = player->GetMainStream();
    ASSERT_EQ(e->Kind(), pkLineInput);
    EXPECT_EQ(e->GetPlaybackLen(), 0);
    render->render(kRate * 3);
    EXPECT_EQ(player->GetMainStream(), e);
    EXPECT_EQ(e->PlaybackState(), psPlay) << "no duration: plays until stopped";
    EXPECT_GT(Strength(render->output(), kRate, 19200, 440), 0.05);
    e->SetPlaybackPos(60000);
    EXPECT_NEAR(e->GetPlaybackPos(), 60000, 50) << "a seek moves the item's clock";
    player->Stop(0);

    // Line input 3 has no device; without an input manager nothing opens.
    for (const bool withManager : {true, false}) {
        player->InputManager = withManager ? inputs.get() : nullptr;
        TPlaybackEngine* x = player->StreamManager()->NewStream(withManager ? "line3.in" : "line.in", false);
        EXPECT_EQ(x->ErrorCode(), quint32(-1)) << withManager;
    }
}

} // namespace
