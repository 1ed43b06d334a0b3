// The stream archive: file-name templates, encoder lines, real recordings through each
// encoder program checked by ffprobe and ffmpeg, segments and cue sheets on the simulated
// clock, the duration limit, encoder failures and bad settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "broadcast_fixture.h"
#include "cue_reader.h"
#include "cv_utils_state.h"
#include "disk_faults.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "small_tmpfs.h"
#include "stream_fixture.h"
#include "streamarchive.h"
#include "timer.h"
#include "test_util.h"

using namespace streamarchive;
namespace snd = platform::sound;

namespace {

class StreamArchiveTest : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        cv_report::SetReportHandler([this](const QString& Text, TReportType Kind, const QString&, const TPlaylistEntry*, qint32) {
            log << QStringLiteral("%1 %2").arg(int(Kind)).arg(Text);
        });
        wnd = std::make_unique<platform::MessageWindow>([this](quint32 Msg, quintptr, qintptr L) -> qintptr {
            if (Msg == platform::msg::WM_REPORT_PLAYBACK) errors << *reinterpret_cast<const QString*>(L);
            return 0;
        });
        cv_utils::SetReportWindow(wnd->handle());
        TArchiveSources s;
        s.MainMixer = [this] { return tone.channel(); };
        s.CurrentItem = [this](QString& T, QString& A) {
            T = curTitle;
            A = curArtist;
            return !curTitle.isEmpty();
        };
        s.CastTitle = [this] { return castTitle; };
        SetSources(s);
        ini().SAPath = data + QStringLiteral("Stream Archive/%y%m%d_%t");
        ini().SASplitOn = false;
    }
    void TearDown() override {
        StopAll();
        EXPECT_TRUE(WaitForFinishedRecordings(20000));
        SetSources({});
        cv_utils::SetReportWindow({});
        cv_report::SetReportHandler({});
        BroadcastFixture::TearDown();
    }
    // A stop returns at once; the file is finished in the background.
    static void finished() { ASSERT_TRUE(WaitForFinishedRecordings(20000)); }
    // Feeds `seconds` of tone and lets the reader take it.
    void feed(double seconds) {
        tone.pullNow(seconds);
        bctest::waitUntil([] { return false; }, 150);
    }
    QStringList files(const QString& filter) {
        return QDir(data + QStringLiteral("Stream Archive")).entryList({filter}, QDir::Files, QDir::Name);
    }
    static QString probe(const QString& file) {
        QString out;
        testutil::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                      "stream=codec_name,channels", "-of", "csv=p=0", file},
                          &out);
        return out.trimmed().section(u'\n', 0, 0).section(u',', 0, 1); // codec and channels
    }
    static double share(const QString& file, double freq = 440) {
        const auto s = bctest::decodeWithFfmpeg(file, 0);
        if (s.size() < 44100) return 0;
        return bctest::toneShare(s.data() + 4410, s.size() - 8820, freq, 44100);
    }

    // Bytes a process has read so far: its input, beside a few kilobytes of its own files.
    static std::int64_t bytesRead(int pid) {
        for (const QByteArray& l : testutil::readFile(QStringLiteral("/proc/%1/io").arg(pid)).split('\n'))
            if (l.startsWith("rchar:")) return l.mid(6).trimmed().toLongLong();
        return -1;
    }
    // Bytes waiting in a process's standard input, a pipe (-1 when it cannot be seen).
    static int inputPipeBytes(int pid) {
        const QByteArray path = QStringLiteral("/proc/%1/fd/0").arg(pid).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        int n = -1;
        if (::ioctl(fd, FIONREAD, &n) != 0) n = -1;
        ::close(fd);
        return n;
    }

    bctest::ToneSource tone{440.0};
    std::unique_ptr<platform::MessageWindow> wnd;
    QStringList log, errors;
    QString curTitle, curArtist, castTitle;
};

} // namespace

TEST_F(StreamArchiveTest, FileNameTemplates) {
    struct Case {
        QString tmpl, ext;
        double offsetHours;
        QString want;
    } cases[] = {
        {"/srv/log/%y-%m-%d_%t", "mp3", 0, "/srv/log/2024-05-07_14-03-22.mp3"},
        {"/srv/%Y/%M/%D/%HH%NN%SS_%T", "", 0, "/srv/2024/05/07/140322_14-03-22"},
        {"/srv/%y%m%d_%hh", "ogg", 10, "/srv/20240508_00.ogg"}, // the station is ten hours ahead
    };
    for (const Case& c : cases) {
        platform::Clock::setStationOffset(c.offsetHours / 24.0);
        EXPECT_EQ(ExpandFileNameTemplate(c.tmpl, c.ext), c.want) << c.tmpl.toStdString();
    }
    platform::Clock::setStationOffset(0);
    // A data folder whose name looks like a template keeps its name; what follows is filled.
    const QString station = data + QStringLiteral("100%dance %y%T/");
    com_settings::SetUserDir(station);
    EXPECT_EQ(ExpandFileNameTemplate(station + QStringLiteral("Stream Archive/%y%m%d_%t"), QStringLiteral("mp3")),
              station + QStringLiteral("Stream Archive/20240507_14-03-22.mp3"));
    com_settings::SetUserDir(data);
}

