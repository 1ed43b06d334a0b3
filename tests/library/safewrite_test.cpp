// Tag and artwork writes through a hidden copy renamed over the file, on real files made by
// lame, flac and ffmpeg: what the file carries (owner, mode, attributes, the APEv2 block, the
// audio) survives, what cannot be done safely is refused with the original untouched, and a
// decoder that has the file open keeps its samples. The tests run as root, so refusals of
// the file system come from injected errno values.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "APETag.h"
#include "TagBackend.h"
#include "Tagger.h"
#include "cv_safewrite.h"
#include "library_fixtures.h"
#include "sound.h"
#include "test_util.h"

using cv_safewrite::TStep;
using libfix::copyOf;

namespace {

QByteArray Enc(const QString& f) { return QFile::encodeName(f); }

// lstat describes a symbolic link itself and not its target; the link case below depends on that.
// On failure the zeroed struct is returned.
struct stat Stat(const QString& f)
{
    struct stat st {};
    EXPECT_EQ(::lstat(Enc(f).constData(), &st), 0) << f.toStdString();
    return st;
}

// A missing attribute, an error and an empty value all come back as an empty array, so the test
// for an empty attribute asks getxattr directly.
QByteArray Attr(const QString& f, const char* name)
{
    char buf[4096];
    const ssize_t n = ::getxattr(Enc(f).constData(), name, buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, int(n));
}

// Our copies left in a folder.
QStringList Leftovers(const QString& folder)
{
    // Names with a leading dot are listed only with QDir::Hidden; without it the checks for
    // leftovers would pass whatever was left behind.
    return QDir(folder).entryList({QStringLiteral(".cvtmp*")}, QDir::Files | QDir::Hidden | QDir::System);
}

class SafeWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tagger::InitTagLoader();
        TagBackend::SetRefusalReport([this](const QString& file, const QString& reason) {
            FReports << file + QStringLiteral(" | ") + reason;
        });
    }
    void TearDown() override
    {
        // Hooks set in the tests capture locals by reference; an ASSERT that leaves a test early
        // would otherwise leave a hook with dangling references for the next one.
        cv_safewrite::SetStepHook(nullptr);
        TagBackend::SetRefusalReport(nullptr);
        Tagger::FreeTagLoader();
    }
    // A write that makes the tag grow past any padding: a long comment.
    static int Write(const QString& f, const QString& title = QStringLiteral("New title"))
    {
        TBasicTags b;
        b.title = title;
        b.artist = QStringLiteral("New artist");
        b.comment = QString(60000, u'c');
        TTaggerData d;
        b.Bind(d);
        return TagBackend::WriteTag(f, d);
    }
    static QString Title(const QString& f)
    {
        // Bind ties the fields of b to d: ReadTag fills d and the title is then read from b, so b
        // has to outlive the use of d.
        TBasicTags b;
        TTaggerData d;
        b.Bind(d);
        return TagBackend::ReadTag(f, d) == 0 ? b.title : QStringLiteral("<unreadable>");
    }

    QStringList FReports;
};

