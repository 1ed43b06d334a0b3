/*
 * Checks the APEv2 tag class against files written by other tools and against exact bytes. Reading
 * fills a field list in memory, lookups and edits work on that list alone, and writing puts the
 * whole list on disk in place of the old tag. To change one field and keep the rest, the order is
 * therefore read, edit, write; a write without a read leaves only the fields just set. Many
 * expected files are built with BuildTag, so the raw offsets checked in the first and the
 * empty-tag cases are what tie BuildTag to the format.
 */
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include "APETag.h"
#include "library_fixtures.h"
#include "test_util.h"

using libfix::copyOf;

namespace {

// Mutagen's view of a file's APEv2 tag: one line per item, "key|text|value" or
// "key|binary|<size>:<md5>".
const char* kMutagenDump = R"PY(
import sys, hashlib
from mutagen.apev2 import APEv2, BINARY
t = APEv2(sys.argv[1])
for k in t.keys():
    v = t[k]
    if v.kind == BINARY:
        print("%s|binary|%d:%s" % (k, len(v.value), hashlib.md5(v.value).hexdigest()))
    else:
        print("%s|text|%s" % (k, str(v)))
)PY";

const char* kMutagenWrite = R"PY(
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
t = APEv2()
t["Title"] = "Hello \u00fc"
t["artist"] = "Somebody"
t["MiXeD Case"] = "yes"
t["Cover Art (Front)"] = APEValue(b"cover.png\x00" + open(sys.argv[2], "rb").read(), BINARY)
t.save(sys.argv[1])
)PY";

// Does no bounds check: the caller must make sure that four bytes exist at the offset.
quint32 le32(const QByteArray& b, qint64 at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}

QByteArray tail(const QByteArray& b, qint64 n) { return b.right(n); }

} // namespace

// A round trip with Mutagen at both ends: it writes the tag, the class adds one item, and
// Mutagen's dumps before and after are compared.
TEST(APETag, ReadsMutagenTagsAndRewritesThemForMutagen)
{
    const QString mp3 = copyOf("mp3");
    const QByteArray audio = testutil::readFile(mp3);
    const QByteArray picture = libfix::png(3 * 1024 * 1024); // several MB read whole
    const QString picFile = libfix::newDir() + "/p.png";
    testutil::writeFile(picFile, picture);
    libfix::python(kMutagenWrite, {mp3, picFile});
    libfix::tool("id3v2", {"-1", "-t", "V1 Title", mp3}); // appends the ID3v1 block after the tag
    const QString before = libfix::python(kMutagenDump, {mp3});

    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(mp3));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(QString::fromUtf8(tag.SeekField("TITLE")), QString::fromUtf8("Hello \u00fc"));
    EXPECT_EQ(tag.SeekField("Artist"), "Somebody");
    EXPECT_EQ(tag.SeekField("mixed case"), "yes");
    const QByteArray cover = tag.SeekField("cover art (front)");
    // Length 10 takes in the literal's closing zero, which is the separator between name and
    // picture.
    EXPECT_EQ(cover, QByteArray("cover.png", 10) + picture);

    tag.EditField(QStringLiteral("Rating"), 5);
    ASSERT_TRUE(tag.WriteToFile(mp3));
    const QString after = libfix::python(kMutagenDump, {mp3});
    // Whole-text equality also fixes the order of the items and, through size and MD5, the cover's
    // bytes; the new item comes last.
    EXPECT_EQ(after, before + "Rating|text|5\n");

    const QByteArray bytes = testutil::readFile(mp3);
    EXPECT_TRUE(bytes.startsWith(audio)) << "audio changed";
    EXPECT_TRUE(tail(bytes, 128).startsWith("TAG")) << "ID3v1 not last";
    // The footer is the 32 bytes just before the 128-byte ID3v1 block.
    const QByteArray footer = bytes.mid(bytes.size() - 128 - 32, 32);
    ASSERT_TRUE(footer.startsWith("APETAGEX"));
    // Bit 31 says the tag has a header; the header's own flags below add bit 29, which marks it as
    // the header.
    EXPECT_EQ(le32(footer, 20), 0x80000000u);
    // The size at offset 12 counts items and footer but not the header, hence the further 32.
    // Landing on the end of the audio proves the old tag was replaced, not followed by a second
    // one.
    const qint64 headerAt = bytes.size() - 128 - le32(footer, 12) - 32;
    EXPECT_EQ(headerAt, audio.size());
    EXPECT_TRUE(bytes.mid(headerAt).startsWith("APETAGEX"));
    EXPECT_EQ(le32(bytes, headerAt + 20), 0xA0000000u);
    EXPECT_EQ(le32(bytes, headerAt + 8), 2000u);

    // Removing leaves audio + ID3v1.
    ASSERT_TRUE(tag.RemoveTagFromFile(mp3));
    EXPECT_EQ(testutil::readFile(mp3), audio + tail(bytes, 128));
}