TEST_F(StreamArchiveTest, EncoderLinesBuildAndParse) {
    const TCodecParams def = ParseEncoderCmdLine(ini().SAEncoderCmdLine);
    EXPECT_EQ(def.FriendlyName, "MP3 160 kbps Stereo");
    EXPECT_EQ(def.Ext, "mp3");
    EXPECT_EQ(BuildEncoderCmdLine(1, 96, 1),
              "oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 --downmix -b 96 - -o ::s");
    struct Case {
        int format, bitrate, channels;
        QString friendly, ext;
    } cases[] = {
        {0, 64, 1, "MP3 64 kbps Mono", "mp3"},     {0, 192, 2, "MP3 192 kbps Stereo", "mp3"},
        {1, 96, 1, "OGG 96 kbps Mono", "ogg"},     {1, 128, 2, "OGG 128 kbps Stereo", "ogg"},
        {2, 64, 2, "AAC+ 64 kbps Stereo", "aac"},  {2, 48, 1, "AAC+ 48 kbps Mono", "aac"},
        {3, 0, 1, "FLAC Mono", "flac"},            {3, 0, 2, "FLAC Stereo", "flac"},
        {4, 96, 1, "OPUS 96 kbps Mono", "opus"},   {4, 128, 2, "OPUS 128 kbps Stereo", "opus"},
    };
    for (const Case& c : cases) {
        const TCodecParams p = ParseEncoderCmdLine(BuildEncoderCmdLine(c.format, c.bitrate, c.channels));
        EXPECT_EQ(p.FormatIdx, c.format);
        EXPECT_EQ(p.Channels, c.channels);
        EXPECT_EQ(p.FriendlyName, c.friendly);
        EXPECT_EQ(p.Ext, c.ext);
    }
    EXPECT_EQ(ParseEncoderCmdLine("oggenc -Q --raw -b 112 - -o ::s").FriendlyName, "OGG 112 kbps Stereo");
    const TCodecParams none = ParseEncoderCmdLine("sox -t raw - ::s");
    EXPECT_EQ(none.FormatIdx, 0);
    EXPECT_EQ(none.Bitrate, 0);
    EXPECT_EQ(none.Channels, 1);
    EXPECT_TRUE(none.Ext.isEmpty());
    EXPECT_TRUE(BuildEncoderCmdLine(5, 128, 2).isEmpty());
}

TEST_F(StreamArchiveTest, EveryFormatRecordsTheTone) {
    struct Case {
        QString line, codec;
        int channels;
    } cases[] = {
        {"", "mp3,2", 2}, // the default line, "-x" and all
        {BuildEncoderCmdLine(0, 128, 1), "mp3,1", 1},
        {BuildEncoderCmdLine(1, 96, 2), "vorbis,2", 2},
        {BuildEncoderCmdLine(2, 96, 2), "aac,2", 2},
        {BuildEncoderCmdLine(3, 0, 1), "flac,1", 1},
        {BuildEncoderCmdLine(4, 96, 2), "opus,2", 2},
    };
    const QString defLine = ini().SAEncoderCmdLine;
    int n = 0;
    for (const Case& c : cases) {
        ini().SAEncoderCmdLine = c.line.isEmpty() ? defLine : c.line;
        const QString file = data + QStringLiteral("rec/f%1.%2").arg(n++).arg(ParseEncoderCmdLine(ini().SAEncoderCmdLine).Ext);
        CommandArchive().SetStreamArchiveParams(file, -1);
        CommandArchive().SetArchiveMode(true, true, false);
        ASSERT_TRUE(CommandArchive().GetArchiveState()) << c.line.toStdString() << errors.join("|").toStdString();
        EXPECT_EQ(CommandArchive().RecordFileName(), file);
        feed(3);
        CommandArchive().SetArchiveMode(false, true, false);
        finished();
        EXPECT_EQ(probe(file), c.codec) << file.toStdString();
        EXPECT_GT(share(file), 0.9) << file.toStdString();
        EXPECT_NEAR(double(bctest::decodeWithFfmpeg(file, 0).size()) / 44100, 3.0, 0.1) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file + ".cue"));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(log.count("1 Stream archive: start recording"), 6);
    EXPECT_EQ(log.count("1 Stream archive: stop recording"), 6);
}

