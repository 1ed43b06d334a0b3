// The main window's work zones: the window answers what the zones ask of it (IWorkAreasHost),
// the additional-zone window is created at start-up, and the profile's load and save run the
// zones' builders and state routines (through plmain::ZoneSeams). The program installs it
// once its window exists.
#pragma once

class TForm1;
class TZoneFrm;

namespace plmain {

void InstallWorkZones(TForm1* AWindow);
// Undoes InstallWorkZones (the zone window goes).
void UninstallWorkZones();
// The additional-zone window, nullptr before the start-up created it.
TZoneFrm* ZoneWindow();

} // namespace plmain
