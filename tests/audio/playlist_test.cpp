/*
 * Exercises the playlist without real playback: single rows first, then edits of the list, undo,
 * and finally lists and folders read from disk. Rows are added, moved or loaded through the list,
 * and the tests compare names, row values, the current track and the number of change
 * notifications. The tests of inserted lists write real files into a temporary folder, while
 * delayed work starts on the simulated clock. A ".state" companion carries per-row values and is
 * applied after its list has been read, so it has to match that list in row count and age.
 */
#include <functional>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "MT19937.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils_state.h"
#include "hv_utils_persist.h"
#include "mainthread.h"
#include "playlist_fixture.h"
#include "test_util.h"
#include "thrd_trackinfoload.h"

namespace {

TEST(PlaylistItem, PositionsDurationAndFileName) {
    TPlaylistItem a;
    // Without a known duration the result is −1, not 0.
    EXPECT_EQ(a.GetDuration(), -1);
    EXPECT_EQ(a.GetTrackStartPos(), 0);
    a.T.Duration = 200000;
    a.T.CueIn = 5000;
    a.CueIn = 0;
    // The row's own 0 counts as set and beats the 5000 of the track record; −1 is the value that
    // means "not set".
    EXPECT_EQ(a.GetTrackStartPos(), 0) << "a row cue-in of 0 wins";
    EXPECT_EQ(a.GetTrackEndPos(), 200000) << "no cue-out anywhere: the duration";
    a.CueIn = -1;
    a.T.CueOut = 150000;
    // With the row's cue-in back at −1 the record applies: 150000 − 5000 = 145000.
    EXPECT_EQ(a.GetDuration(), 145000);
    a.CueOut = 100000;
    // The row's cue-out of 100000 beats the record's 150000, while the cue-in still comes from the
    // record: 100000 − 5000 = 95000.
    EXPECT_EQ(a.GetDuration(), 95000);

    TPlaylistItem p;
    p.FN = "pause #30";
    // The number in the name is seconds, the result milliseconds: 30 becomes 30000.
    EXPECT_EQ(p.GetDuration(), 30000);

    TPlaylistItem tl;
    tl.FN = "/music/rock*0";
    EXPECT_EQ(tl.GetFilename(), "/music/rock*0");
    // While a next track is held, it supplies the file name in place of the row's own pattern;
    // freeing it brings the pattern back. FN itself stays as it was.
    tl.NextTrackT = std::make_unique<TPlaylistEntry>();
    tl.NextTrackT->Filename = "/music/rock/a.mp3";
    EXPECT_EQ(tl.GetFilename(), "/music/rock/a.mp3");
    tl.FreeNextTrackT();
    EXPECT_EQ(tl.GetFilename(), "/music/rock*0");
}

TEST(PlaylistItem, IdsAndClone) {
    TPlaylistItem a, b;
    // Ids are handed out in order of construction, so this holds as long as no other row is made
    // between the two.
    EXPECT_EQ(b.ItemId, a.ItemId + 1);
    a.Played = true;
    a.Scheduled = true;
    a.EventId = 7;
    a.DTMFExit = "12";
    a.StartTime = 45000.5;
    a.Listeners = 3;
    a.CueIn = 10;
    a.Level = -3;
    a.FN = "x.mp3";
    a.FadeInFixed = 100;
    a.Kind = ikComment;
    // The caller owns the clone. It is a new row with the next id, not a second holder of the old
    // one.
    std::unique_ptr<TPlaylistItem> c(a.Clone());
    EXPECT_EQ(c->ItemId, b.ItemId + 1);
    EXPECT_TRUE(c->Scheduled);
    // A clone starts as not played. An undo step differs here: it does bring the played mark back.
    EXPECT_FALSE(c->Played);
    EXPECT_EQ(c->EventId, 7) << "the event link goes with the row";
    EXPECT_EQ(c->DTMFExit, "12");
    // What belongs to one particular playing, such as start time, listeners and fixed fade-in,
    // returns to −1, while cue points, level and kind are copied.
    EXPECT_EQ(c->StartTime, -1.0);
    EXPECT_EQ(c->Listeners, -1);
    EXPECT_EQ(c->FadeInFixed, -1);
    EXPECT_EQ(c->CueIn, 10);
    EXPECT_EQ(c->Level, -3);
    EXPECT_EQ(c->FN, "x.mp3");
    EXPECT_EQ(c->Kind, ikComment);
    EXPECT_FALSE(c->Playable());
}

TEST_F(PlaylistTest, AddTrackPositionsKindsAndRangeErrors) {
    fill({"a.mp3", "b.mp3", "c.mp3"});
    TPlaylistAddParams p;
    // AddTrack is lenient with positions: 99 is past the end and appends, as −1 does. InsertItem,
    // further down, throws for a position it cannot use.
    p.Position = 99;
    pl->AddTrack("d.mp3", p);
    p.Position = 0;
    pl->AddTrack("Note.comment", p);
    p.Position = -1;
    pl->AddTrack("Hour Marker 14:00.hourmarker", p);
    EXPECT_EQ(names(), QStringList({"Note.comment", "a.mp3", "b.mp3", "c.mp3", "d.mp3", "Hour Marker 14:00.hourmarker"}));
    EXPECT_EQ(pl->Items(0)->Kind, ikComment);
    EXPECT_EQ(pl->Items(5)->Kind, ikHourMarker);
    EXPECT_EQ(pl->Items(1)->TrackTitle, "a");
    // The search begins after the given row in the given direction. From −1 upwards it passes the
    // comment in row 0 and finds row 1. From 4 upwards just the hour marker is left, and from 1
    // downwards just the comment, so both give −1.
    EXPECT_EQ(pl->GetNextPlayableIndex(-1, 1), 1);
    EXPECT_EQ(pl->GetNextPlayableIndex(4, 1), -1);
    EXPECT_EQ(pl->GetNextPlayableIndex(1, -1), -1);
    try {
        pl->GetPlaylistItem(6);
        FAIL();
    } catch (const EArgumentOutOfRange& e) {
        // The text shows the index that was asked for and the row count: six rows end at index 5.
        EXPECT_STREQ(e.what(), "Argument out of range (6/6).");
    }
    EXPECT_THROW(pl->GetPlaylistItem(-1), EArgumentOutOfRange);
    EXPECT_THROW(pl->DelTrack(6), EListError);
    EXPECT_THROW(pl->Move(0, 6), EListError);
    EXPECT_THROW(pl->Exchange(-1, 0), EListError);
    TPlaylistItem* extra = new TPlaylistItem;
    // A refused insert leaves the row with the caller, which is why the same pointer can be
    // inserted right after this.
    EXPECT_THROW(pl->InsertItem(extra, 8), EListError);
    // A position equal to the count is valid and appends; from here the row belongs to the list.
    pl->InsertItem(extra, 6);
    EXPECT_EQ(pl->Count(), 7);
    EXPECT_EQ(pl->GetItemById(extra->ItemId), extra);
}

TEST_F(PlaylistTest, TitlesAndFileTypesFollowTheProfile) {
    TProfile profile; // type 2 is "commercial"
    // The pattern turns the order around: "Band - Song" is split into artist and title and comes
    // out as "Song by Band".
    profile.TitleFormat = "%title by %artist";
    com_settings::SetCurrentProfile(&profile);
    TPlaylistItem* it = pl->AddTrack("/m/Band - Song.mp3", TPlaylistAddParams());
    EXPECT_EQ(it->TrackTitle, "Song by Band");
    EXPECT_EQ(it->GetFileTypeIdx(), 1);
    // Written with a capital, unlike the type's own "commercial", so the match has to ignore case.
    it->T.Identifier = "Commercial";
    EXPECT_EQ(it->GetFileTypeIdx(), 2);
    // The profile is a local object and must be unhooked before it goes out of scope. Without a
    // profile the row falls back to type 1, whatever its identifier.
    com_settings::SetCurrentProfile(nullptr);
    EXPECT_EQ(it->GetFileTypeIdx(), 1);
}

TEST_F(PlaylistTest, UndoKeepsFiveSnapshots) {
    for (int k = 0; k < 6; ++k) {
        // Taken before the row is added, so the six steps hold 0 to 5 rows. The sixth pushes out
        // the oldest, the empty one, and undoing therefore passes through 5, 4, 3, 2 and 1 rows.
        pl->AddUndo();
        fill({QString("r%1.mp3").arg(k)});
    }
    EXPECT_EQ(pl->UndoCount(), 5);
    pl->SetCurrentTrack(pl->Items(0));
    const qint32 oldId = pl->Items(0)->ItemId;
    for (int k = 5; k >= 1; --k) {
        pl->Undo();
        EXPECT_EQ(pl->Count(), k);
    }
    EXPECT_EQ(pl->Items(0)->ItemId, oldId) << "a restored row keeps the id of the row it was taken from";
    EXPECT_EQ(pl->CurrentTrack(), pl->Items(0)) << "the current row stays the current track through every undo";
    EXPECT_FALSE(pl->CanUndo());
    // With no step left, undo must leave the single row in place.
    pl->Undo();
    EXPECT_EQ(pl->Count(), 1);
}

// Each undo step brings back the values its rows had when it was taken (what a clone keeps,
// and whether the row had played), whatever was changed on the rows afterwards, also when
// the step's memory once held an older, larger or smaller step.
TEST_F(PlaylistTest, UndoBringsBackTheValuesOfItsStep) {
    // Every other text and value of the track record: in turns left at its default, set to
    // an empty (not null) text or to its default value, or given a value of its own.
    using E = TPlaylistEntry;
    // Pointers to members let the setter and the reader below walk the same fields in the same
    // order. A text that is missing from this table and from values() goes unchecked.
    static QString E::*const texts[] = {
        &E::Album, &E::Year, &E::Comment, &E::Genre, &E::TrackNumber, &E::Publisher, &E::AlbumArtist,
        &E::Composer, &E::Copyright, &E::Filename, &E::BPM, &E::BPM_Tag, &E::DateAdded, &E::DateLastPlayed,
        &E::LastPlayedHistory, &E::VoiceInsParams, &E::Language, &E::StartDate, &E::EndDate, &E::Identifier,
        &E::ReplayGain_T, &E::ReplayGain_A, &E::TagsList};
    static qint32 E::*const numbers[] = {&E::Bitrate, &E::Gender, &E::PlayCount, &E::Intro, &E::Outro, &E::CueIn,
                                         &E::CueOut, &E::FadeIn, &E::FadeOut, &E::MixPoint, &E::HookIn,
                                         &E::HookOut, &E::VoiceIns, &E::MixStart, &E::Priority};
    // Fills a track record from step k and row r alone, so the expected values can be produced
    // again later without keeping a copy.
    const auto setTrack = [](E& t, int k, int r) {
        const int n = int(std::size(texts)) + 5;
        for (int i = 0; i < n; ++i) {
            // Indexes 0 to 4 are the custom fields and from 5 on the table above applies: i = 5 is
            // texts[0], the album.
            QString& v = i < 5 ? t.CVField[size_t(i)] : t.*texts[i - 5];
            // Turns the three kinds of value round across steps, rows and fields. For k = 6, r =
            // 0, field 0 stays null, field 1 gets an empty text and field 2 gets "text 6.0.2".
            const int c = (k + r + i) % 3;
            v = c == 0 ? QString() : c == 1 ? QLatin1String("") : QString("text %1.%2.%3").arg(k).arg(r).arg(i);
        }
        for (size_t i = 0; i < std::size(numbers); ++i) {
            const int c = (k + r + int(i)) % 3;
            // For k = 2, r = 0, the first number gives c = 2 and becomes 2000, while the second
            // gives c = 0 and keeps its default.
            t.*numbers[i] = c == 0 ? E().*numbers[i] : c == 1 ? 0 : 1000 * k + 10 * r + int(i);
        }
        t.SkipReport = (k + r) % 2;
        // 2 to the power of 40 does not fit in 32 bits, so a size that was narrowed on the way
        // would show.
        t.FileSize = (k + r) % 2 ? 0 : (qint64(1) << 40) + k;
    };
    const auto track = [](const E& t) {
        QStringList out;
        // Null texts are written out as "null", because a null and an empty QString compare as
        // equal and would hide a mix-up.
        for (const QString& v : t.CVField) out << (v.isNull() ? "null" : v);
        for (const auto m : texts) out << ((t.*m).isNull() ? "null" : t.*m);
        for (const auto m : numbers) out << QString::number(t.*m);
        out << QString::number(t.SkipReport) << QString::number(t.FileSize);
        return out;
    };
    // Values of row r in step k; odd and even steps leave different fields at their defaults.
    const auto setValues = [&](TPlaylistItem* it, int k, int r) {
        // Runs first, since the lines below overwrite some of the fields it fills, such as custom
        // field 2.
        setTrack(it->T, k, r);
        const QString tag = QString("%1.%2").arg(k).arg(r);
        it->FN = "/m/" + tag + ".mp3";
        it->TrackTitle = "track " + tag;
        it->InfoLoaded = k % 2;
        it->LastPlayed = 45000 + k;
        it->Scheduled = !(k % 2);
        it->BroadcastTitle = k % 2 ? QString() : "show " + tag;
        it->DTMFExit = k % 2 ? "1" + tag : QString();
        it->CueIn = 100 * k + r;
        it->CueOut = k % 2 ? -1 : 9000 + r;
        it->FadeIn = 10 + k;
        it->FadeOut = 20 + r;
        it->Mix = k % 2 ? 300 : -1;
        it->Level = -0.5 * k;
        it->Kind = r == 1 ? ikComment : ikTrack;
        it->EventId = k % 2 ? 0 : 40 + k;
        it->DurationLimit = k;
        it->Expires = k % 2 ? 0 : 46000.25 + r;
        it->ExpireAction = k % 3;
        it->Played = (k + r) % 2;
        it->T.Title = "title " + tag;
        it->T.Artist = k % 2 ? QString() : "artist " + tag;
        it->T.Lyrics = k % 2 ? "la " + tag : QString();
        it->T.CVField[2] = "field " + tag;
        it->T.Duration = 180000 + k;
        it->T.Rating = k;
        it->T.TrackId = 7000 + k;
        it->T.Level = 0.25 * r;
        it->T.DisableSong = k % 2;
    };
    // Turns a row into texts, so a mismatch prints the whole row at once. The null mark is applied
    // to the fields listed by track(); the others are compared by their text.
    const auto values = [&](const TPlaylistItem* it) {
        return QStringList{it->FN, it->TrackTitle, QString::number(it->InfoLoaded), QString::number(it->LastPlayed),
                           QString::number(it->Scheduled), it->BroadcastTitle, it->DTMFExit,
                           QString::number(it->CueIn), QString::number(it->CueOut), QString::number(it->FadeIn),
                           QString::number(it->FadeOut), QString::number(it->Mix), QString::number(it->Level),
                           QString::number(it->Kind), QString::number(it->EventId),
                           QString::number(it->DurationLimit), QString::number(it->Expires, 'f', 2),
                           QString::number(it->ExpireAction), QString::number(it->Played), it->T.Title,
                           it->T.Artist, it->T.Lyrics, it->T.CVField[2], QString::number(it->T.Duration),
                           QString::number(it->T.Rating), QString::number(it->T.TrackId),
                           QString::number(it->T.Level), QString::number(it->T.DisableSong)}
               << track(it->T);
    };
    const auto rowsOf = [](int k) { return k % 3 == 2 ? 1 : 2 + k % 3 * 2; }; // 2, 4, 1, 2, 4, 1, 2
    // Seven steps go into a history of five, so steps 0 and 1 are pushed out and 2 to 6 remain.
    // The changing row counts make a later step larger or smaller than the one it displaces.
    for (int k = 0; k < 7; ++k) {
        pl->ClearPlaylist(cfAll);
        for (int r = 0; r < rowsOf(k); ++r) setValues(pl->AddTrack("x.mp3", TPlaylistAddParams()), k, r);
        pl->AddUndo();
        // changed after the step was taken, texts also in place
        for (int r = 0; r < pl->Count(); ++r) {
            TPlaylistItem* it = pl->Items(r);
            // Changes a character in place: "/m/…" becomes "/#/…". A step that shared the live
            // row's text without a copy of its own would show the change.
            it->FN[1] = u'#';
            it->T.Title.append(" changed");
            it->T.CVField[2].clear();
            it->CueIn = 1;
            it->EventId = 99;
        }
    }
    pl->ClearPlaylist(cfAll);
    // Newest step first; the lower bound is 2 because the two oldest steps are gone.
    for (int k = 6; k >= 2; --k) {
        SCOPED_TRACE(k);
        pl->Undo();
        ASSERT_EQ(pl->Count(), rowsOf(k));
        for (int r = 0; r < rowsOf(k); ++r) {
            TPlaylistItem expected;
            // The expected row is built again from k and r, not read from the list, so a fault
            // cannot appear on both sides.
            setValues(&expected, k, r);
            EXPECT_EQ(values(pl->Items(r)).join(" | ").toStdString(), values(&expected).join(" | ").toStdString()) << r;
        }
    }
    EXPECT_FALSE(pl->CanUndo());
}

// Rows move together by delta and keep their order. For {2, 4} and −2, row 2 goes to index 0 and
// row 4 to index 2, giving 2, 0, 4, 1, 3. A block that would pass either end stays where it is,
// and so does a list of indexes that is not ascending, such as {2, 1}.
TEST_F(PlaylistTest, RelocateCases) {
    struct Case {
        QList<qint32> indexes;
        qint32 delta;
        QStringList want;
    } cases[] = {
        {{0, 1}, -1, {"0", "1", "2", "3", "4"}},
        {{2, 3}, +1, {"0", "1", "4", "2", "3"}},
        {{3, 4}, +1, {"0", "1", "2", "3", "4"}},
        {{0, 2, 4}, 0, {"0", "1", "2", "3", "4"}},
        {{1, 3}, +1, {"0", "2", "1", "4", "3"}},
        {{1, 3}, -1, {"1", "0", "3", "2", "4"}},
        {{2, 1}, 1, {"0", "1", "2", "3", "4"}},
        {{}, 1, {"0", "1", "2", "3", "4"}},
        {{0}, 4, {"1", "2", "3", "4", "0"}},
        {{0, 1, 4}, 0, {"0", "1", "2", "3", "4"}},
        {{0, 3}, 1, {"1", "0", "2", "4", "3"}},
        {{2, 4}, -2, {"2", "0", "4", "1", "3"}},
    };
    for (const Case& c : cases) {
        pl->ClearPlaylist(cfAll);
        fill({"0", "1", "2", "3", "4"});
        pl->Relocate(c.indexes, c.delta);
        EXPECT_EQ(names(), c.want) << "delta " << c.delta;
    }
}

// Rows in and out as one block, as one change.
TEST_F(PlaylistTest, BlockInsertAndDelete) {
    fill({"0", "1", "2", "3", "4"});
    int changes = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    pl->SetCurrentTrack(pl->Items(3));
    // Unsorted and with 1 given twice. Rows 1, 3 and 4 of the original numbering go; a second
    // deletion for the repeated index would have taken a wrong row.
    pl->DelTracks({4, 1, 3, 1});
    EXPECT_EQ(names(), QStringList({"0", "2"}));
    EXPECT_EQ(pl->CurrentTrack(), nullptr) << "the current row was deleted";
    // Makes bare rows with just a name; the list takes them over on insertion.
    auto row = [](const char* AName) {
        auto* it = new TPlaylistItem;
        it->FN = QString::fromLatin1(AName);
        return it;
    };
    pl->InsertItems({row("a"), row("b")}, 1);
    pl->InsertItems({row("c")}, -1);
    pl->InsertItems({row("d")}, 99);
    EXPECT_EQ(names(), QStringList({"0", "a", "b", "2", "c", "d"}));
    // One for the deletion and one for each of the three inserts, however many rows a call
    // handles.
    EXPECT_EQ(changes, 4);
    // Six rows are left, so 6 is one past the last index.
    EXPECT_THROW(pl->DelTracks({6}), EListError);
}

TEST_F(PlaylistTest, CurrentTrackFollowsMovesAndClearKeepsIt) {
    fill({"0", "1", "2", "3", "4"});
    int changed = 0;
    pl->OnCurrentTrackChanged = [&](TPlaylist*) { ++changed; };
    pl->SetCurrentTrack(pl->Items(2));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(pl->GetCurrentTrackIndex(), 2);
    // The current track is a row, not an index. The order becomes 0, 1, 3, 4, 2, and after the
    // exchange 2, 1, 3, 4, 0, with the index following from 4 to 0.
    pl->Move(2, 4);
    EXPECT_EQ(pl->GetCurrentTrackIndex(), 4);
    pl->Exchange(4, 0);
    EXPECT_EQ(pl->GetCurrentTrackIndex(), 0);
    pl->Move(0, 2);
    // The move before this gives 1, 3, 2, 4, 0. Clearing below drops 4 and 0, clearing above then
    // drops 1 and 3, and the current row survives both.
    pl->ClearPlaylist(cfBelow);
    EXPECT_EQ(names(), QStringList({"1", "3", "2"}));
    pl->ClearPlaylist(cfAbove);
    EXPECT_EQ(names(), QStringList({"2"}));
    EXPECT_EQ(pl->Remove(pl->Items(0)), 0);
    EXPECT_EQ(pl->CurrentTrack(), nullptr);
    // The current track is null by now; removing null reports −1 instead of failing.
    EXPECT_EQ(pl->Remove(pl->CurrentTrack()), -1);
}

TEST_F(PlaylistTest, BatchedEditsNotifyOnce) {
    int changes = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    pl->BeginUpdate();
    // Update brackets nest: the inner end stays quiet and the outer one sends a single
    // notification for all three rows.
    pl->BeginUpdate();
    fill({"a", "b", "c"});
    pl->EndUpdate(false);
    EXPECT_EQ(changes, 0);
    pl->EndUpdate(false);
    EXPECT_EQ(changes, 1);
    pl->BeginUpdate();
    fill({"d"});
    // Ending with true drops the notification altogether; the edit after it notifies as usual.
    pl->EndUpdate(true);
    EXPECT_EQ(changes, 1);
    fill({"e"});
    EXPECT_EQ(changes, 2);
}

TEST_F(PlaylistTest, SortByComparerAndUndoIt) {
    // The comparer gives ascending order and ignores the first argument; the direction passed to
    // SortList, 1 or −1, decides which way it is used.
    struct ByName : TPlaylistSortComparer {
        qint32 Compare(qint32, TPlaylistItem* a, TPlaylistItem* b) override { return a->FN.compare(b->FN); }
    } cmp;
    fill({"b", "c", "a"});
    pl->SortList(0, 1, &cmp);
    EXPECT_EQ(names(), QStringList({"a", "b", "c"}));
    pl->SortList(0, -1, &cmp);
    EXPECT_EQ(names(), QStringList({"c", "b", "a"}));
    // No undo step was taken by the test itself, so the sort must have recorded the order before
    // it.
    pl->Undo();
    EXPECT_EQ(names(), QStringList({"a", "b", "c"}));
}

class InsertTracksTest : public PlaylistTest {
protected:
    // Returns the full path for use as a list name. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& data) {
        EXPECT_TRUE(testutil::writeFile(dir.path() + "/" + name, data));
        return dir.path() + "/" + name;
    }
    // The folder is removed with the test object, which happens after TearDown has freed the list
    // and waited for the loaders.
    QTemporaryDir dir;
};