TEST_F(StreamArchiveTest, SegmentsEachWithItsCueSheet) {
    ini().SASplitOn = true;
    ini().SASplitInterval = 1;
    ini().StreamArchiveOn = true;
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(0, 64, 1);
    curTitle = "Song";
    curArtist = "Band";
    castTitle = "Band - Song";
    MainArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    feed(20);
    clock.advance(20000);
    MainArchive().UpdateTrackTitle("Song 2", "Band", "Band - Song"); // same broadcast title
    feed(5);
    clock.advance(5000);
    MainArchive().UpdateTrackTitle(u"Lied \u00e4"_qs, "Other", u"Other - Lied \u00e4"_qs);
    feed(40);
    clock.advance(35000); // 14:04:22: the first cut
    for (int i = 0; i < 2; ++i) {
        feed(60);
        clock.advance(60000);
    }
    MainArchive().SetArchiveMode(false, true, false);
    finished();
    EXPECT_EQ(files("*.mp3"), QStringList({"20240507_14-03-22.mp3", "20240507_14-04-22.mp3", "20240507_14-05-22.mp3",
                                            "20240507_14-06-22.mp3"}));
    const QString dir = data + QStringLiteral("Stream Archive/");
    const QByteArray first = testutil::readFile(dir + "20240507_14-03-22.cue");
    EXPECT_EQ(first, QByteArray("\xEF\xBB\xBF"
                                "REM DATE 2024\r\n"
                                "REM COMMENT  \"Created in Corvanta (Stream Archive)\"\r\n"
                                "FILE \"20240507_14-03-22.mp3\" MP3\r\n"
                                "  TRACK 01 AUDIO\r\n"
                                "    TITLE \"Band - Song\"\r\n"
                                "    INDEX 01 00:00:00\r\n"
                                "  TRACK 02 AUDIO\r\n"
                                "    INDEX 01 00:20:00\r\n"
                                "  TRACK 03 AUDIO\r\n"
                                "    TITLE \"Other - Lied \xC3\xA4\"\r\n"
                                "    INDEX 01 00:25:00\r\n"));
    const QByteArray second = testutil::readFile(dir + "20240507_14-04-22.cue");
    EXPECT_TRUE(second.startsWith("\xEF\xBB\xBFREM DATE 2024\r\n"));
    EXPECT_TRUE(second.contains("FILE \"20240507_14-04-22.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    TITLE \"Band - Song\"\r\n"
                                "    INDEX 01 00:00:00\r\n"));
    for (const char* f : {"20240507_14-03-22.mp3", "20240507_14-04-22.mp3", "20240507_14-05-22.mp3"})
        EXPECT_GT(share(dir + QLatin1String(f)), 0.9) << f;
    EXPECT_EQ(files("*.cue").size(), 4);
    EXPECT_EQ(log.count("1 Stream archive: split recording"), 3);
    EXPECT_EQ(log.count("1 Stream archive: start recording"), 1);

    // Performer lines without the broadcast title.
    ini().SACueFileUseCastTitle = false;
    ini().SASplitOn = false;
    MainArchive().SetArchiveMode(true, true, false);
    const QString fn = MainArchive().RecordFileName();
    feed(2);
    MainArchive().SetArchiveMode(false, true, false);
    const QByteArray cue = testutil::readFile(QFileInfo(fn).path() + "/" + QFileInfo(fn).completeBaseName() + ".cue");
    EXPECT_TRUE(cue.endsWith("  TRACK 01 AUDIO\r\n    TITLE \"Song\"\r\n    PERFORMER \"Band\"\r\n    INDEX 01 00:00:00\r\n"));
}

