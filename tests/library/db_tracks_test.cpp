// Track rows and the tag cache on a real SQLite file: ids, additional information, rename and
// copy, the cache's freshness by file time, its try-lock, and the duration hooks.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "db_test_util.h"
#include "funcs_bass.h"
#include "hv_utils_files.h"
#include "test_util.h"

using db_backend::TDbConnection;

namespace {

// Moves a file's modification time by `seconds` from its current value.
void ShiftMTime(const QString& fn, int seconds)
{
    // The name goes through QFile::encodeName so that both system calls get the path in the form
    // Qt itself uses for files. An ASSERT here leaves only this helper; the calling test runs on
    // with the failure recorded.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(fn).constData(), &st), 0);
    // utimensat takes the access time first and the modification time second. The access time is
    // handed back as read, and only whole seconds of the second entry change, so the nanoseconds
    // survive the shift.
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(fn).constData(), times, 0), 0);
}

using dbtest::Touch;

// Fills the fourteen texts that CacheTexts compares. The prefix goes into title, artist, album and
// comment only; the other ten are the same for each call, so two entries can be told apart by
// those four. Duration is not set, which lets a test give it separately. The line break in the
// lyrics has to survive the cache as well.
TPlaylistEntry Tagged(const QString& prefix)
{
    TPlaylistEntry t;
    t.Title = prefix + QStringLiteral(" title");
    t.Artist = prefix + QStringLiteral(" artist");
    t.Album = prefix + QStringLiteral(" album");
    t.Year = QStringLiteral("1999");
    t.Comment = prefix + QStringLiteral(" comment");
    t.Genre = QStringLiteral("Rock");
    t.ReplayGain_T = QStringLiteral("-6.5 dB");
    t.ReplayGain_A = QStringLiteral("-7.0 dB");
    t.Publisher = QStringLiteral("Label");
    t.AlbumArtist = QStringLiteral("Various");
    t.Composer = QStringLiteral("Comp");
    t.Copyright = QStringLiteral("(c)");
    t.TrackNumber = QStringLiteral("3/12");
    t.Lyrics = QStringLiteral("la\nla");
    return t;
}

// Flattens the cached texts into one list, so a single comparison covers them and a failure prints
// both sides. A tag field missing from this list is not compared; Duration is left out because the
// cache treats it as a separate item.
QStringList CacheTexts(const TPlaylistEntry& t)
{
    return {t.Title, t.Artist, t.Album, t.Year, t.Comment, t.Genre, t.ReplayGain_T, t.ReplayGain_A, t.Publisher,
            t.AlbumArtist, t.Composer, t.Copyright, t.TrackNumber, t.Lyrics};
}

// Gives each test its own temporary folder, module and connected SQLite file, since GoogleTest
// builds a new fixture object per test. Row counts can therefore be stated as absolute numbers.
class TrackRowsTest : public dbtest::TDbFixture<> {
protected:
    void SetUp() override
    {
        TDbFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check an
        // invalid temporary folder would lead to a call through FDb while it is still null.
        if (HasFatalFailure())
            return;
        FDb->SetUserDir(FDir.path() + QLatin1Char('/'));
        ConnectFresh();
    }
    // Makes a one-byte file in the temporary folder and returns its full path. Touch creates no
    // folders, so the name must not contain a subfolder.
    QString File(const QString& name)
    {
        const QString fn = FDir.filePath(name);
        Touch(fn);
        return fn;
    }
    QString Scalar(const QString& sql, const db_backend::TDbParams& params = {})
    {
        return TDbFixture::Scalar(sql, params, QStringLiteral("<none>"));
    }

};

