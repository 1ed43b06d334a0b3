/*
 * Checks that 128-byte ID3v1 blocks survive the way between playlist entries and files, and that a
 * write which fails leaves its file alone. TagEdit converts between an entry and a block, and
 * ID3v1 reads or writes that block in a file; most tests chain the two on a fresh copy of a
 * fixture. The id3v2 and id3tool programs serve as independent writers and readers. Failures are
 * provoked with file owners, hard links and a step hook, and seen through recorded messages or a
 * refusal callback. The hook and the callback stay set between calls, so the tests take them out
 * again.
 */
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

#include "BaseType.h"
#include "ID3v1.h"
#include "TagBackend.h"
#include "TagEdit_ID3v1.h"
#include "cv_safewrite.h"
#include "library_fixtures.h"
#include "test_util.h"
#include "ui_service.h"

using libfix::copyOf;

TEST(ID3v1, ReadsBlocksOfId3v2AndId3tool)
{
    struct Case {
        const char* program;
        QStringList args;
    };
    // The options differ between the tools: -a is the artist for id3v2 but the album for id3tool.
    // The genre goes in as number 17 to one and by name to the other, and both must read back as
    // "Rock".
    const std::vector<Case> cases = {
        {"id3v2", {"-1", "-t", "Line Title", "-a", "Line Artist", "-A", "Line Album", "-y", "1999", "-c", "A note", "-g", "17"}},
        {"id3tool", {"-t", "Line Title", "-r", "Line Artist", "-a", "Line Album", "-y", "1999", "-n", "A note", "-G", "Rock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const QString f = copyOf("mp3", "line.in");
        libfix::tool(c.program, c.args + QStringList{f});
        QByteArray block;
        ASSERT_TRUE(ID3v1::ReadID3v1Block(f, block));
        TPlaylistEntry e;
        TagEdit::ID3v1ToEntry(block, e);
        EXPECT_EQ(e.Title, "Line Title");
        EXPECT_EQ(e.Artist, "Line Artist");
        EXPECT_EQ(e.Album, "Line Album");
        EXPECT_EQ(e.Year, "1999");
        EXPECT_EQ(e.Comment, "A note");
        EXPECT_EQ(e.Genre, "Rock");
    }
}

TEST(ID3v1, OurBlocksReadById3v2AndId3tool)
{
    const QString f = copyOf("mp3", "line2.in");
    // The size without a block, against which growth by exactly 128 bytes and the return after
    // removal are measured.
    const qint64 size = QFileInfo(f).size();
    TPlaylistEntry e;
    e.Title = "Studio One";
    e.Artist = "Morning Desk";
    e.Album = "Live";
    e.Year = "2024";
    e.Comment = "line input";
    // Stray spaces and lower case must not hinder the genre lookup. The block holds only a number,
    // so "Speech" in the tools' output comes from their own tables and confirms the index.
    e.Genre = " speech ";
    ASSERT_TRUE(ID3v1::WriteID3v1Block(f, TagEdit::EntryToID3v1(e)));
    EXPECT_EQ(QFileInfo(f).size(), size + 128);
    QString out;
    libfix::tool("id3v2", {"-l", f}, &out);
    for (const char* want : {"Studio One", "Morning Desk", "Live", "2024", "line input", "Speech"})
        EXPECT_TRUE(out.contains(want)) << want << "\n" << out.toStdString();
    libfix::tool("id3tool", {f}, &out);
    for (const char* want : {"Studio One", "Morning Desk", "Live", "2024", "line input", "Speech"})
        EXPECT_TRUE(out.contains(want)) << want << "\n" << out.toStdString();

    // A second write overwrites in place; a block that is not "TAG" removes it.
    e.Title = "Studio Two";
    ASSERT_TRUE(ID3v1::WriteID3v1Block(f, TagEdit::EntryToID3v1(e)));
    EXPECT_EQ(QFileInfo(f).size(), size + 128);
    QByteArray block;
    ASSERT_TRUE(ID3v1::ReadID3v1Block(f, block));
    // The title starts at byte 3, after "TAG"; its ten characters and the zero that ends them make
    // 11 bytes.
    EXPECT_EQ(block.mid(3, 11), QByteArray("Studio Two\0", 11));
    ASSERT_TRUE(ID3v1::WriteID3v1Block(f, QByteArray(128, '\0')));
    EXPECT_EQ(QFileInfo(f).size(), size);
    ASSERT_TRUE(ID3v1::WriteID3v1Block(f, QByteArray(128, '\0'))); // neither: no change
    EXPECT_EQ(QFileInfo(f).size(), size);
}

TEST(ID3v1, Conversions)
{
    // Genres: index to name, name to index.
    QByteArray block = TagEdit::EntryToID3v1(TPlaylistEntry());
    // An entry without a genre stores 255 in the last byte. The cast matters because a signed char
    // would compare as -1.
    EXPECT_EQ(uchar(block[127]), 255);
    // The table ends at 147, so 200 and 255 have no name and leave the new entry's genre empty.
    for (const auto& [index, name] : std::vector<std::pair<int, QString>>{{200, ""}, {255, ""}, {0, "Blues"}, {147, "Synthpop"}}) {
        block[127] = char(index);
        TPlaylistEntry e;
        TagEdit::ID3v1ToEntry(block, e);
        EXPECT_EQ(e.Genre, name) << index;
    }
    // An index without a name does not clear a genre that the entry already has.
    TPlaylistEntry kept;
    kept.Genre = "Kept";
    block[127] = char(200);
    TagEdit::ID3v1ToEntry(block, kept);
    EXPECT_EQ(kept.Genre, "Kept");
    for (const auto& [genre, index] : std::vector<std::pair<QString, int>>{
             {"rock ", 17}, {"ROCK\t", 17}, {"Blues", 0}, {"Psychadelic", 67}, {"no such genre", 255}, {"", 255}}) {
        TPlaylistEntry e;
        e.Genre = genre;
        EXPECT_EQ(uchar(TagEdit::EntryToID3v1(e)[127]), index) << genre.toStdString();
    }
    // The table as it has always stood.
    const QStringList& list = ID3v1::GenreList();
    // A genre's position in the list is the byte stored in files, so inserting or reordering names
    // would change the genre of existing files. Names are matched as spelled here: "Psychadelic"
    // gives 67 above, and a corrected spelling would no longer find it.
    ASSERT_EQ(list.size(), 148);
    EXPECT_EQ(list[67], "Psychadelic");
    EXPECT_EQ(list[92], "Progessive Rock");
    EXPECT_EQ(list[144], "Trash Metal");
    EXPECT_EQ(list[17], "Rock");
    EXPECT_EQ(list[123], "A capella");

    // A 40-character title fills its 30 bytes without a zero; reading gives 30 characters.
    TPlaylistEntry e;
    e.Title = QString(40, u'x');
    e.Artist = "Caf\u00e9";
    block = TagEdit::EntryToID3v1(e);
    // The title takes bytes 3 to 32 and the artist starts at 33, so the accented letter, fourth in
    // its name, is at byte 36 as a single byte.
    EXPECT_EQ(block.mid(3, 30), QByteArray(30, 'x'));
    EXPECT_EQ(block[33 + 3], '\xe9'); // cp1252
    EXPECT_EQ(block[33 + 4], '\0');
    TPlaylistEntry back;
    TagEdit::ID3v1ToEntry(block, back);
    EXPECT_EQ(back.Title, QString(30, u'x'));
    EXPECT_EQ(back.Artist, "Caf\u00e9");
}

TEST(ID3v1, MissingAndUnwritableFiles)
{
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    const QString missing = libfix::newDir() + "/line.in";
    // Filled beforehand to show that a failed read replaces the caller's bytes with 128 zeros.
    QByteArray block("junk");
    EXPECT_FALSE(ID3v1::ReadID3v1Block(missing, block));
    EXPECT_EQ(block, QByteArray(128, '\0'));
    EXPECT_FALSE(ID3v1::WriteID3v1Block(missing, TagEdit::EntryToID3v1(TPlaylistEntry())));
    // The failed read and the failed write together give one message.
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Error: file " + missing + " not found!");
    EXPECT_EQ(service.messages()[0].caption, "TagEdit");
    EXPECT_TRUE(service.messages()[0].flags & ui::MB_ICONERROR);

    // Read-only and owned by us: made writable. Owned by someone else: access denied.
    const QString own = copyOf("mp3", "line.in");
    QFile::setPermissions(own, QFileDevice::ReadOwner);
    EXPECT_TRUE(ID3v1::WriteID3v1Block(own, TagEdit::EntryToID3v1(TPlaylistEntry())));
    const QString other = copyOf("mp3", "line3.in");
    const QByteArray before = testutil::readFile(other);
    // Giving a file to another user needs root privileges on Linux, so the test stops here without
    // them.
    ASSERT_EQ(::chown(other.toLocal8Bit().constData(), 65534, 65534), 0);
    QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    // Drops the message about the missing file, so that the count below covers this write alone.
    service.clearRecords();
    EXPECT_FALSE(ID3v1::WriteID3v1Block(other, TagEdit::EntryToID3v1(TPlaylistEntry())));
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Access denied: " + other);
    EXPECT_EQ(testutil::readFile(other), before);
    // Short files read as a zero block.
    const QString tiny = libfix::newDir() + "/line.in";
    // Starts like a block but has 3 bytes instead of 128, so the read must fail.
    testutil::writeFile(tiny, "TAG");
    EXPECT_FALSE(ID3v1::ReadID3v1Block(tiny, block));
}

// A block written, replaced or removed through a copy that takes the file's place once whole:
// a full disk, a failed flush or rename, a file with two hard links leave the file as it was,
// no copy behind, and the reason reported; each case once for each kind of change.
TEST(ID3v1, WritesThatCannotBeDoneSafelyKeepTheFile)
{
    QStringList reports;
    TagBackend::SetRefusalReport([&](const QString& file, const QString& reason) { reports << file + " | " + reason; });
    TPlaylistEntry e;
    e.Title = "Studio One";
    const QByteArray block = TagEdit::EntryToID3v1(e);
    // The hook returns err when the write reaches step; reason is the report's text after the file
    // name and ends with the system's message for that errno.
    const struct {
        const char* name;
        cv_safewrite::TStep step;
        int err;
        const char* reason;
    } cases[] = {
        {"disk full while copying", cv_safewrite::TStep::Copy, ENOSPC, "the copy cannot be written: No space left on device"},
        {"disk full while the block is written", cv_safewrite::TStep::Write, ENOSPC,
         "the copy cannot be written: No space left on device"},
        {"flush refused", cv_safewrite::TStep::Flush, EIO, "the copy cannot be flushed: Input/output error"},
        {"rename refused", cv_safewrite::TStep::Rename, EACCES, "the copy cannot be renamed over the file: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Appended to a file without a block, over a block, and a block removed.
        for (const bool had : {false, true})
            for (const bool remove : {false, true}) {
                // Without a block there is nothing to remove and so no write to fail. Three of the
                // four combinations remain for each case.
                if (remove && !had)
                    continue;
                const QString f = copyOf("mp3", "line.in");
                if (had) {
                    // Written before the hook is set, so this block goes in normally and belongs
                    // to the bytes that must survive.
                    ASSERT_TRUE(ID3v1::WriteID3v1Block(f, block));
                }
                const QByteArray bytes = testutil::readFile(f);
                reports.clear();
                // A nonzero result makes the chosen step fail with that errno; 0 lets the other
                // steps run.
                cv_safewrite::SetStepHook([&](cv_safewrite::TStep step, const QString&) { return step == c.step ? c.err : 0; });
                EXPECT_FALSE(ID3v1::WriteID3v1Block(f, remove ? QByteArray(128, '\0') : block)) << had << remove;
                // Taken out at once, or the next round's preparing write would fail too.
                cv_safewrite::SetStepHook(nullptr);
                EXPECT_EQ(testutil::readFile(f), bytes);
                // The copy's name starts with a dot, so without QDir::Hidden a leftover would go
                // unnoticed.
                EXPECT_TRUE(QDir(QFileInfo(f).path()).entryList({".cvtmp*"}, QDir::Files | QDir::Hidden).isEmpty());
                ASSERT_EQ(reports.size(), 1);
                EXPECT_EQ(reports[0], f + " | " + c.reason);
            }
    }
    {
        SCOPED_TRACE("two hard links");
        const QString f = copyOf("mp3", "line.in");
        const QString second = QFileInfo(f).path() + "/second.in";
        // A rename replaces one name only, so the second would keep the old content; the write is
        // refused instead. No hook is set here: the link count alone causes the refusal.
        ASSERT_EQ(::link(QFile::encodeName(f).constData(), QFile::encodeName(second).constData()), 0);
        const QByteArray bytes = testutil::readFile(f);
        reports.clear();
        EXPECT_FALSE(ID3v1::WriteID3v1Block(f, block));
        EXPECT_EQ(testutil::readFile(f), bytes);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].endsWith("the file has 2 hard links")) << reports[0].toStdString();
    }
    // The callback refers to the local list of reports and must not outlive it.
    TagBackend::SetRefusalReport(nullptr);
}