// Titles and artists as they come from tags: double quotes, line breaks, non-ASCII, the
// characters of markup and of file names. The sheet reads back whole with a strict cue reader,
// each TITLE and PERFORMER as the mixdown writes them (a double quote becomes an apostrophe,
// each line break a blank), in both kinds of sheet; the FILE line names the recording. A
// recording whose own name holds double quotes is named as it is.
TEST_F(StreamArchiveTest, CueSheetTextsReadBackWithACueReader) {
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(0, 64, 1);
    ini().SAPath = data + QStringLiteral("Stream Archive/Arch\u00efv it's %y%m%d_%t");
    const struct {
        QString title, artist, cast;     // as played
        QString wantTitle, wantArtist, wantCast; // as read back from the sheet
    } tracks[] = {
        {u"Rock & Roll #5; 50% \"live\", it's <b>"_qs, u"The \"Band\""_qs, u"The \"Band\" - Rock \"live\""_qs,
         u"Rock & Roll #5; 50% 'live', it's <b>"_qs, u"The 'Band'"_qs, u"The 'Band' - Rock 'live'"_qs},
        {u"First line\r\nSecond line"_qs, u"A\nB"_qs, u"A\nB - First\rline\n\n"_qs,
         u"First line Second line"_qs, u"A B"_qs, u"A B - First line "_qs},
        {u"Lied \u00e4 \u2014 \u0424\u0438\u043b\u044c\u043c \u6771\u4eac \U0001F600"_qs, u"Bj\u00f6rk"_qs,
         u"Bj\u00f6rk - \u6771\u4eac \"\u00e4\""_qs, u"Lied \u00e4 \u2014 \u0424\u0438\u043b\u044c\u043c \u6771\u4eac \U0001F600"_qs,
         u"Bj\u00f6rk"_qs, u"Bj\u00f6rk - \u6771\u4eac '\u00e4'"_qs},
        {u"\""_qs, u""_qs, u"\"\""_qs, u"'"_qs, u""_qs, u"''"_qs},
    };
    for (const bool castTitles : {false, true}) {
        SCOPED_TRACE(castTitles ? "broadcast titles" : "titles and performers");
        ini().SACueFileUseCastTitle = castTitles;
        MainArchive().SetArchiveMode(true, true, false);
        ASSERT_TRUE(MainArchive().GetArchiveState());
        const QString fn = MainArchive().RecordFileName();
        feed(1);
        for (const auto& t : tracks) {
            clock.advance(1000);
            MainArchive().UpdateTrackTitle(t.title, t.artist, t.cast);
        }
        MainArchive().SetArchiveMode(false, true, false);
        finished();
        const QString cueFile = QFileInfo(fn).path() + "/" + QFileInfo(fn).completeBaseName() + ".cue";
        const testutil::CueSheet cue = testutil::readCueSheet(QString::fromUtf8(testutil::readFile(cueFile)));
        ASSERT_TRUE(cue.error.isEmpty()) << cue.error.toStdString() << "\n" << testutil::readFile(cueFile).toStdString();
        EXPECT_EQ(cue.file, QFileInfo(fn).fileName());
        EXPECT_EQ(cue.fileType, "MP3");
        ASSERT_EQ(cue.tracks.size(), std::size(tracks));
        for (size_t i = 0; i < std::size(tracks); ++i) {
            const testutil::CueTrack& got = cue.tracks[i];
            EXPECT_TRUE(got.hasTitle) << i;
            EXPECT_EQ(got.title, castTitles ? tracks[i].wantCast : tracks[i].wantTitle) << i;
            EXPECT_EQ(got.hasPerformer, !castTitles) << i;
            if (!castTitles) EXPECT_EQ(got.performer, tracks[i].wantArtist) << i;
            EXPECT_FALSE(got.index01.isEmpty()) << i;
        }
        clock.advance(2000); // the next file gets its own name
    }

    // A double quote in the recording's own name (the form has no way to escape it): the FILE
    // line names the file that is there.
    ini().SAPath = data + QStringLiteral("Stream Archive/\"Live\" %y%m%d_%t");
    MainArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    const QString fn = MainArchive().RecordFileName();
    feed(1);
    MainArchive().SetArchiveMode(false, true, false);
    finished();
    ASSERT_TRUE(QFileInfo(fn).fileName().startsWith(u'"')) << fn.toStdString();
    const QStringList lines = QString::fromUtf8(testutil::readFile(QFileInfo(fn).path() + "/" + QFileInfo(fn).completeBaseName() + ".cue"))
                                  .split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("FILE \"%1\" MP3").arg(QFileInfo(fn).fileName()));
    const QString named = lines[2].mid(6, lines[2].lastIndexOf(u'"') - 6);
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(fn).path() + "/" + named)) << named.toStdString();
}

namespace {

// A sine of `AFreq` (stereo float, half scale) that a mixer can take.
snd::Handle ToneChannel(double AFreq) {
    auto phase = std::make_shared<double>(0.0);
    return snd::createProcStream(44100, 2, snd::FlagFloat | snd::FlagDecode, [phase, AFreq](void* buf, std::uint32_t bytes) {
        auto* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 8; ++i) {
            f[2 * i] = f[2 * i + 1] = float(0.5 * std::sin(*phase));
            *phase += 2.0 * M_PI * AFreq / 44100;
        }
        return bytes;
    });
}

// Where each tone begins in mono 44.1 kHz samples (seconds; -1 when never): the first of ten
// 10 ms windows in a row that hold it, well above the other tones.
std::vector<double> ToneStarts(const std::vector<std::int16_t>& AMono, const std::vector<double>& AFreqs) {
    constexpr size_t win = 441;
    std::vector<double> out;
    for (double f : AFreqs) {
        double at = -1;
        int run = 0;
        for (size_t i = 0; i + win <= AMono.size() && at < 0; i += win) {
            const double a = testutil::toneAmplitude(&AMono[i], win, f, 44100);
            bool holds = a > 1000;
            for (double other : AFreqs)
                if (other != f && testutil::toneAmplitude(&AMono[i], win, other, 44100) * 2 > a) holds = false;
            run = holds ? run + 1 : 0;
            if (run == 10) at = double(i + win - 10 * win) / 44100;
        }
        out.push_back(at);
    }
    return out;
}

} // namespace

