// Loudness, peak and tempo measurement on files made by sox, lame and oggenc, checked against
// ffmpeg's ebur128 filter and soundstretch's tempo detector.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

#include "cv_bpm.h"
#include "cv_normalize.h"
#include "test_util.h"

namespace {

// Open file descriptors of this process that point at `path`.
int OpenDescriptors(const QString& path) {
    // Links in /proc/self/fd lead to resolved paths, so the path is resolved too; under a
    // temporary folder reached through a symbolic link nothing would match and the count would
    // stay 0.
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target) ++n;
    return n;
}

class Measure : public ::testing::Test {
protected:
    // sox -n: a file made from nothing, 16-bit.
    QString synth(const QString& name, const QStringList& effects, int rate = 44100, int channels = 2) {
        const QString path = dir.filePath(name);
        // Without -D sox may add dither noise to 16-bit output; the silent file needs samples that
        // are all zero.
        const QStringList args{"-D", "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", path};
        EXPECT_TRUE(testutil::runTool("sox", args + effects)) << name.toStdString();
        return path;
    }
    QString encode(const QString& wav, const QString& ext) {
        QString out = wav;
        // Each ".wav" in the whole path is replaced, so folder names must not contain it:
        // x/tone.wav becomes x/tone.flac.
        out.replace(".wav", "." + ext);
        bool ok = false;
        if (ext == "mp3") ok = testutil::runTool("lame", {"--quiet", "-b", "192", wav, out});
        else if (ext == "ogg") ok = testutil::runTool("oggenc", {"-Q", "-q", "6", "-o", out, wav});
        else if (ext == "flac") ok = testutil::runTool("flac", {"-s", "-f", "-o", out, wav});
        EXPECT_TRUE(ok) << out.toStdString();
        return out;
    }
    // Integrated loudness by ffmpeg's ebur128 filter (its last running value, 3 decimals).
    double ffmpegLoudness(const QString& file) {
        const QString log = dir.filePath("r128.txt");
        // The log has the same name in every call; a text left from the previous file would pass
        // for this one's result if ffmpeg failed.
        QFile::remove(log);
        EXPECT_TRUE(testutil::runTool("ffmpeg", {"-hide_banner", "-nostats", "-i", file, "-af",
                                                 "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=" + log,
                                                 "-f", "null", "-"}));
        const QString text = QString::fromUtf8(testutil::readFile(log));
        // The filter attaches the integrated value of everything heard so far to its frames, so
        // the last entry covers the whole file. The 13 below is the length of the searched key
        // with its equals sign.
        const int at = text.lastIndexOf("lavfi.r128.I=");
        EXPECT_GE(at, 0) << file.toStdString();
        // NAN makes a later EXPECT_NEAR fail as well, because a comparison with it is false.
        return at < 0 ? NAN : text.mid(at + 13).section('\n', 0, 0).toDouble();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Measure, LoudnessMatchesFfmpegAcrossFormats) {
    struct Case {
        QString wav;
        QString ext;
    };
    const QString tone = synth("tone.wav", {"synth", "8", "sine", "440", "vol", "0.3"});
    const QString noise48 = synth("noise48.wav", {"synth", "8", "pinknoise", "vol", "0.4"}, 48000);
    const QString toneMono = synth("tonemono.wav", {"synth", "8", "sine", "1000", "vol", "0.2"}, 44100, 1);
    const QString noise = synth("noise.wav", {"synth", "8", "whitenoise", "vol", "0.1"});
    const Case cases[] = {{tone, "wav"},  {noise48, "wav"}, {tone, "flac"}, {noise48, "flac"},
                          {toneMono, "mp3"}, {noise, "mp3"},  {tone, "ogg"},  {noise, "ogg"}};
    for (const Case& c : cases) {
        const QString file = c.ext == "wav" ? c.wav : encode(c.wav, c.ext);
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const double reference = ffmpegLoudness(file);
        double gain = 99;
        ASSERT_TRUE(cv_normalize::MeasureLoudness(file, -9, gain, nullptr));
        // The gain is target minus loudness: a file at -20 LUFS would need -9 + 20 = 11 dB.
        EXPECT_NEAR(gain, -9 - reference, 0.15);
        double viaType = 99;
        ASSERT_TRUE(cv_normalize::MeasureGain(file, -9, cv_normalize::ntLoudness, viaType, nullptr));
        EXPECT_DOUBLE_EQ(viaType, gain);
    }
}

TEST_F(Measure, TrackAtMinus14LufsNeedsPlus5ToReachMinus9) {
    const QString noise = synth("n.wav", {"synth", "10", "pinknoise", "vol", "0.3"});
    const double before = ffmpegLoudness(noise);
    const QString at14 = dir.filePath("at14.wav");
    // A plain gain moves the integrated loudness by the same number of dB, so a file measured at
    // -20.5 gets +6.5 and lands at -14.
    ASSERT_TRUE(testutil::runTool("sox", {"-D", noise, at14, "gain", QString::number(-14.0 - before, 'f', 3)}));
    ASSERT_NEAR(ffmpegLoudness(at14), -14.0, 0.02);
    double gain = 0;
    ASSERT_TRUE(cv_normalize::MeasureLoudness(at14, -9, gain, nullptr));
    EXPECT_NEAR(gain, 5.0, 0.05);
}

TEST_F(Measure, PeakOfHalfScaleSquare) {
    // sox's square is band-limited (it overshoots): ffmpeg's expression source gives the
    // plain one, +-0.5 exactly.
    const QString wav = dir.filePath("square.wav");
    // At 44100 Hz a 441 Hz period has 100 samples; gte gives 0 in the first half and 1 in the
    // second, hence -0.5 and +0.5. The commas are escaped because a bare one would end the filter
    // in ffmpeg's graph syntax.
    const QString square = "0.5*(2*gte(mod(t*441\\,1)\\,0.5)-1)";
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                             "aevalsrc=" + square + "|" + square + ":s=44100:d=3", "-c:a", "pcm_s16le", wav}));
    for (const QString& file : {wav, encode(wav, "flac")}) {
        SCOPED_TRACE(file.toStdString());
        double gain = 0;
        ASSERT_TRUE(cv_normalize::MeasurePeak(file, 0, gain, nullptr));
        // Half scale is 20*log10(0.5) = -6.02 dB, so reaching 0 dB takes 6.02 and reaching -3 dB
        // takes 3.02.
        EXPECT_NEAR(gain, 6.02, 0.01);
        ASSERT_TRUE(cv_normalize::MeasureGain(file, -3, cv_normalize::ntPeak, gain, nullptr));
        EXPECT_NEAR(gain, 3.02, 0.01);
    }
    double gain = 42;
    EXPECT_FALSE(cv_normalize::MeasureGain(wav, 0, 2, gain, nullptr)) << "unknown normalize type";
    EXPECT_EQ(gain, 42);
}

