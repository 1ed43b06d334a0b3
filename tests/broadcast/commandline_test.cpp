// Encoder command lines: the stored text of each format and the argument list run from it, in
// program folders of any name.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "broadcast_main.h"
#include "com_settings_types.h"
#include "hv_utils_system.h"
#include "streamarchive.h"
#include "test_util.h"

using namespace broadcast_main;

namespace {

// Checks encoder commands in two stages: BuildEncoderCommand turns an output's format, bitrate,
// channels and rate into one line of text, and EncoderArguments splits such a line and resolves
// its first word to a program that can be run. The table cases compare the text alone and need no
// encoder installed. The later tests feed the text on into the second stage, first with programs
// found on PATH, then with stubs in a Plugins folder. An empty argument list is the sign that no
// program was found. No encoder is ever started.
struct LineCase {
    int format;
    int bitrate;
    int channels;
    int rate;
    const char* line; // after "<folder>/Plugins/"
    const char* content;
};

TEST(EncoderCommand, LinesByFormat)
{
    // Lines are compared character by character, double blanks included. MP3 writes the rate in
    // kHz with one decimal, so 48000 becomes 48.0. For mono, Vorbis and Opus still declare two raw
    // input channels and add a downmix switch, while the ffmpeg lines change -ac itself. For
    // format 3 the profile depends on both values: 48 kbit/s gives aac_he_v2 in stereo but aac_he
    // in mono, and a cutoff appears at 96 and 128.
    const LineCase cases[] = {
        {0, 128, 1, 44100, "lame.exe -m m -a -r -s 44.1 --cbr --flush -h -b 128 --resample 44.1 - -", "audio/mpeg"},
        {0, 192, 2, 48000, "lame.exe -r -s 48.0 --cbr --flush -h -b 192 --resample 48.0 - -", "audio/mpeg"},
        {1, 96, 1, 44100, "oggenc2.exe -Q --downmix --ignorelength -r --raw-rate=44100 --raw-chan=2 --raw-bits=16 -b 96 -",
         "audio/ogg"},
        {2, 128, 2, 44100, "ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 128k  -c:a aac -",
         "audio/aac"},
        {3, 48, 2, 44100,
         "ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 48k  -c:a libfdk_aac -profile:a aac_he_v2 -",
         "audio/aacp"},
        {3, 64, 2, 44100,
         "ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 64k  -c:a libfdk_aac -profile:a aac_he -",
         "audio/aacp"},
        {3, 96, 2, 44100,
         "ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 96k  -c:a libfdk_aac -cutoff 18000 -profile:a aac_he -",
         "audio/aacp"},
        {3, 128, 2, 44100,
         "ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 128k  -c:a libfdk_aac -cutoff 20000 -profile:a aac_he -",
         "audio/aacp"},
        {3, 48, 1, 44100,
         "ffmpeg.exe -loglevel -8 -f s16le -ac 1 -ar 44100 -i - -f adts -b:a 48k  -c:a libfdk_aac -profile:a aac_he -",
         "audio/aacp"},
        {5, 64, 2, 48000,
         "opusenc.exe  --bitrate 64 --raw --raw-bits=16 --raw-rate=48000 --raw-chan=2 --ignorelength --raw-endianness 0 - -",
         "audio/ogg"},
        {5, 64, 1, 48000,
         "opusenc.exe --downmix-mono --bitrate 64 --raw --raw-bits=16 --raw-rate=48000 --raw-chan=2 --ignorelength --raw-endianness 0 - -",
         "audio/ogg"},
        {6, 64, 2, 44100, "", "audio/unknown"},
    };
    // The same output serves all cases, so each one sets all four fields and nothing carries over
    // from the case before.
    TBroadcastSettings s;
    TBroadcastOutput o;
    for (const LineCase& c : cases) {
        o.iFormat = c.format;
        o.iBitrate = c.bitrate;
        o.iChannels = c.channels;
        o.iSampleRate = c.rate;
        const TEncoderCommand cmd = BuildEncoderCommand(o, s, QStringLiteral("/opt/cv"));
        EXPECT_EQ(cmd.CommandLine, QStringLiteral("/opt/cv/Plugins/") + QString::fromLatin1(c.line))
            << "format " << c.format << " at " << c.bitrate;
        EXPECT_EQ(cmd.ContentType, QString::fromLatin1(c.content));
    }
    // Format 4 yields a bare word without folder or options; rate and channels reach
    // EncoderArguments as separate parameters instead.
    o.iFormat = 4;
    EXPECT_EQ(BuildEncoderCommand(o, s, QStringLiteral("/opt/cv")).CommandLine, QStringLiteral("flac"));
    // The result is rate times channels times 16 bits, in kbit/s, cut off rather than rounded:
    // 22050 * 1 * 16 = 352800 gives 352, not 353.
    EXPECT_EQ(FlacBitrate(44100, 2), 1411);
    EXPECT_EQ(FlacBitrate(48000, 2), 1536);
    EXPECT_EQ(FlacBitrate(22050, 1), 352);
}

TEST(EncoderCommand, CustomEncodersAndPastTheList)
{
    TBroadcastSettings s;
    auto* e = s.CustomEncoders()->Add();
    e->CommandLine = QStringLiteral("sox -t raw -r {SampleRate} -c 2 -b 16 -e signed - -t mp3 -C {BITRATE} -");
    e->ContentType = QStringLiteral("audio/mpeg");
    TBroadcastOutput o;
    // Custom encoders are numbered from 7 in list order, so with one entry 7 is the first and 8 is
    // already past the end.
    o.iFormat = 7;
    TEncoderCommand cmd = BuildEncoderCommand(o, s, QStringLiteral("/opt/cv"));
    // The placeholders in braces are still in the text here; this stage hands the stored line on
    // unchanged.
    EXPECT_EQ(cmd.CommandLine, e->CommandLine);
    EXPECT_EQ(cmd.ContentType, QStringLiteral("audio/mpeg"));
    o.iFormat = 8; // past the list: the bare plugin folder, which no program answers
    cmd = BuildEncoderCommand(o, s, QStringLiteral("/opt/cv"));
    EXPECT_EQ(cmd.CommandLine, QStringLiteral("/opt/cv/Plugins/"));
    EXPECT_TRUE(EncoderArguments(cmd.CommandLine, QStringLiteral("/opt/cv")).isEmpty());
}

TEST(EncoderCommand, ArgumentLists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBroadcastSettings s;
    TBroadcastOutput o;
    // Only the channel count is set. The MP3 line expected below relies on the defaults for the
    // rest: format 0, 128 kbit/s and 44100 Hz.
    o.iChannels = 1;
    // MP3: ".exe" stripped, found on PATH; no empty arguments.
    QStringList a = EncoderArguments(BuildEncoderCommand(o, s, dir.path()).CommandLine, dir.path());
    // This has to end the test on failure, since the next line reads a[0], which an empty list
    // does not have.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a[0].endsWith(QLatin1String("/lame")));
    // The program's path differs between machines, so it is checked by its ending only and left
    // out of this comparison.
    EXPECT_EQ(a.mid(1).join(u' '),
              QStringLiteral("-m m -a -r -s 44.1 --cbr --flush -h -b 128 --resample 44.1 - -"));
    // AAC: the two blanks before -c:a leave no empty argument.
    o.iFormat = 2;
    o.iChannels = 2;
    a = EncoderArguments(BuildEncoderCommand(o, s, dir.path()).CommandLine, dir.path());
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a[0].endsWith(QLatin1String("/ffmpeg")));
    EXPECT_FALSE(a.contains(QString()));
    // The bitrate and the codec switch must be direct neighbours; an empty argument between them
    // would move -c:a one place further.
    EXPECT_EQ(a.indexOf(QStringLiteral("-c:a")), a.indexOf(QStringLiteral("128k")) + 1);
    // Opus with an empty %s: no empty argument.
    o.iFormat = 5;
    a = EncoderArguments(BuildEncoderCommand(o, s, dir.path()).CommandLine, dir.path());
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a[0].endsWith(QLatin1String("/opusenc")));
    EXPECT_EQ(a[1], QStringLiteral("--bitrate"));
    EXPECT_FALSE(a.contains(QString()));
    // "oggenc2" runs oggenc; a program in Plugins/ wins over PATH.
    o.iFormat = 1;
    a = EncoderArguments(BuildEncoderCommand(o, s, dir.path()).CommandLine, dir.path());
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a[0].endsWith(QLatin1String("/oggenc")));
    QDir().mkpath(dir.path() + QStringLiteral("/Plugins"));
    QFile own(dir.path() + QStringLiteral("/Plugins/oggenc"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("#!/bin/sh\nexit 0\n");
    own.close();
    // A newly written file has no execute permission, and without it the stub would not be a
    // program that can be run.
    own.setPermissions(own.permissions() | QFileDevice::ExeOwner);
    // The command text is the same as in the call before; only the stub is new, so a changed path
    // shows that the Plugins folder is searched first.
    a = EncoderArguments(BuildEncoderCommand(o, s, dir.path()).CommandLine, dir.path());
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a[0], dir.path() + QStringLiteral("/Plugins/oggenc"));
    // FLAC: the flac program with raw 24-bit input to standard output.
    a = EncoderArguments(QStringLiteral("flac"), dir.path(), 48000, 2);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a.contains(QStringLiteral("--bps=24")));
    EXPECT_TRUE(a.contains(QStringLiteral("--sample-rate=48000")));
    EXPECT_TRUE(a.contains(QStringLiteral("--ogg")));
    // A program that exists nowhere.
    EXPECT_TRUE(EncoderArguments(QStringLiteral("nosuchencoder.exe -x"), dir.path()).isEmpty());
    // Quotes group one argument; blanks vanish.
    a = EncoderArguments(QStringLiteral("  lame   \"a b\"   -  "), dir.path());
    // The blanks at both ends and the runs between words give no arguments, while the blank inside
    // the quotes is kept.
    EXPECT_EQ(a.mid(1), (QStringList{QStringLiteral("a b"), QStringLiteral("-")}));
}