// The main mix taken as sound cards take it, in blocks of 200 ms or of 10 ms, while three items
// play: the first from a block's start, the second 50 ms into a block after the player was
// stopped 6 s (no block taken), the third after a stop of 10 s. Each title comes 400 ms after
// its item began to sound, as the player's does. Each INDEX is where its item begins in the
// file, and the file holds none of the stops.
TEST_F(StreamArchiveTest, CueIndexesMarkWhereEachItemBeganInTheFile) {
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(3, 0, 1);
    ini().SACueFileUseCastTitle = false;
    const std::vector<double> freqs = {440, 660, 880};
    for (const int blockMs : {200, 10}) {
        SCOPED_TRACE(blockMs);
        const snd::Handle mixer = snd::createMixer(44100, 2, snd::FlagFloat | snd::FlagDecode | snd::FlagMixerNonStop);
        ASSERT_NE(mixer, 0u);
        snd::Handle playing = 0;
        TArchiveSources s;
        s.MainMixer = [&] { return mixer; };
        s.CurrentItem = [this](QString& T, QString& A) {
            T = curTitle;
            A = curArtist;
            return !curTitle.isEmpty();
        };
        s.CurrentSound = [&] {
            return TArchiveSources::TItemSound{playing, playing ? snd::mixerSourceStartTime(playing) : -1};
        };
        SetSources(s);
        MainArchive().SetArchiveMode(true, true, false);
        ASSERT_TRUE(MainArchive().GetArchiveState());
        const QString fn = MainArchive().RecordFileName();
        std::vector<float> buf(size_t(44100 * blockMs / 1000) * 2);
        const auto take = [&](int ms) {
            for (int t = 0; t < ms; t += blockMs) {
                snd::getData(mixer, buf.data(), std::uint32_t(buf.size() * sizeof(float)));
                clock.advance(blockMs);
            }
        };
        const int stops[] = {6000, 10000, 0};
        for (size_t k = 0; k < freqs.size(); ++k) {
            playing = ToneChannel(freqs[k]);
            const std::int64_t into = k == 1 ? 44100 * 50 / 1000 * 8 : 0;
            ASSERT_TRUE(snd::mixerAddChannel(mixer, playing, snd::FlagSourceNoRampIn, into));
            curTitle = QStringLiteral("Tone %1").arg(freqs[k]);
            take(400);
            MainArchive().UpdateTrackTitle(curTitle, curArtist, castTitle);
            take(1600);
            snd::mixerRemoveChannel(playing);
            snd::freeChannel(playing);
            playing = 0;
            clock.advance(stops[k]);
            bctest::waitUntil([] { return false; }, 100);
        }
        MainArchive().SetArchiveMode(false, true, false);
        curTitle.clear();
        finished();
        snd::freeChannel(mixer);
        const QString cueFile = QFileInfo(fn).path() + "/" + QFileInfo(fn).completeBaseName() + ".cue";
        const testutil::CueSheet cue = testutil::readCueSheet(QString::fromUtf8(testutil::readFile(cueFile)));
        ASSERT_TRUE(cue.error.isEmpty()) << cue.error.toStdString();
        ASSERT_EQ(cue.tracks.size(), freqs.size());
        const std::vector<std::int16_t> mono = bctest::decodeWithFfmpeg(fn, 0);
        EXPECT_NEAR(double(mono.size()) / 44100, 6.0, 0.05);
        const std::vector<double> starts = ToneStarts(mono, freqs);
        for (size_t k = 0; k < freqs.size(); ++k) {
            SCOPED_TRACE(freqs[k]);
            const QStringList i = cue.tracks[k].index01.split(u':');
            ASSERT_EQ(i.size(), 3);
            const double index = i[0].toInt() * 60 + i[1].toInt() + i[2].toInt() / 75.0;
            ASSERT_GE(starts[k], 0);
            EXPECT_NEAR(index, starts[k], 0.02) << cue.tracks[k].index01.toStdString();
        }
        clock.advance(2000); // the next file gets its own name
    }
}

TEST_F(StreamArchiveTest, CommandArchiveStopsAtItsDuration) {
    ini().SASplitOn = true;
    ini().SASplitInterval = 1;
    ini().StreamArchiveOn = true;
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(3, 0, 1);
    bool called = false;
    CommandArchive().SetArchiveStateCallback([&] { called = true; });
    const QString file = data + "cmd/hour.flac";
    CommandArchive().SetStreamArchiveParams(file, 3600000);
    CommandArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(CommandArchive().GetArchiveState());
    for (int i = 0; i < 59; ++i) {
        if (i % 20 == 0) feed(1);
        clock.advance(60000);
    }
    EXPECT_TRUE(CommandArchive().GetArchiveState());
    clock.advance(60000);
    EXPECT_FALSE(CommandArchive().GetArchiveState());
    finished();
    EXPECT_TRUE(called);
    CommandArchive().SetArchiveStateCallback({});
    EXPECT_EQ(log.last(), "1 StreamArchive: stop (record duration limit reached)");
    EXPECT_EQ(log.count("1 Stream archive: split recording"), 0);
    EXPECT_EQ(QDir(data + "cmd").entryList(QDir::Files), QStringList({"hour.cue", "hour.flac"}));
    EXPECT_EQ(probe(file), "flac,1");
}