TEST_F(InsertTracksTest, LargeListInsertsInOneBatchAndLoadsOnce) {
    QByteArray text = "#EXTM3U\n";
    // The names are relative, so the rows must come out under the folder of the list, as row 9999
    // shows below. The tracks themselves do not exist.
    for (int i = 0; i < 10000; ++i) text += "#EXTINF:10,T" + QByteArray::number(i) + "\nm/" + QByteArray::number(i) + ".mp3\n";
    const QString fn = write("big.m3u8", text);
    int changes = 0, loaded = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    pl->OnTracksInfoLoaded = [&](TPlaylist*) { ++loaded; };
    TPlaylistAddParams p;
    EXPECT_EQ(pl->InsertTracks(fn, p), 10000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pl->Items(9999)->FN, dir.path() + "/m/9999.mp3");
    // Loading has not begun yet: it waits for the simulated clock, which stands still until it is
    // advanced.
    EXPECT_EQ(pl->InfoLoadState(), lsDone);
    // The pacing is shared by all loaders, not set per list, so the last line of the test puts the
    // values 1 and 50 in place for what runs later.
    TTrackInfoLoader::SetPacing(0, 0);
    clock.advance(100);
    // Started (rows of missing files are read so fast that it may be over already).
    EXPECT_TRUE(pl->InfoLoadState() == lsLoading || pl->InfoLoadState() == lsLoaded) << pl->InfoLoadState();
    // The simulated clock does not drive the loader's own work, so this waits in real time and
    // serves main-thread calls meanwhile, up to 120 s.
    ASSERT_TRUE(platform::waitServingMainThread([&] { return loaded > 0; }, 120000));
    // The condition stays false, so this simply serves the main thread for another 50 ms, giving a
    // wrong second notification the chance to arrive.
    platform::waitServingMainThread([] { return false; }, 50);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(pl->InfoLoadState(), lsLoaded);
    EXPECT_TRUE(pl->Items(5000)->InfoLoaded);
    TTrackInfoLoader::SetPacing(1, 50);
}