TEST_F(SafeWriteTest, OwnerModeAttributesLinksAndLeftoversAreKept)
{
    {
        SCOPED_TRACE("mode 0640, owner 1234:5678, two user attributes");
        const QString f = copyOf("mp3");
        // The grown tag shifts the audio within the file, so whole files cannot be compared; a
        // digest of the audio alone has to stay equal.
        const QByteArray audio = libfix::audioMd5(f);
        ASSERT_EQ(::chown(Enc(f).constData(), 1234, 5678), 0);
        ASSERT_EQ(::chmod(Enc(f).constData(), 0640), 0);
        ASSERT_EQ(::setxattr(Enc(f).constData(), "user.corvantainfo", "APETAGEX-ish", 12, 0), 0);
        // An attribute with an empty value has to survive too. Below, getxattr with size 0 returns
        // its length, 0 here, and would return -1 if the attribute were lost.
        ASSERT_EQ(::setxattr(Enc(f).constData(), "user.other", "", 0, 0), 0);
        const ino_t before = Stat(f).st_ino;
        ASSERT_EQ(Write(f), 0);
        const struct stat st = Stat(f);
        EXPECT_NE(st.st_ino, before); // a new file took the name
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(Attr(f, "user.corvantainfo"), "APETAGEX-ish");
        EXPECT_EQ(::getxattr(Enc(f).constData(), "user.other", nullptr, 0), 0);
        EXPECT_EQ(Title(f), "New title");
        EXPECT_EQ(libfix::audioMd5(f), audio);
        EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
    }
    {
        SCOPED_TRACE("a symbolic link: its target is written, the link stays");
        const QString target = copyOf("flac");
        const QString link = libfix::newDir() + "/link.flac";
        ASSERT_EQ(::symlink(Enc(target).constData(), Enc(link).constData()), 0);
        ASSERT_EQ(Write(link), 0);
        EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(Title(target), "New title");
        EXPECT_TRUE(Leftovers(QFileInfo(target).path()).isEmpty());
        EXPECT_TRUE(Leftovers(QFileInfo(link).path()).isEmpty());
    }
    {
        SCOPED_TRACE("our copies older than an hour go with the next write in the folder");
        const QString f = copyOf("ogg");
        const QString dir = QFileInfo(f).path();
        // Only old has both the prefix and the age; fresh lacks the age and other lacks the
        // prefix, so each condition is tested by itself.
        const QString old = dir + "/.cvtmpOldLeftover.ogg", fresh = dir + "/.cvtmpFreshOne.ogg",
                      other = dir + "/.hidden-not-ours";
        for (const QString& p : {old, fresh, other})
            ASSERT_TRUE(testutil::writeFile(p, "x"));
        const timespec twoHours[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Enc(old).constData(), twoHours, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, Enc(other).constData(), twoHours, 0), 0);
        // A leftover whose name is no UTF-8 at all is ours too.
        const QByteArray raw = Enc(dir) + "/.cvtmp\xff\xfe.ogg";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::utimensat(AT_FDCWD, raw.constData(), twoHours, 0), 0);
        ASSERT_EQ(Write(f), 0);
        EXPECT_EQ(Leftovers(dir), QStringList{".cvtmpFreshOne.ogg"});
        EXPECT_NE(::access(raw.constData(), F_OK), 0);
        EXPECT_TRUE(QFile::exists(other));
    }
    EXPECT_TRUE(FReports.isEmpty()) << FReports.join('\n').toStdString();
}