TEST(APETag, ReadsMusepackTagOfMpcenc)
{
    const QString mpc = copyOf("mpc");
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(mpc));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.SeekField("title"), "Musepack Title");
    EXPECT_EQ(tag.SeekField("ARTIST"), "MPC Artist");
}

TEST(APETag, EdgeCases)
{
    // Missing own container: read gives an empty tag, write creates exactly the tag.
    {
        const QString cv = libfix::newDir() + "/track.mp3.cvdata";
        TAPETag tag;
        EXPECT_TRUE(tag.ReadFromFile(cv));
        EXPECT_FALSE(tag.Exists());
        EXPECT_TRUE(tag.Fields().empty());
        tag.EditField("Cue", "1.5");
        ASSERT_TRUE(tag.WriteToFile(cv));
        EXPECT_EQ(testutil::readFile(cv), TAPETag::BuildTag(tag.Fields()));
        // Header and footer take 64 bytes; the item has a 4-byte value size, 4 bytes of flags,
        // "Cue", a zero byte and "1.5": 79 in all.
        EXPECT_EQ(QFileInfo(cv).size(), 64 + 4 + 4 + 3 + 1 + 3);
        // A missing file that is not an own container is a failed read.
        EXPECT_FALSE(tag.ReadFromFile(libfix::newDir() + "/missing.mp3"));
    }
    // MP3 with ID3v1 and no APE: audio, header, items, footer, ID3v1.
    {
        const QString mp3 = copyOf("mp3");
        libfix::tool("id3v2", {"-1", "-a", "Artist", mp3});
        const QByteArray orig = testutil::readFile(mp3);
        TAPETag tag;
        tag.EditField("Title", "X");
        ASSERT_TRUE(tag.WriteToFile(mp3));
        // The new tag goes between the audio and the ID3v1 block, which must stay the last 128
        // bytes.
        EXPECT_EQ(testutil::readFile(mp3), orig.chopped(128) + TAPETag::BuildTag(tag.Fields()) + tail(orig, 128));
    }
    // Values of exactly the limit are read; one byte more ends the list there.
    for (const qint64 extra : {0, 1}) {
        const QString f = libfix::newDir() + "/big.cvdata";
        std::vector<TField> fields{{"First", "1", 0},
                                   {"Big", QByteArray(APETag::kMaxValueSize + extra, 'v'), 0},
                                   {"Last", "2", 0}};
        testutil::writeFile(f, TAPETag::BuildTag(fields));
        TAPETag tag;
        ASSERT_TRUE(tag.ReadFromFile(f));
        // With one byte too many only "First" is left: the reader stops at "Big" and does not skip
        // ahead to "Last", yet the read still succeeds.
        ASSERT_EQ(tag.Fields().size(), extra ? 1u : 3u) << extra;
        if (!extra) {
            EXPECT_EQ(tag.SeekField("big").size(), APETag::kMaxValueSize);
        }
    }
    // Names without regard to case; edit renames in place; empty removes; integers.
    {
        TAPETag tag;
        tag.EditField("Title", "a");
        tag.EditField("Other", "b");
        EXPECT_EQ(tag.SeekField("TITLE"), "a");
        tag.EditField("TITLE", "c");
        ASSERT_EQ(tag.Fields().size(), 2u);
        // The match ignores case, but the field takes the spelling of the latest edit and keeps
        // its position.
        EXPECT_EQ(tag.Fields()[0].Name, "TITLE");
        EXPECT_EQ(tag.Fields()[0].Value, "c");
        tag.EditField("title", "");
        ASSERT_EQ(tag.Fields().size(), 1u);
        tag.EditField(QStringLiteral("Gain"), -1);
        EXPECT_EQ(tag.SeekField("gain"), "-1");
        tag.EditField(QStringLiteral("Level"), -3.25);
        EXPECT_EQ(tag.SeekField("level"), "-3.25");
        EXPECT_DOUBLE_EQ(tag.SeekFieldD("LEVEL"), -3.25);
        // Text that is no number and a missing field both give 0.0, so a caller cannot tell them
        // from a stored zero.
        EXPECT_DOUBLE_EQ(tag.SeekFieldD("other"), 0.0);
        EXPECT_DOUBLE_EQ(tag.SeekFieldD("none"), 0.0);
        tag.EditField("", "ignored");
        // Left are "Other", "Gain" and "Level"; an edit with an empty name adds nothing.
        EXPECT_EQ(tag.Fields().size(), 3u);
    }
    // A tag without items: header and footer, size 32, count 0.
    {
        const QString f = libfix::newDir() + "/empty.cvdata";
        TAPETag tag;
        ASSERT_TRUE(tag.WriteToFile(f));
        const QByteArray b = testutil::readFile(f);
        ASSERT_EQ(b.size(), 64);
        // Size and count stand at offsets 12 and 16 of the header, and again at 44 and 48 because
        // the footer starts at 32. Size 32 is the footer alone.
        EXPECT_EQ(le32(b, 12), 32u);
        EXPECT_EQ(le32(b, 16), 0u);
        EXPECT_EQ(le32(b, 44), 32u);
        EXPECT_EQ(le32(b, 48), 0u);
        ASSERT_TRUE(tag.ReadFromFile(f));
        // Exists tells that a tag was found, not that it holds items.
        EXPECT_TRUE(tag.Exists());
    }
    // ".wma" ending in a zero byte: one $1E before the tag; a rewrite adds no second one.
    {
        const QString wma = libfix::newDir() + "/x.WMA";
        testutil::writeFile(wma, QByteArray("audio\0", 6));
        TAPETag tag;
        tag.EditField("A", "1");
        ASSERT_TRUE(tag.WriteToFile(wma));
        // On this second write the byte before the tag is $1E, no longer zero, so no further one
        // is due.
        ASSERT_TRUE(tag.WriteToFile(wma));
        EXPECT_EQ(testutil::readFile(wma), QByteArray("audio\0\x1E", 7) + TAPETag::BuildTag(tag.Fields()));
    }
    // Own containers by name.
    EXPECT_TRUE(APETag::IsAddInfoContainer("/a/b.mp3:corvantainfo"));
    EXPECT_TRUE(APETag::IsAddInfoContainer("/a/b.mp3.CVDATA"));
    EXPECT_FALSE(APETag::IsAddInfoContainer("/a/b.mp3:CORVANTAINFO"));
    // The suffix counts only at the end of the path, not in a folder name. ".cvdata" matches in
    // any case, the ":corvantainfo" form only as spelled.
    EXPECT_FALSE(APETag::IsAddInfoContainer("/a.cvdata/b.mp3"));
}

