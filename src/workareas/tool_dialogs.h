// The tool dialogs and windows of the work areas behind the hooks the frames and the main
// window call (frames_services::Services() and the work areas' own hosts): the progress window
// and its jobs, the input boxes, the special-item dialogs, the pre-listen window and the rest.
// The program installs them once at start-up; tests install them to drive the real dialogs.
#pragma once

namespace frames_services {
enum class TSpecialKind;
struct TSpecialItemEdit;
}
class QString;
class QWidget;

namespace tool_dialogs {

// The dialog of a special item kind (Teaser excepted): true with NewItem / NewTitle on OK.
bool ShowSpecialItemDialog(frames_services::TSpecialKind AKind, frames_services::TSpecialItemEdit& AEdit);
// "Insert command" owned by AOwner: true with the item text (".command" added for a command).
bool ShowCommandDialog(QWidget* AOwner, QString& AFName);

// Fills the hooks. Teaser items stay with the teaser dialog when it is installed after this.
void InstallToolDialogs();

} // namespace tool_dialogs