TEST_F(StreamArchiveTest, EncoderFailuresRestartTwice) {
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(0, 64, 1);
    ini().SACreateCue = false;
    const QString restart =
        "Stream Recording: encoder exited with an error. Please check stream archive settings. Attempting to restart.";
    MainArchive().SetArchiveMode(true, true, false);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(MainArchive().GetArchiveState()) << round;
        feed(1);
        // lame has made its file before it is killed
        const QString fn = MainArchive().RecordFileName();
        ASSERT_TRUE(bctest::waitUntil([&] { return QFileInfo(fn).size() > 0; }, 10000)) << round;
        const int pid = MainArchive().EncoderPid();
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(bctest::waitUntil([&] { return errors.size() == round; }, 10000)) << round;
        EXPECT_FALSE(MainArchive().GetArchiveState());
        if (round < 3) {
            EXPECT_EQ(errors.last(), restart);
            clock.advance(1999);
            EXPECT_FALSE(MainArchive().GetArchiveState());
            clock.advance(1);
        }
    }
    EXPECT_EQ(errors.last(),
              "Stream Recording: encoder exited with an error. Please check stream archive settings.");
    clock.advance(5000);
    EXPECT_FALSE(MainArchive().GetArchiveState());
    EXPECT_EQ(files("*.mp3").size(), 3); // one file per start, each named at its start
    MainArchive().SetArchiveMode(true, true, false); // record with a reset
    EXPECT_TRUE(MainArchive().GetArchiveState());
    EXPECT_EQ(MainArchive().ErrorCount(), 0);
}

TEST_F(StreamArchiveTest, BadSettingsAreReported) {
    // No known program: format 0 and an encoder that cannot start; the archive can start again.
    ini().SAEncoderCmdLine = "no-such-encoder -b 128 - ::s";
    MainArchive().SetArchiveMode(true, true, false);
    EXPECT_FALSE(MainArchive().GetArchiveState());
    EXPECT_FALSE(MainArchive().RequestedState());
    EXPECT_EQ(log.last(), "3 StreamArchive error: 44. Please check recording format.");
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(0, 64, 1);
    MainArchive().SetArchiveMode(true, true, false);
    EXPECT_TRUE(MainArchive().GetArchiveState());
    MainArchive().SetArchiveMode(false, true, false);

    // A line input that has no device.
    ini().SASource = 2;
    MainArchive().SetArchiveMode(true, true, false);
    EXPECT_FALSE(MainArchive().GetArchiveState());
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith("Stream Archive: init failed, error code: -1 (")) << errors.last().toStdString();
    ini().SASource = 0;

    // A folder that cannot be made (a file stands in its place).
    testutil::writeFile(data + "blocked", "x");
    ini().SAPath = data + "blocked/%y%m%d_%t";
    MainArchive().SetArchiveMode(true, true, false);
    EXPECT_FALSE(MainArchive().GetArchiveState());
    EXPECT_TRUE(errors.last().startsWith("StreamArchive error: ")) << errors.last().toStdString();
    MainArchive().SetArchiveMode(false, true, false);
}

// An encoder that takes no input (stopped here; a hung share or disk does the same): the tap's
// queue keeps only the newest 30 s, a segment cut returns at once and the main thread's timers
// run on, and the old encoder, which cannot finish its file, is killed, with one line.
TEST_F(StreamArchiveTest, AStalledEncoderNeitherHoldsTheCutNorFillsMemory) {
    ini().SASplitOn = true;
    ini().SASplitInterval = 1;
    ini().StreamArchiveOn = true;
    ini().SACreateCue = false;
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(3, 0, 1);
    MainArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    const QString first = MainArchive().RecordFileName();
    feed(5);
    // Stopped while 45 s arrive: the recording keeps the newest 30 s of them.
    const int pid = MainArchive().EncoderPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const std::int64_t readBeforeStall = bytesRead(pid);
    ASSERT_GT(readBeforeStall, 0);
    tone.pullNow(45);
    bctest::waitUntil([] { return false; }, 1000);
    ::kill(pid, SIGCONT);
    // Going on, it is given what its input pipe held, then the newest 30 s of the 45 s, then
    // the next 2 s; it is stopped again once it has taken them and its input stands empty,
    // however slowly a busy machine lets it (16-bit mono).
    const auto taken = [&] { return double(bytesRead(pid) - readBeforeStall) / (44100 * 2); };
    ASSERT_TRUE(bctest::waitUntil([&] { return taken() >= 30; }, 30000)) << taken() << " s taken";
    tone.pullNow(2);
    ASSERT_TRUE(bctest::waitUntil([&] { return taken() >= 32 && inputPipeBytes(pid) == 0; }, 30000))
        << taken() << " s taken, " << inputPipeBytes(pid) << " bytes waiting";

    // Stopped again across the cut.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    bool fired = false;
    platform::Timer after(60500, [&] { fired = true; }); // half a second after the cut
    after.setSingleShot(true);
    after.start();
    const auto t0 = std::chrono::steady_clock::now();
    clock.advance(61000);
    const auto cutMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(cutMs, 1000);
    EXPECT_TRUE(fired);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    EXPECT_NE(MainArchive().RecordFileName(), first);
    EXPECT_NE(MainArchive().EncoderPid(), pid);
    const QString second = MainArchive().RecordFileName();
    feed(3);

    // The old encoder, stopped with its input taken, does not finish its file: it is killed.
    const QString line = QStringLiteral("3 Streamarchive error[stop]: ");
    ASSERT_TRUE(bctest::waitUntil([&] { return !log.filter(line).isEmpty(); }, 30000)) << log.join('\n').toStdString();
    bctest::waitUntil([] { return false; }, 500);
    EXPECT_EQ(log.filter(line).size(), 1);
    EXPECT_EQ(::kill(pid, 0), -1); // gone (and reaped)
    MainArchive().SetArchiveMode(false, true, false);
    finished();
    // At most the 5 s, the newest 30 of the 45 s (and what the encoder's input pipe held,
    // under a second) and the 2 s: 52 s without the bound. At least the 30 s it took before
    // it was stopped again, less the fraction of a second it held unwritten when killed.
    const double firstSeconds = double(bctest::decodeWithFfmpeg(first, 0).size()) / 44100;
    EXPECT_GT(firstSeconds, 29.0);
    EXPECT_LT(firstSeconds, 39.5);
    EXPECT_GT(share(second), 0.9);
    EXPECT_NEAR(double(bctest::decodeWithFfmpeg(second, 0).size()) / 44100, 3.0, 0.2);
}