// Damaged tags: no crash, no audio byte lost; writes either replace the tag cleanly or leave
// the file untouched.
TEST(APETag, DamagedInputLosesNoAudio)
{
    const QByteArray audio = testutil::readFile(copyOf("mp3"));
    ASSERT_FALSE(audio.isEmpty());
    const QByteArray good = TAPETag::BuildTag({{"Title", "T", 0}, {"Artist", "A", 0}});
    // Takes the array by value, so each case damages its own copy and the good tag stays whole.
    auto patch32 = [](QByteArray b, qint64 at, quint32 v) {
        qToLittleEndian<quint32>(v, b.data() + at);
        return b;
    };
    // The items take 15 and 16 bytes, so the tag has 32 + 31 + 32 = 95 and the footer starts at
    // 63. The cases patch its size at +12 and its count at +16; offset 32 is the first item's
    // value size.
    const qint64 foot = good.size() - 32;
    struct Case {
        const char* name;
        QByteArray tag;
        size_t itemsRead;
        bool existsAfterRead;
    };
    QByteArray longKey = TAPETag::BuildTag({{QByteArray(600, 'k'), "v", 0}, {"B", "b", 0}});
    QByteArray badUtf8 = TAPETag::BuildTag({{"Title", QByteArray("\xff\xfe\xc3", 3), 0}});
    // A bad item ends the list where it stands, but the tag still exists: the 600-byte key comes
    // first, so "B" is not read either. A count of 7 yields the two real items. 0xfffffff0 is -16
    // as a signed size. Cutting 40 bytes removes the footer and the end of the items, and without
    // a footer there is no tag.
    const std::vector<Case> cases = {
        {"footer claims more than the file", patch32(good, foot + 12, 0x7ffffff0), 0, true},
        {"footer claims less than 32", patch32(good, foot + 12, 8), 0, true},
        {"count of 500", patch32(good, foot + 16, 500), 0, false},
        {"count larger than the items", patch32(good, foot + 16, 7), 2, true},
        {"key over 512 bytes", longKey, 0, true},
        {"value runs past the tag", patch32(good, 32, 0x01000000), 0, true},
        {"negative value size", patch32(good, 32, 0xfffffff0), 0, true},
        {"invalid UTF-8 value", badUtf8, 1, true},
        {"truncated before the footer", good.left(good.size() - 40), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = libfix::newDir() + "/d.mp3";
        testutil::writeFile(f, audio + c.tag);
        TAPETag tag;
        EXPECT_TRUE(tag.ReadFromFile(f));
        EXPECT_EQ(tag.Exists(), c.existsAfterRead);
        EXPECT_EQ(tag.Fields().size(), c.itemsRead);

        TAPETag mine;
        mine.EditField("Fresh", "1");
        // Either result is accepted here; what counts is the state of the file after each.
        const bool wrote = mine.WriteToFile(f);
        const QByteArray after = testutil::readFile(f);
        ASSERT_TRUE(after.startsWith(audio)) << "audio lost";
        if (wrote) {
            TAPETag back;
            ASSERT_TRUE(back.ReadFromFile(f));
            EXPECT_EQ(back.SeekField("fresh"), "1");
            // Only the start and the end are fixed; what may remain of the damaged tag between
            // them is left open.
            EXPECT_TRUE(after.endsWith(TAPETag::BuildTag(mine.Fields())));
        } else {
            EXPECT_EQ(after, audio + c.tag) << "file changed by a failed write";
        }
        TAPETag remover;
        // The result is ignored on purpose, since a refused removal is fine as long as the audio
        // stays.
        remover.RemoveTagFromFile(f);
        EXPECT_TRUE(testutil::readFile(f).startsWith(audio)) << "audio lost by remove";
    }
    // A count of 500 counts as absent, and a write replaces that tag cleanly.
    {
        const QString f = libfix::newDir() + "/c.mp3";
        testutil::writeFile(f, audio + patch32(good, foot + 16, 500));
        TAPETag mine;
        mine.EditField("Fresh", "1");
        ASSERT_TRUE(mine.WriteToFile(f));
        // The read treats this tag as absent, yet the write must still cut its 95 bytes and not
        // append after them.
        EXPECT_EQ(testutil::readFile(f), audio + TAPETag::BuildTag(mine.Fields()));
    }
    // A truncated file, a zero-length file, a file shorter than a footer.
    for (const QByteArray& content : {QByteArray(), QByteArray("APETAGEX"), good.left(20)}) {
        // All three contents are shorter than the 32-byte footer; the read succeeds with no tag,
        // unlike for a missing ".mp3".
        const QString f = libfix::newDir() + "/z.mp3";
        testutil::writeFile(f, content);
        TAPETag tag;
        EXPECT_TRUE(tag.ReadFromFile(f));
        EXPECT_FALSE(tag.Exists());
    }
}

TEST(APETag, ReadOnlyFileIsMadeWritableByItsOwner)
{
    const QString mp3 = copyOf("mp3");
    QFile::setPermissions(mp3, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    TAPETag tag;
    tag.EditField("Title", "ro");
    ASSERT_TRUE(tag.WriteToFile(mp3));
    // The added write permission stays on the file after the write.
    EXPECT_TRUE(QFileInfo(mp3).permissions() & QFileDevice::WriteOwner);
    // What cannot be opened for writing fails without change.
    EXPECT_FALSE(tag.WriteToFile("/proc/version"));
    // A missing ".mp3" refuses the write, whereas a missing ".cvdata" is created by it.
    EXPECT_FALSE(tag.WriteToFile(libfix::newDir() + "/missing.mp3"));
}
