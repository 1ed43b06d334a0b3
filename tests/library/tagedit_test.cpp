// The track-information manager on real files, a real SQLite file (and the private MariaDB
// server), extended attributes of ext4, checked with mutagen and getfattr.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "APETag.h"
#include "AltStream.h"
#include "TagEdit.h"
#include "Tagger.h"
#include "TaggerExternal.h"
#include "cv_helper.h"
#include "cv_safewrite.h"
#include "audio_playback.h"
#include "clock.h"
#include "cv_utils_state.h"
#include "funcs_bass.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "thrd_trackinfoload.h"
#include "db_sqlite.h"
#include "library_fixtures.h"
#include "mariadb_server.h"
#include "messagewindow.h"
#include "test_util.h"
#include "ui_service.h"

using libfix::copyOf;

namespace {

// Reads the attribute with an outside tool, so a mistake in the manager's own stream code cannot
// hide itself. The value is a binary tag held in a QString, which is why callers look only for
// ASCII fragments such as "APETAGEX" or "6666".
QString Attr(const QString& file)
{
    QString out;
    libfix::tool("getfattr", {"--absolute-names", "--only-values", "-n", "user.corvantainfo", file}, &out);
    return out;
}

// The APEv2 items as mutagen reads them, "name=value" per line, sorted.
QString MutagenItems(const QString& file)
{
    // Callers search this text with contains(), so an expectation is a substring: "Rating=4" would
    // also be found in "Rating=42". Keep expected values distinctive when adding items.
    return libfix::python(R"PY(
import sys
from mutagen.apev2 import APEv2
t = APEv2(sys.argv[1])
print("\n".join(sorted("%s=%s" % (k, t[k]) for k in t.keys())))
)PY",
                          {file});
}

// A set of marks that mixes the cases a store has to carry: positive numbers, an explicit -1, a
// negative fraction, non-ASCII text and a flag. Fields not set here keep the defaults of
// TPlaylistEntry, and tests rely on that too: CueOut and FadeOut are expected to come back as -1.
TPlaylistEntry Marks()
{
    TPlaylistEntry t;
    t.Rating = 4;
    t.PlayCount = 7;
    t.CueIn = 1200;
    t.Intro = -1;
    t.Level = -3.5;
    t.Language = QStringLiteral("de");
    // The index counts from zero and the item name from one, so CVField[2] is stored as
    // "CVField3".
    t.CVField[2] = QStringLiteral("Ünïcode");
    t.DisableSong = true;
    return t;
}

// Each test gets its own folder, database file and tag loader. Playback-report lines and message
// boxes are collected in lists instead of being shown. The storage kind is left to the test, which
// calls Init before it uses the manager.
class TagEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so TearDown must
        // cope with a fixture that was only partly set up.
        ASSERT_TRUE(FDir.isValid());
        // The stream container needs user extended attributes on the test folder.
        const QByteArray probe = QFile::encodeName(FDir.filePath("probe"));
        ASSERT_TRUE(testutil::writeFile(FDir.filePath("probe"), "x"));
        // Without this probe a folder on an unsuitable file system would show up as many unrelated
        // failures in the wav and flac cases. Here it stops the test with the errno text.
        ASSERT_EQ(::setxattr(probe.constData(), "user.probe", "1", 1, 0), 0)
            << "the test folder's file system has no user extended attributes: " << strerror(errno);
        // The connection definitions are static and outlive a test, so they are reset on both
        // sides: here against leftovers, in TearDown for whatever runs next.
        TdmSQLite::ResetConnectionDefinitions();
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        // The report message carries a pointer to a QString in lParam. The handler appends a copy
        // while the message is being handled, so FReports does not depend on the sender's string
        // afterwards.
        FWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK)
                FReports << *reinterpret_cast<const QString*>(lParam);
            return 0;
        });
        // Reports go to this window from here on, so it has to exist first. TearDown takes the
        // handle back before the members are destroyed.
        cv_utils::SetReportWindow(FWindow->handle());
        FService = std::make_unique<ui::ScopedService>(FBoxes);
    }
    void TearDown() override
    {
        // Hooks are global and may hold references to locals of a test body that has already
        // returned. One test also ends with its hook still set and leaves the clearing to this
        // line.
        AltStream::SetWriteFault(nullptr);
        // Two tests switch KeepModifiedTime on. The default parameters are put back so that later
        // tests do not inherit it.
        TagEdit::SetTagEditorParams({});
        cv_utils::SetReportWindow({});
        FService.reset();
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
        TdmSQLite::ResetConnectionDefinitions();
    }
    // Paths for one test: the SQLite file lies in the test folder, and UsrDir is the same folder,
    // which is where the Logs test finds "Log/" and puts its "taglog" switch. Calling it twice in
    // a test gives the same database path, so rows survive a reconnect.
    TDatabaseParams Params() const
    {
        TDatabaseParams p;
        p.DBPath = FDir.filePath("tracks.db");
        p.UsrDir = FDir.path();
        return p;
    }
    // Starts the manager and checks that the local SQLite module answers. The module is expected
    // for every kind, MySQL and the file kinds included, because it also holds the cache and the
    // copy of the marks.
    void Init(TAddInfoStorageType kind, TDatabaseParams p)
    {
        TagEdit::InitDatabase(kind, p);
        ASSERT_NE(dmSQLite, nullptr);
        ASSERT_TRUE(dmSQLite->PingResult());
    }
    void Init(TAddInfoStorageType kind) { Init(kind, Params()); }
    // A tagged mp3 (ID3v2 by id3v2, plus an ID3v1 block).
    QString TaggedMp3(const QString& name = "a.mp3")
    {
        // copyOf supplies a fresh copy of the sound fixture, so the test may change it freely. The
        // short values "Tit" and "Art" are what later reads look for.
        const QString f = copyOf("mp3", name);
        libfix::tool("id3v2", {"-a", "Art", "-t", "Tit", "-A", "Alb", "-y", "1999", f});
        return f;
    }
    // Reads the row directly from the database, past the manager, to show what is stored there and
    // not what a read would answer. The call's result and the valid flag are separate: a lookup
    // can succeed for a track that has no stored values yet.
    static TPlaylistEntry DbCopy(qint64 id)
    {
        TPlaylistEntry t;
        bool valid = false;
        EXPECT_TRUE(dmSQLite->GetTrackParams(id, t, valid));
        EXPECT_TRUE(valid);
        return t;
    }

    QTemporaryDir FDir{QDir::tempPath() + "/tagedit-XXXXXX"};
    std::unique_ptr<platform::MessageWindow> FWindow;
    // Filled by the handler of FWindow and never cleared during a test, so expected sizes are
    // running totals over the whole test body.
    QStringList FReports;
    // Collects the message boxes in order. As with the reports, counts add up over a test: a later
    // size of 3 includes the two boxes checked before.
    ui::ScriptedService FBoxes;
    // Installs FBoxes as the message box service while it lives. It is declared after FBoxes and
    // reset in TearDown, so the service ends before the object it points to.
    std::unique_ptr<ui::ScopedService> FService;
};