// A program folder whose name holds blanks, double quotes, an apostrophe or other letters: each
// built-in format runs its encoder from the folder's Plugins/ by its whole path, with the same
// arguments as anywhere else; so does a custom line naming a program there by its quoted path
// (three double quotes for one), and the stream archive's and mixdown's encoders, whose file
// name is one argument whatever it holds (a "%SR" or "::s" of its own too).
TEST(EncoderCommand, AProgramFolderOfAnyNameRunsItsOwnEncoders)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The last name holds "%SR", which is also a placeholder in the stream archive's lines, so a
    // replacement made over the whole line would damage the path.
    const QString names[] = {QStringLiteral("bad station"), QStringLiteral("say \"hi\""), QStringLiteral("it's"),
                             QStringLiteral("Ñandú Радио 電台"), QStringLiteral("&%#,; 50%SR")};
    struct Format {
        int code;
        const char* program; // in Plugins/
    } formats[] = {{0, "lame"}, {1, "oggenc"}, {2, "ffmpeg"}, {3, "ffmpeg"}, {5, "opusenc"}, {7, "my enc"}};
    const QString stub = QStringLiteral("#!/bin/sh\nexit 0\n");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = base.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Plugins")));
        for (const char* p : {"lame", "oggenc", "ffmpeg", "opusenc", "flac", "my enc"}) {
            const QString file = folder + QStringLiteral("/Plugins/") + QString::fromUtf8(p);
            ASSERT_TRUE(testutil::writeFile(file, stub.toUtf8()));
            ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        TBroadcastSettings s;
        auto* custom = s.CustomEncoders()->Add();
        // Quoting keeps the path one word when the line is split; both the folder and "my enc" can
        // hold blanks.
        custom->CommandLine = hv_utils::QuoteCommandWord(folder + QStringLiteral("/Plugins/my enc")) +
                              QStringLiteral(" -r {SampleRate} -b {Bitrate} -");
        TBroadcastSettings plainSettings;
        // This reference line has the same arguments after a path that needs no quoting, so any
        // difference comes from the folder's name.
        plainSettings.CustomEncoders()->Add()->CommandLine = QStringLiteral("/opt/cv/Plugins/myenc -r {SampleRate} -b {Bitrate} -");
        TBroadcastOutput o;
        for (const Format& f : formats) {
            SCOPED_TRACE(f.code);
            o.iFormat = f.code;
            const QStringList a = EncoderArguments(BuildEncoderCommand(o, s, folder).CommandLine, folder);
            // The reference is only split, not resolved, so /opt/cv need not exist.
            const QStringList plain =
                hv_utils::SplitCommandLine(BuildEncoderCommand(o, plainSettings, QStringLiteral("/opt/cv")).CommandLine);
            ASSERT_FALSE(a.isEmpty());
            EXPECT_EQ(a[0], folder + QStringLiteral("/Plugins/") + QString::fromUtf8(f.program));
            // For format 7 this also shows that {SampleRate} and {Bitrate} pass through
            // EncoderArguments unfilled.
            EXPECT_EQ(a.mid(1), plain.mid(1));
        }
        const QStringList flac = EncoderArguments(QStringLiteral("flac"), folder, 44100, 2);
        ASSERT_FALSE(flac.isEmpty());
        EXPECT_EQ(flac[0], folder + QStringLiteral("/Plugins/flac"));
        // Past the custom list: the bare plugin folder, which no program answers.
        o.iFormat = 8;
        EXPECT_TRUE(EncoderArguments(BuildEncoderCommand(o, s, folder).CommandLine, folder).isEmpty());

        // The stream archive keeps its program folder as shared state, so it must be set before
        // the lines are built.
        streamarchive::SetProgramFolder(folder);
        const QString file = folder + QStringLiteral("/Stream Archive/50%SRh ::s it's \"x\".mp3");
        for (int format = 0; format <= 4; ++format) {
            SCOPED_TRACE(format);
            const QStringList a =
                streamarchive::EncoderProcessArguments(streamarchive::BuildEncoderCmdLine(format, 128, 2), file, 48000);
            ASSERT_FALSE(a.isEmpty());
            EXPECT_TRUE(a[0].startsWith(folder + QStringLiteral("/Plugins/"))) << a[0].toStdString();
            // Exactly one argument equals the whole name, so it was neither split at its blanks
            // and quotes nor altered by filling in placeholders.
            EXPECT_EQ(a.count(file), 1) << a.join(u'|').toStdString();
            // The line's own "%SR" must have been filled in. The program path and the file name
            // are taken out first, as both may rightly contain that text.
            EXPECT_FALSE(a.mid(1).join(u'|').remove(file).contains(QStringLiteral("%SR"))) << a.join(u'|').toStdString();
        }
        // The reset keeps the temporary folder from reaching later tests through the shared state.
        streamarchive::SetProgramFolder(QString());
    }
}

} // namespace
