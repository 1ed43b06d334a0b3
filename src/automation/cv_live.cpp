#include "cv_live.h"

#include "audio_nosndtimer.h"
#include "cv_dtmf.h"
#include "dm_services.h"

namespace cv_live {

void InstallLiveSources() {
    auto& live = dm_services::Services().Live;
    live.StartStreamReader = [](quint32 AMixer) { audio_nosndtimer::StartStreamReader(AMixer); };
    live.StopStreamReader = [] { audio_nosndtimer::StopStreamReader(); };
    cv_dtmf::InstallHooks();
}

} // namespace cv_live

namespace cv_live {

void StopLiveSources() {
    cv_dtmf::StopDTMFChecker();
}

} // namespace cv_live
