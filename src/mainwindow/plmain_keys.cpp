// The main window's keyboard: the dispatcher and the window's key filter.
#include "plmain_keys.h"

#include "HvButton.h"
#include "HvShellTreeView.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "fr_cartmachine.h"
#include "hv_vkeys.h"
#include "plmain.h"
#include "plmain_onair.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QAbstractSpinBox>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTreeView>

namespace plmain_keys {

namespace {
constexpr int kSlots = 18;

bool IsTypingControl(TFocusKind AKind) {
    return AKind == TFocusKind::Edit || AKind == TFocusKind::Memo || AKind == TFocusKind::RichEdit ||
           AKind == TFocusKind::ComboBox;
}

bool IsFunctionKey(quint16 AKey) { return AKey >= vkF1 && AKey <= vkF12; }
} // namespace

int HotKeySlot(const std::vector<int>& AHotKeys, quint16 AKey) {
    if (AKey == 0) return 0;
    const int n = std::min<int>(int(AHotKeys.size()), kSlots);
    for (int slot = 1; slot < n; ++slot) {
        if (AHotKeys[size_t(slot)] != int(AKey)) continue; // switched-off entries are negative
        if (slot == 9 && (AHotKeys.size() < 2 || AHotKeys[1] <= 0)) continue;
        return slot;
    }
    return 0;
}

bool HotKeyIsBlocked(const TKeyContext& AContext, quint16 AKey) {
    if (IsFunctionKey(AKey)) return false;
    if (AContext.Focus == TFocusKind::None) return false;
    // Typing controls keep every key. A multi-line text box counts as one: a hot key would
    // otherwise start playback while the operator types a letter into it.
    if (IsTypingControl(AContext.Focus) || AContext.Focus == TFocusKind::ShellList || AContext.InWebBrowser)
        return true;
    if (AKey != vkSpace) return false;
    return AContext.Focus == TFocusKind::PushButton || AContext.Focus == TFocusKind::ListBox ||
           AContext.Focus == TFocusKind::CheckListView;
}

TKeyDispatcher::TResult TKeyDispatcher::KeyDown(const TKeyContext& C, quint16 AKey, TShiftState AShift) {
    TResult r;
    FKeyHandled = false;
    const TShiftState mods = AShift & (ssShift | ssAlt | ssCtrl);
    auto taken = [&](TKeyAction AAction, int AArg = 0) {
        if (AAction != TKeyAction::None) r.Commands.push_back({AAction, AArg, false});
        FKeyHandled = true;
        r.Taken = true;
        return r;
    };
    // Fixed window keys.
    if (mods == ssAlt) {
        if (AKey == vkHome) r.Commands.push_back({TKeyAction::NowPlayingBar, 0, false});
        if (AKey == vkLeft) return taken(TKeyAction::LastTrackBar);
        if (AKey == vkRight) return taken(TKeyAction::NextTrackBar);
    }
    if (mods == (ssCtrl | ssShift) && AKey == vkM) return taken(TKeyAction::Sidechain);
    if (AKey == vkTab && (mods == ssCtrl || mods == (ssCtrl | ssShift)) && C.PageCount > 0) {
        const int step = mods == ssCtrl ? 1 : C.PageCount - 1;
        const int from = C.ActivePage < 0 ? 0 : C.ActivePage;
        r.Commands.push_back({TKeyAction::ShowPage, (from + step) % C.PageCount, false});
        r.Taken = true; // the focused control does not switch pages a second time
        return r;
    }
    // Ctrl+F4 belongs to the diagnostics window's application-wide shortcut.
    if (mods == ssCtrl && AKey == vkF4) return r;
    // A key typed into a control is never a cart's: Ctrl+A or Ctrl+V and a digit in a notepad
    // would put a cart on air. Function keys type nothing and stay the walls'.
    if (C.CartHotKey) C.CartHotKey(AKey, AShift, !IsTypingControl(C.Focus) || IsFunctionKey(AKey));
    if (AKey == 0) return taken(TKeyAction::None);
    if (mods == ssCtrl && AKey == vkE) {
        r.Commands.push_back({TKeyAction::Broadcast, 0, false});
        r.Taken = true;
        return r;
    }
    if (C.IsMenuShortcut && C.IsMenuShortcut(AKey, mods)) return r;
    if (HotKeyIsBlocked(C, AKey)) return r;
    if ((AKey == vkDelete || AKey == vkReturn) && C.AuxFocused) return r;
    // The event list keeps Enter: it opens the selected event in the event editor.
    if (AKey == vkReturn && C.Focus == TFocusKind::EventList) return r;
    if (AKey == vkF5 && C.Focus == TFocusKind::ShellList) {
        r.Commands.push_back({TKeyAction::RefreshExplorer, 0, false});
        return r;
    }
    if (mods != 0) return r;

    const int slot = HotKeySlot(C.HotKeys, AKey);
    const bool aux = C.AuxFocused;
    // Transport: the focused auxiliary player's controls, else the main window's.
    switch (slot) {
    case 10: r.Commands.push_back({TKeyAction::VolumeDown, 0, aux}); break;
    case 11: r.Commands.push_back({TKeyAction::VolumeUp, 0, aux}); break;
    case 1:
    case 9: r.Commands.push_back({TKeyAction::Play, 0, aux}); break;
    case 2: r.Commands.push_back({TKeyAction::Stop, 0, aux}); break;
    case 3: r.Commands.push_back({TKeyAction::Next, 0, aux}); break;
    case 5:
        if (aux || (C.btnRepeat && C.MayPlayback)) r.Commands.push_back({TKeyAction::Repeat, 0, aux});
        break;
    case 8: r.Commands.push_back({TKeyAction::Pause, 0, aux}); break;
    // Window keys, always the main window's.
    case 4:
        if (C.btnBreak && C.MayPlayback) r.Commands.push_back({TKeyAction::Break, 0, false});
        break;
    case 7: r.Commands.push_back({TKeyAction::Notes, 0, false}); break;
    case 6: r.Commands.push_back({TKeyAction::Mute, 0, false}); break;
    case 14:
        if (!C.MicPushToTalk) r.Commands.push_back({TKeyAction::Mic, 0, false});
        else if (!C.MicDown) r.Commands.push_back({TKeyAction::MicOn, 0, false});
        break;
    case 15: r.Commands.push_back({TKeyAction::FocusPlaying, 0, false}); break;
    case 16:
        if (C.PlaylistTab) r.Commands.push_back({TKeyAction::InsertStop, 0, false});
        break;
    case 17:
        if (C.PlaylistTab) r.Commands.push_back({TKeyAction::MoveUnderPlaying, 0, false});
        break;
    default: break;
    }
    if (slot != 0) {
        FKeyHandled = true;
        r.Taken = true;
    }
    return r;
}

TKeyDispatcher::TResult TKeyDispatcher::KeyPress(const TKeyContext& C, const QString& AText) {
    TResult r;
    if (FKeyHandled) {
        FKeyHandled = false;
        r.Taken = true;
        return r;
    }
    if (AText.size() != 1 || AText[0] < QLatin1Char('0') || AText[0] > QLatin1Char('9')) return r;
    if (IsTypingControl(C.Focus)) return r;
    const int digit = AText[0].unicode() - '0';
    r.Commands.push_back({TKeyAction::Jingle, digit == 0 ? 10 : digit, false});
    r.Taken = true;
    return r;
}

TKeyDispatcher::TResult TKeyDispatcher::KeyUp(const TKeyContext& C, quint16 AKey, TShiftState AShift) {
    TResult r;
    if (C.AuxFocused || HotKeyIsBlocked(C, AKey) || (AShift & (ssShift | ssAlt | ssCtrl)) != 0) return r;
    if (C.MicPushToTalk && HotKeySlot(C.HotKeys, AKey) == 14) r.Commands.push_back({TKeyAction::MicOff, 0, false});
    return r;
}

TFocusKind FocusKindOf(const QWidget* W) {
    if (!W) return TFocusKind::None;
    // A spin box (date and time edits too) is typed into; its line edit is only its proxy.
    const auto spinKind = [](const QAbstractSpinBox* ASpin) {
        return ASpin->isReadOnly() ? TFocusKind::ReadOnlyEdit : TFocusKind::Edit;
    };
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(W)) return spinKind(spin);
    if (const auto* e = qobject_cast<const QLineEdit*>(W)) {
        // the edit of an editable combo box belongs to the combo box, a spin box's to the spin box
        if (qobject_cast<const QComboBox*>(W->parentWidget())) return TFocusKind::ComboBox;
        if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(W->parentWidget())) return spinKind(spin);
        return e->isReadOnly() ? TFocusKind::ReadOnlyEdit : TFocusKind::Edit;
    }
    if (qobject_cast<const THvShellTreeView*>(W)) return TFocusKind::ShellList;
    if (qobject_cast<const QComboBox*>(W)) return TFocusKind::ComboBox;
    if (const auto* t = qobject_cast<const QTextEdit*>(W))
        return t->isReadOnly() ? TFocusKind::ReadOnlyEdit : TFocusKind::RichEdit;
    if (const auto* t = qobject_cast<const QPlainTextEdit*>(W))
        return t->isReadOnly() ? TFocusKind::ReadOnlyEdit : TFocusKind::Memo;
    if (qobject_cast<const QAbstractButton*>(W) || qobject_cast<const THvButton*>(W) ||
        qobject_cast<const THvButton2*>(W))
        return TFocusKind::PushButton;
    if (qobject_cast<const TVirtualTreeScheduler*>(W)) return TFocusKind::EventList;
    if (const auto* v = qobject_cast<const QAbstractItemView*>(W)) {
        const QAbstractItemModel* m = v->model();
        if (m && m->rowCount() > 0 && (m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable))
            return TFocusKind::CheckListView;
        if (qobject_cast<const QListView*>(W)) return TFocusKind::ListBox;
    }
    return TFocusKind::Other;
}

