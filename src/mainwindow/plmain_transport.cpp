// The main window's option buttons (repeat track, stop after the playing track, shuffle,
// repeat list) with their menus, the last-track and next-track bars, and the cart hot-key
// modifier menus of the tab strips.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "NowPlayingBar.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mainplayer.h"
#include "cv_report.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_ui.h"
#include "plmain_onair.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

// The owner is passed separately because QMenu::addAction does not take ownership of an existing
// action. The start state is set before the caller connects a handler.
QAction* MenuItem(QObject* AOwner, QMenu* AMenu, const char* AName, const QString& AText, bool AChecked) {
    auto* a = new QAction(AText, AOwner);
    a->setObjectName(QLatin1String(AName));
    a->setCheckable(true);
    a->setChecked(AChecked);
    AMenu->addAction(a);
    return a;
}

// The option buttons' menus also open from the keyboard (the context-menu key); the mouse
// opens them on the right button's release (btBreakMouseUp).
class TKeyboardMenu : public QObject {
public:
    TKeyboardMenu(QObject* AParent, std::function<void(QWidget*)> APopup) : QObject(AParent), FPopup(std::move(APopup)) {}

protected:
    // Both kinds of context-menu event end here: the keyboard's opens the menu, the mouse's is
    // swallowed because btBreakMouseUp already opens it on the button's release.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() != QEvent::ContextMenu) return false;
        if (static_cast<QContextMenuEvent*>(AEvent)->reason() == QContextMenuEvent::Keyboard)
            FPopup(static_cast<QWidget*>(AWatched));
        return true;
    }

private:
    std::function<void(QWidget*)> FPopup;
};

} // namespace

// Builds the menus and wires the buttons and bars. The check states given here are only starting
// values, which ApplyProfileOptionMenus replaces once there is a profile. The tab menu needs
// FmHotKeyModifier1, so this runs before SetUpTabMenuCartItems.
void TForm1::SetUpOptionButtons() {
    FmRepeat = new QMenu(this);
    FmRepeat->setObjectName(QStringLiteral("mRepeat"));
    QAction* rpt = MenuItem(this, FmRepeat, "miDisableRptOnNext", QStringLiteral("Turn off after Next Track was used"), false);
    connect(rpt, &QAction::triggered, this, [this] { miDisableRptOnNextClick(); });
    FmBreak = new QMenu(this);
    FmBreak->setObjectName(QStringLiteral("mBreak"));
    QAction* one = MenuItem(this, FmBreak, "brOneTrack", QStringLiteral("One track only"), true);
    connect(one, &QAction::triggered, this, [this] { brOneTrackClick(); });
    QAction* sync = MenuItem(this, FmBreak, "miSyncManualBreak", QStringLiteral("Synchronize Manual scheduler state"), false);
    connect(sync, &QAction::triggered, this, [this] { miSyncManualBreakClick(); });

    auto* keyMenu = new TKeyboardMenu(this, [this](QWidget* W) {
        // The filter sits on two buttons only, so whatever is not btRepeat is btBreak.
        hv_utils::PopupMenuUnderControl(W, W == Button("btRepeat") ? FmRepeat : FmBreak);
    });
    for (const char* name : {"btRepeat", "btBreak", "btShuffle", "btRepeatList"}) {
        THvButton* b = Button(name);
        // The four buttons form two pairs, repeat with break and shuffle with repeat list.
        // Comparing through QLatin1String compares the text and not the pointers.
        const bool repeatPair = name == QLatin1String("btRepeat") || name == QLatin1String("btBreak");
        b->OnClick = [this, repeatPair](QObject* S) {
            if (repeatPair) btRepeatClick(S);
            else btShuffleClick(S);
        };
        b->OnDownChange = [this](QObject* S) { btBreakDownChange(S); };
        b->OnMouseUp = [this](QObject* S, TMouseButton AButton, TShiftState, int, int) { btBreakMouseUp(S, AButton); };
        // Only this pair has menus to open.
        if (repeatPair) b->installEventFilter(keyMenu);
    }

    // The tab strips' "Hot key modifier" submenus (their tab menus take them).
    auto modifiers = [this](const char* AMenu, const char* AOff, const char* ACtrl, const char* AShift, bool AZones) {
        auto* m = new QMenu(QStringLiteral("Hot key modifier"), this);
        m->setObjectName(QLatin1String(AMenu));
        // The group keeps one modifier marked at a time; fPopup also reaches it through the menu's
        // first action.
        auto* group = new QActionGroup(m);
        const struct {
            const char* Name;
            const char* Text;
            // The tag is the value handed to SetHotKeyBase and compared with HotKeyBase() in
            // fPopup, so both places must keep the same numbers.
            int Tag;
        } items[] = {{AOff, "Turn off", 0}, {ACtrl, "Ctrl", 1}, {AShift, "Shift", 3}};
        for (const auto& it : items) {
            // "Turn off", with tag 0, is the one marked at the start.
            QAction* a = MenuItem(this, m, it.Name, QLatin1String(it.Text), it.Tag == 0);
            a->setData(it.Tag);
            group->addAction(a);
            // The action itself is captured, so one handler serves all three items and reads the
            // tag from its data.
            connect(a, &QAction::triggered, this, [this, a, AZones] {
                if (AZones) Turnoff2Click(a);
                else Turnoff1Click(a);
            });
        }
        return m;
    };
    FmHotKeyModifier1 = modifiers("mHotKeyModifier1", "Turnoff1", "Ctrl1", "Shift1", false);
    // The last argument sends this menu's clicks to Turnoff2Click, for the zones, and not to the
    // playlist strip's handler.
    FmHotKeyModifier2 = modifiers("mHotKeyModifier2", "Turnoff2", "Ctrl2", "Shift2", true);

    // The last-track and next-track bars (and the upcoming event over the next track).
    if (auto* b = findChild<TNowPlayingBar*>(QStringLiteral("lbLastPlayed"))) b->OnClick = [this](QObject*) { lbLastPlayedClick(); };
    for (const char* name : {"lNextTrack", "lScheduleEvent"})
        if (auto* b = findChild<TNowPlayingBar*>(QLatin1String(name))) b->OnClick = [this](QObject*) { lNextTrackClick(); };
}

