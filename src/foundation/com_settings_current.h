// The current profile: registered by the main window when it loads one, read by everything
// that needs the profile's settings (file types, colours, title formats).
#pragma once

class QWidget;
class TProfile;
struct TFXParams;

namespace com_settings {

// The current profile, nullptr while none is loaded.
TProfile* CurrentProfile();
// Registers the current profile (nullptr: none). The caller keeps ownership.
void SetCurrentProfile(TProfile* profile);

// The program's effects record (AutoAmp switch and preset): the main window takes it from
// the profile's AdditionalFX when it loads a profile (TFXParams::FromText) and writes it back
// before saving. Main thread only.
TFXParams& FXParams();

// Gives a dialog the current profile's auxiliary font (hv_utils::SetFormFont, not forced);
// does nothing while no profile is loaded.
void ApplyAuxFont(QWidget* Form);

} // namespace com_settings