TKeyHooks& Hooks() {
    static TKeyHooks hooks;
    return hooks;
}
void ResetHooks() { Hooks() = TKeyHooks(); }

namespace {
QList<QPointer<QWidget>>& KeyWindows() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// The one dispatcher of the program's windows, and the key the shortcut stage already sent it.
TKeyDispatcher g_dispatcher;
int g_preKey = -1;
Qt::KeyboardModifiers g_preMods;
bool g_preTaken = false;

quint16 VKOf(const QKeyEvent* E) {
    if (E->key() == Qt::Key_Enter) return vkReturn;
    return quint16(hv_vkeys::QtKeyToVK(E->key(), E->modifiers() & Qt::KeypadModifier));
}

// What a held key may do again and again: move through the window and step the volume (and
// hold the push-to-talk microphone on). Transport, switches, jingles and carts fire
// once per press: a held Return would restart the track at every repeat.
bool RunsWhenHeld(TKeyAction AAction) {
    switch (AAction) {
    case TKeyAction::None:
    case TKeyAction::NowPlayingBar:
    case TKeyAction::LastTrackBar:
    case TKeyAction::NextTrackBar:
    case TKeyAction::ShowPage:
    case TKeyAction::VolumeDown:
    case TKeyAction::VolumeUp:
    case TKeyAction::MicOn: return true;
    default: return false;
    }
}
} // namespace