// A FIFO (and a device) named like a sound file reads as a file that is not there, at once:
// nothing opens it (an open of a FIFO waits for a writer for ever). In every storage kind.
TEST_F(TagEditTest, AFifoOrADeviceIsNeverOpened)
{
    // The name ends in .mp3 so that the extension gives no reason to turn the file down; only its
    // type can.
    const QString fifo = FDir.filePath("fifo.mp3");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (TAddInfoStorageType kind : {aiSQLite, aiAPE, aiFile}) {
        Init(kind);
        // The two names differ in how they would hang: opening the FIFO blocks, while /dev/zero
        // opens at once but its data never ends.
        for (const QString& name : {fifo, QStringLiteral("/dev/zero")}) {
            // The read runs on its own thread because a blocked open cannot be timed out from
            // within. The thread takes the name by value and returns its own entry, so it shares
            // no data with the test thread.
            auto read = std::async(std::launch::async, [name] {
                TPlaylistEntry t;
                t.Title = "old";
                const qint32 r = TagEdit::ReadTrackInfo(name, t, TagEdit::rfAddInfo);
                return std::make_pair(r, t);
            });
            if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // A reader waits in the FIFO's open: a writer lets it go, and the test fails.
                const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (w >= 0) ::close(w);
                ADD_FAILURE() << "the read of " << name.toStdString() << " waited";
            }
            const auto [r, t] = read.get();
            // The result for a file that is not there: no bits set, the old title cleared, and the
            // name filled in all the same.
            EXPECT_EQ(r, 0) << name.toStdString();
            EXPECT_TRUE(t.Title.isEmpty()) << name.toStdString();
            EXPECT_EQ(t.Filename, name);
            EXPECT_TRUE(TagEdit::GetAudioProperties(name).isEmpty());
        }
    }
}

// The fixture chooses no storage kind, so a test that leaves out Init meets this exception from
// both the read and the write.
TEST_F(TagEditTest, ReadBeforeInitDatabaseRaises)
{
    TPlaylistEntry t;
    try {
        TagEdit::ReadTrackInfo(copyOf("mp3"), t, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AdditionalInfoStorage is not set.");
    }
    EXPECT_THROW(TagEdit::WriteTrackInfo(copyOf("mp3"), t, 1), std::runtime_error);
}

TEST_F(TagEditTest, ReadPathAndTagCache)
{
    Init(aiAPE);
    const QString f = TaggedMp3();
    TPlaylistEntry t;
    t.Title = "stale";
    // Only rrTags is expected. The duration bit is missing because nothing has stored a length for
    // this file yet.
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 0), TagEdit::rrTags);
    EXPECT_EQ(t.Title, "Tit");
    EXPECT_EQ(t.Artist, "Art");
    EXPECT_EQ(t.Filename, f);
    ASSERT_GT(t.TrackId, 0);
    EXPECT_EQ(dmSQLite->GetTrackId(f, false), t.TrackId);

    // The second read comes from the cache without opening the file.
    TPlaylistEntry len = t;
    len.Duration = 10000;
    // Adds a made-up length of 10000 to the cached entry. Finding exactly this number in the next
    // read shows that it came from the cache and was not measured.
    dmSQLite->CacheSet(f, t.TrackId, len, crLength);
    const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    // The watch is set after the first read, which had to open the file, and before the second.
    // Looking up the file's size or time raises neither event, so the manager may still check that
    // the file is unchanged.
    ASSERT_GE(inotify_add_watch(in, QFile::encodeName(f).constData(), IN_OPEN | IN_ACCESS), 0);
    TPlaylistEntry again;
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, again, 0), TagEdit::rrTags | TagEdit::rrCachedDuration);
    EXPECT_EQ(again.Title, "Tit");
    EXPECT_EQ(again.Duration, 10000);
    char buf[4096];
    // The descriptor is non-blocking: with no event queued, read returns -1 at once, and a
    // positive count would mean that the file was opened or read.
    EXPECT_LT(read(in, buf, sizeof buf), 0) << "the audio file was opened";
    close(in);

    // Additional information in the file (flag 1), then alone (flag 2: the tags stay unread).
    TPlaylistEntry marks = Marks();
    marks.Filename = f;
    // wrDatabase reports the database copy, which is written along with the block in the file.
    // wrTags stays unset because the tags were not part of this write.
    EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
    TPlaylistEntry both;
    // The cached tags and length still count after the block was added to the file, so the
    // manager's own write must not leave the cache out of date.
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, both, 1), TagEdit::rrTags | TagEdit::rrAddInfo | TagEdit::rrCachedDuration);
    EXPECT_EQ(both.Rating, 4);
    EXPECT_EQ(both.CVField[2], QStringLiteral("Ünïcode"));
    TPlaylistEntry only;
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, only, 2), TagEdit::rrAddInfo);
    EXPECT_EQ(only.PlayCount, 7);
    EXPECT_TRUE(only.Title.isEmpty());

    // 37: the database copy, whatever the file holds; the entry's other fields are kept.
    TPlaylistEntry other = Marks();
    // The file's block says 4 and the database now says 1, so the rating shows which of the two
    // answered.
    other.Rating = 1;
    ASSERT_TRUE(dmSQLite->SetTrackParams(t.TrackId, other));
    TPlaylistEntry view;
    view.Bitrate = 320; // kept by flag 4
    // 37 is 32 + 4 + 1: the additional information is wanted, the entry's other fields are kept,
    // and the database is the source. The result is masked because only the additional information
    // matters here.
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, view, 37) & TagEdit::rrAddInfo, TagEdit::rrAddInfo);
    EXPECT_EQ(view.Rating, 1);
    EXPECT_EQ(view.Bitrate, 320);
}