TEST_F(InsertTracksTest, BadListsLeaveTheListUnchanged) {
    fill({"keep.mp3"});
    TPlaylistAddParams p;
    EXPECT_EQ(pl->InsertTracks(dir.path() + "/missing.m3u", p), -1);
    // A file that exists but holds 3000 control bytes is refused in the same way as a missing one.
    EXPECT_EQ(pl->InsertTracks(write("bin.m3u", QByteArray(3000, '\x01')), p), -1);
    EXPECT_EQ(names(), QStringList({"keep.mp3"}));
    EXPECT_TRUE(log.last().contains("read error")) << log.last().toStdString();
    // the update bracket was closed: the next edit notifies
    int changes = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    fill({"next.mp3"});
    EXPECT_EQ(changes, 1);
}

TEST_F(InsertTracksTest, StreamTitlesUserDirAndDirectText) {
    // A title above a stream address becomes the row's broadcast title; the one above a file does
    // not.
    const QString fn = write("s.m3u", "#EXTINF:-1,Morning Show\nhttp://radio.example/live\n#EXTINF:5,Song\nsong.mp3\n");
    TPlaylistAddParams p;
    p.Scheduled = true;
    p.EventId = 8;
    p.UserDir = dir.path() + "/";
    EXPECT_EQ(pl->InsertTracks("s.m3u", p), 2);
    EXPECT_EQ(pl->Items(0)->BroadcastTitle, "Morning Show");
    EXPECT_TRUE(pl->Items(1)->BroadcastTitle.isEmpty());
    EXPECT_EQ(pl->Items(1)->FN, dir.path() + "/song.mp3");
    EXPECT_TRUE(pl->Items(1)->Scheduled);
    EXPECT_EQ(pl->Items(1)->EventId, 8);
    // Starts from fresh parameters, so the schedule, event and folder of the first insert do not
    // carry over.
    p = TPlaylistAddParams();
    p.BroadcastTitle = "Given";
    p.Position = 1;
    EXPECT_EQ(pl->InsertTracks(fn, p), 2);
    // A title given by the caller beats the "Morning Show" in the list.
    EXPECT_EQ(pl->Items(1)->BroadcastTitle, "Given");
    p = TPlaylistAddParams();
    p.PlaylistDirectInput = true;
    p.Position = 0;
    // The first argument is the list text itself here, not a file name.
    EXPECT_EQ(pl->InsertTracks("/a/x.mp3\n/a/y.mp3", p), 2);
    EXPECT_EQ(pl->Items(1)->FN, "/a/y.mp3");
    EXPECT_EQ(pl->Count(), 6);
}

