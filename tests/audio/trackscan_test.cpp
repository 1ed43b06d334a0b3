// Track scanner on files made by sox (and lame): leading and trailing silence with the 25 ms
// back-off, the mix point within 60 s of the end, the quiet lead-in, given start and end.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "audio_trackscan.h"
#include "test_util.h"

using namespace platform::sound;

namespace {

class TrackScan : public ::testing::Test {
protected:
    // sox -D -n <format> <name> <effects>: a file made from nothing.
    QString synth(const QString& name, const QStringList& effects, int rate = 48000, int channels = 2) {
        const QString path = dir.filePath(name);
        QStringList args{"-D", "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16"};
        EXPECT_TRUE(testutil::runTool("sox", args + QStringList{path} + effects)) << name.toStdString();
        return path;
    }
    // Several files joined by sox.
    QString join(const QString& name, const QStringList& parts) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testutil::runTool("sox", QStringList{"-D"} + parts + QStringList{path}));
        return path;
    }
    QString mp3(const QString& wav) {
        QString out = wav;
        out.replace(".wav", ".mp3");
        EXPECT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "192", wav, out}));
        return out;
    }
    // Start and end threshold 0.01, mix threshold 0.3, mix-start threshold 0.05, no gain.
    static TTrackScanner scanner() { return TTrackScanner(0.01, 0.01, 0, 0.3, false, 0, 0.05); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(TrackScan, SilenceAndMixPointOfAToneBetweenSilences) {
    // 0.5 s silence, 3 s tone at half scale, 1.5 s silence.
    const QStringList effects{"synth", "3", "sine", "1000", "vol", "0.5", "pad", "0.5", "1.5"};
    const QString wav = synth("tone.wav", effects);
    const QString flac = synth("tone.flac", effects);
    const QString mp3File = mp3(wav);
    struct Case {
        QString file;
        double tolerance; // seconds
    };
    for (const Case& c : {Case{wav, 1e-4}, Case{flac, 1e-4}, Case{mp3File, 3e-3}}) {
        SCOPED_TRACE(c.file.toStdString());
        TTrackScanner s(0.01, 0.01, 0, 0.3, false, 0, 0.05);
        const TTrackScanData d = s.Scan(c.file, {stSilence, stMix});
        EXPECT_NEAR(d.length_sec, 5.0, 2e-3);
        EXPECT_NEAR(d.start_sec, 0.5 - 0.025, c.tolerance); // sound starts at 0.5 s, less 25 ms
        EXPECT_NEAR(d.end_sec, 1.5, c.tolerance);
        EXPECT_NEAR(double(d.DetectedMixPoint), 1500.0, c.tolerance * 1000 + 1);
        EXPECT_EQ(d.PrescannedLength, d.length_bytes); // under 2 MiB: opened with a full prescan
    }
}

TEST_F(TrackScan, ShortLeadInAndSilentFile) {
    // A start found 10 ms into the file backs off by half its position, not 25 ms.
    const QString early = synth("early.wav", {"synth", "1", "sine", "1000", "vol", "0.5", "pad", "0.01", "0"});
    TTrackScanner s = scanner();
    TTrackScanData d = s.Scan(early, {stSilence});
    EXPECT_NEAR(d.start_sec, 0.005, 2e-5);
    EXPECT_NEAR(d.end_sec, 0.0, 1e-4);

    // Pure silence: the start scan runs to the end; the end walk has nothing to walk.
    const QString silent = synth("silent.wav", {"trim", "0", "3"});
    d = s.Scan(silent, {stSilence});
    EXPECT_DOUBLE_EQ(d.start_sec, 3.0 - 0.025);
    EXPECT_EQ(d.start_bytes, 3 * 48000 * 8 - 1200 * 8);
    EXPECT_EQ(d.end_sec, 0.0);
    EXPECT_EQ(d.end_bytes, 0);
    EXPECT_EQ(d.DetectedMixPoint, -1) << "not asked for";

    // A stream given by the caller is scanned from where it stands and left open.
    Handle chan = createFileStream(early.toStdString(), FlagDecode | FlagFloat);
    ASSERT_NE(chan, 0u);
    TTrackScanner given = scanner();
    given.SetChannel(chan);
    d = given.Scan(QString(), {stSilence});
    EXPECT_NEAR(d.start_sec, 0.005, 2e-5);
    EXPECT_EQ(d.PrescannedLength, -1);
    EXPECT_TRUE(freeChannel(chan));
}

TEST_F(TrackScan, MixPointLooksBackAtMost60Seconds) {
    // 5 s loud, 70 s quiet but not silent, 2 s silence: the last loud sample lies 70 s before
    // the end point, outside the minute the scan looks at, so the item mixes at its end point.
    const QString loud = synth("loud.wav", {"synth", "5", "sine", "1000", "vol", "0.5"}, 22050, 1);
    const QString quiet = synth("quiet.wav", {"synth", "70", "sine", "1000", "vol", "0.05"}, 22050, 1);
    const QString gap = synth("gap.wav", {"trim", "0", "2"}, 22050, 1);
    const QString track = join("long.wav", {loud, quiet, gap});
    TTrackScanner s = scanner();
    TTrackScanData d = s.Scan(track, {stSilence, stMix});
    EXPECT_NEAR(d.end_sec, 2.0, 1e-3);
    EXPECT_NEAR(double(d.DetectedMixPoint), 2000.0, 1.0);

    // The loud part 50 s before the end point lies inside the window.
    const QString nearer = join("near.wav", {quiet, loud, synth("q50.wav", {"synth", "50", "sine", "1000", "vol", "0.05"}, 22050, 1), gap});
    d = s.Scan(nearer, {stSilence, stMix});
    EXPECT_NEAR(double(d.DetectedMixPoint), 52000.0, 2.0);
}

// A track whose last minute before its end point never rises above the mix threshold (-14 dB,
// the general file type's) mixes at its end point, so it is heard to its end, whatever lies
// before that minute. Tones at -18 dB (0.125) are quiet, at -6 dB (0.5) loud.
TEST_F(TrackScan, QuietTracksMixAtTheirEnd) {
    const double mixThreshold = 0.19952623149688797;
    const auto tone = [this](const QString& name, double seconds, double vol, int rate = 8000, int channels = 1) {
        return synth(name, {"synth", QString::number(seconds), "sine", "440", "vol", QString::number(vol)}, rate, channels);
    };
    const QString gap = synth("gap2.wav", {"trim", "0", "2"}, 8000, 1);
    const QString quiet300 = tone("quiet300.wav", 300, 0.125, 44100, 2);
    struct Case {
        const char* what;
        QString file;
        double silenceThreshold;
        std::int64_t expected; // ms
        double tolerance;      // ms
    };
    const Case cases[] = {
        {"300 s quiet tone to its last sample, 44.1 kHz WAV", quiet300, 0.01, 0, 1},
        {"the same as MP3", mp3(quiet300), 0.01, 0, 60},
        {"300 s quiet tone at 48 kHz, then 2 s of silence",
         join("quiet300gap.wav", {tone("q300_48.wav", 300, 0.125, 48000, 1), synth("gap48.wav", {"trim", "0", "2"}, 48000, 1)}),
         0.01, 2000, 1},
        {"30 s quiet tone, shorter than the window, then 2 s of silence", join("quiet30.wav", {tone("q30.wav", 30, 0.125), gap}),
         0.01, 2000, 1},
        {"loud 200 s, 100 s quiet tail, 2 s of silence: the end point",
         join("tail.wav", {tone("l200.wav", 200, 0.5), tone("q100.wav", 100, 0.125), gap}), 0.01, 2000, 1},
        {"loud track whose last loud sample lies 5 s before its end",
         join("last5.wav", {tone("l30.wav", 30, 0.5), tone("q5.wav", 5, 0.125)}), 0.01, 5000, 1},
        {"a loud start 70 s before the end, with a start threshold above the mix threshold",
         join("loudish.wav", {tone("l10.wav", 10, 0.4), tone("q70.wav", 70, 0.125)}), 0.5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTrackScanner s(c.silenceThreshold, 0.01, 0, mixThreshold, false, 0, 0.05);
        const TTrackScanData d = s.Scan(c.file, {stSilence, stMix});
        EXPECT_NEAR(double(d.DetectedMixPoint), double(c.expected), c.tolerance);
    }
}

TEST_F(TrackScan, MixStartLeadIn) {
    const QString tone = synth("t.wav", {"synth", "1", "sine", "1000", "vol", "0.5"}, 8000, 1);
    struct Case {
        double leadIn;
        std::int64_t expected;
    };
    for (const Case& c : {Case{2.5, 2500}, Case{61.0, 60000}}) {
        SCOPED_TRACE(c.leadIn);
        const QString gap = synth(QString("gap%1.wav").arg(c.leadIn), {"trim", "0", QString::number(c.leadIn)}, 8000, 1);
        const QString track = join(QString("lead%1.wav").arg(c.leadIn), {gap, tone});
        TTrackScanner s = scanner();
        const TTrackScanData d = s.Scan(track, {stMixStart});
        EXPECT_NEAR(double(d.DetectedMixStartPoint), double(c.expected), 1.0);
        EXPECT_EQ(d.start_sec, 0.0) << "silence not asked for";
    }
}

TEST_F(TrackScan, GivenEndAndUnreadableFiles) {
    // An end given at 180 s of a 200 s file becomes a distance of 20 s from the end.
    const QString track = synth("200.wav", {"trim", "0", "200"}, 8000, 1);
    TTrackScanner s = scanner();
    s.SetEndSec(180);
    TTrackScanData d = s.Scan(track, {stMix});
    EXPECT_DOUBLE_EQ(d.end_sec, 20.0);
    EXPECT_EQ(d.end_bytes, -1);
    EXPECT_EQ(d.DetectedMixPoint, 20000) << "nothing loud anywhere: the end point, 20 s before the file's end";

    // Missing and undecodable files: zeros, or the given values.
    const QString junk = dir.filePath("junk.mp3");
    ASSERT_TRUE(testutil::writeFile(junk, QByteArray(5000, 'x')));
    for (const QString& f : {dir.filePath("missing.wav"), junk}) {
        SCOPED_TRACE(f.toStdString());
        TTrackScanner bad = scanner();
        d = bad.Scan(f, {stSilence, stMix, stMixStart});
        EXPECT_EQ(d.start_sec, 0.0);
        EXPECT_EQ(d.end_sec, 0.0);
        EXPECT_EQ(d.DetectedMixPoint, -1);
        EXPECT_EQ(d.DetectedMixStartPoint, 0);
        bad.SetStartSec(3);
        bad.SetEndSec(150);
        d = bad.Scan(f, {stSilence});
        EXPECT_EQ(d.start_sec, 3.0);
        EXPECT_EQ(d.start_bytes, -1);
        EXPECT_EQ(d.end_sec, 150.0);
    }
}

TEST_F(TrackScan, LevelScalesTheComparison) {
    // A tone at 0.005 stays below the 0.01 threshold, unless the level lifts it by 12 dB.
    const QString faint = synth("faint.wav", {"synth", "2", "sine", "1000", "vol", "0.005", "pad", "1", "0"}, 8000, 1);
    TTrackScanner plain = scanner();
    EXPECT_NEAR(plain.Scan(faint, {stSilence}).start_sec, 3.0 - 0.025, 1e-3);
    TTrackScanner lifted(0.01, 0.01, 6, 0.3, false, 0, 0.05); // ReplayGain +6 dB
    lifted.SetLevel(6);
    EXPECT_NEAR(lifted.Scan(faint, {stSilence}).start_sec, 1.0 - 0.025, 1e-3);
}

// Whatever an item's length or level, a scan reads a bounded part of it: the mix-point scan
// the minute before the end point, the silence scans at most five minutes from either end,
// the mix-start scan the first minute. What the scanner reads is counted on the stream it is
// given (a DSP sees every frame it pulls), not timed.
TEST_F(TrackScan, ScansReadABoundedPartOfLongItems) {
    constexpr int rate = 8000;
    constexpr std::int64_t block = TTrackScanner::kBlockValues; // frames of one mono block
    const QString gap = synth("gap8k.flac", {"trim", "0", "2"}, rate, 1);
    const QString quiet = join("quiet12min.flac",
                               {synth("q12.flac", {"synth", "720", "sine", "440", "vol", "0.125"}, rate, 1), gap});
    const QString silent = synth("silent20min.flac", {"trim", "0", "1200"}, rate, 1);
    const QString leadIn =
        join("lead10min.flac", {synth("s10.flac", {"trim", "0", "600"}, rate, 1),
                                synth("t1.flac", {"synth", "1", "sine", "440", "vol", "0.5"}, rate, 1)});
    const double mixThreshold = 0.19952623149688797;
    struct Case {
        const char* what;
        QString file;
        TTrackScanType kinds;
        std::int64_t mostFrames; // read at most
        double start, end;       // seconds
        std::int64_t mix, mixStart;
    };
    const Case cases[] = {
        {"a 12-minute item below the mix threshold plays to its end point", quiet, {stSilence, stMix},
         60 * rate + 3 * block, 0, 2, 2000, 0},
        {"20 minutes of silence: start and end are left where they are", silent, {stSilence, stMix},
         (300 + 300 + 60) * rate + 3 * block, 0, 0, 0, 0},
        {"a 10-minute quiet lead-in counts as the whole minute", leadIn, {stMixStart}, 60 * rate + block, 0, 0, -1,
         60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle chan = createFileStream(c.file.toStdString(), FlagDecode | FlagFloat);
        ASSERT_NE(chan, 0u) << lastError();
        std::int64_t read = 0;
        setDsp(chan, [&read](DspHandle, Handle, float*, int frames, int) { read += frames; }, 0);
        TTrackScanner s(0.01, 0.01, 0, mixThreshold, false, 0, 0.05);
        s.SetChannel(chan);
        const TTrackScanData d = s.Scan(QString(), c.kinds);
        EXPECT_LE(read, c.mostFrames);
        EXPECT_NEAR(d.start_sec, c.start, 1e-3);
        EXPECT_NEAR(d.end_sec, c.end, 1e-3);
        EXPECT_NEAR(double(d.DetectedMixPoint), double(c.mix), 1.0);
        EXPECT_EQ(d.DetectedMixStartPoint, c.mixStart);
        EXPECT_TRUE(freeChannel(chan));
    }
}