TEST_F(TagEditTest, ItemsThatAreNoAudioFiles)
{
    Init(aiSQLite);
    // The table pairs a stream address and a pause entry with the read flags. No row sets a result
    // bit, yet each gets its name filled in. With flag 4 the title "kept" and the rating 3
    // survive; with 0 they are reset to "" and 0.
    const struct {
        const char* name;
        qint32 flags;
        qint32 result;
    } cases[] = {{"http://127.0.0.1:1/stream", 0, 0}, {"http://127.0.0.1:1/stream", 4, 0}, {"pause 2", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPlaylistEntry t;
        t.Title = "kept";
        t.Rating = 3;
        EXPECT_EQ(TagEdit::ReadTrackInfo(c.name, t, c.flags), c.result);
        EXPECT_EQ(t.Filename, c.name);
        EXPECT_EQ(t.Title, c.flags & 4 ? "kept" : "");
        EXPECT_EQ(t.Rating, c.flags & 4 ? 3 : 0);
    }

    // An ".ape" without a tag counts as read; its empty tags are cached.
    const QString ape = FDir.filePath("x.ape");
    testutil::writeFile(ape, QByteArray(4000, 'a'));
    TPlaylistEntry t;
    EXPECT_EQ(TagEdit::ReadTrackInfo(ape, t, 0), TagEdit::rrTags);
    TPlaylistEntry cached;
    // The track id is -1 here and the lookup goes by file name. Caching the empty result spares a
    // later read from parsing the file again.
    EXPECT_TRUE(dmSQLite->CacheGet(ape, -1, cached).contains(crTag));

    // A line input: its block, or empty fields when the file has no "TAG".
    const QString dir = libfix::newDir();
    testutil::writeFile(dir + "/line.in", QByteArray(300, 'z'));
    // The old title is planted so that the next read has to clear it: a line input without a block
    // counts as read and gives empty fields, not the previous ones.
    t.Title = "x";
    EXPECT_EQ(TagEdit::ReadTrackInfo(dir + "/line.in", t, 0), TagEdit::rrTags);
    EXPECT_TRUE(t.Title.isEmpty());
    // ... and nothing (no bit 1) when "line2.in" is missing; its write shows the block's message.
    EXPECT_EQ(TagEdit::ReadTrackInfo(dir + "/line2.in", t, 1), 0);
    EXPECT_EQ(TagEdit::WriteTrackInfo(dir + "/line2.in", t, 1), 0);
    ASSERT_EQ(FBoxes.messages().size(), 1u);
    EXPECT_TRUE(FBoxes.messages()[0].text.contains("not found"));

    // A missing file: the reset entry and its name, no message; the cache answers when the
    // existence check is skipped.
    const QString gone = FDir.filePath("gone.mp3");
    // The file exists while the cache entry is made and is removed afterwards, so the entry
    // belongs to a file that has since vanished.
    testutil::writeFile(gone, "x");
    TPlaylistEntry g;
    g.Title = "t";
    g.Filename = gone;
    dmSQLite->CacheSet(gone, -1, g, crTag);
    QFile::remove(gone);
    TPlaylistEntry miss;
    miss.Title = "old";
    // The cached title "t" must not answer here, since a normal read checks that the file exists
    // before it trusts the cache.
    EXPECT_EQ(TagEdit::ReadTrackInfo(gone, miss, 1), 0);
    EXPECT_TRUE(miss.Title.isEmpty());
    EXPECT_EQ(miss.Filename, gone);
    // Still the one box from the line input above: a missing sound file is not announced to the
    // user.
    EXPECT_EQ(FBoxes.messages().size(), 1u);
    // SkipCacheValidation is passed with the connection, so the manager is started again. Params()
    // gives the same database path, and the cached row for the missing file is still there to be
    // found.
    db_sqlite::UninstallSettingsSeams();
    TdmSQLite::ResetConnectionDefinitions();
    db_sqlite::InstallSettingsSeams();
    TDatabaseParams p = Params();
    p.SkipCacheValidation = true;
    Init(aiSQLite, p);
    TPlaylistEntry skip;
    EXPECT_EQ(TagEdit::ReadTrackInfo(gone, skip, 0) & TagEdit::rrTags, TagEdit::rrTags);
    EXPECT_EQ(skip.Title, "t");

    // A damaged audio file: no bit 1, nothing crashes.
    const QString bad = FDir.filePath("bad.mp3");
    // Bytes of 0xff look like an MPEG frame sync at every offset, but the bitrate index of 15 that
    // they also give is not allowed. The parser therefore meets many false starts and no usable
    // frame.
    testutil::writeFile(bad, QByteArray(5000, '\xff'));
    TPlaylistEntry b;
    EXPECT_EQ(TagEdit::ReadTrackInfo(bad, b, 0) & TagEdit::rrTags, 0);
}

TEST_F(TagEditTest, ApeKindInFilesAndStreams)
{
    Init(aiAPE);
    // Shared by the blocks below. Each sets Filename to its own file before writing.
    TPlaylistEntry marks = Marks();

    {
        SCOPED_TRACE("mp3 with ID3v1: items appended, the ID3v1 block stays last");
        const QString f = TaggedMp3();
        ASSERT_EQ(libfix::head(f, 0).size(), 0);
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        const QString items = MutagenItems(f);
        EXPECT_TRUE(items.contains("Rating=4"));
        EXPECT_TRUE(items.contains("Intro=-1"));
        EXPECT_TRUE(items.contains("PlaybackLevel=-3.5"));
        EXPECT_TRUE(items.contains("Language=de"));
        EXPECT_TRUE(items.contains("CVField3=Ünïcode"));
        EXPECT_TRUE(items.contains("DisableSong=1"));
        // BASEFN belongs to side files, which have to say which sound file they are for. A block
        // inside the sound file needs no such item.
        EXPECT_FALSE(items.contains("BASEFN"));
        const QByteArray all = testutil::readFile(f);
        // An ID3v1 block is recognised by "TAG" at 128 bytes before the end of the file. The APE
        // block therefore has to go in front of it; written behind it, it would hide the ID3v1 tag
        // from other programs.
        EXPECT_TRUE(all.right(128).startsWith("TAG"));
        // An empty Language removes its item.
        marks.Language.clear();
        TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly);
        EXPECT_FALSE(MutagenItems(f).contains("Language"));
        marks.Language = "de";
    }
    {
        SCOPED_TRACE("wav: the stream attribute, the audio untouched");
        const QString f = copyOf("wav");
        // An extended attribute is not part of the file's content, so equal hashes before and
        // after show that the marks went to the attribute alone.
        const QByteArray before = libfix::md5(testutil::readFile(f));
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        EXPECT_EQ(libfix::md5(testutil::readFile(f)), before);
        const QString blob = Attr(f);
        EXPECT_TRUE(blob.startsWith("APETAGEX"));
        EXPECT_TRUE(blob.contains("Rating"));
        TPlaylistEntry back;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, back, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(back.CueIn, 1200);
        EXPECT_DOUBLE_EQ(back.Level, -3.5);
        EXPECT_TRUE(back.DisableSong);

        // A copy without the attribute: the database copy answers and stays.
        const QString copy = libfix::newDir() + "/b.wav";
        ASSERT_TRUE(QFile::copy(f, copy));
        // Makes sure of the premise: if the copy had brought the attribute along, the read below
        // would answer from it and prove nothing about the database.
        ASSERT_FALSE(libfix::hasInfoAttr(copy));
        TPlaylistEntry saved = marks;
        // The rating 2 exists only in the database, while the stream of the source file says 4, so
        // the value read back names its origin.
        saved.Rating = 2;
        const qint64 id = dmSQLite->GetTrackId(copy, true);
        ASSERT_TRUE(dmSQLite->SetTrackParams(id, saved));
        TPlaylistEntry fromDb;
        EXPECT_EQ(TagEdit::ReadTrackInfo(copy, fromDb, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(fromDb.Rating, 2);
        EXPECT_EQ(DbCopy(id).Rating, 2);

        // Garbage planted in the attribute is no tag: the database copy answers and stays.
        libfix::tool("setfattr", {"-n", "user.corvantainfo", "-v", "0x00ff00ff4150455441474558", copy});
        TPlaylistEntry garbage;
        EXPECT_EQ(TagEdit::ReadTrackInfo(copy, garbage, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(garbage.Rating, 2);
        EXPECT_EQ(garbage.CueIn, 1200);
        EXPECT_EQ(DbCopy(id).Rating, 2);
    }
    {
        // Here a read changes the file: the tag found inside the FLAC goes into the stream
        // attribute and is taken out of the file. The Title item checks that the tag moves as a
        // whole and not only its marks. The second read then finds the rating in the stream.
        SCOPED_TRACE("flac with its own APEv2 tag: moved into the stream once");
        const QString f = copyOf("flac");
        TAPETag tag;
        tag.EditField(QByteArray("Rating"), QByteArray("5"));
        tag.EditField(QByteArray("Title"), QByteArray("In FLAC"));
        ASSERT_TRUE(tag.WriteToFile(f));
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(t.Rating, 5);
        EXPECT_TRUE(libfix::hasInfoAttr(f));
        TAPETag inFile;
        ASSERT_TRUE(inFile.ReadFromFile(f));
        EXPECT_FALSE(inFile.Exists());
        EXPECT_TRUE(Attr(f).contains("In FLAC"));
        TPlaylistEntry again;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, again, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(again.Rating, 5);
    }
    {
        SCOPED_TRACE("flac whose tag is too large for an attribute: it stays in the file");
        const QString f = copyOf("flac");
        TAPETag tag;
        tag.EditField(QByteArray("Rating"), QByteArray("3"));
        // A cover item consists of a file name, a zero byte and the image data. The image brings
        // the tag beyond the 64 KiB that Linux allows for one attribute value, so the move cannot
        // succeed.
        tag.EditField(QByteArray("Cover Art (Front)"), QByteArray("c.png") + '\0' + libfix::png(200000));
        ASSERT_TRUE(tag.WriteToFile(f));
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), 0);
        TAPETag inFile;
        ASSERT_TRUE(inFile.ReadFromFile(f));
        // The tag may leave the file only once the stream holds it. As the stream was refused, the
        // tag in the file has to be intact, and the user gets one report naming the stream.
        EXPECT_TRUE(inFile.Exists());
        ASSERT_EQ(FReports.size(), 1);
        EXPECT_TRUE(FReports[0].endsWith(f + ":corvantainfo"));
    }
    {
        SCOPED_TRACE("mp4: the file untouched, the database gets the items");
        const QString f = copyOf("m4a", "v.mp4");
        const QByteArray before = testutil::readFile(f);
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        EXPECT_EQ(testutil::readFile(f), before);
        EXPECT_FALSE(libfix::hasInfoAttr(f));
        EXPECT_EQ(DbCopy(dmSQLite->GetTrackId(f, false)).PlayCount, 7);
        TPlaylistEntry t;
        // The database row exists, as the line before shows, but a read of this file type does not
        // answer from it and sets no bit.
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), 0);
    }
}

