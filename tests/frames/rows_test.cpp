// Rows in step with the playlist, the selection and its notification on the simulated clock,
// start times from the real player, pre-listen stepping, the registry and the list's mouse
// handlers.
#include "frames_fixture.h"

#include "HvVirtualTrees.h"
#include "fixtures.h"
#include "test_util.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace frametest;

namespace {

// Drives one playlist frame through its calls and through mouse events, then compares the rows,
// the selection, the start times and the menus with the list behind them. Most tests begin with
// Fill, which puts numbered tracks of equal length into the list, so an expected row or time can
// be worked out from its index. Changes go into the list and the frame follows them through the
// list's change hook. Delays are measured by advancing Clock by hand, so a timer's effect shows
// only after an advance. List positions start at 0, and the selection holds positions, not tracks.
class Rows : public FrameTest {
protected:
    Rows() {
        // Start times without overlaps: each row starts when the one before ends.
        TPlFileType* general = Profile.FileTypes()->GetItem(1);
        // With mixing and fades on, a row could start before the one above it ends, and sums such
        // as 36000 s + 180 s = 36180 s in the start time tests would no longer hold.
        general->IsMix = general->IsFadeIn = general->IsFadeOut = false;
    }
    // N rows "/music/tNN.mp3" of 3 minutes each.
    void Fill(int N) {
        // The durations are set before the update closes, so whoever reacts to the finished change
        // sees complete rows.
        List().BeginUpdate();
        for (int i = 0; i < N; ++i) {
            // The number is padded to two digits: i = 7 gives t07.mp3. From 100 on it has three
            // digits, which matters when names are sorted as text.
            TPlaylistItem* it = Add(QStringLiteral("/music/t%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
            it->T.Duration = 180000;
        }
        List().EndUpdate();
    }
    // Clears first and then adds row by row; the false lets a row join those already selected. The
    // order of the arguments is the order of selecting, which some tests mix on purpose.
    void Select(std::initializer_list<int> ARows) {
        Frame->ClearSelection();
        for (int r : ARows) Frame->SelectIndex(r, false);
    }
};

TEST_F(Rows, InsertKeepsASingleSelectedRowButNotSeveral) {
    Fill(5);
    ASSERT_EQ(Frame->Model()->rowCount(), 5);
    Frame->SelectIndex(2, true);
    List().InsertItem(new TPlaylistItem, 0);
    EXPECT_EQ(Frame->Model()->rowCount(), 6);
    // The position is kept, not the track: t02 has moved to row 3, and the selected row 2 now
    // holds t01.
    EXPECT_EQ(Selected(), QList<qint32>({2}));
    EXPECT_EQ(Frame->FocusedRow(), 2);

    // With two rows selected, the same change of count (6 to 7) drops the whole selection instead
    // of guessing which positions to keep.
    Select({1, 3});
    List().InsertItem(new TPlaylistItem, 0);
    EXPECT_TRUE(Selected().isEmpty());
}

TEST_F(Rows, EqualCountsKeepSelectedPositionsAndTheScrollOffset) {
    // 200 rows are enough for the scroll bar to reach 120 further down; a shorter list would clamp
    // the value.
    Fill(200);
    Show();
    Select({3, 7});
    // Track t03 goes to row 150, but the count stays 200, so rows 3 and 7 remain selected with
    // whatever they now hold.
    List().Exchange(3, 150); // a change with an equal count
    EXPECT_EQ(Selected(), QList<qint32>({3, 7}));
    // A sort of the whole list: rows keep their selected positions.
    Profile.AllowSort = true;
    // The first click sorts upwards and the second turns the order round.
    Frame->FLVHeaderClick(TPlaylistFr::colFileName, Qt::LeftButton);
    Frame->FLVHeaderClick(TPlaylistFr::colFileName, Qt::LeftButton); // descending
    QCoreApplication::processEvents();
    // Names are compared as text, so t99 comes before t199 in descending order: the first
    // differing characters are 9 and 1.
    EXPECT_EQ(List().Items(0)->FN, QStringLiteral("/music/t99.mp3"));
    EXPECT_EQ(Selected(), QList<qint32>({3, 7}));

    // A reset (another count) keeps the scroll offset.
    QScrollBar* bar = Frame->FLV->verticalScrollBar();
    bar->setValue(120);
    // Removes the last row (index 199 of 200), so the row at the top of the view is the same
    // before and after and the offset can be compared.
    List().DelTrack(199);
    EXPECT_EQ(Frame->Model()->rowCount(), 199);
    EXPECT_EQ(bar->value(), 120);
    Frame->UpdateTree(true);
    EXPECT_EQ(bar->value(), 120);
}

TEST_F(Rows, FindNodesWithoutAWalk) {
    Fill(3);
    EXPECT_FALSE(Frame->FindNodeByIndex(-1).isValid());
    // 3 is the count, one past the last row 2, and gives an invalid index just as -1 does.
    EXPECT_FALSE(Frame->FindNodeByIndex(3).isValid());
    EXPECT_EQ(Frame->FindNodeByIndex(2).row(), 2);
    // The rows form a flat list: a search below row 2 finds nothing, although row 1 exists at the
    // top level.
    EXPECT_FALSE(Frame->FindNodeByIndex(1, Frame->FindNodeByIndex(2)).isValid());
    EXPECT_FALSE(Frame->FindNodeByPlaylistItem(nullptr).isValid());
    EXPECT_EQ(Frame->FindNodeByPlaylistItem(List().Items(1)).row(), 1);
    // An item that was never put into the list must give an invalid index, not row 0.
    TPlaylistItem stranger;
    EXPECT_FALSE(Frame->FindNodeByPlaylistItem(&stranger).isValid());
}

TEST_F(Rows, ProcessSelectedVisitsHighestFirstInOneUpdate) {
    Fill(6);
    int changes = 0;
    // The frame's own hook is kept and called from the counter, because without it the model would
    // no longer follow the list.
    const auto hook = List().OnPlaylistChange;
    List().OnPlaylistChange = [&] {
        ++changes;
        hook();
    };
    // Nothing selected: nothing called, nothing selected.
    QList<qint32> visited;
    Frame->ProcessSelected([&](qint32 i) { visited << i; }, true, false);
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(Selected().isEmpty());

    // Selected out of order to show that the walk sorts by position and does not follow the order
    // of selecting.
    Select({4, 1, 2});
    changes = 0;
    Frame->ProcessSelected(
        [&](qint32 i) {
            visited << i;
            List().DelTrack(i);
        },
        true, false);
    // Going downwards keeps the remaining positions right while the callback deletes: removing row
    // 4 does not move rows 2 and 1. Upwards, removing row 1 would turn row 2 into another track.
    EXPECT_EQ(visited, QList<qint32>({4, 2, 1}));
    // Three deletions inside one update reach the hook as a single change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(List().Count(), 3);
    // t00, t03 and t05 are left. The last position visited, 1, exists again (now t03) and takes
    // the selection and the focus.
    EXPECT_TRUE(Selected().contains(1));
    EXPECT_EQ(Frame->FocusedRow(), 1);

    // A callback that raises ends the walk; the update is closed all the same.
    Select({0, 2});
    visited.clear();
    changes = 0;
    EXPECT_THROW(Frame->ProcessSelected(
                     [&](qint32 i) {
                         visited << i;
                         List().DelTrack(i);
                         throw std::runtime_error("stop");
                     },
                     false, false),
                 std::runtime_error);
    // Row 2 was deleted before the throw and row 0 was never reached, so two of the three rows
    // remain.
    EXPECT_EQ(visited, QList<qint32>({2}));
    // The count of 1 proves that the update was closed while the exception passed through; an
    // update left open would hold the change back and the model would still show three rows.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Frame->Model()->rowCount(), 2);
}

TEST_F(Rows, OneSelectionNotificationPerBurst) {
    Fill(10);
    Clock.advance(1000); // the list's own change notification has gone
    QList<qint64> at;
    const qint64 t0 = Clock.monotonicMs();
    Frame->OnSelectionChange = [&](IPlaylistFrame* ASender) {
        EXPECT_EQ(ASender, Frame.get());
        // Clock runs a timer at its own due time even inside a longer advance, which is why 50 can
        // be recorded while the clock goes from 40 to 60.
        at << Clock.monotonicMs() - t0;
    };
    auto focus = [&](int ARow) {
        // Goes straight to the selection model, so the notification is tested without the view or
        // its mouse handlers.
        Frame->Selection()->setCurrentIndex(Frame->FindNodeByIndex(ARow), QItemSelectionModel::ClearAndSelect);
    };
    focus(1);
    Clock.advance(20);
    focus(2);
    Clock.advance(20);
    focus(3);
    Clock.advance(20); // 60 ms
    // The delay of 50 ms runs from the first change at 0 and is not restarted by those at 20 and
    // 40; a restarted one would fire at 90.
    EXPECT_EQ(at, QList<qint64>({50}));
    focus(4);
    Clock.advance(100);
    // The next change comes at 60 and opens a new delay: 60 + 50 = 110.
    EXPECT_EQ(at, QList<qint64>({50, 110}));

    Frame->PauseSelChange = true;
    focus(5);
    Clock.advance(200);
    // 200 ms is four times the delay, so the change of row made during the pause was dropped or
    // held, not merely late.
    EXPECT_EQ(at.size(), 2);
    // The operator's press ends the pause.
    Show();
    const QRect r = Frame->FLV->visualRect(Frame->FindNodeByIndex(6));
    QTest::mouseClick(Frame->FLV->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_FALSE(Frame->PauseSelChange);
    Clock.advance(50);
    EXPECT_EQ(at.size(), 3);
}

TEST_F(Rows, PrelistenStepping) {
    Fill(4);
    EXPECT_EQ(Frame->PrelistenGetInitialIndex(), -1);
    Select({2, 1});
    // The lowest selected position counts, not the one selected first.
    EXPECT_EQ(Frame->PrelistenGetInitialIndex(), 1);
    // The argument is the row to take, not the one before it. 4 is past the end of four rows: the
    // name is empty and the selection stays as it was.
    EXPECT_EQ(Frame->PrelistenGetNextTrack(4), QString());
    EXPECT_EQ(Selected(), QList<qint32>({1, 2}));
    // A valid row returns its file name and also moves the selection and the focus to it.
    EXPECT_EQ(Frame->PrelistenGetNextTrack(3), QStringLiteral("/music/t03.mp3"));
    EXPECT_EQ(Selected(), QList<qint32>({3}));
    EXPECT_EQ(Frame->FocusedRow(), 3);
}

TEST_F(Rows, StartTimesFromTheRealPlayer) {
    Fill(4);
    // Not playing and no fixed start time: every start time cleared.
    List().Items(1)->StartTime = 0.5;
    Frame->UpdateStartTimes();
    // -1 stands for "no start time"; 0 could not, since start times are fractions of a day and 0
    // is midnight.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(List().Items(i)->StartTime, -1.0) << i;

    // A fixed start time on row 1: the rows after it follow from it.
    List().Items(1)->TempStartTime = 10.0 / 24.0;
    Frame->UpdateStartTimes();
    EXPECT_EQ(List().Items(0)->StartTime, -1.0);
    EXPECT_NEAR(List().Items(1)->StartTime * 86400.0, 36000.0, 0.5);
    EXPECT_NEAR(List().Items(2)->StartTime * 86400.0, 36180.0, 0.5);
    EXPECT_EQ(Frame->FLVGetText(2, TPlaylistFr::colStartTime).isEmpty(), false);
}

TEST_F(Rows, ContinuousStartTimesWhileStoppedNotWhilePlaying) {
    Profile.ForceClock24h = true;
    Clock.setLocalNow(QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)));
    soundtest::Fixtures fx;
    // The player has to open and play this file later on, so it must exist. Its real length of 5 s
    // is replaced by 180000 ms in the rows to give round start times.
    const QString tone = fx.tone(QStringLiteral("tone.wav"), 440, 5.0);
    List().BeginUpdate();
    for (int i = 0; i < 4; ++i) Add(tone)->T.Duration = 180000;
    List().EndUpdate();
    Player->SetCurrentPlaylist(&List());
    // The times count from the selected row 1; row 0 above it gets none.
    Frame->SelectIndex(1, true);
    Frame->tmrStartTime->setEnabled(true);
    Clock.advance(1000);
    EXPECT_EQ(List().Items(0)->StartTime, -1.0);
    // The tick comes one second after 09:00:00 and takes the current time. Row 2 adds the three
    // minutes of row 1.
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("09:00:01"));
    EXPECT_EQ(Text(2, TPlaylistFr::colStartTime), QStringLiteral("09:03:01"));
    Clock.advance(1000);
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("09:00:02"));
    // A refresh between two ticks (as when the rows' information has been loaded) keeps them.
    Frame->UpdateStartTimes();
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("09:00:02"));

    // While the list plays, the timer leaves its start times to the player: a start time the
    // player keeps (the playing row's) would be cleared by the stopped list's recomputation.
    List().SetCurrentTrack(List().Items(0));
    Player->Play(-1, false);
    ASSERT_EQ(Player->GetPlaybackState(), psPlay);
    List().Items(0)->StartTime = 0.25;
    List().Items(0)->KeepStartTime = true;
    Clock.advance(1000);
    EXPECT_EQ(List().Items(0)->StartTime, 0.25);
    Player->Stop(0);
    Clock.advance(1000);
    // Once the player has stopped, the next tick clears the value, even with KeepStartTime still
    // set.
    EXPECT_EQ(List().Items(0)->StartTime, -1.0);
}

