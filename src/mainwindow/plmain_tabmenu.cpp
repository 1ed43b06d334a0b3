// The tab menu of the playlist strip: its cart-wall items (load, save, grid, hot-key modifier,
// one cart at a time) on the right-clicked cart-wall tab, and the preparation of the menu for
// the right-clicked tab when it opens.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_cartmachine.h"
#include "frm_resizecart.h"
#include "plmain_core.h"
#include "rkSmartTabs.h"

#include <QActionGroup>
#include <QMenu>

// Appends the cart items behind those SetUpTabStrip made. Both FpmPlaylistControl and
// FmHotKeyModifier1 must exist by now, so this has to run after SetUpTabStrip and
// SetUpOptionButtons. The object names given here are the keys TabMenuItem finds the items by.
void TForm1::SetUpTabMenuCartItems() {
    QMenu* m = FpmPlaylistControl;
    m->addSeparator();
    auto item = [this, m](const char* AName, const QString& ACaption, void (TForm1::*AHandler)(), bool ACheckable = false) {
        QAction* a = m->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        a->setCheckable(ACheckable);
        connect(a, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
        return a;
    };
    item("Load2", QStringLiteral("Load..."), &TForm1::Load2Click);
    item("Save2", QStringLiteral("Save..."), &TForm1::Save2Click);
    item("Changegridsize2", QStringLiteral("Change grid size..."), &TForm1::Changegridsize2Click);
    m->addMenu(FmHotKeyModifier1);
    item("Playonlyonecartatatime2", QStringLiteral("Play only one cart at a time"), &TForm1::Playonlyonecartatatime2Click, true);
    // Marks and visibility are worked out again on each opening, so other code that changes a tab
    // need not touch the menu.
    connect(m, &QMenu::aboutToShow, this, [this] { fPopup(); });
}

// Null when the click hit no tab, the tab is no cart wall, or its page holds no cart frame. The
// strip index serves as the page index too, so pages and tabs must stay in the same order.
TCartPanel* TForm1::RightClickedCartPanel() const {
    const TPlaylistTab* t = RightClickedTab();
    if (!t || t->TabType != ttCART) return nullptr;
    auto* frame = cv_zones::PageFrameAs<TCartMachineFr>(ui->pcPlaylist->GetPage(ui->rkSmartTabs1->RightClickTabIdx()));
    return frame ? frame->CP() : nullptr;
}

void TForm1::fPopup() {
    const QList<QAction*> cart = {TabMenuItem("Load2"), TabMenuItem("Save2"), TabMenuItem("Changegridsize2"),
                                  FmHotKeyModifier1->menuAction(), TabMenuItem("Playonlyonecartatatime2")};
    QAction* nonPlayable = TabMenuItem("Nonplayableplaylist1");
    QAction* setActive = TabMenuItem("SetActiveplaylist1");
    QAction* queue = TabMenuItem("cbDelPlayedTracks");
    QAction* oneCart = TabMenuItem("Playonlyonecartatatime2");
    // 1, 2.
    const bool cartRight = UAC::HasPerm(ucCartWall, false);
    // The right only greys the items; the tab type decides below whether they show.
    for (QAction* a : cart) a->setEnabled(cartRight);
    oneCart->setVisible(false);
    // Only the playlist branch shows this item again, so it stays hidden on every other tab type.
    queue->setVisible(false);
    // 3. The hot-key items act on this tab too.
    const int idx = ui->rkSmartTabs1->RightClickTabIdx();
    // Turnoff1Click works from FRightClickTabIdx and does not ask the strip, so the index is
    // handed over before an item can be clicked.
    SetRightClickTabIdx(idx);
    const TPlaylistTab* t = RightClickedTab();
    if (!t) return;
    const auto show = [](const QList<QAction*>& AItems, bool AVisible) {
        for (QAction* a : AItems) a->setVisible(AVisible);
    };
    if (t->TabType == ttPL) {
        // 4.
        show({nonPlayable, setActive, queue}, true);
        show(cart, false);
        nonPlayable->setChecked(t->NonPlayable);
        queue->setChecked(t->QueueMode);
        TabMenuItem("Showhourseparationmarkers1")->setChecked(t->HourMarkers);
        // Greyed on the tab that already carries the playing mark, which SyncPlayingTabMark sets.
        setActive->setEnabled(idx != ui->rkSmartTabs1->ActiveTab2());
    } else if (t->TabType == ttCART) {
        // 5. A modifier of 2 (Alt) marks none of the three.
        show({nonPlayable, setActive}, false);
        show(cart, true);
        TCartPanel* cp = RightClickedCartPanel();
        // The tags are 0, 1 and 3, so -1 leaves all of them unmarked when there is no panel.
        const int base = cp ? cp->HotKeyBase() : -1;
        const QList<QAction*> modifiers = FmHotKeyModifier1->actions();
        if (QActionGroup* group = modifiers.isEmpty() ? nullptr : modifiers.first()->actionGroup()) {
            // Exclusion is off during the loop so that each item simply takes its own comparison,
            // even when none matches: a base of 3 marks only "Shift". It comes back afterwards so
            // that a click again picks one item.
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
            for (QAction* a : modifiers) a->setChecked(a->data().toInt() == base);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        }
        oneCart->setChecked(cp && cp->OneAtATime);
    } else {
        // 6.
        show({nonPlayable, setActive}, false);
        show(cart, false);
    }
}

void TForm1::Load2Click() { cv_zones::LoadOrSaveCartWall(Profile(), RightClickedCartPanel(), false); }

void TForm1::Save2Click() { cv_zones::LoadOrSaveCartWall(Profile(), RightClickedCartPanel(), true); }

void TForm1::Changegridsize2Click() {
    if (TCartPanel* cp = RightClickedCartPanel()) frm_resizecart::ChangeCartGrid(cp);
    plmain::RequestProfileSave();
}

void TForm1::Playonlyonecartatatime2Click() {
    // Qt toggles a checkable action before it emits triggered, so isChecked() is already the new
    // state.
    if (TCartPanel* cp = RightClickedCartPanel()) cp->OneAtATime = TabMenuItem("Playonlyonecartatatime2")->isChecked();
}