// The additional information outlives a lost block. Wherever no valid tag is where it should
// be (stripped, cut, emptied, garbage), or a write could not reach it, the database copy
// answers, and the read writes nothing back.
TEST_F(TagEditTest, DatabaseAnswersWhenTheBlockIsLost)
{
    using TDamage = std::function<void(const QString& file, const QString& container)>;
    // Writes the standard marks with a chosen CueIn. That number acts as a version stamp: 1234 is
    // the first write, 5555 the one that meets trouble, 6666 the one after it.
    const auto write = [](const QString& f, int cueIn) {
        TPlaylistEntry t = Marks();
        t.Filename = f;
        t.CueIn = cueIn;
        return TagEdit::WriteTrackInfo(f, t, TagEdit::wfAddInfoOnly);
    };
    // The CueIn stored in the database, read past the manager. It gives -1 when the track has no
    // valid values, the same number that an unset CueIn has.
    const auto dbCueIn = [](const QString& f) {
        TPlaylistEntry t;
        bool valid = false;
        dmSQLite->GetTrackParams(dmSQLite->GetTrackId(f, false), t, valid);
        return valid ? t.CueIn : -1;
    };
    // Damages the block in one of two ways. With a header at 1000 in a file of 1400 bytes, middle
    // is 1200. Without keepFooter the file ends at 1200, leaving a header with no footer. With it,
    // bytes 1200 to 1239 are cut out, so the footer survives but the size it states no longer
    // fits.
    const auto cutBlock = [](const QString& f, bool keepFooter) {
        QByteArray b = testutil::readFile(f);
        const qsizetype header = b.indexOf("APETAGEX");
        ASSERT_GT(header, 0);
        const qsizetype middle = header + (b.size() - header) / 2;
        b = keepFooter ? b.left(middle) + b.mid(middle + 40) : b.left(middle);
        ASSERT_TRUE(testutil::writeFile(f, b));
    };
    // Each row names a storage kind, a sound fixture and a way to ruin the place where the block
    // lives. The damage gets both the sound file and its container, as some rows change the one
    // and some the other.
    const struct {
        const char* name;
        TAddInfoStorageType kind;
        const char* fixture;
        TDamage damage;
    } lost[] = {
        {"mp3 block stripped by another program", aiAPE, "mp3",
         [](const QString& f, const QString&) {
             libfix::python("import sys\nfrom mutagen.apev2 import delete\ndelete(sys.argv[1])", {f});
         }},
        {"mp3 block cut in the middle", aiAPE, "mp3", [&](const QString& f, const QString&) { cutBlock(f, false); }},
        {"mp3 block with its middle cut out", aiAPE, "mp3", [&](const QString& f, const QString&) { cutBlock(f, true); }},
        {"side file emptied", aiFile, "mp3",
         [](const QString&, const QString& side) { ASSERT_TRUE(testutil::writeFile(side, {})); }},
        {"side file holding garbage", aiFileSubdir, "mp3",
         [](const QString&, const QString& side) { ASSERT_TRUE(testutil::writeFile(side, QByteArray(300, '\x5a'))); }},
        {"wav stream emptied", aiAPE, "wav",
         [](const QString& f, const QString&) {
             ASSERT_EQ(::setxattr(QFile::encodeName(f).constData(), "user.corvantainfo", "", 0, 0), 0);
         }},
    };
    TAddInfoStorageType current = aiNotSet;
    // Switches the storage kind within one test. The old connection is dropped first, except on
    // the first call, where there is none. Every kind has its own database file, so a row written
    // under one kind cannot answer for another. Calling it with the current kind still starts a
    // new run.
    const auto use = [&](TAddInfoStorageType kind) {
        if (current != aiNotSet) {
            db_sqlite::UninstallSettingsSeams();
            TdmSQLite::ResetConnectionDefinitions();
            db_sqlite::InstallSettingsSeams();
        }
        current = kind;
        TDatabaseParams p = Params();
        p.DBPath = FDir.filePath(QStringLiteral("tracks%1.db").arg(int(kind)));
        Init(kind, p);
    };
    // Where the block of a sound file lives: beside it, in a hidden subfolder, or in the file
    // itself. This repeats the manager's naming, so a change there has to be made here too.
    const auto container = [](TAddInfoStorageType kind, const QString& f) {
        if (kind == aiFile)
            return f + ".cvdata";
        if (kind == aiFileSubdir)
            return QFileInfo(f).path() + "/.cvdata/" + QFileInfo(f).fileName() + ".cvdata";
        return f;
    };
    for (const auto& row : lost) {
        SCOPED_TRACE(row.name);
        if (row.kind != current)
            use(row.kind);
        const QString f = copyOf(row.fixture);
        // Puts 1234 into the container and the database alike. After the damage only the database
        // still has it, so reading 1234 shows where the answer came from.
        ASSERT_EQ(write(f, 1234), TagEdit::wrDatabase);
        row.damage(f, container(row.kind, f));
        const QByteArray damaged = testutil::readFile(container(row.kind, f));
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly), TagEdit::rrAddInfo);
        EXPECT_EQ(t.CueIn, 1234);
        EXPECT_EQ(t.Rating, 4);
        EXPECT_EQ(dbCueIn(f), 1234);
        EXPECT_EQ(testutil::readFile(container(row.kind, f)), damaged); // nothing written on a read
    }

    // Writes that cannot reach the container: the old copy there is removed or, where it
    // cannot be, ignored for the rest of the run; the new value answers from the database.
    {
        SCOPED_TRACE("wav, 5555 written while the attribute is refused (ENOSPC)");
        use(aiAPE);
        const QString f = copyOf("wav");
        ASSERT_EQ(write(f, 1234), TagEdit::wrDatabase);
        // The hook's return value is the errno the stream write is to fail with, and 0 lets it
        // through. It is also asked when a stream is removed, so here the old stream with 1234 can
        // be neither replaced nor deleted.
        AltStream::SetWriteFault([](const QString&) { return ENOSPC; });
        EXPECT_EQ(write(f, 5555), TagEdit::wrDatabase);
        AltStream::SetWriteFault(nullptr);
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly), TagEdit::rrAddInfo);
        EXPECT_EQ(t.CueIn, 5555);
        EXPECT_EQ(dbCueIn(f), 5555);
        EXPECT_TRUE(libfix::hasInfoAttr(f)); // the refusal took the removal too: ignored for the run
        // A later write that reaches the stream makes it count again.
        ASSERT_EQ(write(f, 6666), TagEdit::wrDatabase);
        EXPECT_TRUE(Attr(f).contains("6666"));
    }
    {
        SCOPED_TRACE("wav, 5555 written while only writes are refused: the stale stream is removed");
        const QString f = copyOf("wav");
        ASSERT_EQ(write(f, 1234), TagEdit::wrDatabase);
        int calls = 0;
        // Only the first call fails. The first is the write of 5555, refused with E2BIG; the
        // second is the removal of the old stream, which gets 0 and goes through. The hook refers
        // to the local counter, so it is cleared before the block ends.
        AltStream::SetWriteFault([&](const QString&) { return ++calls == 1 ? E2BIG : 0; });
        EXPECT_EQ(write(f, 5555), TagEdit::wrDatabase);
        AltStream::SetWriteFault(nullptr);
        EXPECT_FALSE(libfix::hasInfoAttr(f));
        TPlaylistEntry t;
        TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly);
        EXPECT_EQ(t.CueIn, 5555);
    }
    {
        SCOPED_TRACE("mp3 whose footer claims more than the file: no audio cut, the database answers");
        const QString f = copyOf("mp3");
        ASSERT_EQ(write(f, 1234), TagEdit::wrDatabase);
        QByteArray b = testutil::readFile(f);
        const qsizetype footer = b.lastIndexOf("APETAGEX");
        // An APE footer keeps the tag size as four little-endian bytes at offsets 12 to 15.
        // Setting the last one to 0x7f makes the size at least 0x7f000000, over two thousand
        // million bytes, far more than the file has.
        b[footer + 15] = '\x7f';
        ASSERT_TRUE(testutil::writeFile(f, b));
        EXPECT_EQ(write(f, 5555), TagEdit::wrDatabase);
        // Replacing a block means cutting off as many bytes as the footer claims. With this claim
        // the cut would take the audio along, so the write has to leave every byte alone and store
        // the marks in the database only.
        EXPECT_EQ(testutil::readFile(f), b);
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly), TagEdit::rrAddInfo);
        EXPECT_EQ(t.CueIn, 5555);
        EXPECT_EQ(dbCueIn(f), 5555);
    }
    {
        SCOPED_TRACE("mp3 without any block and without database values");
        const QString f = copyOf("mp3");
        const QByteArray before = testutil::readFile(f);
        TPlaylistEntry t;
        // An mp3 with no block and no stored values still counts as a successful read: the bit is
        // set and the fields come back unset. The read must not create a block or database values
        // on the way.
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly), TagEdit::rrAddInfo);
        EXPECT_EQ(t.CueIn, -1);
        EXPECT_EQ(dbCueIn(f), -1);
        EXPECT_EQ(testutil::readFile(f), before);
    }
    {
        SCOPED_TRACE("side file whose copy the folder refuses: the old side file goes");
        use(aiFile);
        const QString f = copyOf("mp3");
        ASSERT_EQ(write(f, 1234), TagEdit::wrDatabase);
        // Refuses just the step that creates the new copy. Other steps, and the removal of the old
        // side file, go on as usual, which is what lets the stale 1234 disappear.
        cv_safewrite::SetStepHook([](cv_safewrite::TStep step, const QString&) {
            return step == cv_safewrite::TStep::Create ? EACCES : 0;
        });
        EXPECT_EQ(write(f, 5555), TagEdit::wrDatabase);
        cv_safewrite::SetStepHook(nullptr);
        EXPECT_FALSE(QFile::exists(f + ".cvdata"));
        TPlaylistEntry t;
        TagEdit::ReadTrackInfo(f, t, TagEdit::rfAddInfoOnly);
        EXPECT_EQ(t.CueIn, 5555);
        EXPECT_EQ(dbCueIn(f), 5555);
    }
}

