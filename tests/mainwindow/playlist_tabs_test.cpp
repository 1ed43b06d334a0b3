// The playlist tabs of the main window: adding, deleting, the per-tab options of the tab menu
// on the right-clicked tab, dragging, and the strip's hints, in step with the pages, the
// profile's tab list and the playing playlist.
#include "playlist_cmd_fixture.h"

#include "HvPageControl.h"
#include "audio_playback_player.h"
#include "cv_zones.h"
#include "dm_player.h"
#include "fr_AuxPlayer.h"
#include "fr_cartmachine.h"
#include "frames_services.h"
#include "rkSmartTabs.h"

#include "HvCartPanel.h"
#include "HvVirtualTrees.h"
#include "audio_playback_engines.h"
#include "cv_uac.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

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
    // Loads a profile of the tab kinds given whose playing tab is ALast (the window runs).
    void LoadTabs(std::initializer_list<int> ATypes, int ALast) {
        TProfileStd p;
        p.PlaylistTabs()->Clear();
        for (int t : ATypes) {
            TPlaylistTab* tab = p.PlaylistTabs()->Add();
            tab->Caption = QStringLiteral("K%1").arg(t);
            tab->TabType = t;
        }
        p.LastPlaylistTabIndex = ALast;
        const QString fn = path(QStringLiteral("Profile/Load.prf"));
        p.Save(fn, false);
        form->LoadProfile(fn);
    }
    // What each page holds: "PL" a playlist frame, "CART" a cart wall, "WEB" a web frame, "-"
    // nothing.
    QStringList PageKinds() const {
        QStringList out;
        for (int i = 0; i < form->PageCount(); ++i) {
            QWidget* frame = cv_zones::PageFrame(form->pcPlaylist()->GetPage(i));
            if (Frame(i)) out << QStringLiteral("PL");
            else if (dynamic_cast<TCartMachineFr*>(frame)) out << QStringLiteral("CART");
            else if (frame) out << QStringLiteral("WEB");
            else out << QStringLiteral("-");
        }
        return out;
    }
};

// Each profile load builds every tab's page by its kind (cart walls included), keeps only the
// leading playlist pages, and shows the playing tab of the profile when it is a playlist tab,
// else the first playlist tab.
TEST_F(PlaylistTabsTest, ProfileLoadBuildsEveryKindAndShowsAPlaylist) {
    StartWithTabs({0, 2, 1});
    EXPECT_EQ(PageKinds(), (QStringList{"PL", "CART", "-"}));
    struct Case {
        std::initializer_list<int> types;
        int last;
        QStringList kinds;
        int shown;
    } cases[] = {
        {{0, 1, 2}, 0, {"PL", "-", "CART"}, 0},
        {{1, 2, 0, 0}, 0, {"-", "CART", "PL", "PL"}, 2},
        {{1, 2, 0, 0}, 3, {"-", "CART", "PL", "PL"}, 3},
        {{0, 2, 0}, 7, {"PL", "CART", "PL"}, 0},
        {{2, 1}, 1, {"CART", "-", "PL"}, 2}, // a profile without a playlist tab gets one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.join(' ').toStdString());
        LoadTabs(c.types, c.last);
        EXPECT_EQ(PageKinds(), c.kinds);
        EXPECT_EQ(form->ActivePageIndex(), c.shown);
        EXPECT_EQ(Strip()->count(), form->PageCount());
        EXPECT_EQ(Strip()->ActiveTab(), c.shown);
    }
    // A playlist page whose tab stays a playlist tab keeps its list; a cart page becomes a web page.
    LoadTabs({0, 2}, 0);
    TPlaylistFr* kept = Frame(0);
    LoadTabs({0, 1}, 0);
    EXPECT_EQ(Frame(0), kept);
    EXPECT_EQ(PageKinds(), (QStringList{"PL", "-"}));
}

// A web tab added before the start-up finished waits for its frame; once it finished, the
// frame comes with the tab.
TEST_F(PlaylistTabsTest, WebTabGetsItsFrameAfterTheStartUp) {
    StartWithTabs({0});
    cv_zones::Creators().WebBrowser = [](QWidget* APage) { return new QWidget(APage); };
    frames_services::Services().MyInputQuery = [](const QString&, const QString&, QString&) { return true; };
    for (bool done : {false, true}) {
        form->FinishInitDone = done;
        form->TabMenuItem("Addwebbrowser1")->trigger();
        EXPECT_EQ(PageKinds().last(), done ? QStringLiteral("WEB") : QStringLiteral("-"));
    }
    form->TabMenuItem("Addcartmachine1")->trigger();
    EXPECT_EQ(PageKinds().last(), QStringLiteral("CART"));
    cv_zones::ResetCreators();
}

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

