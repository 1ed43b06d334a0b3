// The recorder window: recording from the first input, stopping, the WAV file.
#include "recorder_fixture.h"

#include <QAbstractButton>
#include <QProcess>
#include <QtEndian>

namespace {

// Runs the tool to its end and returns its trimmed standard output. A tool that can't start, runs
// past 30 s or exits with a nonzero code adds a non-fatal failure carrying its error output and
// yields an empty string, so the caller's comparison runs on and fails as well.
QString RunTool(const QString& AProgram, const QStringList& AArgs) {
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << AProgram.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One input format with the header fields that follow from it: blockAlign is 2 bytes times the
// channels, bytesPerSecond is the rate times blockAlign. For 48000 Hz stereo that gives 4 and
// 192000.
struct WavCase {
    int rate;
    int channels;
    quint16 blockAlign;
    quint32 bytesPerSecond;
};

class RecordAndSave : public RecorderTest, public testing::WithParamInterface<WavCase> {};

// 2 s of a 1 kHz tone at 0.5 are captured float for float and saved at -6 dBFS as a 16-bit
// PCM WAV whose header is right byte for byte; ffprobe and soxi read it.
TEST_P(RecordAndSave, TakeIsCapturedAndSavedToTheSample) {
    const WavCase c = GetParam();
    ToneSource::Shape tone;
    tone.rate = c.rate;
    tone.channels = c.channels;
    UseTone(tone, true);
    Open();
    // Counts floats over both channels, not frames: 2 s at 48000 Hz stereo are 192000 floats.
    const size_t floats = size_t(2 * c.rate * c.channels);
    RecordFloats(floats);
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(form->Label1()->isHidden());
    EXPECT_EQ(cbomain::RecRate, quint32(c.rate));
    EXPECT_EQ(cbomain::RecChans, c.channels);
    const std::vector<float> take = Take();
    // Fatal on a mismatch, because the PCM loop further down indexes the take up to this count.
    ASSERT_EQ(take.size(), floats) << "the input ended after 2 s";
    int wrong = 0;
    // The take is interleaved, so i / channels is the frame and i % channels the side: in stereo,
    // float 5 is frame 2 on the right.
    for (size_t i = 0; i < take.size(); ++i)
        wrong += take[i] != ToneSource::Value(tone, std::int64_t(i) / c.channels, int(i) % c.channels);
    EXPECT_EQ(wrong, 0) << "the take holds the input's floats as they came";
    // FileLen is the byte offset of the last float, not the take's size: 96000 mono floats give
    // 95999 * 4 = 383996.
    EXPECT_EQ(form->AP()->FileLen, qint64(floats - 1) * 4);

    const QString path = SaveAs(QStringLiteral("take.wav"));
    EXPECT_TRUE(cbomain::VoiceTrackSaved);
    EXPECT_EQ(cbomain::VoiceTrackFile, path);
    const QByteArray wav = testutil::readFile(path);
    // A 44-byte header, then 2 bytes per sample: 96000 floats make 192044 bytes. The reads at
    // fixed offsets below rely on this size, hence the fatal check.
    ASSERT_EQ(wav.size(), qsizetype(44 + floats * 2));
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length, the data size below the whole
    // 44-byte header.
    EXPECT_EQ(u32(4), quint32(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), c.channels);
    EXPECT_EQ(u32(24), quint32(c.rate));
    EXPECT_EQ(u32(28), c.bytesPerSecond);
    EXPECT_EQ(u16(32), c.blockAlign);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(40), quint32(wav.size() - 44));
    int peak = 0;
    wrong = 0;
    for (size_t i = 0; i < floats; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        peak = std::max(peak, std::abs(int(s)));
        // Full scale is 32768, so the tone's peak of 0.5 becomes 16384 and stays within 16 bits.
        wrong += s != qint16(std::nearbyint(double(take[i]) * 32768.0));
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(peak, 16384) << "-6 dBFS";

    const QString probe = RunTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_name,channels,sample_rate"), QStringLiteral("-of"),
                               QStringLiteral("csv=p=0"), path});
    // ffprobe prints the rate ahead of the channels, whatever order the request names them in.
    EXPECT_EQ(probe, QStringLiteral("pcm_s16le,%1,%2").arg(c.rate).arg(c.channels));
    EXPECT_EQ(RunTool(QStringLiteral("soxi"), {QStringLiteral("-r"), path}), QString::number(c.rate));
    EXPECT_EQ(RunTool(QStringLiteral("soxi"), {QStringLiteral("-c"), path}), QString::number(c.channels));
    // soxi counts samples per channel, so the expected number is the same for mono and stereo.
    EXPECT_EQ(RunTool(QStringLiteral("soxi"), {QStringLiteral("-s"), path}), QString::number(2 * c.rate));
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordAndSave,
                         testing::Values(WavCase{48000, 1, 2, 96000}, WavCase{48000, 2, 4, 192000},
                                         WavCase{96000, 1, 2, 192000}),
                         [](const testing::TestParamInfo<WavCase>& i) {
                             // Test names must be unique and alphanumeric: these become Mono48000,
                             // Stereo48000 and Mono96000.
                             return (i.param.channels == 2 ? std::string("Stereo") : std::string("Mono")) +
                                    std::to_string(i.param.rate);
                         });

// The window at 96 and 192 DPI: fixed client size, the Part's controls by name, tab order,
// accessible names; written as PNG under the build folder for review.
TEST_F(RecorderTest, WindowAtTwoResolutions) {
    for (int ppi : {96, 192}) {
        SCOPED_TRACE(ppi);
        // Set before Open, so that the window is built at this resolution.
        testkit::DpiScope dpi(ppi);
        Open();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Voice tracking - Corvanta"));
        // Multiplies before dividing: 465 x 172 at 96 DPI becomes 930 x 344 at 192.
        EXPECT_EQ(form->size(), QSize(465, 172) * ppi / 96);
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "not resizable";
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        for (const char* name : {"bRec", "bStop", "bPlay", "Button5", "Label1", "LV", "AP", "Button4", "Button1",
                                 "Button2", "Button6", "Gain", "lbcmgain"})
            EXPECT_NE(form->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
        for (QWidget* b : {form->bRec(), form->bStop(), form->bPlay(), form->Button5(), form->Button4(), form->Button1(),
                           form->Button6()})
            EXPECT_EQ(b->accessibleName(), static_cast<QAbstractButton*>(b)->text());
        // Button2 is held only to having some accessible name, not to one equal to its text.
        EXPECT_FALSE(form->Button2()->accessibleName().isEmpty());
        EXPECT_EQ(form->AP()->focusPolicy(), Qt::StrongFocus) << "the waveform is a tab stop";
        EXPECT_EQ(form->bStop()->x(), 92 * ppi / 96);
        const QImage img = testkit::Render(form.get());
        EXPECT_EQ(img.size(), form->size());
        EXPECT_TRUE(img.save(QDir(testkit::GalleryDir()).filePath(QStringLiteral("cuebooth_%1dpi.png").arg(ppi))));
        // Destroys the window while its DPI scope still holds; the next pass opens a new one.
        form.reset();
    }
}

} // namespace
