// The main window's work zones as the program installs them: the profile load builds the
// additional zone from the profile file (cart wall, notepad, active tab, window shown), the
// save writes their state back, and the window answers what the zones ask of it.
#include "HvCartPanel.h"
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
#include "workareas_host.h"

#include <QAction>
#include <QDir>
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

} // namespace