// setChecked does not emit triggered, so loading these states does not write them back to the
// profile. Without a profile the menus keep their starting states.
void TForm1::ApplyProfileOptionMenus() {
    const TProfile* p = Profile();
    if (!p) return;
    Action("miDisableRptOnNext")->setChecked(p->DisableRptOnNext);
    Action("miSyncManualBreak")->setChecked(p->SyncManualWithBreak);
    Action("brOneTrack")->setChecked(p->Break1);
    // The button shows "1" while the break is for one track only; brOneTrackClick keeps the same
    // rule.
    Button("btBreak")->SetCaption(p->Break1 ? QStringLiteral("1") : QString());
}

// Repeat and break exclude each other: a click on either releases the other if it is down. Both
// may be up at once.
void TForm1::btRepeatClick(QObject* ASender) {
    THvButton* other = Button(ASender == Button("btRepeat") ? "btBreak" : "btRepeat");
    if (other->Down()) other->SetDown(false);
}

// The same rule for shuffle and repeat list.
void TForm1::btShuffleClick(QObject* ASender) {
    THvButton* other = Button(ASender == Button("btShuffle") ? "btRepeatList" : "btShuffle");
    if (other->Down()) other->SetDown(false);
}

// Any of the four buttons applies the playback options anew; only btBreak goes on to the
// scheduler.
void TForm1::btBreakDownChange(QObject* ASender) {
    ApplyPlaybackOptions();
    THvButton* brk = Button("btBreak");
    if (ASender != brk) return;
    // With the option on, the scheduler's manual state follows the button both ways: down sets it,
    // up clears it.
    if (const TProfile* p = Profile(); p && p->SyncManualWithBreak) dm_services::SetSchedulerManual(brk->Down());
}

void TForm1::btBreakMouseUp(QObject* ASender, TMouseButton AButton) {
    auto* b = qobject_cast<THvButton*>(ASender);
    if (!b) return;
    // The right button opens a menu for the repeat and break pair and does nothing on the other
    // two. The left one logs the button's tooltip with its state, as read on release.
    if (AButton == mbRight) {
        if (b == Button("btRepeat")) hv_utils::PopupMenuUnderControl(b, FmRepeat);
        else if (b == Button("btBreak")) hv_utils::PopupMenuUnderControl(b, FmBreak);
    } else if (AButton == mbLeft) {
        cv_report::AddReport(b->toolTip() + QStringLiteral(": ") + plmain::OnOffText(b->Down()), rtNone);
    }
}

void TForm1::brOneTrackClick() {
    const bool on = Action("brOneTrack")->isChecked();
    // The caption follows the menu even when there is no profile to store the choice in.
    Button("btBreak")->SetCaption(on ? QStringLiteral("1") : QString());
    if (TProfile* p = Profile()) p->Break1 = on;
}

void TForm1::miDisableRptOnNextClick() {
    if (TProfile* p = Profile()) p->DisableRptOnNext = Action("miDisableRptOnNext")->isChecked();
}

void TForm1::miSyncManualBreakClick() {
    // Only the option is stored. The scheduler is not touched until btBreak next changes.
    if (TProfile* p = Profile()) p->SyncManualWithBreak = Action("miSyncManualBreak")->isChecked();
}

void TForm1::lbLastPlayedClick() {
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->ScrollToTrack(tscPrev, true, true);
}

void TForm1::lNextTrackClick() {
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->ScrollToTrack(tscNext, true, true);
}

void TForm1::Turnoff1Click(QAction* AItem) {
    // The tab that fPopup noted when the menu opened. The bounds are checked again here, against
    // both the strip and the profile's list.
    const int idx = FRightClickTabIdx;
    const TProfile* p = Profile();
    if (!p || idx < 0 || idx >= ui->rkSmartTabs1->count() || idx >= p->PlaylistTabs()->Count()) return;
    // 2 is the tag of "Cart machine" in the add menu; other tabs have no hot keys to set.
    if (p->PlaylistTabs()->Items(idx)->TabType != 2) return;
    QWidget* page = ui->pcPlaylist->GetPage(idx);
    // findChild looks through the whole page, so the panel may sit at any depth in it. A page
    // without one is left alone.
    if (auto* panel = page ? page->findChild<TCartPanel*>() : nullptr) panel->SetHotKeyBase(AItem->data().toInt());
}

void TForm1::Turnoff2Click(QAction* AItem) {
    // A command handler, when one is set, takes the place of the direct call; the two never both
    // run.
    if (const auto& f = plmain::ControlSeams().CmdHotKeyModifier) f(AItem->data().toInt());
    else ZoneHotKeyModifier(AItem->data().toInt());
}