TEST_F(TagEditTest, SideFilesAndDatabaseKinds)
{
    TPlaylistEntry marks = Marks();
    {
        SCOPED_TRACE("aiFile");
        Init(aiFile);
        const QString f = copyOf("mp3", "A.mp3");
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        const QString side = f + ".cvdata";
        ASSERT_TRUE(QFile::exists(side));
        // The side file's own name keeps the upper-case A of "A.mp3", but the BASEFN item inside
        // it holds the name in lower case.
        EXPECT_TRUE(MutagenItems(side).contains("BASEFN=a.mp3"));
        EXPECT_TRUE(MutagenItems(side).contains("CueOut=-1"));
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(t.Rating, 4);
        // Without its side file the database copy answers.
        QFile::remove(side);
        TPlaylistEntry db;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, db, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(db.Rating, 4);
        // Answering from the database must not quietly make a new side file.
        EXPECT_FALSE(QFile::exists(side));
        // Drops the connection before the next block starts the manager with another kind. The
        // blocks of this test up to the server one repeat this sequence at their end.
        db_sqlite::UninstallSettingsSeams();
        TdmSQLite::ResetConnectionDefinitions();
        db_sqlite::InstallSettingsSeams();
    }
    {
        SCOPED_TRACE("aiFileSubdir");
        Init(aiFileSubdir);
        const QString f = copyOf("mp3", "a.mp3");
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        const QString side = QFileInfo(f).path() + "/.cvdata/a.mp3.cvdata";
        ASSERT_TRUE(QFile::exists(side));
        EXPECT_TRUE(MutagenItems(side).contains("BASEFN=a.mp3"));
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(t.PlayCount, 7);
        db_sqlite::UninstallSettingsSeams();
        TdmSQLite::ResetConnectionDefinitions();
        db_sqlite::InstallSettingsSeams();
    }
    {
        SCOPED_TRACE("aiSQLite: rows only");
        Init(aiSQLite);
        const QString f = copyOf("wav");
        const QByteArray before = testutil::readFile(f);
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        EXPECT_EQ(testutil::readFile(f), before);
        EXPECT_FALSE(libfix::hasInfoAttr(f));
        // Hidden entries are listed too, so a ".cvdata" folder would count. The one entry is the
        // wav itself.
        EXPECT_EQ(QDir(QFileInfo(f).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 1);
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 2), TagEdit::rrAddInfo);
        EXPECT_EQ(t.CueIn, 1200);
        EXPECT_EQ(t.Intro, -1);
        EXPECT_EQ(t.Language, "de");
        db_sqlite::UninstallSettingsSeams();
        TdmSQLite::ResetConnectionDefinitions();
        db_sqlite::InstallSettingsSeams();
    }
    {
        SCOPED_TRACE("aiMySQL on the private server");
        std::string why;
        testutil::MariaDbServer* server = testutil::MariaDbServer::Shared(&why);
        ASSERT_NE(server, nullptr) << why;
        // The server is shared with other tests, one of which may have left it stopped, so it is
        // started again if needed.
        if (!server->running()) {
            ASSERT_TRUE(server->restart(&why)) << why;
        }
        TDatabaseParams p = Params();
        p.Host = QString::fromStdString(server->host());
        p.User = QString::fromStdString(server->user());
        p.Pass = QString::fromStdString(server->password());
        p.Database = "cv_tagedit";
        Init(aiMySQL, p);
        const QString f = copyOf("mp3");
        const QByteArray before = testutil::readFile(f);
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        EXPECT_EQ(testutil::readFile(f), before);
        TPlaylistEntry t;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, t, 1), TagEdit::rrTags | TagEdit::rrAddInfo);
        EXPECT_EQ(t.Rating, 4);
        EXPECT_EQ(t.FadeOut, -1);
        std::string out;
        ASSERT_TRUE(server->sql("SELECT COUNT(*) FROM cv_tagedit.taginfo", &out));
        // At least one row and not exactly one, since the shared server may keep rows from earlier
        // use.
        EXPECT_GE(std::atoi(out.c_str()), 1) << out;
    }
}