// M2: a folder written the Linux way ("/" at the end) keeps the name order; a trailing "\\"
// asks for random order.
TEST_F(InsertTracksTest, FolderOrderAndTheShuffleMark) {
    QStringList sorted;
    for (int i = 0; i < 30; ++i) {
        // Padded to two digits, so that name order equals number order: 02 comes before 10.
        const QString n = QString("%1.mp3").arg(i, 2, 10, QChar('0'));
        write("f/" + n, "x");
        sorted << dir.path() + "/f/" + n;
    }
    // Not an audio file: the expected count stays 30, not 31.
    write("f/readme.txt", "x");
    // A fixed seed makes the random order below the same on every run.
    MT19937::Seed(5);
    TPlaylistAddParams p;
    p.IsFolder = true;
    for (const QString& f : {dir.path() + "/f", dir.path() + "/f/"}) {
        pl->ClearPlaylist(cfAll);
        EXPECT_EQ(pl->InsertTracks(f, p), 30);
        EXPECT_EQ(names(), sorted) << f.toStdString();
    }
    pl->ClearPlaylist(cfAll);
    EXPECT_EQ(pl->InsertTracks(dir.path() + "/f\\", p), 30);
    QStringList got = names();
    EXPECT_NE(got, sorted);
    // Sorting the shuffled names must give back the full list, which shows that no row was lost or
    // doubled.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sorted);
}

