#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "APETag.h"
#include "TagBackend.h"
#include "Tagger.h"
#include "com_settings.h"
#include "funcs_bass.h"
#include "libvlc.h"
#include "library_fixtures.h"
#include "test_util.h"

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

using libfix::copyOf;

namespace {

class TaggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tagger::InitTagLoader();
        Tagger::ArtistSeparator = QStringLiteral(", ");
    }
    void TearDown() override { Tagger::FreeTagLoader(); }

    static TTagLibTagger Read(const QString& f, bool picture = true)
    {
        TTagLibTagger t;
        t.FNeedPicture = picture;
        EXPECT_TRUE(t.ReadFromFile(f)) << f.toStdString();
        return t;
    }
};

QString picFile(const QByteArray& data)
{
    const QString p = libfix::newDir() + "/cover.png";
    testutil::writeFile(p, data);
    return p;
}

} // namespace

TEST_F(TaggerTest, ReadsTagsOfEachFormat)
{
    const QByteArray pic = libfix::png(5000);
    const QString png = picFile(pic);
    {
        SCOPED_TRACE("mp3 ID3v2.3 by eyeD3");
        const QString f = copyOf("mp3");
        const QString lyrics = libfix::newDir() + "/lyrics.txt";
        testutil::writeFile(lyrics, "Some words");
        libfix::tool("eyeD3", {"-Q", "--to-v2.3", "-a", "Art", "-A", "Alb", "-t", "Tit", "-G", "Rock", "--recording-date", "2001",
                               "-n", "3", "-c", "Comm", "--publisher", "Pub", "--bpm", "120", "--composer", "Comp",
                               "-b", "AlbArt", "--text-frame", "TCOP:Copy", "--add-lyrics", lyrics,
                               "--user-text-frame", "REPLAYGAIN_TRACK_GAIN:-6.50 dB",
                               "--user-text-frame", "REPLAYGAIN_ALBUM_GAIN:-7.00 dB",
                               "--add-image", png + ":FRONT_COVER", f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Art");
        EXPECT_EQ(t.FAlbum, "Alb");
        EXPECT_EQ(t.FTitle, "Tit");
        EXPECT_EQ(t.FGenre, "Rock");
        EXPECT_EQ(t.FYear, "2001");
        EXPECT_EQ(t.FTrackNumber, "3");
        EXPECT_EQ(t.FComment, "Comm");
        EXPECT_EQ(t.FPublisher, "Pub");
        EXPECT_EQ(t.FBPM, "120");
        EXPECT_EQ(t.FComposer, "Comp");
        EXPECT_EQ(t.FAlbumArtist, "AlbArt");
        EXPECT_EQ(t.FCopyright, "Copy");
        EXPECT_EQ(t.FLyrics, "Some words");
        EXPECT_EQ(t.FReplayGain_T, "-6.50 dB");
        EXPECT_EQ(t.FReplayGain_A, "-7.00 dB");
        ASSERT_TRUE(t.Picture());
        EXPECT_EQ(*t.Picture(), pic);
    }
    {
        SCOPED_TRACE("mp3 ID3v2.4 by mutagen, two artists");
        const QString f = copyOf("mp3");
        libfix::python(R"PY(
import sys
from mutagen.id3 import ID3, TPE1, TCOM, TCOP, TPE2, TIT2
t = ID3()
t.add(TPE1(encoding=3, text=["A", "B"]))
t.add(TIT2(encoding=3, text=["Two"]))
t.add(TCOM(encoding=3, text=["Comp"]))
t.add(TCOP(encoding=3, text=["Copy"]))
t.add(TPE2(encoding=3, text=["Band"]))
t.save(sys.argv[1], v2_version=4)
)PY", {f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "A, B");
        EXPECT_EQ(t.FComposer, "Comp");
        EXPECT_EQ(t.FCopyright, "Copy");
        EXPECT_EQ(t.FAlbumArtist, "Band");
    }
    {
        SCOPED_TRACE("flac by metaflac");
        const QString f = copyOf("flac");
        libfix::tool("metaflac", {"--set-tag=ARTIST=Fl", "--set-tag=TITLE=Ac", "--set-tag=DATE=1998",
                                  "--set-tag=TRACKNUMBER=7", "--import-picture-from=3||||" + png, "--add-replay-gain", f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Fl");
        EXPECT_EQ(t.FTitle, "Ac");
        EXPECT_EQ(t.FYear, "1998");
        EXPECT_EQ(t.FTrackNumber, "7");
        EXPECT_TRUE(t.FReplayGain_T.endsWith(" dB")) << t.FReplayGain_T.toStdString();
        EXPECT_FALSE(t.FReplayGain_A.isEmpty());
        ASSERT_TRUE(t.Picture());
        EXPECT_EQ(*t.Picture(), pic);
    }
    {
        SCOPED_TRACE("ogg by vorbiscomment");
        const QString f = copyOf("ogg");
        libfix::tool("vorbiscomment", {"-w", "-t", "ARTIST=Og", "-t", "TITLE=Vorbis", "-t", "ALBUM=Al", f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Og");
        EXPECT_EQ(t.FTitle, "Vorbis");
        EXPECT_EQ(t.FAlbum, "Al");
    }
    {
        SCOPED_TRACE("opus by opusenc --picture");
        const QString f = libfix::newDir() + "/p.opus";
        libfix::tool("opusenc", {"--quiet", "--artist", "Op", "--title", "Us", "--picture", png,
                                 copyOf("wav"), f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Op");
        EXPECT_EQ(t.FTitle, "Us");
        ASSERT_TRUE(t.Picture());
        EXPECT_EQ(*t.Picture(), pic);
    }
    for (const char* kind : {"m4a", "wma"}) {
        SCOPED_TRACE(kind);
        const QString f = libfix::newDir() + "/x." + kind;
        libfix::tool("ffmpeg", {"-v", "error", "-y", "-i", copyOf(kind), "-c", "copy", "-metadata", "artist=Ff",
                                "-metadata", "title=Mpeg", "-metadata", "album=Box", f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Ff");
        EXPECT_EQ(t.FTitle, "Mpeg");
        EXPECT_EQ(t.FAlbum, "Box");
    }
    for (const char* kind : {"wav", "tta"}) {
        SCOPED_TRACE(kind);
        const QString f = copyOf(kind);
        libfix::tool("kid3-cli", {"-c", "set artist Kid", "-c", "set title Three", f});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Kid");
        EXPECT_EQ(t.FTitle, "Three");
    }
    // Damaged or empty files: the read fails and the record stays empty.
    for (const QByteArray& content : {QByteArray(), QByteArray("ID3\x04\x00\x00\xff\xff\xff\xff", 10),
                                      QByteArray("fLaC\x00\x00\x00\x22", 8), QByteArray("OggS\0\x02", 6)}) {
        for (const char* ext : {"mp3", "flac", "ogg", "m4a"}) {
            const QString f = libfix::newDir() + "/bad." + ext;
            testutil::writeFile(f, content);
            TTagLibTagger t;
            t.FTitle = "x";
            t.FTitle.clear();
            const bool ok = t.ReadFromFile(f);
            if (ok) {
                EXPECT_TRUE(t.FTitle.isEmpty());
            }
            t.FTitle = "New";
            EXPECT_FALSE(t.SaveToFile(f)) << ext;
            EXPECT_EQ(testutil::readFile(f), content) << ext;
        }
    }
}

TEST_F(TaggerTest, WritesAreReadByTheToolsAndKeepTheApeBlock)
{
    const QByteArray pic = libfix::png(3000);
    for (const char* kind : {"mp3", "flac", "ogg", "opus", "m4a", "wma", "tta"}) {
        SCOPED_TRACE(kind);
        const QString f = copyOf(kind);
        TAPETag ape;
        ape.EditField("CueIn", "1500");
        ape.EditField("Rating", "4");
        ASSERT_TRUE(ape.WriteToFile(f));

        TTagLibTagger t;
        t.FTitle = "Written";
        t.FArtist = "One, Two";
        t.FAlbum = "Alb";
        t.FGenre = "Jazz";
        t.FComment = "Note";
        t.FYear = "2010";
        t.FTrackNumber = "4";
        ASSERT_TRUE(t.SaveToFile(f));
        t.SetPicture(&pic);
        ASSERT_TRUE(t.SaveArtwork(f));

        const TTagLibTagger back = Read(f);
        EXPECT_EQ(back.FTitle, "Written");
        if (QByteArray(kind) != "wma") { // ASF keeps one author in TagLib 1.13
            EXPECT_EQ(back.FArtist, "One, Two");
        }
        EXPECT_EQ(back.FYear, "2010");
        EXPECT_EQ(back.FTrackNumber, "4");
        ASSERT_TRUE(back.Picture());
        EXPECT_EQ(*back.Picture(), pic);

        // Read back by ffprobe (title) and mutagen (the APEv2 block).
        QString out;
        if (QByteArray(kind) == "tta") // ffprobe does not read ID3v2 in TTA
            out = libfix::python("import sys, mutagen\nprint(mutagen.File(sys.argv[1])['TIT2'])", {f});
        else
            libfix::tool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title:stream_tags=title", "-of", "compact", f}, &out);
        EXPECT_TRUE(out.contains("Written")) << out.toStdString();
        libfix::tool("ffmpeg", {"-v", "error", "-i", f, "-f", "null", "-"});
        out = libfix::python("import sys\nfrom mutagen.apev2 import APEv2\nt=APEv2(sys.argv[1])\nprint(t['CueIn'], t['Rating'])", {f});
        EXPECT_EQ(out.trimmed(), "1500 4");

        // An empty picture removes the artwork.
        TTagLibTagger none;
        none.SetPicture(nullptr);
        ASSERT_TRUE(none.SaveArtwork(f));
        const TTagLibTagger after = Read(f);
        ASSERT_TRUE(after.Picture());
        EXPECT_TRUE(after.Picture()->isEmpty());
    }
}

// Every tag of a file, key by key, as TagLib reads each one by itself: ID3v2 and ID3v1, an
// MP3's APEv2 items, a WAV's ID3v2 and RIFF INFO chunks, FLAC (with any ID3 tags) and Vorbis
// comments. One line
// "<tag> <key>=<values joined by |>" each, sorted.
std::string DumpTags(const QString& file)
{
    QStringList lines;
    const auto text = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
    const auto put = [&](const char* tag, const QString& key, const TagLib::StringList& values) {
        QStringList v;
        for (const auto& s : values)
            v << text(s);
        lines << QStringLiteral("%1 %2=%3").arg(tag, key, v.join('|'));
    };
    const auto putMap = [&](const char* tag, const TagLib::PropertyMap& map) {
        for (const auto& [key, values] : map)
            put(tag, text(key), values);
    };
    const QByteArray name = QFile::encodeName(file);
    const QString ext = QFileInfo(file).suffix();
    if (ext == "mp3") {
        TagLib::MPEG::File f(name.constData());
        if (f.hasID3v2Tag())
            putMap("ID3v2", f.ID3v2Tag()->properties());
        if (f.hasID3v1Tag())
            putMap("ID3v1", f.ID3v1Tag()->properties());
        if (f.hasAPETag())
            for (const auto& [key, item] : f.APETag()->itemListMap())
                put("APE", text(item.key()),
                    item.type() == TagLib::APE::Item::Text ? item.values()
                                                           : TagLib::StringList(TagLib::String::number(int(item.binaryData().size()))));
    } else if (ext == "wav") {
        TagLib::RIFF::WAV::File f(name.constData());
        if (f.hasID3v2Tag())
            putMap("ID3v2", f.ID3v2Tag()->properties());
        if (f.hasInfoTag())
            for (const auto& [key, value] : f.InfoTag()->fieldListMap())
                put("INFO", QString::fromLatin1(key.data(), int(key.size())), TagLib::StringList(value));
    } else if (ext == "flac") {
        TagLib::FLAC::File f(name.constData(), TagLib::ID3v2::FrameFactory::instance());
        if (f.hasXiphComment())
            putMap("Vorbis", f.xiphComment()->fieldListMap());
        if (f.hasID3v2Tag())
            putMap("ID3v2", f.ID3v2Tag()->properties());
        if (f.hasID3v1Tag())
            putMap("ID3v1", f.ID3v1Tag()->properties());
    } else if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File f(name.constData());
        putMap("Vorbis", f.tag()->fieldListMap());
    }
    lines.sort();
    return lines.join('\n').toStdString();
}

// The tags read by ffprobe (format and stream), one "key=value" a line, sorted.
std::string Probed(const QString& file)
{
    QString out;
    libfix::tool("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=nw=1", file}, &out);
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines.join('\n').toStdString();
}

std::string Replaced(const std::string& s, const std::string& from, const std::string& to)
{
    return QString::fromStdString(s).replace(QString::fromStdString(from), QString::fromStdString(to)).toStdString();
}

// A write that changes only the title, to a file whose tags were made by other programs and
// hold the year and track number in its second tag only (a WAV's RIFF INFO, an MP3's ID3v1 or
// APEv2 items), several values in a field, a date with month and day, a comment under its
// other name: the title changes in every tag of the file, every other field of every tag
// reads back as it was, by TagLib tag by tag, by ffprobe and by id3v2 -l.
TEST_F(TaggerTest, ATitleWriteChangesOnlyTheTitleInEveryTag)
{
    const QString id3 = QStringLiteral(R"PY(
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TPE1, TIT2
w = WAVE(sys.argv[1])
w.add_tags()
w.tags.add(TIT2(encoding=3, text="Old Title"))
w.tags.add(TPE1(encoding=3, text="Artist A"))
w.save()
)PY");
    const QString ape = QStringLiteral(R"PY(
import sys
from mutagen.apev2 import APEv2
t = APEv2()
t['Title'] = 'Old Title'
t['Artist'] = 'Artist A'
t['Album'] = 'Ape Album'
t['Year'] = '1997'
t['Track'] = '3'
t['Genre'] = 'Jazz'
t['CueIn'] = '1500'
t.save(sys.argv[1])
)PY");
    const struct {
        const char* name;
        const char* kind;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"wav, year and track in RIFF INFO, title and artist in ID3v2", "wav",
         [&](const QString& f) {
             libfix::tool("ffmpeg", {"-v", "error", "-y", "-i", copyOf("wav"), "-map_metadata", "-1", "-fflags", "+bitexact",
                                     "-metadata", "title=Old Title", "-metadata", "artist=Artist A", "-metadata", "album=Info Album",
                                     "-metadata", "genre=Jazz", "-metadata", "comment=Note", "-metadata", "date=2001-05-03",
                                     "-metadata", "track=5", f});
             libfix::python(id3, {f});
         }},
        {"mp3, year and track in ID3v1, title and artist in ID3v2", "mp3",
         [&](const QString& f) {
             QFile::copy(copyOf("mp3"), f);
             libfix::tool("id3v2", {"-1", "-t", "Old Title", "-a", "Artist A", "-A", "V1 Album", "-y", "1999", "-T", "5", "-g", "17",
                                    "-c", "V1 note", f});
             libfix::tool("id3v2", {"-2", "-t", "Old Title", "-a", "Artist A", f});
         }},
        {"mp3, ID3v2 and APEv2 items with year and track", "mp3",
         [&](const QString& f) {
             QFile::copy(copyOf("mp3"), f);
             libfix::tool("id3v2", {"-2", "-t", "Old Title", "-a", "Artist A", f});
             libfix::python(ape, {f});
         }},
        {"flac, Vorbis comments by metaflac", "flac",
         [&](const QString& f) {
             QFile::copy(copyOf("flac"), f);
             libfix::tool("metaflac", {"--remove-all-tags", "--set-tag=TITLE=Old Title", "--set-tag=ARTIST=One",
                                       "--set-tag=ARTIST=Two", "--set-tag=ALBUM=Fl Album", "--set-tag=DATE=1998-04-01",
                                       "--set-tag=TRACKNUMBER=7/12", "--set-tag=GENRE=Rock", "--set-tag=GENRE=Pop",
                                       "--set-tag=DESCRIPTION=Described", "--set-tag=LABEL=Label", f});
         }},
        {"ogg, Vorbis comments by vorbiscomment", "ogg",
         [&](const QString& f) {
             QFile::copy(copyOf("ogg"), f);
             libfix::tool("vorbiscomment", {"-w", "-t", "TITLE=Old Title", "-t", "ARTIST=Og", "-t", "ALBUM=Og Album", "-t",
                                            "DATE=2003", "-t", "TRACKNUMBER=2", "-t", "GENRE=Rock", "-t", "GENRE=Pop", "-t",
                                            "COMMENT= padded ", "-t", "ORGANIZATION=Org", f});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = libfix::newDir() + "/t." + c.kind;
        c.make(f);
        const std::string before = DumpTags(f);
        const std::string probed = Probed(f);
        QString listed;
        if (QByteArray(c.kind) == "mp3")
            libfix::tool("id3v2", {"-l", f}, &listed);
        const QByteArray audio = libfix::audioMd5(f);
        ASSERT_NE(before, "");

        TTagLibTagger t = Read(f, false);
        ASSERT_EQ(t.FTitle, "Old Title");
        t.FTitle = "New Title"; // as long as the old one: id3v2 -l pads ID3v1 texts
        ASSERT_TRUE(t.SaveToFile(f));

        // Titles are "Old Title" in every tag, and no other field holds those words.
        EXPECT_EQ(DumpTags(f), Replaced(before, "Old Title", "New Title"));
        EXPECT_EQ(Probed(f), Replaced(probed, "Old Title", "New Title"));
        if (!listed.isEmpty()) {
            QString after;
            libfix::tool("id3v2", {"-l", f}, &after);
            EXPECT_EQ(after.toStdString(), Replaced(listed.toStdString(), "Old Title", "New Title"));
        }
        EXPECT_EQ(libfix::audioMd5(f), audio);
        const TTagLibTagger back = Read(f, false);
        EXPECT_EQ(back.FTitle, "New Title");
        EXPECT_EQ(back.FYear, t.FYear);
        EXPECT_EQ(back.FTrackNumber, t.FTrackNumber);
        EXPECT_EQ(back.FArtist, t.FArtist);
        EXPECT_EQ(back.FAlbum, t.FAlbum);
        EXPECT_EQ(back.FGenre, t.FGenre);
        EXPECT_EQ(back.FComment, t.FComment);
    }
}

// The main tag as a reader that takes it before any other sees it (mutagen: an MP3's, TTA's or
// WAV's ID3v2 tag, a FLAC's Vorbis comment), one "KEY=values" a line, sorted; a picture as
// "APIC".
std::string MainTagByMutagen(const QString& file)
{
    return libfix::python(QStringLiteral(R"PY(
import sys, mutagen
from mutagen.id3 import ID3
sys.stdout.reconfigure(encoding="utf-8")
f = mutagen.File(sys.argv[1])
out = []
if f is not None and f.tags is not None:
    if isinstance(f.tags, ID3):
        for fr in f.tags.values():
            if fr.FrameID == 'APIC':
                out.append('APIC')
            else:
                out.append('%s=%s' % (fr.FrameID, '|'.join(str(x) for x in fr.text)))
    else:
        for k, v in f.tags.items():
            out.append('%s=%s' % (k.upper(), v))
print('\n'.join(sorted(out)))
)PY"),
                          {file})
        .trimmed()
        .toStdString();
}

// A title-only write (and an artwork write) to a file whose main tag is missing while its other
// tags hold the fields: an MP3 with an ID3v1 block, with an APEv2 block, with both; a FLAC with
// an ID3v2 or an ID3v1 tag and no Vorbis comment; a TTA with an ID3v1 block; a WAV with a RIFF
// INFO chunk when two artists make it take an ID3v2 chunk. The main tag the write makes holds
// every field as the file's other tags held it, the change applied: ffprobe and a reader of the
// main tag show them all, the program reads them back; the other tags keep theirs (the title
// changed); the additional information in an APEv2 block stays there and nowhere else.
TEST_F(TaggerTest, AMainTagMadeByAWriteHoldsEveryFieldOfTheOtherTags)
{
    const QString apeItems = QStringLiteral(R"PY(
import sys
from mutagen.apev2 import APEv2
t = APEv2()
t['Title'] = 'Old Title'
t['Artist'] = 'Artist A'
t['Album'] = 'Album B'
t['Year'] = '1999'
t['Track'] = '5'
t['Genre'] = 'Jazz'
t['Comment'] = 'Note'
t['CueIn'] = '1500'
t.save(sys.argv[1])
)PY");
    const QString id3v2Only = QStringLiteral(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TRCK, TCON, COMM
t = ID3()
for f in (TIT2(encoding=3, text='Old Title'), TPE1(encoding=3, text='Artist A'), TALB(encoding=3, text='Album B'),
          TDRC(encoding=3, text='1999'), TRCK(encoding=3, text='5'), TCON(encoding=3, text='Jazz'),
          COMM(encoding=3, lang='eng', desc='', text='Note')):
    t.add(f)
t.save(sys.argv[1], v2_version=4)
)PY");
    const auto id3v1 = [](const QString& f) {
        libfix::tool("id3v2", {"-1", "-t", "Old Title", "-a", "Artist A", "-A", "Album B", "-y", "1999", "-T", "5", "-g", "8",
                               "-c", "Note", f});
    };
    const auto bareFlac = [](const QString& f) {
        QFile::copy(copyOf("flac"), f);
        libfix::tool("metaflac", {"--remove-all-tags", f});
    };
    const struct {
        const char* name;
        const char* kind;
        std::function<void(const QString&)> make;
        bool artwork = false;     // a picture is written, not the title
        bool twoArtists = false;  // "Artist A, Second" is written beside the title
    } cases[] = {
        {"mp3, ID3v1 only", "mp3", [&](const QString& f) { QFile::copy(copyOf("mp3"), f); id3v1(f); }},
        {"mp3, APEv2 only", "mp3", [&](const QString& f) { QFile::copy(copyOf("mp3"), f); libfix::python(apeItems, {f}); }},
        {"mp3, APEv2 and ID3v1", "mp3",
         [&](const QString& f) {
             QFile::copy(copyOf("mp3"), f);
             libfix::python(apeItems, {f});
             id3v1(f);
         }},
        {"mp3, ID3v1 only, artwork", "mp3", [&](const QString& f) { QFile::copy(copyOf("mp3"), f); id3v1(f); }, true},
        {"flac, ID3v2 only", "flac", [&](const QString& f) { bareFlac(f); libfix::python(id3v2Only, {f}); }},
        {"flac, ID3v1 only", "flac", [&](const QString& f) { bareFlac(f); id3v1(f); }},
        {"tta, ID3v1 only", "tta", [&](const QString& f) { QFile::copy(copyOf("tta"), f); id3v1(f); }},
        {"wav, RIFF INFO only, two artists", "wav",
         [&](const QString& f) {
             libfix::tool("ffmpeg", {"-v", "error", "-y", "-i", copyOf("wav"), "-map_metadata", "-1", "-fflags", "+bitexact",
                                     "-metadata", "title=Old Title", "-metadata", "artist=Artist A", "-metadata", "album=Album B",
                                     "-metadata", "genre=Jazz", "-metadata", "comment=Note", "-metadata", "date=1999",
                                     "-metadata", "track=5", f});
         },
         false, true},
    };
    const QByteArray pic = libfix::png(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = libfix::newDir() + "/t." + c.kind;
        c.make(f);
        const std::string before = DumpTags(f);
        const QByteArray audio = libfix::audioMd5(f);
        TTagLibTagger t = Read(f, false);
        ASSERT_EQ(t.FTitle, "Old Title");
        ASSERT_EQ(t.FAlbum, "Album B");
        const QString title = c.artwork ? QStringLiteral("Old Title") : QStringLiteral("New Title");
        const QString artists = c.twoArtists ? QStringLiteral("Artist A, Second") : QStringLiteral("Artist A");
        if (c.artwork) {
            t.SetPicture(&pic);
            ASSERT_TRUE(t.SaveArtwork(f));
        } else {
            t.FTitle = title;
            t.FArtist = artists;
            ASSERT_TRUE(t.SaveToFile(f));
        }

        // The program reads every field, the change made.
        const TTagLibTagger back = Read(f, c.artwork);
        EXPECT_EQ(back.FTitle, title);
        EXPECT_EQ(back.FArtist, artists);
        EXPECT_EQ(back.FAlbum, "Album B");
        EXPECT_EQ(back.FYear, "1999");
        EXPECT_EQ(back.FTrackNumber, "5");
        EXPECT_EQ(back.FGenre, "Jazz");
        EXPECT_EQ(back.FComment, "Note");
        if (c.artwork) {
            ASSERT_TRUE(back.Picture());
            EXPECT_EQ(*back.Picture(), pic);
        }
        // The main tag, as its own reader takes it.
        const std::string main = MainTagByMutagen(f);
        const bool id3 = QByteArray(c.kind) != "flac";
        const std::string artistsV = c.twoArtists ? "Artist A|Second" : "Artist A";
        const std::vector<std::string> want =
            id3 ? std::vector<std::string>{"COMM=Note", "TALB=Album B", "TCON=Jazz", "TDRC=1999", "TIT2=" + title.toStdString(),
                                           "TPE1=" + artistsV, "TRCK=5"}
                : std::vector<std::string>{"ALBUM=['Album B']", "ARTIST=['Artist A']", "COMMENT=['Note']", "DATE=['1999']",
                                           "GENRE=['Jazz']", "TITLE=['New Title']", "TRACKNUMBER=['5']"};
        for (const std::string& w : want)
            EXPECT_NE(("\n" + main + "\n").find("\n" + w + "\n"), std::string::npos) << w << " not in\n" << main;
        EXPECT_EQ(main.find("1500"), std::string::npos) << main; // the cue-in point stays in the APEv2 block
        // ffprobe, which takes an MP3's ID3v2 tag before its other tags (keys in any case).
        if (QByteArray(c.kind) == "mp3" || QByteArray(c.kind) == "flac") {
            const std::string probed = Probed(f);
            const std::string lower = QString::fromStdString(probed).toLower().toStdString();
            for (const std::string& w : {"tag:title=" + title.toLower().toStdString(), std::string("tag:artist=artist a"),
                                         std::string("tag:album=album b"), std::string("tag:genre=jazz"),
                                         std::string("tag:track=5"), std::string("tag:comment=note")})
                EXPECT_NE(("\n" + lower + "\n").find("\n" + w + "\n"), std::string::npos) << w << " not in\n" << probed;
            EXPECT_NE(probed.find("=1999"), std::string::npos) << probed;
        }
        // The tags that were there: the title changed, nothing else (a WAV's RIFF INFO takes
        // one text for the two artists).
        std::string others = DumpTags(f);
        for (const char* made : {"ID3v2 ", "Vorbis "})
            if (before.find(made) == std::string::npos) {
                QStringList kept;
                for (const QString& l : QString::fromStdString(others).split('\n'))
                    if (!l.startsWith(QLatin1String(made))) kept << l;
                others = kept.join('\n').toStdString();
            }
        std::string expected = Replaced(before, "Old Title", title.toStdString());
        if (c.twoArtists)
            expected = Replaced(expected, "INFO IART=Artist A", "INFO IART=Artist A / Second");
        EXPECT_EQ(others, expected);
        EXPECT_EQ(libfix::audioMd5(f), audio);
    }
}

// Characters beyond the Basic Multilingual Plane (an emoji, a CJK Extension B ideograph) and
// other non-ASCII texts, written as title and artist, read back equal by the project and by
// mutagen in every format the tag library writes.
// Artist, title, album, genre, comment, year and track number as other programs store them
// in each format a station plays: a WAV's RIFF INFO chunk and ID3v2 chunk (the ID3v2 one first
// when both hold the fields), an MP3's ID3v2 tag with the comment in a TXXX frame, FLAC and
// Vorbis comments. All read the same; what the program writes back reads as written, a cleared
// field included, and other programs read it too (ffprobe).
TEST_F(TaggerTest, EveryFormatReadsAndWritesTheSameFields)
{
    const QStringList fields = {"-metadata", "artist=Artist A", "-metadata", "title=Title T", "-metadata", "album=Album",
                                "-metadata", "genre=Jazz", "-metadata", "comment=Note", "-metadata", "date=2004",
                                "-metadata", "track=5"};
    const QStringList infoOnly = {"-metadata", "artist=Info Artist", "-metadata", "title=Info Title", "-metadata",
                                  "album=Info Album"};
    const QString id3 = QStringLiteral(R"PY(
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TPE1, TIT2, TALB, TCON, COMM, TDRC, TRCK
w = WAVE(sys.argv[1])
w.add_tags()
for f in (TPE1(encoding=3, text="Artist A"), TIT2(encoding=3, text="Title T"), TALB(encoding=3, text="Album"),
          TCON(encoding=3, text="Jazz"), COMM(encoding=3, lang="eng", desc="", text="Note"),
          TDRC(encoding=3, text="2004"), TRCK(encoding=3, text="5")):
    w.tags.add(f)
w.save()
)PY");
    const struct {
        const char* name;
        const char* ext;
        QStringList ffmpeg; // the tags ffmpeg writes, with the codec
        bool addId3;        // then an ID3v2 chunk with the fields, by mutagen
    } formats[] = {
        {"wav, RIFF INFO by ffmpeg", "wav", fields, false},
        {"wav, ID3v2 by mutagen", "wav", {"-fflags", "+bitexact"}, true},
        {"wav, other RIFF INFO and ID3v2", "wav", infoOnly, true},
        {"mp3 by ffmpeg", "mp3", fields + QStringList{"-c:a", "libmp3lame"}, false},
        {"flac by ffmpeg", "flac", fields, false},
        {"ogg by ffmpeg", "ogg", fields + QStringList{"-c:a", "libvorbis"}, false},
    };
    for (const auto& fmt : formats) {
        SCOPED_TRACE(fmt.name);
        const QString f = libfix::newDir() + "/t." + fmt.ext;
        ASSERT_TRUE(libfix::tool("ffmpeg", QStringList{"-v", "error", "-y", "-i", copyOf("wav"), "-map_metadata", "-1"} +
                                               fmt.ffmpeg + QStringList{f}));
        if (fmt.addId3)
            libfix::python(id3, {f});
        const TTagLibTagger t = Read(f, false);
        EXPECT_EQ(t.FArtist, "Artist A");
        EXPECT_EQ(t.FTitle, "Title T");
        EXPECT_EQ(t.FAlbum, "Album");
        EXPECT_EQ(t.FGenre, "Jazz");
        EXPECT_EQ(t.FComment, "Note");
        EXPECT_EQ(t.FYear, "2004");
        EXPECT_EQ(t.FTrackNumber, "5");

        TTagLibTagger w;
        w.FArtist = "One, Two";
        w.FTitle = "New Title";
        w.FAlbum = "New Album";
        w.FGenre = "Rock";
        w.FYear = "2010";
        w.FTrackNumber = "7";
        ASSERT_TRUE(w.SaveToFile(f));
        const TTagLibTagger back = Read(f, false);
        EXPECT_EQ(back.FArtist, "One, Two");
        EXPECT_EQ(back.FTitle, "New Title");
        EXPECT_EQ(back.FAlbum, "New Album");
        EXPECT_EQ(back.FGenre, "Rock");
        EXPECT_EQ(back.FComment, "");
        EXPECT_EQ(back.FYear, "2010");
        EXPECT_EQ(back.FTrackNumber, "7");
        QString out;
        libfix::tool("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "compact", f}, &out);
        EXPECT_TRUE(out.contains("title=New Title", Qt::CaseInsensitive)) << out.toStdString();
        EXPECT_FALSE(out.contains("Title T") || out.contains("Info Title") || out.contains("Note")) << out.toStdString();
    }
}

// RIFF INFO chunks as damaged files carry them: a field of odd length (with and without its pad
// byte), a field longer than its list, a list longer than the file. The fields before the
// damage read, nothing is made up, and a write leaves a file that reads again.
TEST_F(TaggerTest, DamagedInfoChunksReadWhatTheyHold)
{
    const QString plain = libfix::newDir() + "/plain.wav";
    ASSERT_TRUE(libfix::tool("ffmpeg", {"-v", "error", "-y", "-i", copyOf("wav"), "-fflags", "+bitexact", "-map_metadata", "-1", plain}));
    const QByteArray audio = testutil::readFile(plain); // a format chunk and a data chunk, no list
    const QByteArray samples = audio.mid(audio.indexOf("data") + 8);
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    auto field = [&](const char* id, const QByteArray& text, bool pad) {
        QByteArray f = QByteArray(id) + le32(quint32(text.size())) + text;
        if (pad && text.size() % 2)
            f += '\0';
        return f;
    };
    // The ffmpeg file's chunks with a LIST chunk (its size as given, or its length) before its
    // data chunk (padded to an even length) or after it; RIFF size fixed.
    auto wav = [&](const QByteArray& info, qint64 listSize, bool listLast) {
        const qsizetype data = audio.indexOf("data");
        QByteArray list = "LIST" + le32(quint32(listSize < 0 ? info.size() + 4 : listSize)) + "INFO" + info;
        if (!listLast && list.size() % 2)
            list += '\0';
        QByteArray b = listLast ? audio + list : audio.left(data) + list + audio.mid(data);
        b.replace(4, 4, le32(quint32(b.size() - 8)));
        return b;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* artist;
        const char* title;
    } cases[] = {
        {"odd length with pad", wav(field("IART", "Abcde", true) + field("INAM", "Tit", true), -1, false), "Abcde", "Tit"},
        {"odd length without pad, last", wav(field("INAM", "Tit", true) + field("IART", "Abcde", false), -1, true), "Abcde", "Tit"},
        {"field past its list", wav(field("IART", "Art", true) + "INAM" + le32(4000) + "Tit", -1, false), "Art", ""},
        {"list past the file", wav(field("IART", "Art", true) + field("INAM", "Tit", true), 100000, true), "", ""},
        {"empty list", wav(QByteArray(), -1, false), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = libfix::newDir() + "/d.wav";
        testutil::writeFile(f, c.bytes);
        TTagLibTagger t;
        if (!t.ReadFromFile(f)) {
            EXPECT_STREQ(c.artist, "");
            continue;
        }
        EXPECT_EQ(t.FArtist, c.artist);
        EXPECT_EQ(t.FTitle, c.title);
        EXPECT_TRUE(t.FAlbum.isEmpty() && t.FComment.isEmpty() && t.FGenre.isEmpty() && t.FYear.isEmpty());
        TTagLibTagger w;
        w.FTitle = "Mended";
        if (w.SaveToFile(f)) {
            EXPECT_EQ(Read(f, false).FTitle, "Mended");
        }

        // The title alone: what the chunk held before its damage reads as it did, the audio
        // stays whole; or the write is refused and the file is as it was.
        const QString g = libfix::newDir() + "/e.wav";
        testutil::writeFile(g, c.bytes);
        TTagLibTagger r;
        r.ReadFromFile(g);
        r.FTitle = "Mended";
        if (r.SaveToFile(g)) {
            const TTagLibTagger back = Read(g, false);
            EXPECT_EQ(back.FTitle, "Mended");
            EXPECT_EQ(back.FArtist, c.artist);
            EXPECT_TRUE(back.FAlbum.isEmpty() && back.FComment.isEmpty() && back.FGenre.isEmpty() && back.FYear.isEmpty());
        } else {
            EXPECT_EQ(testutil::readFile(g), c.bytes);
        }
        EXPECT_TRUE(testutil::readFile(g).contains(samples)) << "the audio was cut";
    }
}

namespace {

QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

quint32 Le32At(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A RIFF file cut into its chunks as they stand (header and data, pad byte included), and the
// fields of its LIST INFO chunk likewise, the bytes after a field that runs past its list as one
// last piece.
struct TRiffPieces {
    QList<QByteArray> chunks;
    QList<QByteArray> info;
    bool ok = false;
};

TRiffPieces RiffPieces(const QByteArray& b)
{
    TRiffPieces r;
    if (b.size() < 12 || !b.startsWith("RIFF") || Le32At(b, 4) != quint32(b.size() - 8))
        return r;
    for (qsizetype p = 12; p < b.size();) {
        if (p + 8 > b.size())
            return r;
        const qsizetype size = Le32At(b, p + 4);
        const qsizetype end = std::min<qsizetype>(b.size(), p + 8 + size + (size % 2));
        const QByteArray chunk = b.mid(p, end - p);
        r.chunks << chunk;
        if (chunk.startsWith("LIST") && chunk.mid(8, 4) == "INFO") {
            const QByteArray list = chunk.mid(12, size - 4);
            for (qsizetype q = 0; q < list.size();) {
                const qsizetype n = q + 8 <= list.size() ? qsizetype(Le32At(list, q + 4)) : list.size();
                if (q + 8 + n > list.size()) {
                    r.info << list.mid(q);
                    break;
                }
                const qsizetype next = std::min<qsizetype>(list.size(), q + 8 + n + (n % 2));
                r.info << list.mid(q, next - q);
                q = next;
            }
        }
        p = end;
    }
    r.ok = true;
    return r;
}

QByteArray InfoField(const char* id, const QByteArray& text, bool pad = true)
{
    QByteArray f = QByteArray(id) + Le32(quint32(text.size())) + text;
    if (pad && text.size() % 2)
        f += '\0';
    return f;
}

} // namespace

// RIFF INFO chunks as other programs and damaged files leave them: control bytes in fields, a
// field TagLib does not know, bytes after a text's end, a last field of odd length without its
// pad byte, a field that runs past its list, a field twice. A title write changes the title
// field alone (the first, when there are two; one added before a damaged tail when there is
// none to be read): every other field keeps its bytes and its place, every other chunk too,
// and the program reads the new title and the old fields. An artwork write leaves the chunk as
// it was.
TEST_F(TaggerTest, ATitleWriteKeepsTheBytesOfEveryOtherInfoField)
{
    const QString plain = libfix::newDir() + "/plain.wav";
    ASSERT_TRUE(libfix::tool("ffmpeg", {"-v", "error", "-y", "-i", copyOf("wav"), "-fflags", "+bitexact", "-map_metadata", "-1", plain}));
    const QByteArray audio = testutil::readFile(plain); // a format chunk and a data chunk, no list
    // The file with a LIST INFO chunk of `fields` before its data chunk, or last.
    const auto wav = [&](const QList<QByteArray>& fields, bool listLast) {
        const QByteArray info = fields.join();
        QByteArray list = "LIST" + Le32(quint32(info.size() + 4)) + "INFO" + info;
        if (!listLast && list.size() % 2)
            list += '\0';
        const qsizetype data = audio.indexOf("data");
        QByteArray b = listLast ? audio + list : audio.left(data) + list + audio.mid(data);
        b.replace(4, 4, Le32(quint32(b.size() - 8)));
        return b;
    };
    const QByteArray newTitle = InfoField("INAM", QByteArray("New Title", 10));
    const QByteArray controls = InfoField("IART", "Art\x01ist"), note = InfoField("ICMT", "Note\x1f");
    const QByteArray genre = InfoField("IGNR", "\tJazz\x7f"), own = InfoField("IXYZ", "private");
    const QByteArray after = InfoField("ICMT", QByteArray("Note\0\x05junk", 10));
    const QByteArray odd = InfoField("IART", "Abcde", false), past = "INAM" + Le32(4000) + "Tit";
    const struct {
        const char* name;
        QList<QByteArray> fields;
        bool last;
        QList<QByteArray> want; // the fields after the write
        const char* artist;     // as the program reads it after
    } cases[] = {
        {"control bytes, an unknown field", {controls, note, InfoField("INAM", "Old Title"), genre, own}, false,
         {controls, note, newTitle, genre, own}, "Art\x01ist"},
        {"bytes after a text's end", {InfoField("INAM", "Old"), after}, false, {newTitle, after}, ""},
        {"odd length without pad, last", {InfoField("INAM", "Tit"), odd}, true, {newTitle, odd}, "Abcde"},
        {"a field past its list", {InfoField("IART", "Art"), past}, false, {InfoField("IART", "Art"), newTitle, past}, "Art"},
        {"the title twice", {InfoField("INAM", "One"), InfoField("IART", "Art"), InfoField("INAM", "Two")}, false,
         {newTitle, InfoField("IART", "Art")}, "Art"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = wav(c.fields, c.last);
        const TRiffPieces before = RiffPieces(bytes);
        ASSERT_TRUE(before.ok);
        ASSERT_EQ(before.info, c.fields);
        const QString f = libfix::newDir() + "/t.wav";
        testutil::writeFile(f, bytes);

        TTagLibTagger t;
        ASSERT_TRUE(t.ReadFromFile(f));
        t.FTitle = "New Title";
        ASSERT_TRUE(t.SaveToFile(f));
        const TRiffPieces written = RiffPieces(testutil::readFile(f));
        ASSERT_TRUE(written.ok) << "the RIFF size no longer fits the file";
        EXPECT_EQ(written.info, c.want);
        // The other chunks (format, data) as they were.
        QList<QByteArray> others, othersBefore;
        for (const QByteArray& ch : written.chunks)
            if (!ch.startsWith("LIST"))
                others << ch;
        for (const QByteArray& ch : before.chunks)
            if (!ch.startsWith("LIST"))
                othersBefore << ch;
        EXPECT_EQ(others, othersBefore);
        const TTagLibTagger back = Read(f, false);
        EXPECT_EQ(back.FTitle, "New Title");
        EXPECT_EQ(back.FArtist, QString::fromLatin1(c.artist));

        // A picture goes to an ID3v2 chunk; the INFO chunk stays as it is.
        const QByteArray pic = libfix::png(500);
        TTagLibTagger a;
        a.SetPicture(&pic);
        ASSERT_TRUE(a.SaveArtwork(f));
        const TRiffPieces pictured = RiffPieces(testutil::readFile(f));
        ASSERT_TRUE(pictured.ok);
        EXPECT_EQ(pictured.info, c.want);
        const TTagLibTagger withPicture = Read(f, true);
        EXPECT_EQ(withPicture.FTitle, "New Title");
        ASSERT_TRUE(withPicture.Picture());
        EXPECT_EQ(*withPicture.Picture(), pic);
    }
}

// The ID3v1 part of what "id3v2 -l" lists.
std::string Id3v1Listing(const QString& listing)
{
    const QString part = listing.section(QStringLiteral("id3v1 tag info"), 1).section(QStringLiteral("id3v2 tag info"), 0, 0);
    return part.toStdString();
}

// ID3v1 blocks as damaged files carry them: bytes after a text's end, a year that is no
// number, a genre out of the list, a comment that fills its field up to the track byte, a
// block with no audio before it. A write of the title alone changes the title and nothing
// else that TagLib or id3v2 reads, and never the audio; or it is refused and the file is as
// it was.
TEST_F(TaggerTest, DamagedId3v1BlocksKeepWhatTheWriteWasNotGiven)
{
    const QString block = QStringLiteral(R"PY(
import sys
def field(b, n): return b[:n].ljust(n, b'\0')
kind = sys.argv[2]
if kind == 'garbage':
    tag = (b'TAG' + field(b'Old Title\0\xff\xfe junk', 30) + field(b'Artist A\0\x01\x02', 30) + field(b'Album\0zz', 30)
           + b'19x9' + field(b'Note\0after', 28) + b'\0\x07' + bytes([200]))
elif kind == 'full comment':
    tag = b'TAG' + field(b'Old Title', 30) + field(b'Artist A', 30) + field(b'Album', 30) + b'2002' + b'C' * 30 + bytes([17])
elif kind == 'blanks':
    tag = (b'TAG' + b'Old Title'.ljust(30, b' ') + b'Artist A'.ljust(30, b' ') + b'Album'.ljust(30, b' ') + b'    '
           + b' ' * 28 + b'\0\x03' + bytes([255]))
with open(sys.argv[1], 'ab') as o:
    o.write(tag)
)PY");
    for (const char* kind : {"garbage", "full comment", "blanks", "alone"}) {
        SCOPED_TRACE(kind);
        const QString f = libfix::newDir() + "/t.mp3";
        const QByteArray audio = testutil::readFile(copyOf("mp3")); // lame's frames, no tag
        if (QByteArray(kind) == "alone") {
            testutil::writeFile(f, QByteArray());
            libfix::python(block, {f, "garbage"});
        } else {
            QFile::copy(copyOf("mp3"), f);
            libfix::tool("id3v2", {"-2", "-a", "Artist A", f});
            libfix::python(block, {f, kind});
        }
        const QByteArray bytes = testutil::readFile(f);
        const std::string before = DumpTags(f);
        QString listed;
        libfix::tool("id3v2", {"-l", f}, &listed);

        TTagLibTagger t;
        t.ReadFromFile(f);
        t.FTitle = "New Title";
        if (!t.SaveToFile(f)) {
            EXPECT_EQ(testutil::readFile(f), bytes);
            continue;
        }
        EXPECT_NE(QByteArray(kind), "alone");
        EXPECT_EQ(Read(f, false).FTitle, "New Title");
        // The ID3v2 tag, which had the artist alone, gets the title too.
        EXPECT_EQ(DumpTags(f), Replaced(before, "ID3v1 TITLE=Old Title", "ID3v1 TITLE=New Title") + "\nID3v2 TITLE=New Title");
        QString after;
        libfix::tool("id3v2", {"-l", f}, &after);
        EXPECT_EQ(Id3v1Listing(after), Replaced(Id3v1Listing(listed), "Old Title", "New Title"));
        EXPECT_TRUE(testutil::readFile(f).contains(audio)) << "the audio was cut";
    }
}

TEST_F(TaggerTest, TextsOutsideTheBasicPlaneRoundTrip)
{
    const QString mutagen = QStringLiteral(R"PY(
import sys, mutagen
sys.stdout.reconfigure(encoding="utf-8")
f = mutagen.File(sys.argv[1], easy=True)
def get(*keys):
    for k in keys:
        if f.tags is not None and k in f.tags:
            v = f.tags[k]
            return str(v[0] if isinstance(v, list) else v)
    return ""
print(get("title", "Title"))
print(get("artist", "Author"))
)PY");
    const struct {
        const char* name;
        const char* kind;
        QStringList prepare; // eyeD3 arguments that set the ID3v2 version first
    } formats[] = {
        {"mp3 ID3v2.3", "mp3", {"-Q", "--to-v2.3", "-t", "x"}},
        {"mp3 ID3v2.4", "mp3", {"-Q", "--to-v2.4", "-t", "x"}},
        {"flac", "flac", {}},
        {"ogg", "ogg", {}},
        {"opus", "opus", {}},
        {"m4a", "m4a", {}},
        {"wma", "wma", {}},
    };
    const QString texts[] = {QStringLiteral("😀"), QStringLiteral("𠜎"), QStringLiteral("Ärtist ДЖ")};
    for (const auto& fmt : formats) {
        SCOPED_TRACE(fmt.name);
        const QString f = copyOf(fmt.kind);
        if (!fmt.prepare.isEmpty())
            libfix::tool("eyeD3", fmt.prepare + QStringList{f});
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            TTagLibTagger t;
            t.FTitle = text;
            t.FArtist = text;
            ASSERT_TRUE(t.SaveToFile(f));
            const TTagLibTagger back = Read(f, false);
            EXPECT_EQ(back.FTitle, text);
            EXPECT_EQ(back.FArtist, text);
            EXPECT_EQ(libfix::python(mutagen, {f}), text + "\n" + text + "\n");
        }
    }
}

TEST_F(TaggerTest, SettingsSeparatorYearAndAudioProperties)
{
    TSystemIni ini;
    ini.DisableTags = true;
    ini.MultipleArtistSeparator = "; ";
    Tagger::ApplySettings(ini);
    const QString named = copyOf("mp3", "Artist - Title.mp3");
    libfix::tool("id3v2", {"-t", "Tagged", "-a", "Other", "-y", "2000", named});
    TTagLibTagger t = Read(named);
    EXPECT_EQ(t.FArtist, "Artist");
    EXPECT_EQ(t.FTitle, "Title");
    EXPECT_TRUE(t.FAlbum.isEmpty());
    EXPECT_TRUE(t.FYear.isEmpty());

    ini.DisableTags = false;
    Tagger::ApplySettings(ini);
    const QString f = copyOf("mp3");
    TTagLibTagger w;
    w.FArtist = "A; B";
    w.FTitle = "T";
    w.FYear = "";
    ASSERT_TRUE(w.SaveToFile(f));
    QString out = libfix::python("import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\nprint(t['TPE1'].text, 'TDRC' in t)", {f});
    EXPECT_EQ(out.trimmed(), "['A', 'B'] False");
    const TTagLibTagger r = Read(f);
    EXPECT_EQ(r.FArtist, "A; B");
    EXPECT_TRUE(r.FYear.isEmpty());

    // A record without a picture cannot save artwork; no loader raises.
    TTagLibTagger empty;
    EXPECT_FALSE(empty.SaveArtwork(f));
    Tagger::FreeTagLoader();
    EXPECT_THROW(Tagger::GetTagLoader(), std::runtime_error);
    Tagger::InitTagLoader();

    EXPECT_EQ(Tagger::GetAudioPropertiesText(copyOf("mp3")), "Stereo 128kbps 44.1kHz");
    EXPECT_TRUE(Tagger::GetAudioPropertiesText(copyOf("mp3mono")).startsWith("Mono ")) << Tagger::GetAudioPropertiesText(copyOf("mp3mono")).toStdString();
    EXPECT_TRUE(Tagger::GetAudioPropertiesText(copyOf("wav6")).startsWith("6 ch ")) << Tagger::GetAudioPropertiesText(copyOf("wav6")).toStdString();
    Tagger::GetTagLoader().ReadAudioProperties = nullptr;
    qint32 a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(Tagger::QueryAudioProperties(f, a, b, c, d), -5);
    EXPECT_EQ(a, 9);
}

TEST_F(TaggerTest, ReadsId3v1OnlyApeRouteDsdAndLargePictures)
{
    {
        SCOPED_TRACE("mp3 with only an ID3v1 block in the ANSI code page 1252");
        TSystemIni ini;
        ini.AnsiCodePage = 1252;
        Tagger::ApplySettings(ini);
        const QString f = copyOf("mp3");
        libfix::python(R"PY(
import sys
def field(s, n): return s.encode('cp1252').ljust(n, b'\0')
with open(sys.argv[1], 'ab') as o:
    o.write(b'TAG' + field('Caf\u00e9 \u20ac', 30) + field('M\u00fcller', 30) + field('\u00c4pfel', 30) + b'1999'
            + field('\u00c7a va', 28) + b'\0\x05' + bytes([17]))
)PY", {f});
        const TTagLibTagger t = Read(f, false);
        EXPECT_EQ(t.FTitle, QString::fromUtf8("Caf\u00e9 \u20ac"));
        EXPECT_EQ(t.FArtist, QString::fromUtf8("M\u00fcller"));
        EXPECT_EQ(t.FAlbum, QString::fromUtf8("\u00c4pfel"));
        EXPECT_EQ(t.FComment, QString::fromUtf8("\u00c7a va"));
        EXPECT_EQ(t.FYear, "1999");
        EXPECT_EQ(t.FTrackNumber, "5");
        EXPECT_EQ(t.FGenre, "Rock");
    }
    {
        SCOPED_TRACE("mp3 with a picture of several MB in its APIC frame");
        const QByteArray pic = libfix::png(3 * 1024 * 1024);
        const QString f = copyOf("mp3");
        libfix::tool("eyeD3", {"-Q", "--add-image", picFile(pic) + ":FRONT_COVER", f});
        const TTagLibTagger t = Read(f);
        ASSERT_TRUE(t.Picture());
        EXPECT_EQ(t.Picture()->size(), pic.size());
        EXPECT_EQ(*t.Picture(), pic);
    }
    {
        // No Monkey's Audio encoder here: a one-frame stream header of the old layout is enough
        // for the file to be described; its tag is written by mutagen.
        SCOPED_TRACE("ape with a mutagen APEv2 tag and a picture");
        const QByteArray pic = libfix::png(40000);
        const QString dir = libfix::newDir();
        const QString f = dir + "/m.ape";
        const QString png = picFile(pic);
        libfix::python(R"PY(
import sys, struct
from mutagen.apev2 import APEv2, APEValue, BINARY
hdr = b'MAC ' + struct.pack('<H', 3970) + struct.pack('<HHHIIIII', 2000, 0, 2, 44100, 0, 0, 1, 44100)
with open(sys.argv[1], 'wb') as o:
    o.write(hdr + bytes(4000))
t = APEv2()
t['Artist'] = 'Monkey'
t['Title'] = 'Route'
t['Year'] = '2004'
t['Cover Art (Front)'] = APEValue(b'cover.png\0' + open(sys.argv[2], 'rb').read(), BINARY)
t.save(sys.argv[1])
)PY", {f, png});
        const TTagLibTagger t = Read(f);
        EXPECT_EQ(t.FArtist, "Monkey");
        EXPECT_EQ(t.FTitle, "Route");
        EXPECT_EQ(t.FYear, "2004");
        ASSERT_TRUE(t.Picture());
        EXPECT_EQ(*t.Picture(), pic);
    }
    {
        SCOPED_TRACE("dsf assembled here, its ID3v2 block by mutagen; read through libavformat, writes fail");
        const QString f = libfix::newDir() + "/d.dsf";
        libfix::python(R"PY(
import sys, struct
from mutagen.dsf import DSF
from mutagen.id3 import TIT2, TPE1
rate, channels, block = 2822400, 2, 4096
samples = rate  # one second
per_channel = -(-samples // 8 // block) * block
data = bytes([0x69]) * (per_channel * channels)
fmt = b'fmt ' + struct.pack('<QIIIIIIQII', 52, 1, 0, 2, channels, rate, 1, samples, block, 0)
body = b'data' + struct.pack('<Q', 12 + len(data)) + data
total = 28 + len(fmt) + len(body)
with open(sys.argv[1], 'wb') as o:
    o.write(b'DSD ' + struct.pack('<QQQ', 28, total, 0) + fmt + body)
d = DSF(sys.argv[1])
d.add_tags()
d.tags.add(TIT2(encoding=3, text=['Direct']))
d.tags.add(TPE1(encoding=3, text=['Stream']))
d.save()
)PY", {f});
        const TTagLibTagger t = Read(f, false);
        EXPECT_EQ(t.FTitle, "Direct");
        EXPECT_EQ(t.FArtist, "Stream");
        const QByteArray before = testutil::readFile(f);
        TTagLibTagger w;
        w.FTitle = "Changed";
        EXPECT_FALSE(w.SaveToFile(f));
        EXPECT_EQ(testutil::readFile(f), before);
    }
}

// libVLC reads a video's tags with a plug-in of its own over the same TagLib library, which
// registers file type resolvers living in that plug-in; the plug-in is unloaded when the
// instance that loaded it is released (here the length probe's thread ends). The program's
// own tag reads, made meanwhile and afterwards, work as before.
TEST(TagReadsBesideTheVideoLibrary, TagsAreReadWhileAndAfterTheVideoLibraryOpensAVideo)
{
    libvlc::SetInstanceArgs({"--vout=dummy", "--aout=dummy", "--no-video-title-show"});
    const QString dir = libfix::newDir();
    const QString mp4 = dir + "/clip.mp4", mp3 = dir + "/tone.mp3";
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                             "-f", "lavfi", "-i", "sine=frequency=550:duration=2", "-c:v", "libx264",
                                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-metadata",
                                             "title=Clip", mp4}));
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                             "-metadata", "title=Tone", mp3}));
    auto title = [](const QString& file) {
        TBasicTags tags;
        TTaggerData data;
        tags.Bind(data);
        return TagBackend::ReadTag(file, data) == 0 ? tags.title : QStringLiteral("(unread)");
    };
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> probing{true};
        qint64 length = 0;
        std::thread probe([&] {
            length = funcs_bass::GetDurationVideoLib(mp4);
            probing = false;
        });
        int reads = 0;
        for (; probing || reads == 0; ++reads)
            if (title(mp4) != QLatin1String("Clip"))
                break;
        probe.join();
        ASSERT_NEAR(length, 2000, 100) << "libVLC opened the video";
        EXPECT_EQ(title(mp4), QStringLiteral("Clip")) << round << " after " << reads << " reads";
        EXPECT_EQ(title(mp3), QStringLiteral("Tone")) << round;
    }
}