TEST_F(TagEditTest, WritingTagsAndMessages)
{
    Init(aiSQLite);
    TPlaylistEntry t;
    t.Title = "New title";
    t.Artist = "New artist";
    const QString ape = FDir.filePath("x.ape");
    testutil::writeFile(ape, QByteArray(1000, 'a'));
    // Flag 16 asks for the tags alone, so a failed tag write leaves the result at 0. The two files
    // fail for different reasons: the .ape type is turned down as unsupported, the .dsf is tried
    // and cannot be written, and each reason has its own text.
    EXPECT_EQ(TagEdit::WriteTrackInfo(ape, t, 16), 0);
    const QString dsf = FDir.filePath("x.dsf");
    testutil::writeFile(dsf, QByteArray(1000, 'd'));
    EXPECT_EQ(TagEdit::WriteTrackInfo(dsf, t, 16), 0);
    const auto boxes = FBoxes.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Saving tags for this type of file is not supported.");
    EXPECT_EQ(boxes[1].text, "An error occured while saving tag information.");
    EXPECT_EQ(boxes[1].caption, "Error");
    EXPECT_EQ(boxes[1].flags & ui::MB_ICONERROR, ui::MB_ICONERROR);

    // KeepModifiedTime: the tag write leaves the time as it was, and the cache stays fresh.
    TagEdit::SetTagEditorParams(TagEdit::TTagEditorParams::Create({}, false, false, true));
    const QString f = TaggedMp3();
    // The access time is left alone by UTIME_OMIT and only the modification time is set. The odd
    // nanosecond part shows whether the time is put back in full precision and not just to the
    // second.
    struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(f).constData(), old, 0), 0);
    // 17 is 16 + 1, tags and additional information together, so both result bits are expected.
    EXPECT_EQ(TagEdit::WriteTrackInfo(f, t, 17), TagEdit::wrTags | TagEdit::wrDatabase);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    TPlaylistEntry back;
    EXPECT_EQ(TagEdit::ReadTrackInfo(f, back, 0), TagEdit::rrTags);
    EXPECT_EQ(back.Title, "New title");
    // Reads the file directly with TagLib. The title above may have come from the cache, so this
    // is what proves that the new tags reached the file.
    TTagLibTagger file;
    ASSERT_TRUE(file.ReadFromFile(f));
    EXPECT_EQ(file.FArtist, "New artist");
    EXPECT_EQ(FBoxes.messages().size(), 2u);

    // A write refused for the file's safety (a second hard link): the failure box, and a
    // playback-report line with the reason and the file.
    const QString linked = TaggedMp3("linked.mp3");
    // The second name refers to the same file, so its link count becomes 2. That is the number
    // quoted in the report line.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(linked + ".2").constData()), 0);
    const QByteArray before = testutil::readFile(linked);
    // The refusal concerns the tags only. The additional information of the same call still
    // reaches the database, hence wrDatabase without wrTags.
    EXPECT_EQ(TagEdit::WriteTrackInfo(linked, t, 17), TagEdit::wrDatabase);
    EXPECT_EQ(testutil::readFile(linked), before);
    ASSERT_EQ(FBoxes.messages().size(), 3u);
    EXPECT_EQ(FBoxes.messages()[2].text, "An error occured while saving tag information.");
    ASSERT_EQ(FReports.size(), 1);
    EXPECT_EQ(FReports[0], "Unable to save tag information, the file is kept as it was: the file has 2 hard links. "
                           "File name: " + linked);
}