// One companion item: the eight values a ".state" file keeps per row.
struct StateRow {
    bool Played, Scheduled;
    qint32 CueIn, CueOut, FadeIn, FadeOut, Mix;
    double Level;
};

// Writes one companion item per row, in the order of the list, since the reading side matches rows
// by position.
void saveState(const QString& fn, const QList<StateRow>& rows) {
    TPlaylistState st;
    for (const StateRow& r : rows) {
        TPlaylistStateItem* it = st.C()->Add();
        it->FPlayed = r.Played;
        it->FScheduled = r.Scheduled;
        it->FCueIn = r.CueIn;
        it->FCueOut = r.CueOut;
        it->FFadeIn = r.FadeIn;
        it->FFadeOut = r.FadeOut;
        it->FMix = r.Mix;
        it->FLevel = r.Level;
    }
    hv_utils::SaveComponentToFile(&st, fn);
}

TEST_F(InsertTracksTest, SavedStateCompanionLoadsOntoTheItems) {
    const QString fn = write("Morning.m3u8", "a.mp3\nb.mp3\nc.mp3\n");
    // Values past the one- and two-byte integer forms and a fractional level.
    const QList<StateRow> rows = {{true, false, 100, 200000, 300, 40000, 500, -2.5},
                                  {false, true, -1, -1, -1, -1, -1, 0.0},
                                  {true, true, 70000, 90000, 5, 6, 120000, 3.25}};
    // The companion's name is the complete list name plus ".state". It is written after the list,
    // because an older companion would be ignored.
    saveState(fn + ".state", rows);
    // A row already in the list shifts the inserted ones by one: item 0 of the companion belongs
    // to row 1.
    fill({"first.mp3"});
    TPlaylistAddParams p;
    // The played and scheduled marks are taken over on request. Cue points, fades, mix and level
    // come without a flag, as the next test shows with one flag left out.
    p.LoadFlags = {lfLoadPlayed, lfLoadScheduled};
    ASSERT_EQ(pl->InsertTracks(fn, p), 3);
    ASSERT_EQ(pl->Count(), 4);
    EXPECT_EQ(pl->Items(0)->CueIn, -1) << "the row before the inserted ones is left alone";
    for (qint32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TPlaylistItem* it = pl->Items(i + 1);
        const StateRow& r = rows[i];
        EXPECT_EQ(it->Played, r.Played);
        EXPECT_EQ(it->Scheduled, r.Scheduled);
        EXPECT_EQ(it->CueIn, r.CueIn);
        EXPECT_EQ(it->CueOut, r.CueOut);
        EXPECT_EQ(it->FadeIn, r.FadeIn);
        EXPECT_EQ(it->FadeOut, r.FadeOut);
        EXPECT_EQ(it->Mix, r.Mix);
        EXPECT_EQ(it->Level, r.Level);
    }
}

