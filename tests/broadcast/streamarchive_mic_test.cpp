// The stream archive's microphone with MicLocalMute: the real audio set-up, a tone made by sox
// played by a generated input as microphone 0 at the pace of a sound card, the microphone
// controller switching it with the archive following its state (as the program connects
// them), and the recording decoded by ffmpeg.
#include <QDir>
#include <chrono>
#include <thread>

#include "audio_main.h"
#include "broadcast_fixture.h"
#include "cv_mic.h"
#include "devices/devices.h"
#include "sound.h"
#include "stream_fixture.h"
#include "streamarchive.h"

namespace snd = platform::sound;

namespace {

// A sound card's input: the audio of `inner` handed out at the wall clock's pace, `leadS`
// ahead (what the card's driver holds). A pause in the pulling of a second or more (the input
// closed) starts the pace again from then, so nothing old comes in a rush; a shorter one (the
// reading thread held up on a busy machine) is made up, as a card's driver buffer would.
class PacedSource final : public snd::FrameSource {
public:
    PacedSource(std::shared_ptr<snd::FrameSource> inner, double leadS) : FInner(std::move(inner)), FLead(leadS) {}
    int pullFrames(float* out, int frames) override {
        using namespace std::chrono;
        auto now = steady_clock::now();
        if (FDelivered < 0 || now - FLast > milliseconds(1000)) {
            FStart = now - duration_cast<steady_clock::duration>(duration<double>(FLead));
            FDelivered = 0;
        }
        for (;;) {
            const double due = duration<double>(now - FStart).count() * sampleRate();
            if (double(FDelivered + frames) <= due) break;
            std::this_thread::sleep_for(milliseconds(2));
            now = steady_clock::now();
        }
        FLast = now;
        const int n = FInner->pullFrames(out, frames);
        FDelivered += n;
        return n;
    }
    int sampleRate() const override { return FInner->sampleRate(); }
    int channelCount() const override { return FInner->channelCount(); }

private:
    std::shared_ptr<snd::FrameSource> FInner;
    double FLead;
    std::chrono::steady_clock::time_point FStart, FLast;
    std::int64_t FDelivered = -1;
};

class ArchiveMicrophone : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        for (const auto& [name, freq] : {std::pair{"mic.wav", "1000"}, std::pair{"music.wav", "440"},
                                         std::pair{"after.wav", "1500"}})
            ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", data + name, "synth", "2", "sine",
                                                  freq, "vol", "0.4"}));
        micFile = snd::createFileStream((data + "mic.wav").toStdString(), snd::FlagDecode | snd::FlagFloat | snd::FlagLoop);
        ASSERT_NE(micFile, 0u);
        static int serial = 0;
        const std::string input = "archive-mic" + std::to_string(serial++);
        ASSERT_GE(snd::addGeneratedInput(input, std::make_shared<PacedSource>(snd::frameSource(micFile), 0.3)), 0);
        TSystemIni& sys = *com_settings::SystemIni();
        sys.MicLocalMute = true;
        sys.MicSidechain = false;
        sys.MicUseBed = false;
        TInputDevice* slot = sys.Inputs()->Items(0);
        slot->Method = 0;
        slot->DeviceID = QString::fromStdString("generated:" + input);
        slot->DeviceName2 = QString::fromStdString(input);
        slot->Stereo = true;
        slot->KeepAlive = false;
        audio = std::make_unique<TAudio>(&sys, [this](const QString& S) { reports << S; });
        audio->InitInputs();
        audio->InitMixer();
        music = snd::createFileStream((data + "music.wav").toStdString(), snd::FlagDecode | snd::FlagFloat | snd::FlagLoop);
        ASSERT_TRUE(snd::mixerAddChannel(audio->MusicMixer(), music, 0));
        streamarchive::TArchiveSources src;
        src.MainMixer = [this] { return audio->MainMixer(); };
        src.MusicMixer = [this] { return audio->MusicMixer(); };
        src.MicMixer = [this] { return audio->MicMixer(); };
        streamarchive::SetSources(src);
        mic = std::make_unique<TMicrophone>(audio.get(), &sys);
        mic->MusicPlaying = [] { return true; };
        // As the program connects them.
        mic->SetStateCallback(streamarchive::MicrophoneStateCallback());
        ini().SASource = 0;
        ini().SASplitOn = false;
        ini().SACreateCue = false;
        ini().SAEncoderCmdLine = streamarchive::BuildEncoderCmdLine(3, 0, 1); // FLAC mono
        ini().SAPath = data + "Archive/rec";
    }
    void TearDown() override {
        if (mic) mic->Stop();
        streamarchive::StopAll();
        EXPECT_TRUE(streamarchive::WaitForFinishedRecordings(20000));
        streamarchive::SetSources({});
        mic.reset();
        if (after) snd::freeChannel(after);
        if (music) snd::freeChannel(music);
        audio.reset();
        if (micFile) snd::freeChannel(micFile);
        BroadcastFixture::TearDown();
    }
    // Pulls the output mix for `seconds` in 20 ms blocks at the wall clock's pace, as a sound
    // card would.
    void Play(double seconds) {
        std::vector<float> block(960 * 2);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < int(seconds * 50 + 0.5); ++i) {
            snd::getData(audio->MainMixer(), block.data(), std::uint32_t(block.size() * sizeof(float)));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (i + 1)));
        }
    }

    std::unique_ptr<TAudio> audio;
    std::unique_ptr<TMicrophone> mic;
    snd::Handle micFile = 0, music = 0, after = 0;
    QStringList reports;
};

} // namespace

