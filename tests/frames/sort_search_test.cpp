// Sorting by header clicks (QTest on the real header) and the screen-reader "Sort" submenu,
// the comparison of each column kind, and the in-list search pane.
#include "frames_fixture.h"

#include "HvVirtualTrees.h"
#include "hv_utils_text.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace frametest;

namespace {

// Fills the playlist with six rows whose keys differ in each sortable respect the tests use, then
// drives the frame through its header, menu and search pane. Results are read back from the
// playlist itself rather than from the view, so a sort passes only if the items have really moved.
class SortSearch : public FrameTest {
protected:
    SortSearch() {
        Profile.AllowSort = true;
        struct Row {
            const char* title;
            const char* artist;
            int seconds;
            int rating;
            const char* bpm;
        };
        // The expected values below depend on this data. "abc" occurs in the titles of rows 1, 3
        // and 5, once in capitals; the artists mix upper and lower case; two ratings are -1 beside
        // a real 0; and the durations are all different, so a sort by them has just one right
        // order.
        const Row rows[] = {{"Intro", "Zed", 60, 5, "120"},         {"abc first", "alpha", 195, -1, "abc"},
                            {"nothing", "Mike", 200, 3, "90"},       {"xyz ABC second", "bravo", 30, 0, ""},
                            {"other", "Charlie", 3725, -1, "100"},   {"last abc", "Echo", 125, 8, "7"}};
        List().BeginUpdate();
        for (const Row& r : rows) {
            TPlaylistItem* it = Add(QStringLiteral("/music/%1.mp3").arg(QString::fromUtf8(r.title)));
            it->TrackTitle = QString::fromUtf8(r.title);
            it->T.Artist = QString::fromUtf8(r.artist);
            // The item holds milliseconds and the table seconds, so Durations() divides by 1000
            // again: 195 is stored as 195000 and read back as 195.
            it->T.Duration = r.seconds * 1000;
            it->T.Rating = r.rating;
            it->T.BPM = QString::fromUtf8(r.bpm);
        }
        List().EndUpdate();
    }
    QStringList Titles() const {
        QStringList t;
        for (int i = 0; i < Frame->Playlist()->Count(); ++i) t << Frame->Playlist()->Items(i)->TrackTitle;
        return t;
    }
    QList<int> Durations() const {
        QList<int> d;
        for (int i = 0; i < Frame->Playlist()->Count(); ++i) d << Frame->Playlist()->Items(i)->T.Duration / 1000;
        return d;
    }
    void ClickHeader(int AColumn) {
        QHeaderView* header = Frame->FLV->header();
        // Aims at the middle of the section, away from the edges where a press would start a
        // column resize. The column has to be shown and inside the viewport, as a hidden section
        // has size 0.
        const QPoint p(header->sectionViewportPosition(AColumn) + header->sectionSize(AColumn) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        // The sort runs after the click has been handled.
        QCoreApplication::processEvents();
    }
};

TEST_F(SortSearch, HeaderClicksSortByDurationThenArtist) {
    // Wide enough for the clicked sections to lie inside the header's viewport, where the mouse
    // events are sent.
    Frame->resize(1400, 300);
    Show();
    const int undo = List().UndoCount();
    ClickHeader(TPlaylistFr::colDuration);
    EXPECT_EQ(Durations(), QList<int>({30, 60, 125, 195, 200, 3725}));
    EXPECT_EQ(Frame->SortDirection(), 1);
    ClickHeader(TPlaylistFr::colDuration);
    EXPECT_EQ(Durations(), QList<int>({3725, 200, 195, 125, 60, 30}));
    EXPECT_EQ(Frame->SortDirection(), -1);
    // Another column sorts ascending first ("Artist", letter case ignored).
    Frame->FLV->header()->setSectionHidden(TPlaylistFr::colArtist, false);
    ClickHeader(TPlaylistFr::colArtist);
    // By artist this is alpha, bravo, Charlie, Echo, Mike, Zed. A comparison by character code
    // would put the four capitalised names first.
    EXPECT_EQ(Titles(), QStringList({"abc first", "xyz ABC second", "other", "last abc", "nothing", "Intro"}));
    EXPECT_EQ(Frame->SortDirection(), 1);
    // Each of the three sorts adds one undo step, and the count stops at 5: from 0 it reaches 3,
    // from 4 it would only reach 5.
    EXPECT_EQ(List().UndoCount(), std::min(undo + 3, 5));
    EXPECT_EQ(Frame->FLV->header()->sortIndicatorSection(), TPlaylistFr::colArtist);

    // "#" has no key but still takes an undo step.
    const int before = List().UndoCount();
    Frame->FLVHeaderClick(TPlaylistFr::colNumber, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(List().UndoCount(), std::min(before + 1, 5));
    EXPECT_EQ(List().Count(), 6);

    // Without AllowSort a click changes nothing, not even the sort state.
    Profile.AllowSort = false;
    const QStringList order = Titles();
    ClickHeader(TPlaylistFr::colDuration);
    EXPECT_EQ(Titles(), order);
    // The "#" click above left this column as the sort column, so a refused click on the duration
    // has to leave it there.
    EXPECT_EQ(Frame->SortColumn(), TPlaylistFr::colNumber);
    // Checked apart from SortColumn() because Qt's header can move its indicator by itself when a
    // section is clicked.
    EXPECT_EQ(Frame->FLV->header()->sortIndicatorSection(), TPlaylistFr::colNumber);
    // The right button never sorts.
    Profile.AllowSort = true;
    Frame->FLVHeaderClick(TPlaylistFr::colDuration, Qt::RightButton);
    EXPECT_EQ(Frame->SortColumn(), TPlaylistFr::colNumber);
}

TEST_F(SortSearch, ComparisonsOfEachKind) {
    TPlaylistItem a, b;
    // Captures both items by reference, so each call sees the fields as last set. A negative
    // result puts a before b.
    auto cmp = [&](int c) { return TPlaylistFr::CompareItems(c, &a, &b); };
    a.T.Rating = -1;
    b.T.Rating = 3;
    EXPECT_LT(cmp(TPlaylistFr::colRating), 0); // unrated first
    a.T.BPM = QStringLiteral("fast");
    b.T.BPM = QStringLiteral("0");
    EXPECT_EQ(cmp(TPlaylistFr::colBPM), 0); // not a number counts 0
    b.T.BPM = QStringLiteral("5");
    EXPECT_LT(cmp(TPlaylistFr::colBPM), 0);
    a.T.Artist = QStringLiteral("abba");
    b.T.Artist = QStringLiteral("ABBA");
    EXPECT_EQ(cmp(TPlaylistFr::colArtist), 0);
    b.T.Artist = QStringLiteral("Beatles");
    EXPECT_LT(cmp(TPlaylistFr::colArtist), 0);
    // The two values differ only after the decimal point, so a comparison cut to whole numbers
    // would give 0 here.
    a.LastPlayed = 45000.5;
    b.LastPlayed = 45000.25;
    EXPECT_GT(cmp(TPlaylistFr::colLastPlayed), 0);
    a.T.CVField[2] = QStringLiteral("b");
    b.T.CVField[2] = QStringLiteral("a");
    // Column 24 takes its key from CVField[2].
    EXPECT_GT(cmp(24), 0);
    // These columns compare equal although a and b differ in several fields by now. Some of them,
    // such as 10 and 17, are still offered in the "Sort" submenu.
    for (int c : {0, 10, 17, 18, 19, 20, 28, 29, 30}) EXPECT_EQ(cmp(c), 0) << c;

    // The sort by rating: unrated rows first.
    Frame->FLVHeaderClick(TPlaylistFr::colRating, Qt::LeftButton);
    QCoreApplication::processEvents();
    QList<int> ratings;
    for (int i = 0; i < List().Count(); ++i) ratings << List().Items(i)->T.Rating;
    EXPECT_EQ(ratings, QList<int>({-1, -1, 0, 3, 5, 8}));
    // A text sort gives the order of AnsiCompareText.
    Frame->FLVHeaderClick(TPlaylistFr::colFileName, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Comparing each row with the one before it is enough to prove the whole order; equal
    // neighbours are allowed.
    for (int i = 1; i < List().Count(); ++i)
        EXPECT_LE(hv_utils::AnsiCompareText(List().Items(i - 1)->FN, List().Items(i)->FN), 0) << i;
}

TEST_F(SortSearch, ScreenReaderSortMenu) {
    com_settings::SystemIni()->ScreenReaderMode = false;
    Frame->pmPlaylistHeaderPopup();
    EXPECT_FALSE(Frame->Sort1->menuAction()->isVisible());
    com_settings::SystemIni()->ScreenReaderMode = true;
    Frame->pmPlaylistHeaderPopup();
    Frame->pmPlaylistHeaderPopup(); // filled again, not twice
    ASSERT_TRUE(Frame->Sort1->menuAction()->isVisible());
    QList<int> tags;
    QStringList captions;
    for (QAction* a : Frame->Sort1->actions()) {
        tags << a->data().toInt();
        captions << a->text();
    }
    // Each action carries its column number as data. The exact list also catches a fill that does
    // not clear first, which would give 26 entries instead of 13.
    EXPECT_EQ(tags, QList<int>({0, 1, 2, 10, 11, 12, 14, 15, 16, 17, 19, 21, 27}));
    EXPECT_EQ(captions.value(2), QStringLiteral("Duration"));
    QAction* duration = Frame->Sort1->actions().at(2);
    duration->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->SortColumn(), TPlaylistFr::colDuration);
    EXPECT_EQ(Frame->SortDirection(), 1);
    EXPECT_EQ(Durations().first(), 30);
    duration->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->SortDirection(), -1);
    EXPECT_EQ(Durations().first(), 3725);
    // AllowSort still applies.
    Profile.AllowSort = false;
    duration->trigger();
    // The direction was -1 before this trigger, and an accepted one would have turned it back to
    // 1.
    EXPECT_EQ(Frame->SortDirection(), -1);
}

TEST_F(SortSearch, SearchDownUpAndAgainFromTheTop) {
    Show();
    Frame->ShowSearchPane();
    ASSERT_TRUE(Frame->pnSearch->isVisible());
    // Setting the text starts the search at once, without Enter. Row 0, "Intro", has no match, so
    // the first hit is row 1.
    Frame->edSearch->setText(QStringLiteral("abc"));
    EXPECT_EQ(Frame->SearchPos(), 1);
    EXPECT_EQ(Selected(), QList<qint32>({1}));
    EXPECT_EQ(Frame->FocusedRow(), 1);
    QTest::keyClick(Frame->edSearch, Qt::Key_Return);
    EXPECT_EQ(Selected(), QList<qint32>({3}));
    QTest::keyClick(Frame->edSearch, Qt::Key_Enter);
    EXPECT_EQ(Selected(), QList<qint32>({5}));
    // Past the last match: fixed message 4, and the next search starts at the top.
    QTest::keyClick(Frame->edSearch, Qt::Key_Return);
    EXPECT_EQ(Frame->lbPlaylistSearch->text(), com_settings::LangStrings[4]);
    EXPECT_EQ(Frame->SearchPos(), -1);
    // The needle is still in the box but there is no current hit: row 1 then matches only when the
    // second argument is true.
    EXPECT_FALSE(Frame->ItemMatchesSearch(List().Items(1), false));
    EXPECT_TRUE(Frame->ItemMatchesSearch(List().Items(1), true));
    QTest::keyClick(Frame->edSearch, Qt::Key_Return);
    EXPECT_EQ(Selected(), QList<qint32>({1}));
    EXPECT_EQ(Frame->lbPlaylistSearch->text(), QStringLiteral(" "));

    // Upwards without a current hit: from the last row.
    Frame->HideSearchPane();
    Frame->ShowSearchPane();
    // With signals on, setText would search at once and make row 1 the current hit, and the upward
    // search would no longer start without one.
    Frame->edSearch->blockSignals(true);
    Frame->edSearch->setText(QStringLiteral("abc"));
    Frame->edSearch->blockSignals(false);
    Frame->btSearchUp->click();
    EXPECT_EQ(Frame->SearchPos(), 5);
    Frame->btSearchUp->click();
    EXPECT_EQ(Frame->SearchPos(), 3);
    Frame->btSearchDown->click();
    EXPECT_EQ(Frame->SearchPos(), 5);

    // The duration text: "03:1" finds the 3:15 row.
    Frame->edSearch->setText(QStringLiteral("03:1"));
    EXPECT_EQ(Frame->SearchPos(), 1);
    // No match.
    Frame->edSearch->setText(QStringLiteral("zzz"));
    EXPECT_EQ(Frame->SearchPos(), -1);
    EXPECT_EQ(Frame->lbPlaylistSearch->text(), QStringLiteral("Not found."));
    for (int i = 0; i < List().Count(); ++i) EXPECT_FALSE(Frame->ItemMatchesSearch(List().Items(i), false));
    // An empty needle never matches.
    Frame->edSearch->setText(QString());
    // A plain substring test finds an empty needle in any text, so this case needs its own answer,
    // even with true as the second argument.
    EXPECT_FALSE(Frame->ItemMatchesSearch(List().Items(1), true));
}

TEST_F(SortSearch, EscapeClosesThePaneUnlessItAlwaysShows) {
    Show();
    Frame->ShowSearchPane();
    Frame->edSearch->setText(QStringLiteral("abc"));
    QTest::keyClick(Frame->edSearch, Qt::Key_Escape);
    EXPECT_FALSE(Frame->pnSearch->isVisible());
    EXPECT_EQ(Frame->SearchPos(), -1);
    EXPECT_TRUE(Frame->edSearch->text().isEmpty());

    com_settings::PlayerIni()->SearchAlwaysVisible = true;
    // Init has to run again after the setting changes for the pane to show without
    // ShowSearchPane().
    Frame->Init(Player.get()); // the pane shows from the start
    EXPECT_TRUE(Frame->pnSearch->isVisible());
    Frame->edSearch->setText(QStringLiteral("abc"));
    // Escape now only empties the search and leaves the pane open.
    QTest::keyClick(Frame->edSearch, Qt::Key_Escape);
    EXPECT_TRUE(Frame->pnSearch->isVisible());
    EXPECT_TRUE(Frame->edSearch->text().isEmpty());
    // Escape in the list closes it the same way.
    Frame->edSearch->setText(QStringLiteral("abc"));
    QTest::keyClick(Frame->FLV, Qt::Key_Escape);
    EXPECT_TRUE(Frame->edSearch->text().isEmpty());
    EXPECT_EQ(Frame->SearchPos(), -1);
}

} // namespace
