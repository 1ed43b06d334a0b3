/*
 * Checks how M3U lists, folders and plain text turn into TPlaylistEntry rows, and how relative
 * entries, durations and text encodings are worked out. A typical test writes a list as raw bytes
 * into a temporary folder, loads it with LoadPlaylist and compares the rows with literal
 * expectations. The default encoding is state of the m3u_playlist code rather than of a call, so
 * the fixture sets it back after a test. Several tests have find, ls or ffmpeg write the lists, so
 * these tools must be installed. The path rules and the parser for direct text are also called on
 * their own, without a list file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <set>

#include "m3u_playlist.h"
#include "test_util.h"

using namespace m3u_playlist;

namespace {

class M3U : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so a test that called SetDefaultUTF8 can't
    // change how the next one decodes its lists.
    void TearDown() override { SetDefaultANSI(); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // Returns the path so that a call can sit inside LoadPlaylist(). A failed write is reported
    // with EXPECT because gtest's ASSERT macros need a function returning void. Writing a name
    // again replaces the earlier list.
    QString write(const QString& name, const QByteArray& data) const {
        EXPECT_TRUE(testutil::writeFile(path(name), data));
        return path(name);
    }
    // A new folder for each test, deleted with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

// One expected row. Duration is in milliseconds while "#EXTINF" gives seconds: 215 becomes 215000,
// and the -1 of a live stream becomes -1000.
struct Expected {
    QString Filename;
    QString Title;
    QString Artist;
    qint32 Duration;
};

TEST_F(M3U, HandMadeListWithPseudoEntriesPathsAndBom) {
    const QString d = dir.path();
    // One list mixing CRLF, LF and lone CR line ends, which must split alike: "pause 2" ends in a
    // bare CR and still becomes a row of its own.
    static const char raw[] =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#EXTINF:215,Artist - Song\r\n"
        "music/a.mp3\r\n"
        "#EXTINF:-1,Live\r\n"
        "http://radio.example:8000/live\r\n"
        "pause #30\r\n"
        "TTS=Good morning\r\n"
        "container=a.mp3|b.mp3\r\n"
        "Notes.comment\r\n"
        "Break.command\r\n"
        "\\jingles\\b.mp3\n"
        "sub\\dir\\C\xC3\xA9line - Title.mp3\n"
        "/abs/d.mp3\n"
        "C:\\Spots\\e.mp3\n"
        "\\\\server\\share\\f.mp3\n"
        "# a comment line\n"
        "\n"
        "#EXTINF:215\n"
        "g.mp3\n"
        "pause 2\r"
        "#EXTINF:5,Ti\0tle\n"
        "h.mp3\n"
        "#EXTINF:9,Last";
    // The length is passed explicitly because the text holds a NUL inside "Ti\0tle"; measured as a
    // C string it would end there. The -1 drops the terminator the compiler adds.
    const QByteArray text(raw, sizeof(raw) - 1);
    const QString fn = write("list.m3u8", text);
    TPlaylistEntryArr e;
    ASSERT_EQ(LoadPlaylist(fn, e), plOK);
    // Rows that are easy to misread: the "# a comment line" text and the blank line both become
    // rows. "#EXTINF:215" has no comma, so 215 is the title and the duration is 0. "pause #30"
    // stays as it is, but "pause 2" lacks the # and is taken for a relative file name. The NUL in
    // a title turns into character 0x14. The last "#EXTINF" has no line after it and still yields
    // a row, with an empty Filename.
    const Expected want[] = {
        {d + "/music/a.mp3", "Artist - Song", "", 215000},
        {"http://radio.example:8000/live", "Live", "", -1000},
        {"pause #30", "", "", 0},
        {"TTS=Good morning", "Good morning", "TTS=", 0},
        {"container=a.mp3|b.mp3", "", "", 0},
        {"Notes.comment", "Notes", "", 0},
        {"Break.command", "Break", "", 0},
        {"/jingles/b.mp3", "b", "", 0},
        {d + "/sub/dir/C\u00e9line - Title.mp3", "Title", "C\u00e9line", 0},
        {"/abs/d.mp3", "d", "", 0},
        {"C:\\Spots\\e.mp3", "e", "", 0},
        {"\\\\server\\share\\f.mp3", "f", "", 0},
        {d + "/# a comment line", "", "", 0},
        {"", "", "", 0},
        {d + "/g.mp3", "215", "", 0},
        {d + "/pause 2", "", "", 0},
        {d + "/h.mp3", QString("Ti") + QChar(0x14) + "tle", "", 5000},
        {"", "Last", "", 9000},
    };
    // Must be an ASSERT: the loop below indexes e by the size of want.
    ASSERT_EQ(e.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].Filename, want[i].Filename);
        EXPECT_EQ(e[i].Duration, want[i].Duration);
        EXPECT_EQ(e[i].TrackId, -1);
        // Paths without "#EXTINF" get the name-guess routine's split, checked for two of them.
        static const std::set<size_t> fromExtInf = {0, 1, 14, 16, 17};
        // For the other rows the Title and Artist written in want are not compared, so a change to
        // them there goes unnoticed.
        if (!fromExtInf.count(i)) continue;
        EXPECT_EQ(e[i].Title, want[i].Title);
        EXPECT_EQ(e[i].Artist, want[i].Artist);
    }
    // The guess splits the bare file name at " - ": the artist comes before it, the title after it
    // without the extension.
    EXPECT_EQ(e[8].Artist, QString::fromUtf16(u"C\u00e9line"));
    EXPECT_EQ(e[8].Title, "Title");
}

TEST_F(M3U, EncodingsByExtensionMarkAndDefault) {
    TPlaylistEntryArr e;
    // windows-1252 "é" without a mark: ANSI by default for .m3u
    ASSERT_EQ(LoadPlaylist(write("a.m3u", "/x/caf\xE9.mp3\n"), e), plOK);
    EXPECT_EQ(e[0].Filename, QString::fromUtf16(u"/x/caf\u00e9.mp3"));
    // same bytes with the UTF-8 default: not valid UTF-8, so still the ANSI code page
    SetDefaultUTF8();
    // E9 opens a three-byte UTF-8 sequence, but the "." after it is no continuation byte, which is
    // what makes this list invalid as UTF-8. The array still holds the row of the previous load,
    // and loading replaces it.
    ASSERT_EQ(LoadPlaylist(path("a.m3u"), e), plOK);
    EXPECT_EQ(e[0].Filename, QString::fromUtf16(u"/x/caf\u00e9.mp3"));
    // Back to ANSI first, so that the next result can come from the extension alone and not from
    // the default.
    SetDefaultANSI();
    // capital M3U8 extension without a mark reads UTF-8
    ASSERT_EQ(LoadPlaylist(write("b.M3U8", "/x/caf\xC3\xA9.mp3\n"), e), plOK);
    EXPECT_EQ(e[0].Filename, QString::fromUtf16(u"/x/caf\u00e9.mp3"));
    // a UTF-8 mark wins over the ANSI default
    ASSERT_EQ(LoadPlaylist(write("c.m3u", "\xEF\xBB\xBF/x/caf\xC3\xA9.mp3\n"), e), plOK);
    EXPECT_EQ(e[0].Filename, QString::fromUtf16(u"/x/caf\u00e9.mp3"));
    // UTF-16 LE with its mark
    QByteArray u16("\xFF\xFE", 2);
    // U+263A does not exist in windows-1252, so the name comes out right only if the bytes were
    // really decoded as UTF-16.
    const QString t = QString::fromUtf16(u"/x/\u00e9\u263a.mp3\r\n");
    // utf16() gives code units in the byte order of the machine, so this matches the FF FE mark on
    // a little-endian one. Two bytes per unit, hence size() * 2.
    u16.append(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
    ASSERT_EQ(LoadPlaylist(write("d.m3u", u16), e), plOK);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].Filename, QString::fromUtf16(u"/x/\u00e9\u263a.mp3"));
}

TEST_F(M3U, SizeLimitMissingUnreadableAndBinaryFiles) {
    TPlaylistEntryArr e;
    // A marker row: the failing loads further down must leave the array as it was, neither cleared
    // nor extended.
    e.append(TPlaylistEntry());
    e[0].Filename = "kept";
    QByteArray big(MaxPlaylistSize, 'a');
    // Ends a line at every 1000th byte, and the next statement ends the rest. With a size of 2500
    // the breaks would fall at 999, 1999 and 2499, which makes 2500 / 1000 + 1 = 3 rows. The count
    // expected below therefore needs a MaxPlaylistSize that is no multiple of 1000.
    for (qsizetype i = 999; i < big.size(); i += 1000) big[i] = '\n';
    big[MaxPlaylistSize - 1] = '\n';
    ASSERT_EQ(LoadPlaylist(write("big.m3u", big), e), plOK);
    EXPECT_EQ(e.size(), MaxPlaylistSize / 1000 + 1);
    // The successful load replaced the marker row, so it is put back before the failing loads.
    e.resize(1);
    e[0].Filename = "kept";
    // One byte over: a list of exactly MaxPlaylistSize loads, the next size up is refused.
    big.append('a');
    EXPECT_EQ(LoadPlaylist(write("big.m3u", big), e), plTooLarge);
    EXPECT_EQ(LoadPlaylist(path("missing.m3u"), e), plNotFound);
    // A folder exists but can't be read as a list, so it gives a read error and not plNotFound.
    EXPECT_EQ(LoadPlaylist(dir.path(), e), plReadError);
    // a real audio file under a list name
    const QString wav = path("tone.wav");
    // Without sox this part is skipped and the test still passes.
    if (testutil::haveTool("sox")) {
        ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "8000", "-b", "16", wav, "synth", "0.5", "sine", "440"}));
        QFile::rename(wav, path("tone.m3u"));
        EXPECT_EQ(LoadPlaylist(path("tone.m3u"), e), plReadError);
    }
    // Nothing but NUL bytes counts as binary, whereas the single NUL in the hand-made list above
    // is accepted.
    EXPECT_EQ(LoadPlaylist(write("zeros.m3u8", QByteArray(5000, '\0')), e), plReadError);
    EXPECT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].Filename, "kept");
    EXPECT_EQ(ResultText(plTooLarge), "playlist too large");
}

// A list that is not UTF-8 is read again in the ANSI code page, by its own size.
TEST_F(M3U, ASmallLatin1ListTakesLittleMemory) {
    const QString fn = write("latin1.m3u", "#EXTM3U\r\n#EXTINF:200,Caf\xe9 del Mar - Ol\xe9\r\n/music/caf\xe9.mp3\r\n/music/na\xefve.mp3\r\n");
    TPlaylistEntryArr e;
    ASSERT_EQ(LoadPlaylist(fn, e), plOK);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].Filename, QString::fromUtf8("/music/caf\xc3\xa9.mp3"));
    // Loads into a fresh array, so that the measured call builds its rows from nothing.
    const qint64 kb = testutil::peakMemoryKb([&] {
        TPlaylistEntryArr again;
        LoadPlaylist(fn, again);
    });
    // A negative figure would pass the upper bound below, so it is ruled out first.
    ASSERT_GE(kb, 0);
    EXPECT_LT(kb, 1024) << "kB of address space taken to read a 100-byte list";
}

TEST_F(M3U, ListsWrittenByOtherTools) {
    QDir(dir.path()).mkpath("music/sub");
    const QStringList names = {"music/One - First.mp3", "music/Two.flac", "music/sub/Three \u00e9.ogg"};
    for (const QString& n : names) ASSERT_TRUE(testutil::writeFile(path(n), "x"));
    // find with absolute paths
    QString out;
    ASSERT_TRUE(testutil::runTool("find", {path("music"), "-type", "f"}, &out));
    write("found.m3u8", out.toUtf8());
    TPlaylistEntryArr e;
    ASSERT_EQ(LoadPlaylist(path("found.m3u8"), e), plOK);
    QStringList got;
    for (const auto& x : e) got << x.Filename;
    // find lists files in directory order, which is not fixed, so both sides are sorted before
    // comparing.
    got.sort();
    QStringList want;
    for (const QString& n : names) want << path(n);
    want.sort();
    EXPECT_EQ(got, want);
    // ls of names relative to the list's folder, as a list written beside them
    ASSERT_TRUE(testutil::runTool("sh", {"-c", "cd '" + path("music") + "' && ls -1 > list.m3u8"}));
    ASSERT_EQ(LoadPlaylist(path("music/list.m3u8"), e), plOK);
    got.clear();
    for (const auto& x : e) got << x.Filename;
    // Checked by contains and not as a whole: the shell creates list.m3u8 before ls runs, so the
    // list names itself, and the "sub" folder too.
    EXPECT_TRUE(got.contains(path("music/One - First.mp3")));
    EXPECT_TRUE(got.contains(path("music/Two.flac")));
    // The index found in got is used on e, so got must keep the order of the rows and can't be
    // sorted here.
    EXPECT_EQ(e[got.indexOf(path("music/One - First.mp3"))].Artist, "One");
}

// Lists that other programs write, read the way a station expects: one row per case.
TEST_F(M3U, ListsOfOtherProgramsReadAsStationsExpect) {
    QDir(dir.path()).mkpath("music");
    // Chosen to cover an accent, spaces, an apostrophe and an upper-case extension; the mix of
    // cases also matters for the folder order checked in L9.
    const QStringList names = {"C\u00e9line - Pour que tu m'aimes encore.wav", "B side.wav", "a.wav", "c.WAV"};
    for (const QString& n : names) ASSERT_TRUE(testutil::writeFile(path("music/" + n), "x"));
    const auto files = [](const TPlaylistEntryArr& e) {
        QStringList r;
        for (const auto& x : e) r << x.Filename;
        return r;
    };
    QStringList sorted;
    // The lists are written beside "music", not in it, so neither find nor LoadFolder picks them
    // up as further files.
    for (const QString& n : names) sorted << path("music/" + n);
    sorted.sort();

    // find writes the list itself: UTF-8 names, no byte-order mark, ".m3u" (read as ANSI before)
    ASSERT_TRUE(testutil::runTool("find", {path("music"), "-type", "f", "-fprint", path("found.m3u")}));
    // find again, as "file://" addresses (as some desktop players write them)
    ASSERT_TRUE(testutil::runTool("find", {path("music"), "-type", "f", "-fprintf", path("uris.m3u"), "file://%p\n"}));
    // ffmpeg's HLS list: no header problem, decimal "#EXTINF" seconds, relative segment names
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=5",
                                             "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                             "-hls_segment_type", "mpegts", "-c:a", "mp2", path("hls.m3u8")}));
    const QByteArray hls = testutil::readFile(path("hls.m3u8"));
    // Makes sure ffmpeg really wrote fractional seconds; with whole ones the duration case would
    // pass without testing decimals.
    ASSERT_TRUE(hls.contains("#EXTINF:2.") || hls.contains("#EXTINF:1.")) << hls.constData();

    // An ASSERT that fails inside a check leaves just that lambda, so the remaining cases still
    // run. The checks share the files written above.
    struct Case {
        const char* finding;
        std::function<void()> check;
    } cases[] = {
        {"M3: UTF-8 .m3u without a mark keeps its accented names",
         [&] {
             TPlaylistEntryArr e;
             ASSERT_EQ(LoadPlaylist(path("found.m3u"), e), plOK);
             QStringList got = files(e);
             got.sort();
             EXPECT_EQ(got, sorted);
         }},
        {"L8: a UTF-8 list with one invalid byte is read (ANSI), not refused",
         [&] {
             TPlaylistEntryArr e;
             ASSERT_EQ(LoadPlaylist(write("bad.m3u8", "/x/caf\xC3\xA9.mp3\n/x/b\xE9.mp3\n"), e), plOK);
             ASSERT_EQ(e.size(), 2);
             // The second row is the one compared. The ANSI reading applies to the list as a
             // whole, and there the two UTF-8 bytes of the first row's accent stand for two
             // separate characters.
             EXPECT_EQ(e[1].Filename, QString::fromUtf16(u"/x/b\u00e9.mp3"));
         }},
        {"L12: file:// addresses become the local files",
         [&] {
             TPlaylistEntryArr e;
             ASSERT_EQ(LoadPlaylist(path("uris.m3u"), e), plOK);
             QStringList got = files(e);
             got.sort();
             EXPECT_EQ(got, sorted);
             // Escapes are decoded as UTF-8 (%20 is a space, %C3%A9 is é) and the host "localhost"
             // is dropped. The names find wrote above are unescaped, spaces included, so both
             // forms have to load.
             ASSERT_EQ(LoadPlaylist(write("enc.m3u", "file:///x/a%20b%C3%A9.mp3\nfile://localhost/y/c.mp3\n"), e), plOK);
             EXPECT_EQ(files(e), QStringList({QString::fromUtf16(u"/x/a b\u00e9.mp3"), "/y/c.mp3"}));
         }},
        {"L10/L11: decimal #EXTINF seconds (ffmpeg) count, with or without the header",
         [&] {
             TPlaylistEntryArr e;
             ASSERT_EQ(LoadPlaylist(path("hls.m3u8"), e), plOK);
             qint64 sum = 0;
             qsizetype segments = 0;
             for (const auto& x : e) {
                 if (!x.Filename.endsWith(".ts")) continue; // the "#EXT-X-..." lines are rows of their own
                 ++segments;
                 EXPECT_TRUE(QFileInfo::exists(x.Filename)) << x.Filename.toStdString();
                 EXPECT_GT(x.Duration, 0);
                 sum += x.Duration;
             }
             // Five seconds cut at a target of two give segments of about 2, 2 and 1 seconds.
             EXPECT_EQ(segments, 3);
             // Compared with a margin because segments are cut at audio frame borders and their
             // lengths need not add up to exactly 5000 ms.
             EXPECT_NEAR(double(sum), 5000.0, 100.0);
             EXPECT_EQ(GetPlaylistDuration(path("hls.m3u8")), 5);
             ASSERT_EQ(LoadPlaylist(write("dec.m3u", "#EXTINF:215.3,Song\na.mp3\n#EXTINF:nan,x\nb.mp3\n"), e), plOK);
             EXPECT_EQ(e[0].Duration, 215300);
             // "nan" parses as a number in many routines; here it must end up as 0 and not as an
             // arbitrary integer.
             EXPECT_EQ(e[1].Duration, 0);
             // The fractions count towards the sum: 215.3 + 4.9 = 220.2, reported as 220. Cutting
             // each value to whole seconds first would give 215 + 4 = 219.
             EXPECT_EQ(GetPlaylistDuration(write("nohead.m3u", "#EXTINF:215.3,a\na\n#EXTINF:4.9,b\nb\n")), 220);
         }},
        {"L9: a folder in name order regardless of case",
         [&] {
             TPlaylistEntryArr e;
             ASSERT_EQ(LoadFolder(path("music"), e), 4);
             QStringList got;
             for (const auto& x : e) got << QFileInfo(x.Filename).fileName();
             // In plain character code order "B side.wav" would come first, since capitals sort
             // before small letters. "c.WAV" precedes the accented name because "." sorts before
             // "é".
             EXPECT_EQ(got, QStringList({"a.wav", "B side.wav", "c.WAV", "C\u00e9line - Pour que tu m'aimes encore.wav"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        c.check();
    }
}

TEST_F(M3U, PlaylistDuration) {
    // The line after an "#EXTINF" is taken as its file, whatever it holds. So the 99 line is used
    // up as the file of the 10, "x" adds 0 and the last entry adds 5: 10 + 0 + 5 = 15. The spaces
    // after "#EXTM3U" do no harm.
    EXPECT_EQ(GetPlaylistDuration(write("a.m3u", "#EXTM3U   \n#EXTINF:10,a\n#EXTINF:99,not counted\n#EXTINF:x,b\nb\n#EXTINF:5,c\nc\n")),
              15);
    EXPECT_EQ(GetPlaylistDuration(write("b.m3u", "#EXTINF:10,a\na\n")), 10) << "no header: counted all the same";
    // A missing list has a duration of 0; the caller gets no separate error.
    EXPECT_EQ(GetPlaylistDuration(path("none.m3u")), 0);
}

TEST_F(M3U, FolderListingKeepsPlayableFilesOnly) {
    for (const char* n : {"a.mp3", "b.TXT", "c.Flac", "sub/d.mp3"}) testutil::writeFile(path(n), "x");
    TPlaylistEntryArr e;
    // The result is the number of rows. Extensions match regardless of case (c.Flac), b.TXT is
    // left out, and the subfolder is not entered, so d.mp3 is missing.
    EXPECT_EQ(LoadFolder(dir.path(), e), 2);
    QStringList got;
    for (const auto& x : e) got << QFileInfo(x.Filename).fileName();
    got.sort();
    EXPECT_EQ(got, QStringList({"a.mp3", "c.Flac"}));
}

TEST(M3UPaths, RelativeRuleAndExpansion) {
    // A single leading backslash counts as relative: it takes the drive or the share of the list,
    // so "\jingles\a.mp3" in a list on C: becomes "C:\jingles\a.mp3". A leading slash is absolute,
    // even for a list on a drive. The one-letter "a" is reported as relative and yet comes back
    // unchanged.
    struct Case {
        const char* path;
        const char* list;
        bool relative;
        const char* expanded;
    } cases[] = {
        {"jingles\\a.mp3", "C:\\Lists\\l.m3u", true, "C:\\Lists\\jingles\\a.mp3"},
        {"\\jingles\\a.mp3", "C:\\Lists\\l.m3u", true, "C:\\jingles\\a.mp3"},
        {"\\jingles\\a.mp3", "\\\\srv\\share\\Lists\\l.m3u", true, "\\\\srv\\share\\jingles\\a.mp3"},
        {"jingles\\a.mp3", "/home/r/lists/l.m3u", true, "/home/r/lists/jingles/a.mp3"},
        {"/music/a.mp3", "/home/r/lists/l.m3u", false, "/music/a.mp3"},
        {"/music/a.mp3", "C:\\Lists\\l.m3u", false, "/music/a.mp3"},
        {"../x.mp3", "/home/r/lists/l.m3u", true, "/home/r/lists/../x.mp3"},
        {"a", "/l/l.m3u", true, "a"},
        {"D:\\a.mp3", "/l/l.m3u", false, "D:\\a.mp3"},
        {"\\\\srv\\a.mp3", "/l/l.m3u", false, "\\\\srv\\a.mp3"},
        {"https://x/y", "/l/l.m3u", false, "https://x/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRelativePath(c.path), c.relative);
        QString p = c.path;
        // Absolute rows skip the expansion, so for them the comparison below merely repeats the
        // input.
        if (c.relative) ExpandRelativePath(p, c.list);
        EXPECT_EQ(p, QString(c.expanded));
    }
    // A list named relative to the working folder: its rows go after that folder.
    for (const char* list : {"l.m3u8", "lists/l.m3u8"}) {
        QString p = QStringLiteral("a.mp3");
        ExpandRelativePath(p, QString::fromLatin1(list));
        EXPECT_EQ(p, QFileInfo(QString::fromLatin1(list)).absolutePath() + QStringLiteral("/a.mp3")) << list;
        // Tied to the working folder directly, so the test does not rest on QFileInfo alone for
        // its expected value.
        EXPECT_TRUE(p.startsWith(QDir::currentPath())) << p.toStdString();
    }
}

// Relative entries with "." and ".." segments read as the paths they name, as the system finds
// them: "name/.." goes where "name" is a folder of its own; it stays after a symbolic link to
// a folder elsewhere (the system goes up from the link's target: taking both out would name
// another file) and after a name that is not there. Links are not replaced by their targets.
TEST_F(M3U, RelativeEntriesWithDotsReadAsThePathsTheyName) {
    const QString d = dir.path();
    // "lists/sub" has to exist as a real folder, or "sub/.." would fall under the rule for names
    // that are not there.
    for (const char* f : {"lists/sub", "music", "deep/lists", "deep/music"}) ASSERT_TRUE(QDir().mkpath(path(f)));
    ASSERT_TRUE(QFile::link(path("deep/lists"), path("link")));       // a list folder reached by a link
    ASSERT_TRUE(QFile::link(path("deep/lists"), path("lists/alias"))); // a link among the list's folders
    // a.wav exists under both "music" and "deep/music", so taking out "link/.." wrongly would
    // still name an existing file. That is why the paths are compared and not just their
    // existence.
    for (const char* f : {"music/a.wav", "lists/b.wav", "lists/c.wav", "music/d.wav", "deep/g.wav", "deep/music/a.wav"})
        ASSERT_TRUE(testutil::writeFile(path(f), "x"));
    // The temporary folder's own name, for an entry that climbs out of that folder and comes back
    // in.
    const QString up = QFileInfo(d).fileName();
    struct Case {
        const char* list;
        QString entry, read;
    } cases[] = {
        {"lists/l.m3u8", "../music/a.wav", d + "/music/a.wav"},
        {"lists/l.m3u8", "./b.wav", d + "/lists/b.wav"},
        {"lists/l.m3u8", "sub/../c.wav", d + "/lists/c.wav"},
        {"lists/l.m3u8", "..//music/./d.wav", d + "/music/d.wav"},
        {"lists/l.m3u8", "..\\music\\a.wav", d + "/music/a.wav"},
        {"lists/l.m3u8", "../../" + up + "/music/a.wav", d + "/music/a.wav"},
        {"lists/l.m3u8", "gone/../b.wav", d + "/lists/gone/../b.wav"},
        {"lists/l.m3u8", "alias/../g.wav", d + "/lists/alias/../g.wav"},
        {"link/l.m3u8", "../music/a.wav", d + "/link/../music/a.wav"},
        {"lists/l.m3u8", "sub/", d + "/lists/sub/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString() + " in " + c.list);
        // Rewritten for each case. Through "link" the list lands in deep/lists, although its path
        // keeps the link's name.
        const QString fn = write(QString::fromLatin1(c.list), "#EXTM3U\n" + c.entry.toUtf8() + "\n");
        TPlaylistEntryArr e;
        ASSERT_EQ(LoadPlaylist(fn, e), plOK);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].Filename.toStdString(), c.read.toStdString());
        // The same file as the entry names from the list's folder.
        const QString asWritten = QFileInfo(fn).path() + u'/' + QString(c.entry).replace(u'\\', u'/');
        // canonicalFilePath() follows links and dots through the file system, and is empty for a
        // path that does not exist. For the "gone" entry both sides are empty, so there the string
        // comparison above decides.
        EXPECT_EQ(QFileInfo(e[0].Filename).canonicalFilePath().toStdString(), QFileInfo(asWritten).canonicalFilePath().toStdString());
    }
}

TEST(M3UText, DirectTextKeepsPathsAsTheyStand) {
    TPlaylistEntryArr e;
    // With the last argument true there is no list file whose folder could be put in front, so
    // "rel.mp3" stays bare. The final line counts without a line break after it.
    ASSERT_EQ(ParsePlaylist("#EXTM3U\n#EXTINF:3,T\n/a/b.mp3\nrel.mp3", e, true), plOK);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].Filename, "/a/b.mp3");
    EXPECT_EQ(e[1].Filename, "rel.mp3");
}

} // namespace