void AddKeyWindow(QWidget* AWindow) {
    if (AWindow && !KeyWindows().contains(AWindow)) KeyWindows() << AWindow;
}

} // namespace plmain_keys

using namespace plmain_keys;

bool TForm1::IsMenuShortcut(quint16 AKey, TShiftState AShift) const {
    const Qt::Key key = hv_vkeys::VKToQtKey(AKey);
    if (key == Qt::Key_unknown) return false;
    Qt::KeyboardModifiers m;
    if (AShift & ssShift) m |= Qt::ShiftModifier;
    if (AShift & ssCtrl) m |= Qt::ControlModifier;
    if (AShift & ssAlt) m |= Qt::AltModifier;
    const QKeySequence seq(QKeyCombination(m, key));
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* item : top->menu()->actions())
            for (const QKeySequence& s : item->shortcuts())
                if (s == seq) return true;
    }
    return false;
}

plmain_keys::TKeyContext TForm1::KeyContext(QWidget* AFocus) const {
    TKeyContext c;
    TKeyHooks& h = Hooks();
    c.Focus = FocusKindOf(AFocus);
    c.AuxFocused = AFocus && h.IsAuxList && h.IsAuxList(AFocus);
    c.PageCount = PageCount();
    c.ActivePage = ActivePageIndex();
    c.PlaylistTab = PageFrame(c.ActivePage) != nullptr;
    if (TProfile* p = Profile()) {
        // letters typed into a web page are the page's
        const TPlaylistTabs* tabs = p->PlaylistTabs();
        c.InWebBrowser = c.ActivePage >= 0 && c.ActivePage < tabs->Count() && tabs->GetItem(c.ActivePage)->TabType == ttWEB;
        p->CheckHotKeys();
        c.HotKeys.reserve(size_t(p->HotKeys()->Count()));
        for (int i = 0; i < p->HotKeys()->Count(); ++i) c.HotKeys.push_back(p->HotKeys()->Items(i)->Value);
        c.btnRepeat = p->btnRepeat;
        c.btnBreak = p->btnBreak;
        c.MicPushToTalk = p->MicPushToTalk;
    }
    c.MicDown = const_cast<TForm1*>(this)->GetMicButtonState();
    c.MayPlayback = UAC::HasPerm(ucPlayback, false);
    c.IsMenuShortcut = [this](quint16 k, TShiftState s) { return IsMenuShortcut(k, s); };
    c.CartHotKey = [](quint16& k, TShiftState s, bool fire) { fr_cartmachine::HandleCartHotKey(k, s, fire); };
    return c;
}

