/*
 * Routes the keyboard's transport actions to the auxiliary player whose list has the focus.
 * Installing remembers the main window and fills two shared hooks: one tests a focused widget, the
 * other looks the player up afresh for each action and works that player's own buttons and volume
 * bar.
 */
#include "plmain_auxplayers.h"

#include "plmain.h"
#include "plmain_keys.h"
#include "plmain_zones.h"

#include "HvButton.h"
#include "HvTrack.h"
#include "fr_AuxPlayer.h"
#include "fr_playlist.h"
#include "frm_zone.h"

#include <QPointer>

namespace plmain {

namespace {

// Turns null by itself when the window is destroyed, so hooks still installed then never follow a
// dangling pointer.
QPointer<TForm1> g_window;

} // namespace

TAuxPlayerFr* AuxPlayerOfControl(const QWidget* AControl) {
    if (!AControl) return nullptr;
    const auto* frame = qobject_cast<const TPlaylistFr*>(AControl->parentWidget());
    if (!frame || !frame->FIsAux || !frame->parentWidget()) return nullptr;
    // A null grandparent or one of another class gives nullptr, as qobject_cast passes null
    // through.
    return qobject_cast<TAuxPlayerFr*>(frame->parentWidget()->parentWidget());
}

TAuxPlayerFr* GetFocusedAuxPlayer() {
    QWidget* form = g_window.data();
    if (TZoneFrm* z = ZoneWindow(); z && z->isActiveWindow()) form = z;
    return form ? AuxPlayerOfControl(form->focusWidget()) : nullptr;
}

void InstallAuxPlayerKeys(TForm1* AWindow) {
    using plmain_keys::TKeyAction;
    g_window = AWindow;
    plmain_keys::TKeyHooks& h = plmain_keys::Hooks();
    if (!AWindow) {
        h.IsAuxList = {};
        h.AuxAction = {};
        return;
    }
    h.IsAuxList = [](const QWidget* AFocus) { return AuxPlayerOfControl(AFocus) != nullptr; };
    h.AuxAction = [](TKeyAction AAction) {
        TAuxPlayerFr* p = GetFocusedAuxPlayer();
        // The focus may be on no auxiliary list by now; the action is then dropped.
        if (!p) return;
        switch (AAction) {
        case TKeyAction::VolumeDown: p->tbVol->SetPosition(p->tbVol->Position() - 10); break;
        case TKeyAction::VolumeUp: p->tbVol->SetPosition(p->tbVol->Position() + 10); break;
        case TKeyAction::Play: p->btPlay->Click(); break;
        case TKeyAction::Stop: p->btStop->Click(); break;
        case TKeyAction::Next: p->btNext->Click(); break;
        case TKeyAction::Pause: p->btPause->Click(); break;
        case TKeyAction::Repeat: p->btRepeat->SetDown(!p->btRepeat->Down()); break;
        default: break;
        }
    };
}

} // namespace plmain