// A change of the playing list marks its tab again, wherever the strip's mark was left.
TEST_F(PlaylistTabsTest, PlayingListChangeMarksItsTab) {
    StartWithTabs({0, 0, 0});
    dm_player::PlaybackControl()->SetCurPlaylistIdx(2);
    ASSERT_EQ(Strip()->ActiveTab2(), 2);
    Strip()->SetActiveTab2(0);
    Fill(Frame(2), {Tone(QStringLiteral("a.wav"))});
    Frame(2)->Playlist()->AddTrack(Tone(QStringLiteral("b.wav")), TPlaylistAddParams());
    EXPECT_EQ(Strip()->ActiveTab2(), 2);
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

// Rows dragged from a tree list over the strip open the tab under the mouse; other drags are
// refused and change nothing (a drag from another program has no source).
TEST_F(PlaylistTabsTest, TreeDragOverTheStripOpensTheTab) {
    StartWithTabs({0, 0, 2});
    QPushButton button;
    struct Case {
        const char* what;
        QObject* source;
        int tab;
        bool accepted;
        int shown;
    } cases[] = {
        {"playlist rows over tab 1", Frame(0)->FLV, 1, true, 1},
        {"event-log rows over the cart wall", form->lvReport(), 2, true, 2},
        {"between tabs", Frame(0)->FLV, -1, true, 2},
        {"a button over tab 0", &button, 0, false, 2},
        {"no source over tab 0", nullptr, 0, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool accept = !c.accepted;
        form->rkSmartTabs1DragOver(Strip(), c.source, c.tab, accept);
        EXPECT_EQ(accept, c.accepted);
        EXPECT_EQ(form->ActivePageIndex(), c.shown);
        EXPECT_EQ(Strip()->ActiveTab(), c.shown);
    }
    // Through the strip: another program's drag is refused.
    QMimeData data;
    data.setText(QStringLiteral("x"));
    const QPoint at = Strip()->tabRect(0).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Strip(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Strip(), &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_EQ(form->ActivePageIndex(), 2);
}

// The tab menu shows the items of the right-clicked tab's kind: playlist options with their
// ticks (Set Active off on the playing tab), the cart items with the panel's modifier and
// option (enabled only with the cart-wall right), nothing of either on a web tab.
TEST_F(PlaylistTabsTest, TabMenuFollowsTheRightClickedTab) {
    StartWithTabs({0, 2, 1, 0});
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    Tab(3)->QueueMode = true;
    Tab(3)->HourMarkers = true;
    TCartPanel* cp = cv_zones::PageFrameAs<TCartMachineFr>(form->pcPlaylist()->GetPage(1))->CP();
    cp->OneAtATime = true;
    QMenu* menu = form->pmPlaylistControl();
    const auto shown = [&](const char* AName) { return form->TabMenuItem(AName)->isVisible(); };
    const auto ticked = [&](const char* AName) { return form->TabMenuItem(AName)->isChecked(); };
    const auto modifier = [&]() {
        QString out;
        for (QAction* a : form->mHotKeyModifier1()->actions())
            if (a->isChecked()) out += a->objectName();
        return out;
    };
    struct Case {
        int tab;
        int base;
        bool cartRight;
        // Non-playable, Set Active, Delete played, cart items; "Set Active" enabled; modifier.
        bool list, cart, setActiveOn;
        const char* mark;
    } cases[] = {
        {0, 0, true, true, false, false, ""},
        {3, 0, true, true, false, true, ""},
        {1, 1, true, false, true, true, "Ctrl1"},
        {1, 3, false, false, true, true, "Shift1"},
        {1, 2, true, false, true, true, ""}, // Alt marks none
        {2, 0, true, false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab * 10 + c.base);
        if (!c.cartRight) Deny(ucCartWall);
        cp->SetHotKeyBase(c.base);
        RightPress(c.tab);
        emit menu->aboutToShow();
        EXPECT_EQ(shown("Nonplayableplaylist1"), c.list);
        EXPECT_EQ(shown("SetActiveplaylist1"), c.list);
        EXPECT_EQ(shown("cbDelPlayedTracks"), c.list);
        if (c.list) {
            EXPECT_EQ(form->TabMenuItem("SetActiveplaylist1")->isEnabled(), c.setActiveOn);
            EXPECT_EQ(ticked("cbDelPlayedTracks"), c.tab == 3);
            EXPECT_EQ(ticked("Showhourseparationmarkers1"), c.tab == 3);
        }
        for (QAction* a : {form->TabMenuItem("Load2"), form->TabMenuItem("Save2"), form->TabMenuItem("Changegridsize2"),
                           form->mHotKeyModifier1()->menuAction(), form->TabMenuItem("Playonlyonecartatatime2")}) {
            EXPECT_EQ(a->isVisible(), c.cart) << a->objectName().toStdString();
            // (A hidden item also reads as disabled.)
            if (c.cart) EXPECT_EQ(a->isEnabled(), c.cartRight) << a->objectName().toStdString();
        }
        if (c.cart) {
            EXPECT_EQ(modifier(), QLatin1String(c.mark));
            EXPECT_TRUE(ticked("Playonlyonecartatatime2"));
        }
        Deny({});
    }
}

// "Save..." and "Load..." of a cart-wall tab: ".cart" replaces the typed extension, the
// picker starts in the profile's cart-wall folder and the chosen folder becomes it; "Play only
// one cart at a time" reaches the panel.
TEST_F(PlaylistTabsTest, CartWallItemsOfTheTabMenu) {
    StartWithTabs({0, 2});
    TCartPanel* cp = cv_zones::PageFrameAs<TCartMachineFr>(form->pcPlaylist()->GetPage(1))->CP();
    cp->Items()->Items(0)->SetTitle(QStringLiteral("Jingle"));
    const QString walls = path(QStringLiteral("walls"));
    QDir().mkpath(walls);
    form->Profile()->CartWallSaveDir = path(QStringLiteral("Profile"));
    RightPress(1);
    emit form->pmPlaylistControl()->aboutToShow();
    Service.answerFiles(QStringList{walls + QStringLiteral("/morning.txt")});
    form->TabMenuItem("Save2")->trigger();
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("Cart wall (*.cart)|*.cart"));
    EXPECT_EQ(Service.fileRequests()[0].mode, ui::FileDialogRequest::Save);
    EXPECT_EQ(QDir::cleanPath(Service.fileRequests()[0].folder), QDir::cleanPath(path(QStringLiteral("Profile"))));
    EXPECT_TRUE(QFileInfo::exists(walls + QStringLiteral("/morning.cart")));
    EXPECT_EQ(QDir::cleanPath(form->Profile()->CartWallSaveDir), QDir::cleanPath(walls));

    cp->Items()->Items(0)->SetTitle(QString());
    Service.answerFiles(QStringList{walls + QStringLiteral("/morning.cart")});
    form->TabMenuItem("Load2")->trigger();
    EXPECT_EQ(cp->Items()->Items(0)->Title(), QStringLiteral("Jingle"));
    EXPECT_EQ(QDir::cleanPath(Service.fileRequests()[1].folder), QDir::cleanPath(walls));

    form->TabMenuItem("Playonlyonecartatatime2")->trigger();
    EXPECT_TRUE(cp->OneAtATime);
    // On a playlist tab the picker's answer touches no panel.
    RightPress(0);
    Service.answerFiles(QStringList{walls + QStringLiteral("/other.cart")});
    form->Load2Click();
    EXPECT_FALSE(QFileInfo::exists(walls + QStringLiteral("/other.cart")));
    EXPECT_EQ(cp->Items()->Items(0)->Title(), QStringLiteral("Jingle"));
}

// The work-zone menus act on the zone their tag names through the zone handler: add, rename,
// delete, the cart items and the hot-key modifier on a zone's cart wall; a tag naming no zone
// does nothing but log.
TEST_F(PlaylistTabsTest, ZoneMenusActOnTheZoneOfTheirTag) {
    StartWithTabs({0});
    TrkSmartTabs strip;
    THvPageControl2 pages;
    strip.resize(600, 30);
    strip.show();
    ZoneHandler().RegisterZone(1, &strip, &pages);
    struct TUnregister {
        ~TUnregister() { ZoneHandler().RegisterZone(1, nullptr, nullptr); }
    } unregister;
    TPlaylistTabs* zone = form->Profile()->Zone3Tabs();
    zone->Clear();
    zone->Add()->TabType = ttCART;
    cv_zones::BuildZone(zone, &strip, &pages, false);
    QStringList asked;
    frames_services::Services().MyInputQuery = [&](const QString& C, const QString&, QString& V) {
        asked << C + QLatin1Char(':') + V;
        if (C == QStringLiteral("Rename tab")) V = QStringLiteral("Jingles");
        return true;
    };
    form->pmAddPlaylist2Tag = 1;
    emit form->pmAddPlaylist2()->aboutToShow();
    EXPECT_FALSE(form->ZoneMenuItem("Playlist2")->isVisible());
    form->ZoneMenuItem("Notepad1")->trigger();
    ASSERT_EQ(zone->Count(), 2);
    EXPECT_EQ(zone->GetItem(1)->TabType, int(ttNOTE));
    EXPECT_EQ(asked, QStringList{QStringLiteral("New tab:NOTE1")});

    form->pmZone2ControlTag = 1;
    const QPoint cart = strip.tabRect(0).center();
    testkit::Press(&strip, cart, Qt::RightButton);
    testkit::Release(&strip, cart, Qt::RightButton);
    emit form->pmZone2Control()->aboutToShow();
    EXPECT_TRUE(form->ZoneMenuItem("Load3")->isVisible());
    EXPECT_TRUE(form->mHotKeyModifier2()->menuAction()->isVisible());
    EXPECT_TRUE(form->ZoneMenuItem("Turnoff2")->isChecked());
    form->ZoneMenuItem("Ctrl2")->trigger();
    EXPECT_EQ(ZoneHandler().GetCP()->HotKeyBase(), 1);
    form->ZoneMenuItem("Playonlyonecartatatime1")->trigger();
    EXPECT_TRUE(ZoneHandler().GetCP()->OneAtATime);
    form->ZoneMenuItem("MenuItem1")->trigger();
    EXPECT_EQ(zone->GetItem(0)->Caption, QStringLiteral("Jingles"));
    EXPECT_EQ(strip.tabText(0), QStringLiteral("Jingles"));

    // The notepad tab: no cart items.
    const QPoint note = strip.tabRect(1).center();
    testkit::Press(&strip, note, Qt::RightButton);
    testkit::Release(&strip, note, Qt::RightButton);
    emit form->pmZone2Control()->aboutToShow();
    EXPECT_FALSE(form->ZoneMenuItem("Load3")->isVisible());
    Service.answerMessage(ui::IDYES);
    form->ZoneMenuItem("MenuItem2")->trigger();
    EXPECT_EQ(zone->Count(), 1);
    EXPECT_EQ(pages.PageCount(), 1);

    // A tag naming no zone.
    reports.clear();
    form->pmZone2ControlTag = 7;
    emit form->pmZone2Control()->aboutToShow();
    form->ZoneMenuItem("MenuItem1")->trigger();
    EXPECT_EQ(zone->GetItem(0)->Caption, QStringLiteral("Jingles"));
    EXPECT_TRUE(texts(rtError).contains(QStringLiteral("Invalid zone index.")));
}


// The close frees what plays through the main player before the data module frees the player:
// a cart playing on the cart wall and an auxiliary player have let their engines and player go
// by then (the pre-listen, which needs a card of its own, is the program test's); the close
// goes on to "Exit".
TEST_F(PlaylistTabsTest, TheCloseFreesThePlayersOfTheMainPlayerBeforeIt) {
    StartWithTabs({0, 2});
    TCartPanel* cp = cv_zones::PageFrameAs<TCartMachineFr>(form->pcPlaylist()->GetPage(1))->CP();
    cp->Items()->Items(0)->SetFN(Tone(QStringLiteral("c.wav")));
    cp->Button(0)->PanelMouseUp(Qt::LeftButton);
    ASSERT_EQ(HvCartPanel::CartEngines().size(), 1);
    ASSERT_EQ(HvCartPanel::CartEngines().first()->Playback(), static_cast<IPlaybackHost*>(dm_player::MainPlayback()));
    auto* aux = new TAuxPlayerFr(form.get());
    aux->Init();
    ASSERT_NE(aux->Playback(), nullptr);
    struct TAtDataModule {
        bool Ran = false;
        qsizetype Engines = -1;
        bool AuxPlayer = true;
        bool MainPlayer = false;
    } seen;
    for (plmain::TMainFormCore::TShutdownStep& step : form->ShutdownSteps())
        if (step.Name == QLatin1String("Data module"))
            step.Run = [&, deinit = step.Run] {
                seen = {true, HvCartPanel::CartEngines().size(), aux->Playback() != nullptr,
                        dm_player::MainPlayback() != nullptr};
                deinit();
            };
    dm_player::SetCloseReason(1);
    ASSERT_TRUE(form->FormClose());
    dm_player::SetCloseReason(0);
    ASSERT_TRUE(seen.Ran);
    EXPECT_TRUE(seen.MainPlayer) << "the player was gone before its step";
    EXPECT_EQ(seen.Engines, 0) << "a cart engine outlived the main player";
    EXPECT_FALSE(seen.AuxPlayer) << "the auxiliary player outlived the main player";
    EXPECT_EQ(dm_player::MainPlayback(), nullptr);
    EXPECT_EQ(texts(rtSystem).value(texts(rtSystem).size() - 1), QStringLiteral("Exit"));
}

} // namespace