TEST_F(Measure, FailuresLeaveTheOutputAndFreeTheStream) {
    const QString tone = synth("long.wav", {"synth", "8", "sine", "440", "vol", "0.5"});
    const QString silent = synth("silent.wav", {"trim", "0", "5"});
    const QString empty = dir.filePath("empty.mp3");
    testutil::writeFile(empty, QByteArray());
    const QString garbage = dir.filePath("garbage.flac");
    testutil::writeFile(garbage, QByteArray(100000, '\x5a'));
    const QString missing = dir.filePath("missing.wav");

    // Abort after the first block (one block is 0.37 s of this file).
    int asked = 0;
    // Says stop at the first question and counts on across both calls, so 1 and then 2 show that
    // neither measurement asked again after being told to stop.
    auto abortAtOnce = [&] { return ++asked >= 1; };
    double gain = 42;
    EXPECT_FALSE(cv_normalize::MeasureLoudness(tone, -9, gain, abortAtOnce));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cv_normalize::MeasurePeak(tone, -9, gain, abortAtOnce));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(gain, 42);
    EXPECT_EQ(OpenDescriptors(tone), 0) << "the stream was not freed";

    // Silence has no integrated loudness and no peak: no infinite gain is produced.
    for (const QString& file : {silent, empty, garbage, missing}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(cv_normalize::MeasureLoudness(file, -9, gain, nullptr));
        EXPECT_FALSE(cv_normalize::MeasurePeak(file, -9, gain, nullptr));
        qint32 bpm = 7;
        EXPECT_FALSE(cv_bpm::DetectBPM(file, bpm, nullptr));
        EXPECT_EQ(bpm, 7);
    }
    // The same variable went through all ten calls above, two aborted and eight on unusable files,
    // so one check covers them.
    EXPECT_EQ(gain, 42);
}

