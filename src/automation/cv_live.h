// Installs the live sources (overlay closing, relay, microphone, no-sound stream reader, DTMF
// detector) into the data module's service table and the scheduler's hooks. The program calls
// it once at start-up, before the data module is created.
#pragma once

namespace cv_live {

void InstallLiveSources();
// The shutdown's stop of the live sources (before the data module ends).
void StopLiveSources();

} // namespace cv_live
