// The playlist tabs of the main window: adding, deleting, the per-tab options of the tab menu
// on the right-clicked tab, dragging, and the strip's hints, in step with the pages, the
// profile's tab list and the playing playlist.
#include "playlist_cmd_fixture.h"

#include "audio_playback_player.h"
#include "dm_player.h"
#include "frames_services.h"
#include "rkSmartTabs.h"

#include <QAction>
#include <QMenu>

namespace {

using windowtest::PlaylistCmdTest;

class PlaylistTabsTest : public PlaylistCmdTest {
protected:
    void TearDown() override {
        frames_services::ResetServices();
        PlaylistCmdTest::TearDown();
    }
    TrkSmartTabs* Strip() const { return form->rkSmartTabs1(); }
    // A right press on tab AIndex (-1: off every tab), as before the tab menu opens.
    void RightPress(int AIndex) {
        const QPoint p = AIndex >= 0 ? Strip()->tabRect(AIndex).center() : QPoint(Strip()->width() - 2, 2);
        testkit::Press(Strip(), p, Qt::RightButton);
        testkit::Release(Strip(), p, Qt::RightButton);
        ASSERT_EQ(Strip()->RightClickTabIdx(), AIndex);
    }
    QStringList Captions() const {
        QStringList out;
        for (int i = 0; i < Strip()->count(); ++i) out << Strip()->tabText(i);
        return out;
    }
    QStringList ProfileCaptions() const {
        QStringList out;
        for (int i = 0; i < form->Profile()->PlaylistTabs()->Count(); ++i) out << Tab(i)->Caption;
        return out;
    }
    TPlaylist* Playing() const { return dm_player::MainPlayback()->GetCurrentPlaylistP(); }
};

// "Add" proposes the kind's code and the tab count; the new tab gets its page and shows.
TEST_F(PlaylistTabsTest, AddProposesTheCountAndShowsTheNewTab) {
    StartWithTabs({0, 1, 0});
    QString proposed;
    frames_services::Services().MyInputQuery = [&](const QString& C, const QString& P, QString& V) {
        EXPECT_EQ(C, QStringLiteral("New tab"));
        EXPECT_EQ(P, QStringLiteral("Enter name"));
        proposed = V;
        return true;
    };
    form->TabMenuItem("Addplaylistplayable1")->trigger();
    EXPECT_EQ(proposed, QStringLiteral("PL3"));
    ASSERT_EQ(form->PageCount(), 4);
    EXPECT_EQ(Captions().last(), QStringLiteral("PL3"));
    EXPECT_EQ(ProfileCaptions().last(), QStringLiteral("PL3"));
    EXPECT_NE(Frame(3), nullptr);
    EXPECT_EQ(form->ActivePageIndex(), 3);
    frames_services::Services().MyInputQuery = [](const QString&, const QString&, QString&) { return false; };
    form->TabMenuItem("Addcartmachine1")->trigger();
    EXPECT_EQ(form->PageCount(), 4);
}

// Delete: the only playlist tab is refused; a cart wall may go while one playlist tab stays;
// the playing tab hands the role to the first remaining playlist tab, which shows.
TEST_F(PlaylistTabsTest, DeleteKeepsAPlaylistAndThePlayingRole) {
    StartWithTabs({2, 0, 1, 0});
    // Answered No: nothing goes.
    Service.answerMessage(ui::IDNO);
    RightPress(1);
    form->TabMenuItem("Delete2")->trigger();
    EXPECT_EQ(form->PageCount(), 4);

    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    RightPress(0); // the cart wall
    form->TabMenuItem("Delete2")->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete tab"));
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}));
    EXPECT_EQ(ProfileCaptions(), Captions());

    // T3 (index 2) plays; deleting it makes T1 playing and shown.
    TPlaylistFr* t1 = Frame(0);
    dm_player::PlaybackControl()->SetCurPlaylistIdx(2);
    ASSERT_EQ(Playing(), Frame(2)->Playlist());
    Show(1);
    Service.answerMessage(ui::IDYES);
    RightPress(2);
    form->TabMenuItem("Delete2")->trigger();
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("T1"), QStringLiteral("T2")}));
    EXPECT_EQ(Playing(), t1->Playlist());
    EXPECT_EQ(form->ActivePageIndex(), 0);
    EXPECT_EQ(Strip()->ActiveTab2(), 0);

    // The last playlist tab stays.
    Service.clearRecords();
    RightPress(0);
    form->TabMenuItem("Delete2")->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Can not delete last playlist page"));
    EXPECT_EQ(form->PageCount(), 2);
    // Off every tab: nothing.
    RightPress(-1);
    Service.clearRecords();
    form->TabMenuItem("Delete2")->trigger();
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_EQ(form->PageCount(), 2);
}