// Each refusal leaves the file byte for byte as it was, no copy behind, and one report naming
// the file and the reason.
TEST_F(SafeWriteTest, WhatCannotBeDoneSafelyIsRefused)
{
    const struct {
        const char* name;
        TStep step;
        int err;
        // The reason is compared with the end of the report; the two Carry cases give only the
        // system's text, so whatever precedes it is left open.
        const char* reason;
    } cases[] = {
        {"folder refusing new files", TStep::Create, EACCES, "the folder refuses new files: Permission denied"},
        {"disk full while copying", TStep::Copy, ENOSPC, "the copy cannot be written: No space left on device"},
        {"disk full while TagLib writes", TStep::Write, ENOSPC, "the copy cannot be written: No space left on device"},
        {"owner not carried over", TStep::Carry, EPERM, "Operation not permitted"},
        {"attribute refused", TStep::Carry, ENOTSUP, "Operation not supported"},
        {"flush refused", TStep::Flush, EIO, "the copy cannot be flushed: Input/output error"},
        {"rename refused", TStep::Rename, EACCES, "the copy cannot be renamed over the file: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FReports.clear();
        const QString f = copyOf("mp3");
        const QByteArray bytes = testutil::readFile(f);
        // A nonzero return makes the step fail with that errno and 0 lets it run, so each case
        // injects its error at one step only.
        cv_safewrite::SetStepHook([&](TStep step, const QString&) { return step == c.step ? c.err : 0; });
        EXPECT_NE(Write(f), 0);
        cv_safewrite::SetStepHook(nullptr);
        EXPECT_EQ(testutil::readFile(f), bytes);
        EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
        ASSERT_EQ(FReports.size(), 1);
        EXPECT_TRUE(FReports[0].startsWith(f + " | ")) << FReports[0].toStdString();
        EXPECT_TRUE(FReports[0].endsWith(c.reason)) << FReports[0].toStdString();
    }
    {
        SCOPED_TRACE("two hard links");
        FReports.clear();
        const QString f = copyOf("flac");
        const QString second = QFileInfo(f).path() + "/second.flac";
        // A rename replaces one name only: the second link would keep the old content and the two
        // would part. Both names must still share an inode afterwards.
        ASSERT_EQ(::link(Enc(f).constData(), Enc(second).constData()), 0);
        const QByteArray bytes = testutil::readFile(f);
        EXPECT_NE(Write(f), 0);
        EXPECT_EQ(testutil::readFile(f), bytes);
        EXPECT_EQ(Stat(f).st_ino, Stat(second).st_ino);
        EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
        ASSERT_EQ(FReports.size(), 1);
        EXPECT_TRUE(FReports[0].endsWith("the file has 2 hard links"));
    }
    {
        SCOPED_TRACE("the original rewritten by another program meanwhile: theirs is kept");
        FReports.clear();
        const QString f = copyOf("mp3");
        // The hook serves here as a moment to act: id3v2 changes the file at the Check step and
        // the hook returns 0, so the refusal has to come from noticing the change and not from an
        // injected error.
        cv_safewrite::SetStepHook([&](TStep step, const QString&) {
            if (step == TStep::Check)
                libfix::tool("id3v2", {"-t", "Theirs", f});
            return 0;
        });
        EXPECT_NE(Write(f), 0);
        cv_safewrite::SetStepHook(nullptr);
        EXPECT_EQ(Title(f), "Theirs");
        EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
        ASSERT_EQ(FReports.size(), 1);
        EXPECT_TRUE(FReports[0].endsWith("the file was changed by another program meanwhile"));
    }
}

// The APEv2 block is detached from the copy only: a failure between detaching and appending
// it again leaves the original with its block and its old tags.
TEST_F(SafeWriteTest, ApeBlockStaysOnTheOriginalWhateverFails)
{
    for (const TStep step : {TStep::Write, TStep::Append, TStep::Carry, TStep::Rename}) {
        SCOPED_TRACE(cv_safewrite::StepName(step));
        const QString f = copyOf("mp3");
        libfix::tool("id3v2", {"-t", "Old", f});
        TAPETag ape;
        ape.EditField("CueIn", "1234");
        ASSERT_TRUE(ape.WriteToFile(f));
        // The bytes are taken after both the ID3 title and the APEv2 block are in place, so the
        // comparison covers the two together.
        const QByteArray bytes = testutil::readFile(f);
        cv_safewrite::SetStepHook([&](TStep s, const QString&) { return s == step ? EIO : 0; });
        EXPECT_NE(Write(f), 0);
        EXPECT_EQ(testutil::readFile(f), bytes);
        cv_safewrite::SetStepHook(nullptr);
    }
    // And a write that goes through keeps the block at the end of the new file.
    const QString f = copyOf("mp3");
    TAPETag ape;
    ape.EditField("CueIn", "1234");
    ASSERT_TRUE(ape.WriteToFile(f));
    ASSERT_EQ(Write(f), 0);
    // A fresh object, so that the value can only come from the file.
    TAPETag back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.SeekField("CueIn"), "1234");
}