// A segment cut loses no more than one 20 ms block of what the mix plays meanwhile: the
// source is a ramp (each frame one step above the last), so the last sample of one file and
// the first of the next tell how many frames fell between them.
TEST_F(StreamArchiveTest, ACutLosesNoMoreThanOneBlock) {
    constexpr int kPeriod = 20000;
    std::atomic<std::int64_t> frame{0};
    namespace snd = platform::sound;
    const snd::Handle ramp = snd::createProcStream(44100, 2, snd::FlagFloat, [&](void* buf, std::uint32_t bytes) {
        auto* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 8; ++i) {
            const float v = float(int(frame++ % kPeriod) - kPeriod / 2) / 32767.0f;
            f[2 * i] = f[2 * i + 1] = v;
        }
        return bytes;
    });
    ASSERT_NE(ramp, 0u);
    TArchiveSources s;
    s.MainMixer = [ramp] { return ramp; };
    SetSources(s);
    std::atomic<bool> stop{false};
    std::thread player([&] { // a sound card's pace: 20 ms blocks
        std::vector<float> buf(882 * 2);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            snd::getData(ramp, buf.data(), std::uint32_t(buf.size() * 4));
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });
    ini().SASplitOn = true;
    ini().SASplitInterval = 1;
    ini().StreamArchiveOn = true;
    ini().SACreateCue = false;
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(3, 0, 1);
    MainArchive().SetArchiveMode(true, true, false);
    const QString first = MainArchive().RecordFileName();
    bctest::waitUntil([] { return false; }, 2000);
    clock.advance(60000);
    const QString second = MainArchive().RecordFileName();
    bctest::waitUntil([] { return false; }, 2000);
    MainArchive().SetArchiveMode(false, true, false);
    stop = true;
    player.join();
    finished();
    snd::freeChannel(ramp);
    ASSERT_NE(first, second);
    const auto a = bctest::decodeWithFfmpeg(first, 0), b = bctest::decodeWithFfmpeg(second, 0);
    ASSERT_GT(a.size(), 44100u);
    ASSERT_GT(b.size(), 44100u);
    // Each file holds the ramp unbroken (after the mixer's 64-frame fade-in of a new source).
    constexpr size_t kFadeIn = 64;
    auto breaks = [](const std::vector<std::int16_t>& v) {
        int n = 0;
        for (size_t i = kFadeIn + 1; i < v.size(); ++i)
            if ((v[i] - v[i - 1] + kPeriod) % kPeriod != 1) ++n;
        return n;
    };
    EXPECT_EQ(breaks(a), 0);
    EXPECT_EQ(breaks(b), 0);
    const int lost = (b[kFadeIn] - int(kFadeIn) - a.back() - 1 + 3 * kPeriod) % kPeriod;
    EXPECT_LE(lost, 882) << "frames lost at the cut";
}

// A cue sheet that cannot be written whole (a full disk): "StreamArchive error: …" and no
// empty or partial .cue.
TEST_F(StreamArchiveTest, ACueSheetOnAFullDiskIsReportedNotLeftEmpty) {
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(3, 0, 1);
    curTitle = "Song";
    castTitle = "Band - Song";
    MainArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    const QString rec = MainArchive().RecordFileName();
    feed(1);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lim = saved;
    lim.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    MainArchive().SetArchiveMode(false, true, false); // the cue sheet is saved here
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    finished();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith("StreamArchive error: ")) << errors.last().toStdString();
    EXPECT_TRUE(files("*.cue*").isEmpty()) << files("*").join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(rec));
}