TEST_F(Rows, RegistryAndFrameLookup) {
    TPlaylistFr second;
    EXPECT_EQ(TPlaylistFr::GetFrame(&List()), Frame.get());
    EXPECT_EQ(TPlaylistFr::GetFrame(second.Playlist()), &second);
    QList<TPlaylistFr*> seen;
    TPlaylistFr::ProcessAllFrames([&](TPlaylistFr* f) { seen << f; });
    // The frames are visited in the order of their creation: the fixture's frame existed before
    // this one.
    EXPECT_EQ(seen, QList<TPlaylistFr*>({Frame.get(), &second}));

    TPlaylist stranger;
    try {
        TPlaylistFr::GetFrame(&stranger);
        FAIL() << "no exception";
    } catch (const EPlaylistFrameNotFound& e) {
        // The address is written as 16 hexadecimal digits with leading zeros, and the whole
        // message is in capitals. The length is 26 characters up to the bracket, 16 digits and 2
        // closing characters: 44.
        const QString expected = QStringLiteral("Playlist frame not found (%1).")
                                     .arg(quintptr(&stranger), 16, 16, QLatin1Char('0'))
                                     .toUpper();
        EXPECT_EQ(QString::fromStdString(e.what()), expected);
        EXPECT_EQ(expected.size(), 44);
    }
    // The active frame is the one whose list has the keyboard focus.
    Show();
    QApplication::setActiveWindow(Frame.get());
    Frame->FLV->setFocus();
    EXPECT_TRUE(TPlaylistFr::ActiveControlIsPlaylist());
    EXPECT_EQ(TPlaylistFr::ActiveFrame(), Frame.get());
    // A widget with a hidden parent cannot take the focus. The box belongs to the same frame, so
    // focus somewhere in a frame is not enough; it has to be in its list.
    Frame->edSearch->parentWidget()->show();
    Frame->edSearch->setFocus();
    EXPECT_FALSE(TPlaylistFr::ActiveControlIsPlaylist());
}

