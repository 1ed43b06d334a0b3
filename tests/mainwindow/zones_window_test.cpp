// The main window's work zones as the program installs them: the profile load builds the
// additional zone from the profile file (cart wall, notepad, active tab, window shown), the
// save writes their state back, and the window answers what the zones ask of it.
#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "audio_levels.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "dm_player.h"
#include "fixtures.h"
#include "fr_AuxPlayer.h"
#include "fr_playlist.h"
#include "plmain_auxplayers.h"
#include "sound.h"
#include "HvPageControl.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_zones.h"
#include "fr_cartmachine.h"
#include "fr_notepad.h"
#include "frm_zone.h"
#include "plmain_core.h"
#include "plmain_zones.h"
#include "rkSmartTabs.h"
#include "window_fixture.h"
#include "mainthread.h"
#include "tone_level.h"
#include "workareas_host.h"

#include "cv_uac.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <QTextEdit>

namespace {

using windowtest::WindowTest;

class ZonesWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Profile")));
    }
    void TearDown() override {
        plmain::UninstallWorkZones();
        WindowTest::TearDown();
    }
    // Start() with the zones installed as the program does.
    void StartWithZones() {
        Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    }
};

TEST_F(ZonesWindowTest, ProfileLoadBuildsTheAdditionalZoneAndSaveKeepsIt) {
    {
        TProfileStd p;
        for (auto [kind, caption] : {std::pair{int(ttCART), "Jingles"}, {int(ttNOTE), "Notes"}}) {
            TPlaylistTab* t = p.ZoneDTabs()->Add();
            t->TabType = kind;
            t->Caption = QString::fromLatin1(caption);
        }
        p.ZoneDTabs()->GetItem(1)->NotepadContents = QStringLiteral("Call the studio at ten");
        TCartPanelSetItem* s = p.CartPanelSetZD()->Add();
        s->Cols = 4;
        s->Rows = 3;
        for (int i = 0; i < 12; ++i) s->CartItems()->Add();
        s->CartItems()->GetItem(2)->SetFN(QStringLiteral("/jingles/id.wav"));
        s->HotKeyBase = 1;
        p.CartPanelSetZD()->Add();
        p.ZoneDTabIndex = 1;
        p.WorkZoneD = true;
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
    }
    StartWithZones();
    TZoneFrm* z = plmain::ZoneWindow();
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->isVisible());
    EXPECT_TRUE(form->Action("DZone")->isChecked());
    ASSERT_EQ(z->pcZone2->PageCount(), 2);
    EXPECT_EQ(z->rkSmartTabs3->tabText(0), QStringLiteral("Jingles"));
    EXPECT_EQ(z->pcZone2->ActivePageIndex(), 1);
    EXPECT_EQ(z->rkSmartTabs3->ActiveTab(), 1);
    auto* cart = cv_zones::PageFrameAs<TCartMachineFr>(z->pcZone2->GetPage(0));
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->CP()->ColCount(), 4);
    EXPECT_EQ(cart->CP()->RowCount(), 3);
    EXPECT_EQ(cart->CP()->Items()->Items(2)->FN(), QStringLiteral("/jingles/id.wav"));
    EXPECT_EQ(cart->CP()->HotKeyBase(), 1);
    auto* note = cv_zones::PageFrameAs<TNotepadFr>(z->pcZone2->GetPage(1));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->RichEdit1->toPlainText(), QStringLiteral("Call the studio at ten"));

    // The window's look reaches the zone window's strip.
    EXPECT_EQ(z->rkSmartTabs3->font(), form->rkSmartTabs1()->font());
    EXPECT_EQ(z->rkSmartTabs3->height(), form->rkSmartTabs1()->height());
    EXPECT_EQ(z->rkSmartTabs3->TabColor(), form->rkSmartTabs1()->TabColor());

    // What the zones ask of the window.
    EXPECT_EQ(workareas::Host().MainWindow(), form.get());
    EXPECT_TRUE(workareas::Host().FinishInitDone());

    note->RichEdit1->setPlainText(QStringLiteral("Call at eleven"));
    cart->CP()->Items()->Items(5)->SetTitle(QStringLiteral("Bed"));
    z->rkSmartTabs3->SetActiveTab(0);
    const QString fn = path(QStringLiteral("Profile/Saved.prf"));
    form->SaveProfile(fn, TScheduleSaveOptions(), true);
    TProfileStd saved;
    saved.Read(fn);
    ASSERT_EQ(saved.ZoneDTabs()->Count(), 2);
    EXPECT_EQ(saved.ZoneDTabIndex, 0);
    ASSERT_EQ(saved.CartPanelSetZD()->Count(), 2);
    EXPECT_EQ(saved.CartPanelSetZD()->GetItem(0)->Cols, 4);
    EXPECT_EQ(saved.CartPanelSetZD()->GetItem(0)->CartItems()->GetItem(5)->Title(), QStringLiteral("Bed"));
    TNotepadFr check;
    check.T = saved.ZoneDTabs()->GetItem(1);
    check.Init();
    check.LoadSettings();
    EXPECT_EQ(check.RichEdit1->toPlainText(), QStringLiteral("Call at eleven"));

    // "Additional" unchecked hides the window and stores it.
    form->Action("DZone")->setChecked(false);
    workareas::Host().UpdateAdditionalWZState();
    EXPECT_FALSE(z->isVisible());
    EXPECT_FALSE(form->Profile()->WorkZoneD);
}