// After the three quick attempts the main archive (StreamArchiveOn) tries again quietly once a
// minute: an attempt that fails logs nothing and leaves no empty file; once the folder is back
// a file is written again within a minute, and a minute later "Stream archive: start
// recording" comes once and the count is reset, so a later failure gets the quick attempts
// again. A mode change ends the quiet attempts.
TEST_F(StreamArchiveTest, TheMainArchiveComesBackAfterItsQuickAttempts) {
    const QString marker = data + "disk-away";
    ASSERT_TRUE(testutil::writeFile(marker, "x"));
    ini().StreamArchiveOn = true;
    ini().SAEncoderCmdLine = QStringLiteral("\"%1\" \"%2\" ::s").arg(testutil::builtPath(CV_FAIL_ENCODER), marker);
    const QString quick = "Stream Recording: encoder exited with an error. Please check stream archive settings.";
    auto failures = [&] { return errors.filter(quick).size(); };
    MainArchive().SetArchiveMode(true, true, false);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(bctest::waitUntil([&] { return failures() == n; }, 10000)) << n << errors.join('\n').toStdString();
        if (n < 3) clock.advance(2000);
    }
    EXPECT_EQ(errors.last(), quick);
    const int made = files("*").size(); // what the quick attempts left (files and cue sheets)
    const QStringList logBefore = log, errorsBefore = errors;

    // A minute later, still away: an attempt that says nothing and leaves nothing.
    clock.advance(60000);
    ASSERT_TRUE(bctest::waitUntil([&] { return !MainArchive().GetArchiveState(); }, 10000));
    bctest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(files("*").size(), made) << files("*").join(' ').toStdString();
    EXPECT_EQ(log, logBefore);
    EXPECT_EQ(errors, errorsBefore);

    // Back 10 s later: the next attempt, within the minute, writes a file.
    clock.advance(10000);
    QFile::remove(marker);
    clock.advance(50000);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    const QString back = MainArchive().RecordFileName();
    feed(1);
    EXPECT_TRUE(bctest::waitUntil([&] { return QFileInfo(back).size() > 0; }, 10000));
    EXPECT_EQ(log, logBefore);
    clock.advance(60000);
    EXPECT_EQ(log.mid(logBefore.size()), QStringList{"1 Stream archive: start recording"});
    EXPECT_EQ(MainArchive().ErrorCount(), 0);

    // A later failure gets the quick attempts again.
    ASSERT_TRUE(testutil::writeFile(marker, "x"));
    ASSERT_GT(MainArchive().EncoderPid(), 0);
    ::kill(MainArchive().EncoderPid(), SIGKILL);
    ASSERT_TRUE(bctest::waitUntil([&] { return failures() == 4; }, 10000));
    EXPECT_EQ(errors.last(), quick + " Attempting to restart.");

    // A mode change ends the attempts.
    MainArchive().SetArchiveMode(false, true, false);
    const int now = files("*").size();
    clock.advance(180000);
    bctest::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(MainArchive().GetArchiveState());
    EXPECT_EQ(files("*").size(), now);
}

// On a disk with no room left (a small tmpfs, filled) lame fails at each start: the quick
// restarts leave no empty recording and no cue sheet behind. Once there is room again, the
// quiet attempt a minute later records by itself.
TEST_F(StreamArchiveTest, QuickRestartsOnAFullDiskLeaveNoEmptyFiles) {
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(256 * 1024, false, &why)) << why;
    ini().SAPath = disk.path() + "/%y%m%d_%t";
    ini().StreamArchiveOn = true;
    ini().SAEncoderCmdLine = BuildEncoderCmdLine(0, 64, 1);
    curTitle = "Song";
    castTitle = "Band - Song";
    ASSERT_TRUE(testutil::fillDisk(disk.filePath("filler"), 0));
    const QString quick = "Stream Recording: encoder exited with an error. Please check stream archive settings.";
    auto failures = [&] { return errors.filter(quick).size(); };
    MainArchive().SetArchiveMode(true, true, false);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(MainArchive().GetArchiveState()) << n;
        // lame fails at its first write, once it has something to write
        ASSERT_TRUE(bctest::waitUntil([&] {
            tone.pullNow(0.05);
            return failures() == n;
        }, 20000)) << n << errors.join('\n').toStdString();
        EXPECT_FALSE(MainArchive().GetArchiveState());
        if (n < 3) clock.advance(2000);
    }
    finished();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), QStringList{"filler"});
    EXPECT_EQ(errors.filter("StreamArchive error").size(), 0) << errors.join('\n').toStdString();

    // Room again: the next quiet attempt records.
    QFile::remove(disk.filePath("filler"));
    clock.advance(60000);
    ASSERT_TRUE(MainArchive().GetArchiveState());
    const QString back = MainArchive().RecordFileName();
    EXPECT_TRUE(back.startsWith(disk.path()));
    EXPECT_TRUE(bctest::waitUntil([&] {
        tone.pullNow(0.05);
        return QFileInfo(back).size() > 0;
    }, 20000));
    EXPECT_TRUE(MainArchive().GetArchiveState());
}