void TForm1::RunKeyCommand(const plmain_keys::TKeyCommand& ACmd) {
    TKeyHooks& h = Hooks();
    if (ACmd.Aux) {
        if (h.AuxAction) h.AuxAction(ACmd.Action);
        return;
    }
    // Repeat and Break as a left click: pressed state, click, the event-log line.
    auto toggle = [this](const char* AName) {
        THvButton* b = Button(AName);
        b->SetDown(!b->Down());
        b->Click();
        btBreakMouseUp(b, mbLeft);
    };
    switch (ACmd.Action) {
    case TKeyAction::ShowPage: SetActivePageIndex(ACmd.Arg); break;
    case TKeyAction::Broadcast: tbBroadcastOn()->click(); break;
    case TKeyAction::VolumeDown: tbVol()->SetPosition(tbVol()->Position() - 10); break;
    case TKeyAction::VolumeUp: tbVol()->SetPosition(tbVol()->Position() + 10); break;
    case TKeyAction::Play: SpeedButton2Click(); break;
    case TKeyAction::Stop: SpeedButton4Click(); break;
    case TKeyAction::Next: SpeedButton8Click(); break;
    case TKeyAction::Pause: SpeedButton3Click(); break;
    case TKeyAction::Repeat: toggle("btRepeat"); break;
    case TKeyAction::Break: toggle("btBreak"); break;
    case TKeyAction::Mic: SetMicButtonState(!GetMicButtonState()); break;
    case TKeyAction::MicOn: SetMicButtonState(true); break;
    case TKeyAction::MicOff: SetMicButtonState(false); break;
    case TKeyAction::Jingle: PlayQuickJingle(ACmd.Arg - 1); break;
    case TKeyAction::LastTrackBar: lbLastPlayedClick(); break;
    case TKeyAction::NextTrackBar: lNextTrackClick(); break;
    case TKeyAction::Sidechain:
        if (QAction* a = Action("Sidechaincompressor1")) a->trigger();
        break;
    case TKeyAction::Notes:
        if (QAction* a = Action("N49")) a->trigger();
        break;
    case TKeyAction::Mute:
        if (auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"))) mute->click();
        break;
    case TKeyAction::NowPlayingBar:
        if (FOnAir) FOnAir->NPBarClick();
        break;
    case TKeyAction::RefreshExplorer: RefreshFocusedExplorer(); break;
    case TKeyAction::FocusPlaying: FocusPlayingList(); break;
    case TKeyAction::InsertStop:
        if (auto* f = dynamic_cast<TPlaylistFr*>(PageFrame(ActivePageIndex()))) f->InsertStop1Click();
        break;
    case TKeyAction::MoveUnderPlaying: OnMoveUnderPlayingClick(); break;
    case TKeyAction::None: break;
    }
}

void TForm1::FocusPlayingList() {
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (!c || c->PageControl() != this) return;
    const qint32 idx = c->GetCurPlaylistIdx();
    if (idx < 0 || idx >= PageCount()) return;
    SetActivePageIndex(idx);
    FocusActivePlaylist();
}

void TForm1::FocusActivePlaylist() {
    if (auto* frame = dynamic_cast<QWidget*>(PageFrame(ActivePageIndex())))
        if (auto* list = frame->findChild<QAbstractItemView*>(QStringLiteral("FLV"))) list->setFocus(Qt::ShortcutFocusReason);
}

void TForm1::RefreshFocusedExplorer() {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w; w = w->parentWidget())
        if (auto* explorer = dynamic_cast<IZoneExplorerFrame*>(w)) {
            explorer->Refresh();
            return;
        }
    if (auto* tree = qobject_cast<THvShellTreeView*>(focus)) tree->Refresh();
}