// KeepModifiedTime holds when the additional information lives in the same file: the time
// goes back after the last change, and the cache stays fresh.
TEST_F(TagEditTest, KeepModifiedTimeCoversTheBlockInTheFile)
{
    Init(aiAPE);
    TagEdit::SetTagEditorParams(TagEdit::TTagEditorParams::Create({}, false, false, true));
    // The two kinds change the file in different ways after the tags are written: the mp3 gets a
    // block appended to its content, the wav an attribute.
    for (const char* kind : {"mp3", "wav"}) {
        SCOPED_TRACE(kind);
        const QString f = copyOf(kind);
        const struct timespec old[2] = {{0, UTIME_OMIT}, {1577872800, 0}}; // 2020-01-01 10:00 UTC
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(f).constData(), old, 0), 0);
        TPlaylistEntry t = Marks();
        t.Filename = f;
        t.Title = QStringLiteral("Timed");
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, t, TagEdit::wfAll), TagEdit::wrTags | TagEdit::wrDatabase);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1577872800);
        TPlaylistEntry back;
        EXPECT_EQ(TagEdit::ReadTrackInfo(f, back, TagEdit::rfAddInfo), TagEdit::rrTags | TagEdit::rrAddInfo);
        EXPECT_EQ(back.Title, "Timed");
        EXPECT_EQ(back.CueIn, 1200);
    }
}

TEST_F(TagEditTest, RefusedStreamIsReportedOnceAndTheDatabaseStillWritten)
{
    Init(aiAPE);
    int faults = 0;
    AltStream::SetWriteFault([&](const QString&) {
        // Counts each request, writes and removals alike: two files with two requests each give
        // the 4 expected below.
        ++faults;
        return ENOTSUP;
    });
    for (const char* kind : {"wav", "flac"}) {
        const QString f = copyOf(kind);
        TPlaylistEntry marks = Marks();
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        EXPECT_FALSE(libfix::hasInfoAttr(f));
    }
    EXPECT_EQ(faults, 4); // each refused write, then the removal of a stale stream
    // Four refusals, but one report for the whole run, so a large import into an unsuitable folder
    // does not flood the list. It names the first file, which is the wav.
    ASSERT_EQ(FReports.size(), 1);
    EXPECT_TRUE(FReports[0].startsWith("Unable to store additional track information. Please check if path is "
                                       "writeable. File name: "));
    EXPECT_TRUE(FReports[0].endsWith(".wav:corvantainfo"));

    // ENOSPC and E2BIG take the same path without a second report.
    for (int e : {ENOSPC, E2BIG}) {
        AltStream::SetWriteFault([e](const QString&) { return e; });
        const QString f = copyOf("wav");
        TPlaylistEntry marks = Marks();
        marks.Filename = f;
        EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
    }
    EXPECT_EQ(FReports.size(), 1);

    // A side-file folder that cannot be made: the same single report, the database written.
    db_sqlite::UninstallSettingsSeams();
    TdmSQLite::ResetConnectionDefinitions();
    db_sqlite::InstallSettingsSeams();
    Init(aiFileSubdir);
    const QString f = copyOf("mp3");
    // A plain file already has the folder's name, so the folder cannot be created, whatever rights
    // the test runs with.
    testutil::writeFile(QFileInfo(f).path() + "/.cvdata", "a file where the folder goes");
    TPlaylistEntry marks = Marks();
    marks.Filename = f;
    EXPECT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
    // The second write fails in the same way and must stay silent; otherwise the count below would
    // be 3.
    TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly);
    ASSERT_EQ(FReports.size(), 2); // a new run (InitDatabase after Shutdown) may report again
    EXPECT_TRUE(FReports[1].endsWith("/.cvdata/t.mp3.cvdata"));
}

