// The main window's work zones: the left zone with its fixed tabs, the second and third zone
// in the column right of the playlist area, their shared menus, the number of zones, the
// additional zone and the jumps to the fixed tabs – on a profile built at start-up.
#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_notepad.h"
#include "frames_services.h"
#include "fixtures.h"
#include "fr_cartmachine.h"
#include "frm_zone.h"
#include "plmain_zones.h"
#include "rkSmartTabs.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

class ZoneStripsTest : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Profile")));
    }
    void TearDown() override {
        plmain::UninstallWorkZones();
        WindowTest::TearDown();
    }
    // A profile with two notepads in the left zone, one in each of the other two, three zones
    // shown and ALeftTab the stored left tab; the window starts on it with the zones installed.
    void StartOnProfile(int ALeftTab = 0) {
        {
            TProfileStd p;
            const auto note = [](TPlaylistTabs* ATabs, const char* ACaption) {
                TPlaylistTab* t = ATabs->Add();
                t->TabType = ttNOTE;
                t->Caption = QString::fromLatin1(ACaption);
                t->NotepadContents = QString::fromLatin1(ACaption) + QStringLiteral(" text");
            };
            note(p.ZoneLTabs(), "A");
            note(p.ZoneLTabs(), "B");
            note(p.Zone2Tabs(), "Z2");
            note(p.Zone3Tabs(), "Z3");
            for (auto [kind, caption] : {std::pair{int(ttPL), "PL0"}, {int(ttWEB), "Web"}, {int(ttCART), "Carts"}}) {
                TPlaylistTab* t = p.PlaylistTabs()->Add();
                t->TabType = kind;
                t->Caption = QString::fromLatin1(caption);
            }
            p.WorkZones = 3;
            p.LeftTabIdx = ALeftTab;
            p.Save(path(QStringLiteral("Profile/Default.prf")), false);
        }
        Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    }
    TrkSmartTabs* Left() const { return form->ZoneStrip(3); }
    THvPageControl2* LeftPages() const { return form->ZonePages(3); }
    QString NoteText(THvPageControl2* APages, int APage) const {
        auto* n = cv_zones::PageFrameAs<TNotepadFr>(APages->GetPage(APage));
        return n ? n->RichEdit1->toPlainText() : QString();
    }
};

// The start builds the three zones from the profile: the left strip's four fixed tabs, then
// its user tabs; the second and third zone shown by WorkZones.
TEST_F(ZoneStripsTest, ProfileBuildsTheWindowsZones) {
    StartOnProfile(5);
    ASSERT_TRUE(Left());
    EXPECT_EQ(Left()->count(), 6);
    EXPECT_EQ(Left()->FixedTabs(), 4);
    EXPECT_EQ(Left()->tabText(4), QStringLiteral("A"));
    EXPECT_EQ(Left()->ActiveTab(), 5);
    EXPECT_EQ(NoteText(LeftPages(), 1), QStringLiteral("B text"));
    EXPECT_TRUE(LeftPages()->isVisible());
    EXPECT_FALSE(form->PageControl1()->isVisible());
    for (int z : {0, 1}) {
        ASSERT_TRUE(form->ZoneStrip(z)) << z;
        EXPECT_TRUE(form->ZoneStrip(z)->isVisible()) << z;
        EXPECT_EQ(NoteText(form->ZonePages(z), 0), z == 0 ? QStringLiteral("Z2 text") : QStringLiteral("Z3 text"));
    }
    EXPECT_TRUE(form->Action("miWz3")->isChecked());
    // Images and hints of the fixed tabs, none for the user's.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Left()->TabImageIndex(i), i < 4 ? i : -1) << i;
    EXPECT_EQ(Left()->TabHint(1), QStringLiteral("Search"));
    form->Action("FileExplorer1")->setText(QStringLiteral("File &Explorer"));
    EXPECT_EQ(Left()->TabHint(0), QStringLiteral("File Explorer"));
}

TEST_F(ZoneStripsTest, StoredLeftTabOutOfRangeSelectsTheFirst) {
    StartOnProfile(17);
    EXPECT_EQ(Left()->ActiveTab(), 0);
    EXPECT_TRUE(form->PageControl1()->isVisible());
    EXPECT_EQ(form->PageControl1()->ActivePageIndex(), 0);
    EXPECT_FALSE(LeftPages()->isVisible());
}

