// The tool dialogs and windows of the work areas behind the hooks the frames and the main
// window call (frames_services::Services() and the work areas' own hosts): the progress window
// and its jobs, the input boxes, the special-item dialogs, the pre-listen window and the rest.
// The program installs them once at start-up; tests install them to drive the real dialogs.
#pragma once

namespace tool_dialogs {

// Fills the hooks. Teaser items stay with the teaser dialog when it is installed after this.
void InstallToolDialogs();

} // namespace tool_dialogs