// "Non-playable playlist" is refused on the playing tab and taken on another (drawn in
// italics); "Set Active playlist" ignores a non-playable tab.
TEST_F(PlaylistTabsTest, NonPlayableAndSetActive) {
    StartWithTabs({0, 0});
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    RightPress(0);
    form->TabMenuItem("Nonplayableplaylist1")->setChecked(true);
    form->Nonplayableplaylist1Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to set \"non-playable\" for an active playlist."));
    EXPECT_FALSE(Tab(0)->NonPlayable);
    RightPress(1);
    form->TabMenuItem("Nonplayableplaylist1")->setChecked(true);
    form->Nonplayableplaylist1Click();
    EXPECT_TRUE(Tab(1)->NonPlayable);
    QFont f;
    Strip()->OnGetTabFont(1, f);
    EXPECT_TRUE(f.italic());
    form->SetActiveplaylist1Click();
    EXPECT_EQ(Playing(), Frame(0)->Playlist());
}

// Rename and the colours of the right-clicked tab.
TEST_F(PlaylistTabsTest, RenameAndColours) {
    StartWithTabs({0, 0});
    frames_services::Services().MyInputQuery = [](const QString& C, const QString&, QString& V) {
        EXPECT_EQ(C, QStringLiteral("Rename tab"));
        EXPECT_EQ(V, QStringLiteral("T1"));
        V = QStringLiteral("Evening");
        return true;
    };
    RightPress(1);
    form->TabMenuItem("Rename1")->trigger();
    EXPECT_EQ(Strip()->tabText(1), QStringLiteral("Evening"));
    EXPECT_EQ(Tab(1)->Caption, QStringLiteral("Evening"));
    form->ColorDialog1 = [](QColor& C, QStringList& L) {
        C = QColor(0x10, 0x20, 0x30);
        L = QStringList{QStringLiteral("ColorA=302010")};
        return true;
    };
    form->TabMenuItem("Custom1")->trigger();
    EXPECT_EQ(Tab(1)->Color, TColor(0x302010));
    EXPECT_EQ(form->Profile()->CustomColors, QStringList{QStringLiteral("ColorA=302010")});
    form->TabMenuItem("Default1")->trigger();
    EXPECT_EQ(Tab(1)->Color, clNone);
}

// A dragged tab keeps strip text, page and profile entry together; the playing mark follows.
TEST_F(PlaylistTabsTest, DraggedTabKeepsItsPageAndMark) {
    StartWithTabs({0, 1, 0});
    TPlaylistFr* first = Frame(0);
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    ASSERT_EQ(Strip()->ActiveTab2(), 0);
    const QPoint from = Strip()->tabRect(0).center(), to = Strip()->tabRect(2).center();
    testkit::Press(Strip(), from);
    testkit::Move(Strip(), (from + to) / 2, Qt::LeftButton);
    testkit::Move(Strip(), to, Qt::LeftButton);
    testkit::Release(Strip(), to);
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T0")}));
    EXPECT_EQ(ProfileCaptions(), Captions());
    EXPECT_EQ(Frame(2), first);
    EXPECT_EQ(Frame(0), nullptr);
    EXPECT_EQ(Strip()->ActiveTab2(), 2);
    EXPECT_EQ(form->Profile()->LastPlaylistTabIndex, 2);
}

// A caption wider than its tab shows as the hint (the zone strips' rule).
TEST_F(PlaylistTabsTest, CutCaptionShowsAsHint) {
    StartWithTabs({0, 0});
    Strip()->SetMaxTabWidth(90);
    Strip()->setTabText(1, QString(60, QLatin1Char('W')));
    QString hint;
    ASSERT_TRUE(Strip()->OnHint);
    Strip()->OnHint(1, hint);
    EXPECT_EQ(hint, QString(60, QLatin1Char('W')));
}

} // namespace