// Off (another sound plays on the microphone mixer), on, off (the microphone's queued tail and
// another sound still play on the microphone mixer), on again: the archive holds the microphone exactly while it is on, and nothing the
// microphone mixer played while it was off reaches the recording, then or later. The music
// is recorded throughout and the recording is as long as what was played.
TEST_F(ArchiveMicrophone, RecordsTheMicrophoneOnlyWhileItIsOn) {
    // The microphone mixer already plays when the recording starts with the microphone off.
    after = snd::createFileStream((data + "after.wav").toStdString(), snd::FlagDecode | snd::FlagFloat | snd::FlagLoop);
    ASSERT_TRUE(snd::mixerAddChannel(audio->MicMixer(), after, 0));
    streamarchive::MainArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(streamarchive::MainArchive().GetArchiveState()) << reports.join('\n').toStdString();
    Play(1.0);
    snd::freeChannel(after);
    after = 0;
    ASSERT_TRUE(mic->Start()) << reports.join('\n').toStdString();
    Play(2.0);
    mic->Stop();
    // Heard on the microphone mixer while the microphone is off (a bed fading out, say).
    after = snd::createFileStream((data + "after.wav").toStdString(), snd::FlagDecode | snd::FlagFloat | snd::FlagLoop);
    ASSERT_TRUE(snd::mixerAddChannel(audio->MicMixer(), after, 0));
    Play(1.5);
    snd::freeChannel(after);
    after = 0;
    ASSERT_TRUE(mic->Start());
    Play(1.5);
    mic->Stop();
    streamarchive::MainArchive().SetArchiveMode(false, true, false);
    ASSERT_TRUE(streamarchive::WaitForFinishedRecordings(20000));

    const QString file = data + "Archive/rec.flac";
    ASSERT_TRUE(QFile::exists(file)) << QDir(data).entryList().join(' ').toStdString();
    const std::vector<std::int16_t> s = bctest::decodeWithFfmpeg(file, 0);
    EXPECT_NEAR(double(s.size()) / 44100, 6.0, 0.1);
    const size_t win = 4410; // 100 ms
    struct Span {
        double from, to;
        bool mic;
    } spans[] = {{0.0, 0.95, false}, {1.15, 2.95, true}, {3.05, 4.45, false}, {4.65, 5.95, true}};
    for (const Span& sp : spans)
        for (size_t at = size_t(sp.from * 44100); at + win <= size_t(sp.to * 44100) && at + win <= s.size(); at += win) {
            SCOPED_TRACE(testing::Message() << "at " << double(at) / 44100 << " s");
            const double micShare = bctest::toneShare(s.data() + at, win, 1000, 44100);
            if (sp.mic) EXPECT_GT(micShare, 0.3);
            else EXPECT_LT(micShare, 0.01);
            EXPECT_LT(bctest::toneShare(s.data() + at, win, 1500, 44100), 0.01);
            EXPECT_GT(bctest::toneShare(s.data() + at, win, 440, 44100), 0.3);
        }
    // Where the microphone starts and ends, to 10 ms: where it was switched, to a block of the
    // mix (what was queued for the recording when it went off was heard while it was on).
    const size_t step = 441;
    auto micEdges = [&](double from, double to) {
        std::pair<double, double> e{-1, -1};
        for (size_t at = size_t(from * 44100); at + step <= size_t(to * 44100) && at + step <= s.size(); at += step)
            if (testutil::toneAmplitude(s.data() + at, step, 1000, 44100) / 32768.0 > 0.1) {
                if (e.first < 0) e.first = double(at) / 44100;
                e.second = double(at + step) / 44100;
            }
        return e;
    };
    const auto first = micEdges(0.5, 3.75), second = micEdges(3.75, 5.9);
    EXPECT_NEAR(first.first, 1.0, 0.03);
    EXPECT_NEAR(first.second, 3.0, 0.03);
    EXPECT_NEAR(second.first, 4.5, 0.03);
}