// An auxiliary-player tab of the additional zone: built from the profile file with its list,
// volume and repeat; while its list has the focus in the active zone window, the transport
// keys drive it and not the main player; with the focus back on
// the main window they drive the main player again.
TEST_F(ZonesWindowTest, AuxTabTakesTheTransportKeysWhileItsListHasTheFocus) {
    soundtest::Fixtures fx;
    const QString tone = fx.tone(QStringLiteral("aux.wav"), 440, 30);
    {
        TProfileStd p;
        TPlaylistTab* t = p.ZoneDTabs()->Add();
        t->TabType = ttAUX;
        t->Caption = QStringLiteral("Studio B");
        t->AuxOutput = 1;
        t->AuxVolume = 500;
        t->AuxRepeat = true;
        t->AuxBreak = false;
        t->PlaylistContents = QStringLiteral("#EXTM3U\n") + tone + QLatin1Char('\n');
        p.CartPanelSetZD()->Add();
        p.WorkZoneD = true;
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
    }
    StartWithZones();
    TPlaylist* mainList = form->PageFrame(0)->Playlist();
    mainList->AddTrack(fx.tone(QStringLiteral("main.wav"), 1000, 30), TPlaylistAddParams())->InfoLoaded = true;
    mainList->SetCurrentTrack(mainList->Items(0));
    TZoneFrm* z = plmain::ZoneWindow();
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->pcZone2->PageCount(), 1);
    auto* aux = cv_zones::PageFrameAs<TAuxPlayerFr>(z->pcZone2->GetPage(0));
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->tbVol->Position(), 500);
    EXPECT_TRUE(aux->btRepeat->Down());
    ASSERT_EQ(aux->Frame()->Playlist()->Count(), 1);
    EXPECT_EQ(aux->Frame()->Playlist()->Items(0)->FN, tone);

    const int mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
    auto render = [&] {
        std::vector<float> buf(4800 * 2);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform::sound::renderDevice(mem, 4800, buf.data()));
    };
    TPlayback* main = dm_player::MainPlayback();
    auto state = [&](TPlayback* P) {
        render();
        return P->GetPlaybackState();
    };

    z->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(z));
    QWidget* list = aux->Frame()->FLV;
    list->setFocus();
    ASSERT_EQ(z->focusWidget(), list);
    EXPECT_EQ(plmain::GetFocusedAuxPlayer(), aux);
    EXPECT_EQ(plmain::AuxPlayerOfControl(aux->tbVol), nullptr) << "only the list counts";

    QTest::keyClick(list, Qt::Key_P);
    EXPECT_EQ(state(aux->Playback()), psPlay);
    EXPECT_NE(state(main), psPlay);
    QTest::keyClick(list, Qt::Key_Comma);
    EXPECT_EQ(aux->tbVol->Position(), 490);
    QTest::keyClick(list, Qt::Key_Period);
    QTest::keyClick(list, Qt::Key_Period);
    EXPECT_EQ(aux->tbVol->Position(), 510);
    QTest::keyClick(list, Qt::Key_R);
    EXPECT_FALSE(aux->btRepeat->Down());
    EXPECT_FALSE(aux->Playback()->Options()->RepeatTrack());
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(state(aux->Playback()), psPause);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(state(aux->Playback()), psPlay);
    QTest::keyClick(list, Qt::Key_S);
    for (int i = 0; i < 50 && state(aux->Playback()) == psPlay; ++i) clock.advance(100);
    EXPECT_NE(state(aux->Playback()), psPlay);
    EXPECT_NE(state(main), psPlay) << "the main player was never started";

    // Back on the main window: its focus is no auxiliary list, P plays the main player.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* other = new QWidget(form->pnLeft());
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    other->setFocus();
    ASSERT_EQ(form->focusWidget(), other);
    EXPECT_EQ(plmain::GetFocusedAuxPlayer(), nullptr);
    QTest::keyClick(other, Qt::Key_P);
    EXPECT_EQ(state(main), psPlay);
    EXPECT_NE(state(aux->Playback()), psPlay);
}