namespace {

// A click track: a 20 ms 1 kHz square burst at every beat, mono 22.05 kHz.
struct Tempo {
    int bpm;
    int seconds;
};

// Each part is one beat rendered once and repeated, which keeps the beats evenly spaced; the parts
// are then joined in order.
QString ClickTrack(const QTemporaryDir& dir, const QString& name, std::initializer_list<Tempo> parts) {
    QStringList pieces;
    int n = 0;
    for (const Tempo& t : parts) {
        const QString beat = dir.filePath(QString("beat%1.wav").arg(t.bpm));
        const double period = 60.0 / t.bpm;
        EXPECT_TRUE(testutil::runTool("sox", {"-D", "-n", "-r", "22050", "-c", "1", "-b", "16", beat, "synth", "0.02",
                                              "square", "1000", "vol", "0.7", "pad", "0",
                                              QString::number(period - 0.02, 'f', 6)}));
        // 90 s at 120 BPM: the period is 0.5 s, which makes 180 beats. sox's repeat counts the
        // additional plays, so it gets 179.
        const int beats = int(std::lround(t.seconds / period));
        const QString piece = dir.filePath(QString("%1-part%2.wav").arg(name).arg(n++));
        EXPECT_TRUE(testutil::runTool("sox", {beat, piece, "repeat", QString::number(beats - 1)}));
        pieces << piece;
    }
    const QString path = dir.filePath(name);
    if (pieces.size() == 1) QFile::rename(pieces[0], path);
    else EXPECT_TRUE(testutil::runTool("sox", pieces + QStringList{path}));
    return path;
}

} // namespace

TEST_F(Measure, TempoOfClickTracksAndItsWindow) {
    const QString c120 = ClickTrack(dir, "c120.wav", {{120, 90}});
    qint32 bpm = 0;
    ASSERT_TRUE(cv_bpm::DetectBPM(c120, bpm, nullptr));
    EXPECT_EQ(bpm, 120);
    QString out;
    ASSERT_TRUE(testutil::runTool("soundstretch", {c120, "-bpm"}, &out));
    const QRegularExpressionMatch m = QRegularExpression("Detected BPM rate ([0-9.]+)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_NEAR(bpm, m.captured(1).toDouble(), 1.0);

    // 5 minutes: 90 up to 30 s, 120 up to 240 s, 150 after. Only 30..240 s is analysed.
    const QString mixed = ClickTrack(dir, "mixed.wav", {{90, 30}, {120, 210}, {150, 60}});
    // The parts at 90 and 150 BPM fill exactly the time outside the window, so a shifted window
    // would take in foreign beats.
    ASSERT_TRUE(cv_bpm::DetectBPM(mixed, bpm, nullptr));
    EXPECT_EQ(bpm, 120);

    // This track ends at 180 s, before the window does, and must still give a tempo.
    const QString c100 = ClickTrack(dir, "c100.wav", {{100, 180}});
    ASSERT_TRUE(cv_bpm::DetectBPM(c100, bpm, nullptr));
    EXPECT_EQ(bpm, 100);

    const QString short50 = ClickTrack(dir, "short.wav", {{120, 50}});
    // 50 s leave only 20 s behind the window's start, and that has to be refused. The 7 shows
    // whether a failed call wrote to the output; it is still expected after the abort below.
    bpm = 7;
    EXPECT_FALSE(cv_bpm::DetectBPM(short50, bpm, nullptr));
    EXPECT_EQ(bpm, 7);

    int asked = 0;
    // c100 gave a tempo above, so false here comes from the abort alone. Only the first question
    // is answered with true.
    EXPECT_FALSE(cv_bpm::DetectBPM(c100, bpm, [&] { return ++asked == 1; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(bpm, 7);
    EXPECT_EQ(OpenDescriptors(c100), 0);
}

TEST(TempoRounding, HalvesGoToTheEvenNeighbour) {
    const struct {
        double in;
        qint32 out;
    } cases[] = {{127.5, 128}, {126.5, 126}, {126.49, 126}, {126.51, 127}, {120.0, 120}, {0.5, 0}, {1.5, 2}};
    // Ties go to the even neighbour, where std::lround would turn 126.5 into 127 and 0.5 into 1.
    // These halves are exact in a double, so they are real ties.
    for (const auto& c : cases) EXPECT_EQ(cv_bpm::RoundBPM(c.in), c.out) << c.in;
}