// A long tag write holds only its own file: a read of another file goes on meanwhile, in
// process (the write held open at its TagLib step) and through the tag helper (a write whose
// reply comes after 2 s).
TEST_F(TagEditTest, ALongWriteHoldsUpNoRead)
{
    Init(aiAPE);
    // Each file has one part: big is written, small is read in the first block, and other is kept
    // unread for the second, where a cached entry would answer without asking the helper.
    const QString big = TaggedMp3("big.mp3"), small = TaggedMp3("small.mp3"), other = TaggedMp3("other.mp3");
    TPlaylistEntry t;
    t.Title = "Held";
    t.Filename = big;
    {
        SCOPED_TRACE("in process");
        // Two signals between the threads: held tells the test that the writer has reached its
        // write step, and release lets the writer go on.
        std::promise<void> held, release;
        std::shared_future<void> released = release.get_future().share();
        cv_safewrite::SetStepHook([&](cv_safewrite::TStep step, const QString& f) {
            // Only the write step of big.mp3 stops here, so steps for other files pass. A promise
            // can be set only once, so this relies on a single such step for big.mp3.
            if (step == cv_safewrite::TStep::Write && f.endsWith("big.mp3")) {
                held.set_value();
                released.wait();
            }
            return 0;
        });
        std::atomic<bool> done{false};
        std::thread writer([&] {
            TagEdit::WriteTrackInfo(big, t, TagEdit::wfAll);
            done = true;
        });
        held.get_future().wait();
        TPlaylistEntry e;
        EXPECT_EQ(TagEdit::ReadTrackInfo(small, e, TagEdit::rfAddInfo), TagEdit::rrTags | TagEdit::rrAddInfo);
        EXPECT_EQ(e.Title, "Tit");
        // The read above has returned while the writer is still held, which proves that it did not
        // wait for the write.
        EXPECT_FALSE(done);
        // The release has to come before the join, or both threads would wait for each other. The
        // hook is cleared after the join because it refers to the promises of this block.
        release.set_value();
        writer.join();
        cv_safewrite::SetStepHook(nullptr);
        TPlaylistEntry back;
        TagEdit::ReadTrackInfo(big, back, 0);
        EXPECT_EQ(back.Title, "Held");
    }
    {
        SCOPED_TRACE("through the tag helper");
        const QString mode = FDir.filePath("helpermode");
        ASSERT_TRUE(testutil::writeFile(mode, "slowwrite"));
        // The fake helper learns its behaviour from the file named in this variable, so it is set
        // before the loader that uses the helper is created.
        qputenv("CV_FAKE_HELPER_MODE_FILE", QFile::encodeName(mode));
        Tagger::HelperProgram = testutil::builtPath(CV_FAKE_TAG_HELPER);
        Tagger::UseTagReadHelper = true;
        Tagger::InitTagLoader();
        // Makes sure that the loader really is the external one; with the built-in one the rest
        // would pass or fail for the wrong reason.
        auto* ext = dynamic_cast<TTagLibExternal*>(&Tagger::GetTagLoader());
        ASSERT_NE(ext, nullptr);
        std::atomic<bool> done{false};
        std::atomic<qint32> result{-1};
        std::thread writer([&] {
            result = TagEdit::WriteTrackInfo(big, t, TagEdit::wfAll);
            done = true;
        });
        // Waits until the helper is in the middle of the write. The test on done ends the loop if
        // the write finishes early, and the check of done further down then reports it.
        while (!ext->Helper().Writing() && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TPlaylistEntry e;
        EXPECT_EQ(TagEdit::ReadTrackInfo(other, e, 0), TagEdit::rrTags);
        EXPECT_EQ(e.Title, "v2"); // the fake helper's canned title
        EXPECT_FALSE(done);
        writer.join();
        EXPECT_EQ(result, TagEdit::wrTags | TagEdit::wrDatabase);
        // These settings are static, so the built-in loader is brought back here before other
        // tests run.
        Tagger::UseTagReadHelper = false;
        Tagger::HelperProgram.clear();
        Tagger::InitTagLoader();
        qunsetenv("CV_FAKE_HELPER_MODE_FILE");
    }
}

TEST_F(TagEditTest, Logs)
{
    Init(aiSQLite);
    EXPECT_TRUE(TagEdit::GetLastDatabaseError().isEmpty());
    // No "taglog" switch file: nothing is written.
    QByteArray art;
    TPlaylistEntry t;
    // Passing the artwork buffer asks for the picture as well, which is the step that can write a
    // "taglog" line.
    TagEdit::ReadTrackInfo(copyOf("mp3"), t, 0, &art);
    db_sqlite::UninstallSettingsSeams();
    EXPECT_FALSE(QFile::exists(FDir.filePath("Log/taglog.txt")));
    const QString dblog = QString::fromUtf8(testutil::readFile(FDir.filePath("Log/databaselog.txt")));
    EXPECT_FALSE(dblog.isEmpty());

    // With the switch file, the artwork line; an unreachable server fills the last error.
    testutil::writeFile(FDir.filePath("taglog"), "");
    TdmSQLite::ResetConnectionDefinitions();
    db_sqlite::InstallSettingsSeams();
    TDatabaseParams p = Params();
    p.Host = "127.0.0.1:1";
    p.User = "nobody";
    p.Database = "none";
    // InitDatabase is called directly because Init asserts a working connection, and this server
    // is meant to be unreachable.
    TagEdit::InitDatabase(aiMySQL, p);
    EXPECT_FALSE(TagEdit::GetLastDatabaseError().isEmpty());
    // Kept as a copy, since the read that follows may change the last error, and the log is
    // compared with this text.
    const QString err = TagEdit::GetLastDatabaseError();
    TagEdit::ReadTrackInfo(copyOf("mp3"), t, 0, &art);
    db_sqlite::UninstallSettingsSeams();
    const QString taglog = QString::fromUtf8(testutil::readFile(FDir.filePath("Log/taglog.txt")));
    // The size is 0 because the fixture has no picture; the line is written all the same.
    EXPECT_TRUE(taglog.contains(QRegularExpression("Artwork PS: [0-9a-f]+ SZ: 0"))) << taglog.toStdString();
    EXPECT_TRUE(QString::fromUtf8(testutil::readFile(FDir.filePath("Log/databaselog.txt"))).contains(err));
}

} // namespace

// The playlist's background loader fills its rows through the manager: titles from the files'
// tags, marks from the database; a second load of the same rows is answered from the cache
// without opening any audio file.
TEST_F(TagEditTest, PlaylistLoaderFillsRowsThroughTheManager)
{
    // Timers of the loader follow this clock and not real time, so load() has to push it forward
    // itself.
    platform::SimulatedClock clock;
    clock.install();
    Init(aiSQLite);
    // The loader asks for lengths through this replaceable service. Measuring one opens the sound
    // file, so the second load has to find the lengths in the cache.
    playlist_services::Services().GetTrackDuration = [](const QString& fn) {
        return qint32(funcs_bass::GetTrackDuration(fn, -1));
    };
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString f = TaggedMp3(QStringLiteral("r%1.mp3").arg(i));
        TPlaylistEntry marks = Marks();
        // Ratings 1, 2 and 3 differ per file, so a result that lands in the wrong row is noticed.
        marks.Rating = i + 1;
        marks.Filename = f;
        ASSERT_EQ(TagEdit::WriteTrackInfo(f, marks, TagEdit::wfAddInfoOnly), TagEdit::wrDatabase);
        files << f;
    }
    // No pauses between the files while the test runs. The pacing is static and is set again at
    // the end.
    TTrackInfoLoader::SetPacing(0, 0);
    // Fills a new playlist with the same files, so its rows start empty and everything found in
    // them afterwards was delivered by this load.
    auto load = [&] {
        auto pl = std::make_unique<TPlaylist>();
        int loaded = 0;
        pl->OnTracksInfoLoaded = [&](TPlaylist*) { ++loaded; };
        TPlaylistAddParams p;
        for (const QString& f : files)
            pl->AddTrack(f, p);
        // Moves the simulated time on so that the loader starts, then serves the main thread until
        // the loaded event arrives there, for at most 60 seconds.
        clock.advance(100);
        EXPECT_TRUE(platform::waitServingMainThread([&] { return loaded > 0; }, 60000));
        return pl;
    };
    {
        auto pl = load();
        for (int i = 0; i < 3; ++i) {
            const TPlaylistItem* it = pl->Items(i);
            EXPECT_EQ(it->T.Title, "Tit") << i;
            EXPECT_EQ(it->T.Artist, "Art") << i;
            EXPECT_EQ(it->T.Rating, i + 1) << i;
            EXPECT_TRUE(it->T.DisableSong) << i;
            EXPECT_GT(it->T.Duration, 0) << i;
        }
    }
    // Set up after the first load, which has to open the files, so that only the second load is
    // observed. One descriptor watches the three files together.
    const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    for (const QString& f : files)
        ASSERT_GE(inotify_add_watch(in, QFile::encodeName(f).constData(), IN_OPEN | IN_ACCESS), 0);
    {
        auto pl = load();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pl->Items(i)->T.Title, "Tit") << i;
            EXPECT_EQ(pl->Items(i)->T.Rating, i + 1) << i;
            EXPECT_GT(pl->Items(i)->T.Duration, 0) << i;
        }
    }
    char buf[4096];
    EXPECT_LT(read(in, buf, sizeof buf), 0) << "an audio file was opened on the second load";
    close(in);
    TTrackInfoLoader::SetPacing(1, 50);
    // TearDown knows nothing of this service or the clock, so both are undone here. The clock
    // instance has to be cleared before the local clock object goes out of scope.
    playlist_services::Services().GetTrackDuration = nullptr;
    platform::Clock::setInstance(nullptr);
}