// Auxiliary-player tabs in the main window's own zones, the left zone (after its fixed tabs)
// and the third zone: each is built from the profile file; while its list has the focus in the
// main window it is the focused auxiliary player, the transport keys drive it, and playing it
// lowers the main playlist to its level (heard on the samples) until it stops.
TEST_F(ZonesWindowTest, AuxTabsInTheWindowsZonesWorkAsInTheAdditionalZone) {
    soundtest::Fixtures fx;
    const QString tone = fx.tone(QStringLiteral("aux.wav"), 440, 30);
    {
        TProfileStd p;
        for (TPlaylistTabs* tabs : {p.ZoneLTabs(), p.Zone3Tabs()}) {
            TPlaylistTab* t = tabs->Add();
            t->TabType = ttAUX;
            t->Caption = QStringLiteral("Studio");
            t->AuxOutput = 1;
            t->AuxVolume = 500;
            t->AuxAttMainPlaylist = true;
            t->AuxAttMainPlaylistLevel = 30;
            t->PlaylistContents = QStringLiteral("#EXTM3U\n") + tone + QLatin1Char('\n');
        }
        p.WorkZones = 3;
        p.LeftTabIdx = 4; // the first tab after the four fixed ones: the auxiliary player
        p.CPPlaylistFadeOut = 200;
        p.CPPlaylistFadeIn = 200;
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
    }
    StartWithZones();
    TPlaylist* mainList = form->PageFrame(0)->Playlist();
    mainList->AddTrack(fx.tone(QStringLiteral("main.wav"), 1000, 60), TPlaylistAddParams())->InfoLoaded = true;
    mainList->SetCurrentTrack(mainList->Items(0));
    TPlayback* main = dm_player::MainPlayback();

    const int mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
    std::vector<float> heard(4800 * 2);
    // 100 ms of the window's clock and sound.
    const auto step = [&] {
        clock.advance(100);
        platform::waitServingMainThread([] { return false; }, 5);
        EXPECT_TRUE(platform::sound::renderDevice(mem, 4800, heard.data()));
    };
    const auto mainLevel = [&] {
        step();
        return testutil::toneAmplitude(heard.data(), 4800, 1000, 48000, 2);
    };
    // Steps until the main player's volume has settled at `AVolume`.
    const auto settleAt = [&](double AVolume) {
        for (int i = 0; i < 100 && (main->VolSliderStream()->GetActive() || std::abs(main->GetStreamVolume() - AVolume) > 0.5); ++i)
            step();
        return std::abs(main->GetStreamVolume() - AVolume) <= 0.5;
    };
    dm_player::PlaybackControl()->DoPlay();
    for (int i = 0; i < 50 && main->GetPlaybackState() != psPlay; ++i) step();
    ASSERT_EQ(main->GetPlaybackState(), psPlay);
    // Past the start's fade-in: the level no longer rises.
    double full = mainLevel();
    for (int i = 0; i < 100; ++i) {
        const double now = mainLevel();
        if (std::abs(now - full) < 0.001 && now > 0) break;
        full = now;
    }
    ASSERT_GT(full, 0.05);

    struct Zone {
        const char* Name;
        int Index; // of the zone handler
    } zones[] = {{"left zone", 3}, {"third zone", 1}};
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.Name);
        THvPageControl2* pages = form->ZonePages(zone.Index);
        ASSERT_NE(pages, nullptr);
        auto* aux = cv_zones::PageFrameAs<TAuxPlayerFr>(pages->GetPage(0));
        ASSERT_NE(aux, nullptr);
        EXPECT_EQ(aux->tbVol->Position(), 500);
        ASSERT_EQ(aux->Frame()->Playlist()->Count(), 1);
        QWidget* list = aux->Frame()->FLV;
        ASSERT_TRUE(list->isVisible());
        list->setFocus();
        ASSERT_EQ(form->focusWidget(), list);
        EXPECT_EQ(plmain::GetFocusedAuxPlayer(), aux);

        QTest::keyClick(list, Qt::Key_P);
        step();
        EXPECT_EQ(aux->Playback()->GetPlaybackState(), psPlay);
        EXPECT_EQ(main->GetPlaybackState(), psPlay) << "the main playlist plays on";
        QTest::keyClick(list, Qt::Key_Comma);
        EXPECT_EQ(aux->tbVol->Position(), 490);
        EXPECT_TRUE(settleAt(30)) << main->GetStreamVolume();
        EXPECT_NEAR(mainLevel(), full * 0.3, full * 0.05) << "lowered to the player's level";

        QTest::keyClick(list, Qt::Key_S);
        for (int i = 0; i < 50 && aux->Playback()->GetPlaybackState() == psPlay; ++i) step();
        EXPECT_NE(aux->Playback()->GetPlaybackState(), psPlay);
        EXPECT_TRUE(settleAt(100)) << main->GetStreamVolume();
        EXPECT_NEAR(mainLevel(), full, full * 0.05) << "back to full";
    }
}

// View > "Additional" (Ctrl+4) shows and hides the additional-zone window and stores it, with
// the right to move the layout; without it the tick and the window stay as they were.
TEST_F(ZonesWindowTest, AdditionalItemShowsTheZoneWindowWithTheLayoutRight) {
    {
        TProfileStd p;
        p.ZoneDTabs()->Add()->TabType = ttNOTE;
        p.WorkZoneD = false;
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
    }
    StartWithZones();
    TZoneFrm* z = plmain::ZoneWindow();
    ASSERT_NE(z, nullptr);
    QAction* item = form->Action("DZone");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_4));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    for (bool shown : {true, false}) {
        QTest::keyClick(form.get(), Qt::Key_4, Qt::ControlModifier);
        EXPECT_EQ(item->isChecked(), shown);
        EXPECT_EQ(z->isVisible(), shown);
        EXPECT_EQ(form->Profile()->WorkZoneD, shown);
    }
    for (int i = 0; i < UAC::Users()->Count(); ++i)
        UAC::Users()->GetItem(i)->Permissions = cv_uac_types::AllUACPerms() & ~(ucMoveUI | ucAdmin);
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(z->isVisible());
    EXPECT_EQ(Service.messages().size(), 1u); // the refusal
}

} // namespace