TEST_F(SafeWriteTest, BadInputAndOddNames)
{
    const QString dir = libfix::newDir();
    {
        SCOPED_TRACE("files that are not what their name says, empty or cut short");
        const QString mp3 = copyOf("mp3");
        // The long comment makes the ID3 tag larger than the 1500 bytes kept in cut.mp3, so that
        // file ends inside its tag.
        libfix::tool("id3v2", {"-t", "Some title", "-c", QString(3000, u'x'), mp3});
        struct TBad {
            QString name;
            QByteArray bytes;
        };
        // A FLAC file starts with a 4-byte marker and a 38-byte STREAMINFO block, 42 bytes
        // together; the cut at 60 leaves a readable start with next to nothing behind it.
        const std::vector<TBad> bad = {
            {"text.mp3", QByteArray("just some text, not audio\n").repeated(40)},
            {"empty.flac", QByteArray()},
            {"cut.flac", testutil::readFile(copyOf("flac")).left(60)},
            {"cut.mp3", testutil::readFile(mp3).left(1500)},
        };
        for (const TBad& b : bad) {
            SCOPED_TRACE(b.name.toStdString());
            const QString f = dir + "/" + b.name;
            ASSERT_TRUE(testutil::writeFile(f, b.bytes));
            EXPECT_NE(Write(f), 0);
            EXPECT_EQ(testutil::readFile(f), b.bytes);
        }
        EXPECT_TRUE(Leftovers(dir).isEmpty());
    }
    {
        SCOPED_TRACE("an APEv2 footer claiming more than the file: nothing is cut");
        const QString f = copyOf("mp3");
        TAPETag ape;
        ape.EditField("CueIn", "1");
        ASSERT_TRUE(ape.WriteToFile(f));
        QByteArray bytes = testutil::readFile(f);
        // The header of an APEv2 tag, where there is one, begins with the same marker; the last
        // match is the footer.
        const int footer = int(bytes.lastIndexOf("APETAGEX"));
        ASSERT_GT(footer, 0);
        // Bytes 12 to 15 of the footer hold the tag size, lowest byte first: ff ff ff 0f is
        // 268,435,455 bytes, far more than the file has. Cutting off that much would put the end
        // before the start of the file.
        bytes[footer + 12] = '\xff';
        bytes[footer + 13] = '\xff';
        bytes[footer + 14] = '\xff';
        bytes[footer + 15] = '\x0f';
        ASSERT_TRUE(testutil::writeFile(f, bytes));
        EXPECT_NE(Write(f), 0);
        EXPECT_EQ(testutil::readFile(f), bytes);
        EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
    }
    {
        SCOPED_TRACE("names of 255 bytes and with a newline");
        // 251 + 4 bytes reach the usual limit of 255 for a file name, so a copy's name made by
        // adding a prefix to this one would be too long.
        const QString longName = QString(251, u'n') + ".mp3";
        ASSERT_EQ(Enc(longName).size(), 255);
        for (const QString& name : {longName, QStringLiteral("line\nbreak.mp3"), QStringLiteral("Ärger ✓.mp3")}) {
            const QString f = copyOf("mp3", name);
            ASSERT_TRUE(QFileInfo::exists(f));
            EXPECT_EQ(Write(f), 0);
            EXPECT_EQ(Title(f), "New title");
            EXPECT_TRUE(Leftovers(QFileInfo(f).path()).isEmpty());
        }
    }
    // The writes that failed above because of bad content return an error but must not reach the
    // refusal report.
    EXPECT_TRUE(FReports.isEmpty()) << FReports.join('\n').toStdString();
}

// A decoder that opened the file before a header-growing write keeps the samples of the file
// it opened: the write never shifts bytes under it.
TEST_F(SafeWriteTest, DecoderKeepsTheSamplesOfTheFileItOpened)
{
    namespace snd = platform::sound;
    for (const char* kind : {"mp3", "flac"}) {
        SCOPED_TRACE(kind);
        const QString f = copyOf(kind);
        const QString untouched = copyOf(kind);
        // Appends samples to out up to the end of the stream, or until limit is reached; a
        // negative limit means no limit. It is checked between blocks, so up to 4095 samples more
        // may arrive.
        auto decodeAll = [](snd::Handle h, std::vector<float>& out, qint64 limit) {
            float buf[4096];
            while (limit < 0 || qint64(out.size()) < limit) {
                // getData counts in bytes: sizeof buf asks for 16384 bytes, and a return of 16384
                // means 4096 floats.
                const std::int64_t got = snd::getData(h, buf, sizeof buf);
                if (got <= 0)
                    break;
                out.insert(out.end(), buf, buf + got / 4);
            }
        };
        std::vector<float> expected;
        const snd::Handle ref = snd::createFileStream(untouched.toStdString(), snd::FlagDecode | snd::FlagFloat);
        ASSERT_NE(ref, 0u);
        decodeAll(ref, expected, -1);
        snd::freeChannel(ref);
        // Guarantees that samples are left to read after the write: half of more than 10000 is at
        // least 5000, and the first decodeAll overshoots its limit by less than one block of 4096.
        ASSERT_GT(expected.size(), 10000u);

        std::vector<float> got;
        const snd::Handle h = snd::createFileStream(f.toStdString(), snd::FlagDecode | snd::FlagFloat);
        ASSERT_NE(h, 0u);
        decodeAll(h, got, qint64(expected.size() / 2));
        // The rename gives the name to a new file, while the decoder's open descriptor keeps the
        // old one alive until it is closed.
        ASSERT_EQ(Write(f), 0);
        decodeAll(h, got, -1);
        snd::freeChannel(h);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(Title(f), "New title");
    }
}

} // namespace