TEST_F(Rows, CoreModeKeepsModelSelectionAndOperations) {
    Fill(3);
    Frame->SelectIndex(1, true);
    Frame->EnterCoreMode();
    // The view and the search pane are gone from here on, while the model and the selection live
    // on without them.
    EXPECT_EQ(Frame->FLV, nullptr);
    EXPECT_EQ(Frame->pnSearch, nullptr);
    Add(QStringLiteral("/music/more.mp3"));
    EXPECT_EQ(Frame->Model()->rowCount(), 4);
    EXPECT_EQ(Selected(), QList<qint32>({1}));
    // These calls normally reach for the view or the search pane. Nothing is compared after them;
    // the test holds when they return with both pointers null.
    Frame->SetShowDuplicates(true);
    Frame->ShowSearchPane();
    Frame->DoSearch(0);
    Frame->SetAllowDragTracks(true);
    Frame->UpdateProfileSettings();
    Frame->ScrollToRow(2);
    EXPECT_EQ(Frame->PrelistenGetNextTrack(2), QStringLiteral("/music/t02.mp3"));
}

TEST_F(Rows, ClicksInActionColumnsAndTheMouse) {
    Fill(3);
    // Wide enough for the unhidden columns to lie inside the viewport, as a click needs a visible
    // cell.
    Frame->resize(2200, 300);
    Show();
    QStringList calls;
    // A reference to the shared command table. The lambdas put into it refer to locals of this
    // test, so the table has to be emptied before the test ends.
    TPlaylistFrCommands& cmd = fr_playlist::Commands();
    cmd.Prelisten = [&](TPlaylistFr*) { calls << QStringLiteral("prelisten"); };
    cmd.ShowLyrics = [&](TPlaylistFr*, const QString& L) { calls << QStringLiteral("lyrics ") + L; };
    int plays = 0, doubles = 0;
    Frame->OnPlayColumnClick = [&](IPlaylistFrame*) { ++plays; };
    Frame->OnDblClick = [&](IPlaylistFrame*) { ++doubles; };
    QHeaderView* header = Frame->FLV->header();
    for (int c : {TPlaylistFr::colInsertStop, TPlaylistFr::colDelete, TPlaylistFr::colPlay, TPlaylistFr::colLyrics})
        header->setSectionHidden(c, false);
    List().Items(1)->T.Lyrics = QStringLiteral("words");
    // Worked out anew at each call, so the point stays right after rows have been inserted or
    // deleted.
    auto cell = [&](int ARow, int AColumn) { return Frame->FLV->visualRect(Frame->Model()->index(ARow, AColumn)).center(); };
    QWidget* vp = Frame->FLV->viewport();

    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cell(0, TPlaylistFr::colInsertStop));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cell(0, TPlaylistFr::colPrelisten));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cell(0, TPlaylistFr::colPlay));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cell(0, TPlaylistFr::colLyrics)); // no lyrics
    // The stop went in after the clicked row: the row with lyrics is row 2 now.
    ASSERT_EQ(List().Count(), 4);
    EXPECT_EQ(List().Items(1)->FN, QStringLiteral("stop.command"));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cell(2, TPlaylistFr::colLyrics));
    EXPECT_EQ(calls, QStringList({"prelisten", "lyrics words"}));
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(Frame->LastColumnClickIdx(), TPlaylistFr::colLyrics);

    // A double click on "Delete" deletes once and does not act as a double click.
    // (A double click arrives as press, release, double click, release.)
    auto doubleClick = [&](QPoint P) {
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, P);
        QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, P);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, P);
    };
    calls.clear();
    // The rows are t00, the stop, t01 and t02, so this is t01. If the second press deleted too,
    // t02 would go as well and the count would be 2, not 3.
    const QString deleted = List().Items(2)->FN;
    doubleClick(cell(2, TPlaylistFr::colDelete));
    ASSERT_EQ(List().Count(), 3);
    EXPECT_NE(List().Items(2)->FN, deleted);
    EXPECT_EQ(doubles, 0);
    doubleClick(cell(2, TPlaylistFr::colTrackTitle));
    EXPECT_EQ(doubles, 1);

    // Alt + left release pre-listens.
    calls.clear();
    // Only the release is sent, without a press, since the release alone triggers pre-listening.
    // The right button must add nothing, hence one entry in calls.
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::AltModifier, cell(1, TPlaylistFr::colTrackTitle));
    QTest::mouseRelease(vp, Qt::RightButton, Qt::AltModifier, cell(1, TPlaylistFr::colTrackTitle));
    EXPECT_EQ(calls, QStringList({"prelisten"}));

    // The header's menu below the rows or with Shift, else the row menu.
    EXPECT_EQ(Frame->FLVGetPopupMenu(cell(1, TPlaylistFr::colTrackTitle), Qt::NoModifier), Frame->PlaylistMenu);
    EXPECT_EQ(Frame->FLVGetPopupMenu(cell(1, TPlaylistFr::colTrackTitle), Qt::ShiftModifier), Frame->pmPlaylistHeader);
    // Two pixels above the lower edge, where the three rows do not reach in a window 300 high.
    EXPECT_EQ(Frame->FLVGetPopupMenu(QPoint(5, vp->height() - 2), Qt::NoModifier), Frame->pmPlaylistHeader);
    cmd = TPlaylistFrCommands();
}