// Switching the left zone: by the strip, by the page control, by F1 .. F4 (also with the left
// panel hidden) – each ends in the same state, and the strip's tab is stored.
TEST_F(ZoneStripsTest, LeftZoneSwitching) {
    StartOnProfile();
    struct Row {
        const char* how;
        std::function<void()> act;
        int tab;
    } const rows[] = {
        {"strip to a user tab", [&] { Left()->SetActiveTab(5); }, 5},
        {"strip to Schedule", [&] { Left()->SetActiveTab(2); }, 2},
        {"page from code", [&] { LeftPages()->SetPageIndex(0); }, 4},
        {"F2", [&] { form->Action("Search1")->trigger(); }, 1},
        {"page from code again", [&] { LeftPages()->SetPageIndex(1); }, 5},
        {"F4", [&] { form->Action("FX1")->trigger(); }, 3},
        {"F1", [&] { form->Action("FileExplorer1")->trigger(); }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        r.act();
        EXPECT_EQ(Left()->ActiveTab(), r.tab);
        EXPECT_EQ(form->Profile()->LeftTabIdx, r.tab);
        const bool user = r.tab >= 4;
        EXPECT_EQ(LeftPages()->isVisible(), user);
        EXPECT_EQ(form->PageControl1()->isVisible(), !user);
        if (user) {
            EXPECT_EQ(LeftPages()->ActivePageIndex(), r.tab - 4);
        } else {
            EXPECT_EQ(form->PageControl1()->ActivePageIndex(), r.tab);
        }
    }
    EXPECT_EQ(form->Action("Search1")->shortcut(), QKeySequence(Qt::Key_F2));
    // The FX page holds the level tab.
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("tsLevel"))->parentWidget(), form->LeftFixedPage(3));
    // F2 with the left panel hidden still selects Search.
    form->findChild<QWidget*>(QStringLiteral("pnLeft"))->hide();
    form->Action("Search1")->trigger();
    EXPECT_EQ(Left()->ActiveTab(), 1);
}

// Presses on the strips: the zone menu works on the pressed zone; the fixed left tabs have no
// menu; an add button needs the right to add tabs.
TEST_F(ZoneStripsTest, PressesAndAddButtons) {
    StartOnProfile();
    LogIn(AllButAdmin());
    QMenu* menu = form->pmZone2Control();
    const auto press = [&](TrkSmartTabs* AStrip, int ATab) {
        testkit::Press(AStrip, AStrip->tabRect(ATab).center(), Qt::RightButton);
        testkit::Release(AStrip, AStrip->tabRect(ATab).center(), Qt::RightButton);
    };
    press(Left(), 0);
    EXPECT_EQ(Left()->TabMenu(), nullptr);
    EXPECT_EQ(form->pmZone2ControlTag, 3);
    press(form->ZoneStrip(1), 0);
    EXPECT_EQ(form->pmZone2ControlTag, 1);
    press(Left(), 4);
    EXPECT_EQ(Left()->TabMenu(), menu);
    EXPECT_EQ(form->pmZone2ControlTag, 3);
    // The menu's Rename works on that tab of the left zone.
    frames_services::Services().MyInputQuery = [](const QString&, const QString&, QString& AValue) {
        AValue = QStringLiteral("Renamed");
        return true;
    };
    form->Action("MenuItem1")->trigger();
    EXPECT_EQ(Left()->tabText(4), QStringLiteral("Renamed"));
    EXPECT_EQ(form->Profile()->ZoneLTabs()->GetItem(0)->Caption, QStringLiteral("Renamed"));
    frames_services::Services().MyInputQuery = nullptr;
    // A Tag outside the zones does nothing.
    form->pmZone2ControlTag = 7;
    form->Action("MenuItem1")->trigger();
    EXPECT_EQ(Left()->tabText(4), QStringLiteral("Renamed"));

    // Add buttons.
    for (int zone : {0, 1, 3}) {
        SCOPED_TRACE(zone);
        auto* add = form->ZoneStrip(zone)->findChild<QToolButton*>(QStringLiteral("AddButton"));
        ASSERT_TRUE(add);
        LogIn(AllButAdmin() & ~TUACPerms(ucAddDelTabs));
        Service.clearRecords();
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(Service.messages().size(), 1u);
        EXPECT_FALSE(form->pmAddPlaylist2()->isVisible());
        LogIn(AllButAdmin());
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_TRUE(form->pmAddPlaylist2()->isVisible());
        EXPECT_EQ(form->pmAddPlaylist2Tag, zone);
        form->pmAddPlaylist2()->hide();
    }
}