TEST_F(InsertTracksTest, StateCompanionAppliesOnlyOnMatchingCount) {
    const QString fn = write("l.m3u", "a.mp3\nb.mp3\n");
    const QString state = fn + ".state";
    saveState(state, {{true, true, 100, 200, 300, 400, 500, -2.5}, {false, true, 1, 2, 3, 4, 5, 1.0}});
    TPlaylistAddParams p;
    p.LoadFlags = {lfLoadPlayed};
    ASSERT_EQ(pl->InsertTracks(fn, p), 2);
    EXPECT_TRUE(pl->Items(0)->Played);
    EXPECT_FALSE(pl->Items(0)->Scheduled) << "not asked for";
    EXPECT_EQ(pl->Items(1)->FadeOut, 4);

    // One item for two rows: there is no telling which row it belongs to, so nothing at all is
    // taken over.
    saveState(state, {{true, true, 100, 200, 300, 400, 500, -2.5}});
    pl->ClearPlaylist(cfAll);
    ASSERT_EQ(pl->InsertTracks(fn, p), 2);
    EXPECT_FALSE(pl->Items(0)->Played);
    EXPECT_EQ(pl->Items(0)->CueIn, -1);

    // A list rewritten after its companion (same count, other tracks) takes nothing from it.
    saveState(state, {{true, true, 60000, 200, 300, 400, 500, -2.5}, {true, true, 1, 2, 3, 4, 5, 1.0}});
    write("l.m3u", "x.mp3\ny.mp3\n");
    {
        QFile list(fn);
        ASSERT_TRUE(list.open(QIODevice::ReadWrite));
        // Moves the list's time 2 s past the companion's instead of sleeping, as two files written
        // in quick succession may carry the same time. Opening for reading and writing keeps the
        // content.
        ASSERT_TRUE(list.setFileTime(QFileInfo(state).lastModified().addSecs(2), QFileDevice::FileModificationTime));
    }
    pl->ClearPlaylist(cfAll);
    ASSERT_EQ(pl->InsertTracks(fn, p), 2);
    EXPECT_FALSE(pl->Items(1)->Played);
    EXPECT_EQ(pl->Items(0)->CueIn, -1);
    // Saved again after the list, the companion applies.
    saveState(state, {{true, true, 60000, 200, 300, 400, 500, -2.5}, {true, true, 1, 2, 3, 4, 5, 1.0}});
    {
        QFile st(state);
        ASSERT_TRUE(st.open(QIODevice::ReadWrite));
        // Now the companion is 1 s newer than the list, so it counts as saved for the present
        // tracks.
        ASSERT_TRUE(st.setFileTime(QFileInfo(fn).lastModified().addSecs(1), QFileDevice::FileModificationTime));
    }
    pl->ClearPlaylist(cfAll);
    ASSERT_EQ(pl->InsertTracks(fn, p), 2);
    EXPECT_EQ(pl->Items(0)->CueIn, 60000);

    // A damaged companion (cut short) is ignored and the list still loads.
    QByteArray data = testutil::readFile(state);
    write("l.m3u.state", data.left(data.size() - 3));
    pl->ClearPlaylist(cfAll);
    EXPECT_EQ(pl->InsertTracks(fn, p), 2);
    EXPECT_EQ(pl->Items(0)->CueIn, -1);
}