TEST_F(Rows, SetCurrentTrackOnlyForThePlayersListAndPlayableRows) {
    Fill(3);
    // Row 3, a comment entry that cannot be played.
    TPlaylistItem* note = Add(QStringLiteral("note.comment"));
    Frame->SelectIndex(2, true);
    Frame->SetCurrentTrack();
    EXPECT_EQ(List().CurrentTrack(), nullptr); // not the player's list
    Player->SetCurrentPlaylist(&List());
    Frame->SetCurrentTrack();
    EXPECT_EQ(List().CurrentTrack(), List().Items(2));
    Frame->ClearSelection();
    Frame->SelectIndex(3, true);
    Frame->SetCurrentTrack();
    // The unplayable row is refused and the earlier choice stays; it is not cleared to null.
    EXPECT_EQ(List().CurrentTrack(), List().Items(2));
    EXPECT_EQ(List().Items(3), note);
}

TEST_F(Rows, LoadFromAListFileKeepsTheListWhenItCannotBeRead) {
    Fill(2);
    QTemporaryDir dir;
    const QString m3u = dir.filePath(QStringLiteral("day.m3u8"));
    ASSERT_TRUE(testutil::writeFile(m3u, "#EXTM3U\n/music/a.mp3\n/music/b.mp3\n/music/c.mp3\n"));
    EXPECT_EQ(Frame->LoadFromPlaylist(dir.filePath(QStringLiteral("missing.m3u8")), false), -1);
    EXPECT_EQ(List().Count(), 2);
    EXPECT_EQ(Frame->LastLoadedPlaylist(), QString());
    // The return value is the number of tracks read. The three replace the two rows that were
    // there: a list that was added to would have five.
    EXPECT_EQ(Frame->LoadFromPlaylist(m3u, false), 3);
    EXPECT_EQ(Frame->Model()->rowCount(), 3);
    EXPECT_EQ(Frame->LastLoadedPlaylist(), m3u);
}

} // namespace