namespace {

// A list's navigation key that leaves the current row where it is (Down or End on the last row,
// Up or Home on the first) selects that row while no row is selected: a list that takes the
// focus makes its first row current without selecting it, and a one-row list's row could not be
// chosen otherwise. True when it did.
bool SelectCurrentRow(QWidget* AFocus, const QKeyEvent* AKey) {
    auto* view = qobject_cast<QAbstractItemView*>(AFocus);
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || !view->model() || view->selectionMode() == QAbstractItemView::NoSelection || selection->hasSelection())
        return false;
    if (AKey->modifiers() & ~Qt::KeypadModifier) return false;
    // The rows of a flat list (a tree's top level).
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || current.parent().isValid()) return false;
    const auto* tree = qobject_cast<QTreeView*>(view);
    const bool open = tree && tree->isExpanded(current) && view->model()->hasChildren(current);
    const bool first = current.row() == 0, last = current.row() == view->model()->rowCount() - 1 && !open;
    switch (AKey->key()) {
    case Qt::Key_Up:
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        if (!first) return false;
        break;
    case Qt::Key_Down:
    case Qt::Key_End:
    case Qt::Key_PageDown:
        if (!last) return false;
        break;
    default: return false;
    }
    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

} // namespace

bool TForm1::KeyFilter(QObject* AWatched, QEvent* AEvent) {
    const QEvent::Type t = AEvent->type();
    auto* w = qobject_cast<QWidget*>(AWatched);
    if (!w) return false;
    hv_controls::NoteKeyRelease(static_cast<QKeyEvent*>(AEvent));
    QWidget* win = w->window();
    if (win != this && !KeyWindows().contains(win)) return false;
    if (!LoginStepDone) return false; // the start-up has not come to the login yet
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != win) return false;
    // The key once, at the control that has the focus (not again as it travels to the parents).
    QWidget* focus = win->focusWidget();
    if (w != (focus ? focus : win)) return false;
    auto* e = static_cast<QKeyEvent*>(AEvent);
    const bool held = hv_controls::IsRepeatedKey(e);
    const quint16 vk = VKOf(e);
    // A key without a key code (":", "?", "@" and the other shifted signs) is no window key: it
    // is the focused control's, to type.
    if (vk == 0) return false;
    const TShiftState shift = hv_controls::ShiftOf(e->modifiers(), Qt::NoButton);
    TKeyContext c = KeyContext(focus);
    if (held) c.CartHotKey = nullptr;
    auto run = [this, held](const TKeyDispatcher::TResult& r) {
        for (const TKeyCommand& cmd : r.Commands)
            if (!held || RunsWhenHeld(cmd.Action)) RunKeyCommand(cmd);
        return r.Taken;
    };
    if (t == QEvent::ShortcutOverride) {
        // Sent before any shortcut is looked for: a taken key then comes as a key press and
        // no shortcut of a deeper menu level fires.
        g_preKey = e->key();
        g_preMods = e->modifiers();
        g_preTaken = run(g_dispatcher.KeyDown(c, vk, shift));
        if (g_preTaken) e->accept();
        return false;
    }
    if (t == QEvent::KeyRelease) {
        g_preKey = -1;
        if (e->isAutoRepeat()) return false;
        return run(g_dispatcher.KeyUp(c, vk, shift));
    }
    bool taken = false;
    if (g_preKey == e->key() && g_preMods == e->modifiers()) {
        g_preKey = -1;
        taken = g_preTaken;
    } else {
        taken = run(g_dispatcher.KeyDown(c, vk, shift));
    }
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        if (taken) (void)g_dispatcher.KeyPress(c, QString()); // clears the flag
        return taken;
    }
    if (run(g_dispatcher.KeyPress(c, e->text())) || taken) return true;
    return SelectCurrentRow(focus, e);
}