TEST_F(TrackRowsTest, IdsAndAdditionalInformation)
{
    // The slash becomes an underscore, giving the single file name "Music_Some Track.MP3". Its
    // capitals and its space matter below, where the lower-case form must not match.
    const QString fn = File(QStringLiteral("Music/Some Track.MP3").replace(QLatin1Char('/'), QLatin1Char('_')));
    // With true the lookup inserts a missing row; with false it only searches and answers -1 when
    // there is none.
    const qint64 id = FDb->GetTrackId(fn, true);
    ASSERT_GT(id, 0);
    EXPECT_EQ(FDb->GetTrackId(fn, true), id) << "a second lookup finds the same row";

    // The same path in other letter case is another file: no id, and no row made.
    EXPECT_EQ(FDb->GetTrackId(fn.toLower(), false), -1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM tracks2")), QStringLiteral("1"));
    EXPECT_EQ(FDb->GetTrackFN(id), fn) << "the path as given";
    EXPECT_EQ(FDb->GetTrackFN(id + 100), QString());

    // A row made by an id lookup has no valid additional information.
    TPlaylistEntry untouched;
    untouched.Title = QStringLiteral("keep");
    TPlaylistEntry t = untouched;
    // Starts as true so that the false expected below has to come from the call. The title "keep"
    // likewise shows that GetTrackParams leaves the title it was given alone.
    bool valid = true;
    EXPECT_TRUE(FDb->GetTrackParams(id, t, valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(t.Title, QStringLiteral("keep"));
    EXPECT_EQ(t.CueIn, -1);

    // Every field round-trips.
    TPlaylistEntry w;
    // The time positions all differ from one another, so two swapped columns would show up in the
    // comparison. The texts include a tab and a non-ASCII letter for the same round trip.
    w.BPM = QStringLiteral("128");
    w.Rating = 4;
    w.Gender = 2;
    w.Language = QStringLiteral("de");
    w.DateLastPlayed = QStringLiteral("2026-01-02 10:00:00");
    w.PlayCount = 17;
    w.Intro = 1000;
    w.Outro = 2000;
    w.CueIn = 300;
    w.CueOut = 180000;
    w.FadeIn = 500;
    w.FadeOut = 4000;
    w.MixPoint = 3000;
    w.HookIn = 1500;
    w.HookOut = 9000;
    // -3.25 is exact in binary, so the value read back does not depend on rounding.
    w.Level = -3.25;
    w.Identifier = QStringLiteral("ID-1");
    w.DisableSong = true;
    w.StartDate = QStringLiteral("2026-01-01");
    w.EndDate = QStringLiteral("2026-12-31");
    w.CVField = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("é")};
    w.VoiceIns = 7000;
    w.VoiceInsParams = QStringLiteral("x|1|100|0|0|0");
    w.DateAdded = QStringLiteral("2025-05-05");
    w.TagsList = QStringLiteral("Rock\tMellow");
    w.LastPlayedHistory = QStringLiteral("h1;h2");
    w.MixStart = 250;
    ASSERT_TRUE(FDb->SetTrackParams(id, w));
    // A new entry, so that the values compared below come from the database and not from the one
    // just written.
    TPlaylistEntry r;
    ASSERT_TRUE(FDb->GetTrackParams(id, r, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(r.BPM, w.BPM);
    EXPECT_EQ(r.Rating, 4);
    EXPECT_EQ(r.Gender, 2);
    EXPECT_EQ(r.Language, w.Language);
    EXPECT_EQ(r.DateLastPlayed, w.DateLastPlayed);
    EXPECT_EQ(r.PlayCount, 17);
    EXPECT_EQ(std::vector<int>({r.Intro, r.Outro, r.CueIn, r.CueOut, r.FadeIn, r.FadeOut, r.MixPoint, r.HookIn, r.HookOut,
                                r.VoiceIns, r.MixStart}),
              std::vector<int>({1000, 2000, 300, 180000, 500, 4000, 3000, 1500, 9000, 7000, 250}));
    EXPECT_DOUBLE_EQ(r.Level, -3.25);
    EXPECT_EQ(r.Identifier, w.Identifier);
    EXPECT_TRUE(r.DisableSong);
    EXPECT_EQ(r.StartDate, w.StartDate);
    EXPECT_EQ(r.EndDate, w.EndDate);
    EXPECT_EQ(r.CVField, w.CVField);
    EXPECT_EQ(r.VoiceInsParams, w.VoiceInsParams);
    EXPECT_EQ(r.DateAdded, w.DateAdded);
    EXPECT_EQ(r.TagsList, w.TagsList);
    EXPECT_EQ(r.LastPlayedHistory, w.LastPlayedHistory);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT hookin FROM tracks2 WHERE track_id=:p"), {{QStringLiteral("p"), id}}),
              QStringLiteral("1500"));

    // A hook text that is no number reads as -1; NULL integers read as their defaults.
    ASSERT_TRUE(FDb->RunInTransaction([&](TDbConnection& q) {
        // SQLite lets an ordinary numeric column hold text, which makes such rows possible. The
        // entry r still holds 1500, 4 and -3.25 from the read above, so the expected -1, 0 and 0
        // prove that the fields are overwritten and not skipped.
        q.exec(QStringLiteral("UPDATE tracks2 SET hookin='abc', rating=NULL, level='x' WHERE track_id=:p"), {{QStringLiteral("p"), id}});
    }));
    ASSERT_TRUE(FDb->GetTrackParams(id, r, valid));
    EXPECT_EQ(r.HookIn, -1);
    EXPECT_EQ(r.Rating, 0);
    EXPECT_EQ(r.Level, 0);

    // Invalidated: the row and its id stay.
    EXPECT_TRUE(FDb->DelTrackParams(fn));
    // Needs a new entry: r still has BPM "128", which would hide whether the values of an
    // invalidated row are left out.
    TPlaylistEntry after;
    EXPECT_TRUE(FDb->GetTrackParams(id, after, valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(after.BPM, QString());
    EXPECT_EQ(FDb->GetTrackId(fn, false), id);
    EXPECT_TRUE(FDb->DelTrackParams(FDir.filePath(QStringLiteral("none.mp3")))) << "no row matched: still true";

    // No row for this id.
    EXPECT_FALSE(FDb->SetTrackParams(id + 1000, w));
    EXPECT_FALSE(FDb->SetTrackParams(-1, w));
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
}

TEST_F(TrackRowsTest, CopyAndRename)
{
    // Only a.mp3 is created on disk. The target is just a path, as the checks that follow look at
    // database rows and not at files.
    const QString a = File(QStringLiteral("a.mp3")), b = FDir.filePath(QStringLiteral("B copy.mp3"));
    const qint64 idA = FDb->GetTrackId(a, true);
    TPlaylistEntry w;
    w.Rating = 5;
    w.CueIn = 1234;
    ASSERT_TRUE(FDb->SetTrackParams(idA, w));
    qint32 lib = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Lib"), lib));
    // The library row stores the file name as well, so the rename further down has two places to
    // keep in step.
    ASSERT_TRUE(FDb->LibraryAddTrack(lib, idA, a));

    FDb->CopyTrack(a, b);
    const qint64 idB = FDb->GetTrackId(b, false);
    ASSERT_GT(idB, 0);
    EXPECT_NE(idB, idA);
    // Joins three columns into one text: valid 1, rating 5 and cue-in 1234. In SQL a NULL operand
    // makes the whole concatenation NULL, so one missing value would also fail the comparison.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT valid || '|' || rating || '|' || cuein FROM tracks2 WHERE track_id=:p"),
                     {{QStringLiteral("p"), idB}}),
              QStringLiteral("1|5|1234"));
    TPlaylistEntry src;
    bool valid = false;
    ASSERT_TRUE(FDb->GetTrackParams(idA, src, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(src.Rating, 5);

    // Copying a file without valid information makes no row.
    const QString c = File(QStringLiteral("c.mp3"));
    // The lookup makes a row for c.mp3 but no valid information, which is the case CopyTrack has
    // to pass over.
    FDb->GetTrackId(c, true);
    FDb->CopyTrack(c, FDir.filePath(QStringLiteral("d.mp3")));
    EXPECT_EQ(FDb->GetTrackId(FDir.filePath(QStringLiteral("d.mp3")), false), -1);

    // Rename: the row and the library row follow; the id stays.
    const QString renamed = FDir.filePath(QStringLiteral("Renamed A.mp3"));
    FDb->RenameTrack(a, renamed);
    EXPECT_EQ(FDb->GetTrackId(renamed, false), idA);
    EXPECT_EQ(FDb->GetTrackId(a, false), -1);
    QList<TLibraryTrack> tracks;
    ASSERT_TRUE(FDb->LibrarySelect(lib, tracks));
    // Has to be an ASSERT, because indexing an empty list on the next line would be undefined.
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].FN, renamed);

    // Onto a name that has a row: rolled back, both rows kept, one error.
    FMessages.Clear();
    FDb->RenameTrack(renamed, b);
    EXPECT_EQ(FDb->GetTrackId(renamed, false), idA);
    EXPECT_EQ(FDb->GetTrackId(b, false), idB);
    EXPECT_EQ(FMessages.Errors().size(), 1);
    ASSERT_TRUE(FDb->LibrarySelect(lib, tracks));
    // The library row must still carry the old name too; a rename that moved just one of the two
    // tables would leave them disagreeing.
    EXPECT_EQ(tracks[0].FN, renamed);
}

TEST_F(TrackRowsTest, TagCacheFreshness)
{
    const QString fn = File(QStringLiteral("Song.flac"));
    const TPlaylistEntry tags = Tagged(QStringLiteral("Ünïcode"));
    // The id -1 stands for "not known": the row is then found, or made, by the file name.
    FDb->CacheSet(fn, -1, tags, crTag);
    const qint64 id = FDb->GetTrackId(fn, false);
    ASSERT_GT(id, 0) << "a cache write makes the row";

    TPlaylistEntry r;
    EXPECT_EQ(FDb->CacheGet(fn, -1, r), TCacheItem(crTag));
    EXPECT_EQ(CacheTexts(r), CacheTexts(tags));
    EXPECT_EQ(r.Duration, 0);

    struct Case {
        const char* name;
        int shift;
        bool fresh;
    };
    // Shifts accumulate: +5 s is still fresh, +11 s in all is stale, back to -19 s is fresh.
    for (const Case& c : {Case{"5 s later", 5, true}, Case{"11 s later", 6, false}, Case{"earlier", -30, true}}) {
        SCOPED_TRACE(c.name);
        ShiftMTime(fn, c.shift);
        // Declared inside the loop so that a title read in an earlier pass cannot stand in for a
        // missing one.
        TPlaylistEntry e;
        EXPECT_EQ(FDb->CacheGet(fn, id, e).contains(crTag), c.fresh);
        EXPECT_EQ(e.Title, c.fresh ? tags.Title : QString());
    }

    // The length has its own time: a length write after the tags leaves the tags alone.
    TPlaylistEntry len;
    len.Duration = 205500;
    FDb->CacheSet(fn, id, len, crLength);
    TPlaylistEntry both;
    EXPECT_EQ(FDb->CacheGet(fn, id, both), TCacheItem(crTag, crLength));
    EXPECT_EQ(both.Duration, 205500);
    EXPECT_EQ(both.Title, tags.Title);
    // The file stood at -19 s, so it is now 41 s past its original time. That is too late for the
    // tags and for the length, and the result is empty.
    ShiftMTime(fn, 60);
    TPlaylistEntry stale;
    EXPECT_TRUE(FDb->CacheGet(fn, id, stale).empty());
    FDb->CacheSet(fn, id, len, crLength);
    EXPECT_EQ(FDb->CacheGet(fn, id, stale), TCacheItem(crLength)) << "only the length was refreshed";

    // Both members, or a length of 0: nothing is written. A length of 0 for a new name
    // still gives the name its row.
    const QString other = File(QStringLiteral("Other.mp3"));
    TPlaylistEntry zero;
    FDb->CacheSet(other, -1, zero, crLength);
    const qint64 otherId = FDb->GetTrackId(other, false);
    EXPECT_GT(otherId, 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM taginfo WHERE track_id=:p"), {{QStringLiteral("p"), otherId}}),
              QStringLiteral("0"));
    TPlaylistEntry full = Tagged(QStringLiteral("x"));
    // The entry has usable tags and a usable length, so the refusal can only come from the item
    // set: CacheSet writes for exactly one member, not for two and not for none.
    full.Duration = 1000;
    FDb->CacheSet(other, otherId, full, TCacheItem(crTag, crLength));
    FDb->CacheSet(other, otherId, full, TCacheItem());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM taginfo WHERE track_id=:p"), {{QStringLiteral("p"), otherId}}),
              QStringLiteral("0"));

    // A file without a cache row, and a name without a row: nothing.
    TPlaylistEntry none;
    EXPECT_TRUE(FDb->CacheGet(other, otherId, none).empty());
    EXPECT_TRUE(FDb->CacheGet(FDir.filePath(QStringLiteral("nothing.mp3")), -1, none).empty());

    // Trusted without the file: the cached values even after it is gone.
    ASSERT_TRUE(QFile::remove(fn));
    FDb->SetSkipCacheValidation(true);
    TPlaylistEntry skipped;
    EXPECT_EQ(FDb->CacheGet(fn, -1, skipped), TCacheItem(crTag, crLength));
    EXPECT_EQ(skipped.Artist, tags.Artist);
    FDb->SetSkipCacheValidation(false);

    EXPECT_TRUE(FDb->CachePurge());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM taginfo")), QStringLiteral("0"));
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
}

TEST_F(TrackRowsTest, CacheNeverWaitsForTheLock)
{
    const QString fn = File(QStringLiteral("t.mp3"));
    const TPlaylistEntry tags = Tagged(QStringLiteral("t"));
    FDb->CacheSet(fn, -1, tags, crTag);
    // Fetched before the lock is taken, so that only the two cache calls run against a held lock.
    const qint64 id = FDb->GetTrackId(fn, false);

    // The first promise tells the test that the lock is taken, without which the cache calls might
    // run too early. The second keeps it held until both calls are done. If either call waited for
    // the lock, the release would never be reached and the test would hang.
    std::promise<void> held, release;
    std::thread holder([&] {
        // A long operation of another thread holds the module lock.
        std::lock_guard lock(FDb->Lock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    TPlaylistEntry r;
    // EXPECT rather than ASSERT until the join: an early return would destroy a std::thread that
    // is still joinable, which terminates the process.
    EXPECT_TRUE(FDb->CacheGet(fn, id, r).empty());
    EXPECT_EQ(r.Title, QString());
    TPlaylistEntry changed = Tagged(QStringLiteral("changed"));
    FDb->CacheSet(fn, id, changed, crTag);
    release.set_value();
    holder.join();

    EXPECT_EQ(FDb->CacheGet(fn, id, r), TCacheItem(crTag));
    EXPECT_EQ(r.Title, tags.Title) << "the write during the lock was dropped";
}

TEST_F(TrackRowsTest, DurationHooksUseTheCache)
{
    // A second of silence made by sox: measured once, then found in the cache.
    const QString wav = FDir.filePath(QStringLiteral("One Second.wav"));
    // The arguments ask for stereo silence at 44100 samples per second, cut to one second: 44100
    // frames, or 1000 ms.
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                          QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("trim"),
                                                          QStringLiteral("0"), QStringLiteral("1")}));
    TdmSQLite* previous = dmSQLite;
    dmSQLite = FDb.get();
    db_sqlite::InstallDurationCallbacks();
    // Undoes the setup on every way out of the test, a failed ASSERT included. As a local it runs
    // before TearDown frees the module, so neither the hooks nor dmSQLite outlive it, and the
    // hooks go before the pointer changes.
    struct Restore {
        TdmSQLite* p;
        ~Restore()
        {
            db_sqlite::UninstallDurationCallbacks();
            dmSQLite = p;
        }
    } restore{previous};

    EXPECT_EQ(funcs_bass::GetTrackDuration(wav, -1), 1000);
    TPlaylistEntry e;
    // Measuring stores the length alone; no tags are reported for the file.
    EXPECT_EQ(FDb->CacheGet(wav, -1, e), TCacheItem(crLength));
    EXPECT_EQ(e.Duration, 1000);

    // A fresh cached length is answered without decoding: the file is not audio at all.
    const QString fake = File(QStringLiteral("not audio.mp3"));
    TPlaylistEntry len;
    len.Duration = 123456;
    FDb->CacheSet(fake, -1, len, crLength);
    EXPECT_EQ(funcs_bass::GetTrackDuration(fake, -1), 123456);
    qint64 d = 0;
    EXPECT_TRUE(db_sqlite::GetCachedDuration(fake, d, -1));
    EXPECT_EQ(d, 123456);
    // An odd start value, to show that a miss returns false and leaves the output untouched.
    d = -5;
    EXPECT_FALSE(db_sqlite::GetCachedDuration(FDir.filePath(QStringLiteral("unknown.mp3")), d, -1));
    EXPECT_EQ(d, -5);
}

TEST_F(TrackRowsTest, SkippedWhileTheDatabaseIsUnusable)
{
    const QString fn = File(QStringLiteral("t.mp3"));
    // A second module that is never connected; the fixture's own connection plays no part here.
    // The file does exist, so the refusals are not due to a missing file.
    TdmSQLite closed;
    TPlaylistEntry t;
    bool valid = true;
    EXPECT_EQ(closed.GetTrackId(fn, true), -1);
    EXPECT_EQ(closed.GetTrackFN(1), QString());
    EXPECT_FALSE(closed.GetTrackParams(1, t, valid));
    EXPECT_FALSE(valid);
    EXPECT_FALSE(closed.SetTrackParams(1, t));
    EXPECT_FALSE(closed.DelTrackParams(fn));
    EXPECT_TRUE(closed.CacheGet(fn, -1, t).empty());
    // CacheSet and RenameTrack have no result to check, so the test only requires that they return
    // normally without a connection.
    closed.CacheSet(fn, -1, Tagged(QStringLiteral("x")), crTag);
    closed.RenameTrack(fn, fn + QStringLiteral("2"));
    EXPECT_FALSE(closed.CachePurge());
}

} // namespace
