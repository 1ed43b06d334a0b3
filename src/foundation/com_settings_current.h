// The current profile: registered by the main window when it loads one, read by everything
// that needs the profile's settings (file types, colours, title formats).
#pragma once

class TProfile;

namespace com_settings {

// The current profile, nullptr while none is loaded.
TProfile* CurrentProfile();
// Registers the current profile (nullptr: none). The caller keeps ownership.
void SetCurrentProfile(TProfile* profile);

} // namespace com_settings