// Mended faults of loading and undo, one row each.
TEST_F(InsertTracksTest, MendedLoadingAndUndoFindings) {
    const QString list = write("music/x/l.m3u", "a.mp3\nb.mp3\nc.mp3\n");
    saveState(list + ".state", {{false, false, 1000, -1, -1, -1, -1, 0.0},
                                {false, false, 2000, -1, -1, -1, -1, 0.0},
                                {false, false, 3000, -1, -1, -1, -1, 0.0}});
    // Looks the expected cue-in up by file name, not by position, so it holds for any order: a has
    // 1000, b 2000 and c 3000.
    const auto cueOf = [&](qint32 row) {
        const TPlaylistItem* it = pl->Items(row);
        return it->CueIn == (QFileInfo(it->FN).baseName() == "a" ? 1000 : QFileInfo(it->FN).baseName() == "b" ? 2000 : 3000);
    };
    struct Case {
        const char* finding;
        std::function<void()> check;
    } cases[] = {
        {"H2: an absolute list path stays as it is when a data folder is given",
         [&] {
             TPlaylistAddParams p;
             p.UserDir = dir.path() + "/data/";
             EXPECT_EQ(pl->InsertTracks(list, p), 3);
             EXPECT_EQ(pl->Items(0)->FN, dir.path() + "/music/x/a.mp3");
             write("data/rel.m3u", "r.mp3\n");
             EXPECT_EQ(pl->InsertTracks("rel.m3u", p), 1) << "a relative one goes under the data folder";
             // A leading backslash does not make a path absolute; the name still goes under the
             // data folder.
             EXPECT_EQ(pl->InsertTracks("\\rel.m3u", p), 1);
         }},
        {"M1: a shuffled insert gives each row its own cue-in from the companion",
         [&] {
             bool shuffled = false;
             // A shuffle of three rows may well leave a.mp3 on top, so seeds are tried until one
             // moves it. Rows are checked against their cue-ins for each seed on the way.
             for (quint32 seed = 1; seed <= 20 && !shuffled; ++seed) {
                 pl->ClearPlaylist(cfAll);
                 MT19937::Seed(seed);
                 TPlaylistAddParams p;
                 p.Shuffle = true;
                 ASSERT_EQ(pl->InsertTracks(list, p), 3);
                 shuffled = !pl->Items(0)->FN.endsWith("a.mp3");
                 for (qint32 r = 0; r < 3; ++r) EXPECT_TRUE(cueOf(r)) << r;
             }
             // Without this the case could pass on unshuffled lists and prove nothing.
             EXPECT_TRUE(shuffled);
         }},
        {"M1: a companion whose rows do not match a shuffled insert changes nothing",
         [&] {
             const QString two = write("two.m3u", "a.mp3\nb.mp3\n");
             // One item against two rows, this time with the shuffle on.
             saveState(two + ".state", {{false, false, 1000, -1, -1, -1, -1, 0.0}});
             TPlaylistAddParams p;
             p.Shuffle = true;
             ASSERT_EQ(pl->InsertTracks(two, p), 2);
             EXPECT_EQ(pl->Items(0)->CueIn, -1);
         }},
        {"L16: a position past the end still gets the companion",
         [&] {
             fill({"first.mp3"});
             TPlaylistAddParams p;
             // The list has one row, so 99 comes down to position 1, and the companion has to
             // follow to rows 1 to 3 rather than to the position that was asked for.
             p.Position = 99;
             ASSERT_EQ(pl->InsertTracks(list, p), 3);
             for (qint32 r = 1; r < 4; ++r) EXPECT_TRUE(cueOf(r)) << r;
         }},
        {"M4: undo keeps the event link and the played state of the rows",
         [&] {
             TPlaylistAddParams p;
             p.Scheduled = true;
             p.EventId = 42;
             p.Expires = 45000.5;
             p.ExpireAction = 2;
             p.DTMFExit = "12#";
             p.DurationLimit = 60;
             pl->AddTrack("e1.mp3", p)->Played = true;
             pl->AddTrack("e2.mp3", p);
             // Taken while the first row is marked as played, so undo has to bring back both that
             // mark and the event values.
             pl->AddUndo();
             fill({"pasted.mp3"});
             pl->Undo();
             ASSERT_EQ(pl->Count(), 2);
             for (qint32 r = 0; r < 2; ++r) {
                 const TPlaylistItem* it = pl->Items(r);
                 EXPECT_EQ(it->EventId, 42);
                 EXPECT_EQ(it->Expires, 45000.5);
                 EXPECT_EQ(it->ExpireAction, 2);
                 EXPECT_EQ(it->DTMFExit, "12#");
                 EXPECT_EQ(it->DurationLimit, 60);
                 EXPECT_EQ(it->Played, r == 0);
             }
             // the played row of event 42 goes once the event's other row has played
             pl->Items(1)->Played = true;
             // Both rows of the event count as played now, so the whole event goes and the list is
             // empty.
             pl->ClearScheduledTracks(stPlayed);
             EXPECT_EQ(pl->Count(), 0);
         }},
        {"H1: undo with nothing to undo while a row is current changes nothing",
         [&] {
             fill({"a.mp3", "b.mp3"});
             pl->SetCurrentTrack(pl->Items(1));
             while (pl->CanUndo()) pl->Undo();
             // The loop above has used up every step, including those left by earlier cases, so
             // this call meets an empty history.
             pl->Undo();
             EXPECT_EQ(pl->CurrentTrack(), pl->Items(1));
             EXPECT_EQ(pl->Count(), 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        // The cases share one list object; emptying it keeps rows of one case out of the next. A
        // failed ASSERT inside a check ends that check, and the remaining cases still run.
        pl->ClearPlaylist(cfAll);
        c.check();
    }
}

} // namespace