// Dragging the first user tab of the left zone behind the second moves its profile entry and
// its page; a save is asked for.
TEST_F(ZoneStripsTest, DraggedLeftTabMovesEntryAndPage) {
    StartOnProfile(4);
    LogIn(AllButAdmin());
    const QPoint from = Left()->tabRect(4).center(), to = Left()->tabRect(5).center();
    testkit::Press(Left(), from);
    testkit::Move(Left(), from + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
    testkit::Move(Left(), to, Qt::LeftButton);
    testkit::Release(Left(), to);
    EXPECT_EQ(Left()->tabText(4), QStringLiteral("B"));
    EXPECT_EQ(Left()->tabText(5), QStringLiteral("A"));
    EXPECT_EQ(form->Profile()->ZoneLTabs()->GetItem(0)->Caption, QStringLiteral("B"));
    EXPECT_EQ(form->Profile()->ZoneLTabs()->GetItem(1)->Caption, QStringLiteral("A"));
    EXPECT_EQ(NoteText(LeftPages(), 0), QStringLiteral("B text"));
    EXPECT_EQ(NoteText(LeftPages(), 1), QStringLiteral("A text"));
}

// The number of zones needs the right to move the interface; the additional zone follows
// The second and third strip ask the playlist strip's drag rule: the enter is taken (so the
// moves are asked), another program's drag is refused and opens nothing.
TEST_F(ZoneStripsTest, ZoneStripsAskTheDragRule) {
    StartOnProfile();
    QMimeData data;
    data.setText(QStringLiteral("x"));
    for (int zone : {0, 1}) {
        SCOPED_TRACE(zone);
        TrkSmartTabs* strip = form->ZoneStrip(zone);
        ASSERT_TRUE(strip && strip->count() > 0);
        const QPoint at = strip->tabRect(0).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(strip, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &move);
        EXPECT_FALSE(move.isAccepted());
    }
}

// "Additional" (Ctrl+4) and its toolbar button.
TEST_F(ZoneStripsTest, WorkZonesAndAdditionalZone) {
    StartOnProfile();
    QWidget* z2 = form->findChild<QWidget*>(QStringLiteral("pnlZ2"));
    QWidget* z3 = form->findChild<QWidget*>(QStringLiteral("pnlZ3"));
    ASSERT_TRUE(z2 && z3);
    LogIn(AllButAdmin() & ~TUACPerms(ucMoveUI));
    Service.clearRecords();
    form->Action("miWz2")->trigger();
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(form->Profile()->WorkZones, 3);
    EXPECT_TRUE(form->Action("miWz3")->isChecked());
    EXPECT_TRUE(z3->isVisible());
    LogIn(AllButAdmin());
    struct Row {
        int item, zones;
        bool second, third;
    } const rows[] = {{2, 2, true, false}, {1, 1, false, false}, {3, 3, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item);
        form->Action(QStringLiteral("miWz%1").arg(r.item).toLatin1().constData())->trigger();
        EXPECT_EQ(form->Profile()->WorkZones, r.zones);
        EXPECT_TRUE(form->Action(QStringLiteral("miWz%1").arg(r.item).toLatin1().constData())->isChecked());
        EXPECT_EQ(z2->isVisible(), r.second);
        EXPECT_EQ(z3->isVisible(), r.third);
    }
    EXPECT_EQ(form->Action("miWz2")->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    // Zone buttons of the toolbar.
    form->findChild<THvSpeedButton*>(QStringLiteral("tbWz1"))->OnClick(nullptr);
    EXPECT_EQ(form->Profile()->WorkZones, 1);

    // The additional zone.
    QAction* d = form->Action("DZone");
    EXPECT_EQ(d->shortcut(), QKeySequence(QStringLiteral("Ctrl+4")));
    d->trigger();
    ASSERT_TRUE(plmain::ZoneWindow());
    EXPECT_TRUE(plmain::ZoneWindow()->isVisible());
    EXPECT_TRUE(form->Profile()->WorkZoneD);
    form->findChild<THvSpeedButton*>(QStringLiteral("tbWzAdd"))->OnClick(nullptr);
    EXPECT_FALSE(plmain::ZoneWindow()->isVisible());
    EXPECT_FALSE(form->Profile()->WorkZoneD);
    // Without the right nothing changes, and the login gave the zone window a fixed frame.
    LogIn(AllButAdmin() & ~TUACPerms(ucMoveUI));
    d->trigger();
    EXPECT_FALSE(d->isChecked());
    TZoneFrm* zone = plmain::ZoneWindow();
    EXPECT_FALSE(zone->isVisible());
    EXPECT_EQ(zone->minimumSize(), zone->maximumSize());
    EXPECT_FALSE(zone->windowFlags() & Qt::WindowMaximizeButtonHint);
    // With it the frame is sizeable again.
    LogIn(AllButAdmin());
    EXPECT_NE(zone->minimumSize(), zone->maximumSize());
    EXPECT_TRUE(zone->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// A cart wall looks the same after its profile was saved and loaded again: its empty cells
// keep the look of empty cells (a cart's text colour does not reach a disabled number).
TEST_F(ZoneStripsTest, CartWallLooksTheSameAfterTheProfile) {
    StartOnProfile();
    int page = -1;
    for (int i = 0; i < form->PageCount() && page < 0; ++i)
        if (cv_zones::PageFrameAs<TCartMachineFr>(form->pcPlaylist()->GetPage(i))) page = i;
    ASSERT_GE(page, 0);
    const auto wall = [&] { return cv_zones::PageFrameAs<TCartMachineFr>(form->pcPlaylist()->GetPage(page)); };
    soundtest::Fixtures fx;
    wall()->CP()->Items()->Items(0)->SetFN(fx.tone(QStringLiteral("a.wav"), 440, 1));
    wall()->CP()->Items()->Items(0)->SetTitle(QStringLiteral("Jingle"));
    form->SetActivePageIndex(page);
    const QImage before = testkit::Render(wall());
    const QString fn = com_settings::CurrentProfileFN();
    form->SaveProfile(fn, TScheduleSaveOptions(), true);
    form->LoadProfile(fn);
    clock.advance(1);
    form->SetActivePageIndex(page);
    ASSERT_EQ(wall()->CP()->Items()->Items(0)->Title(), QStringLiteral("Jingle"));
    const QImage after = testkit::Render(wall());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after, before);
}

} // namespace
