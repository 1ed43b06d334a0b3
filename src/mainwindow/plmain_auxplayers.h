// The work zones' auxiliary players as the main window's keyboard sees them: the player whose
// list has the focus takes the transport hot keys.
#pragma once

class QWidget;
class TAuxPlayerFr;
class TForm1;

namespace plmain {

// The auxiliary player whose playlist has the keyboard focus, else nullptr. The window looked
// at is the additional-zone window while it is the active window, else the main window.
TAuxPlayerFr* GetFocusedAuxPlayer();
// The rule for one control: it sits directly on an auxiliary playlist frame, and that frame's
// parent's parent is an auxiliary player.
TAuxPlayerFr* AuxPlayerOfControl(const QWidget* AControl);
// Fills the keyboard's auxiliary-player hooks (plmain_keys::Hooks) for the window; nullptr
// empties them.
void InstallAuxPlayerKeys(TForm1* AWindow);

} // namespace plmain
