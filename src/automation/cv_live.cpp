#include "cv_live.h"

#include "audio_nosndtimer.h"
#include "cv_dtmf.h"
#include "cv_mic.h"
#include "cv_overlay.h"
#include "cv_relay.h"
#include "HvInput.h"
#include "audio_main.h"
#include "cv_utils_state.h"
#include "sound.h"
#include <memory>
#include "dm_player.h"
#include "dm_services.h"

namespace cv_live {

namespace {
// The overlay list of a program without a main window (its relay and carts still duck the
// main playlist); a main window installs its own manager with its pages.
std::unique_ptr<TOverlayManager> g_ownOverlays;
} // namespace

void InstallLiveSources() {
    auto& live = dm_services::Services().Live;
    if (!cv_overlay::OverlayManager()) {
        g_ownOverlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        cv_overlay::SetOverlayManager(g_ownOverlays.get());
    }
    live.StartRelayLine = [](qint32 ALine) {
        TAudio* audio = dm_player::Audio();
        THvInput* in = audio ? audio->GetLine(ALine) : nullptr;
        const quint32 chan = in ? in->CreateChan(platform::sound::FlagDecode | platform::sound::FlagFloat) : 0;
        if (!chan) {
            cv_utils::ReportPlaybackError(QStringLiteral("Relay: line input %1 is not available").arg(ALine + 1));
            return;
        }
        cv_relay::StartRelay(chan, QString(), in);
    };
    live.StartRelay = [](const QString& AUrl) { cv_relay::StartRelay(0, AUrl); };
    live.StopRelay = [](bool ANotify) { cv_relay::StopRelay(ANotify); };
    live.IsRelayActive = [] { return cv_relay::IsRelayActive(); };
    cv_relay::SetRelayStateCallback([](qint32 AKind) { dm_player::RelayStateEvent(AKind); });
    cv_relay::SetRelayTitleCallback([](const QString& ATitle) { dm_player::RelayTitleNotify(ATitle); });
    live.StartStreamReader = [](quint32 AMixer) { audio_nosndtimer::StartStreamReader(AMixer); };
    live.StopStreamReader = [] { audio_nosndtimer::StopStreamReader(); };
    live.Microphone = []() -> TMicrophoneBase* {
        TMicrophone* m = cv_mic::Microphone();
        if (TdmPlayer* dm = dm_player::Module()) m->SetWindow(dm->WndHandle());
        return m;
    };
    cv_dtmf::InstallHooks();
}

} // namespace cv_live

namespace cv_live {

void StopLiveSources() {
    cv_mic::Microphone()->Stop();
    cv_relay::StopRelay(false);
    if (TOverlayManager* m = cv_overlay::OverlayManager()) m->CloseAll();
    cv_dtmf::StopDTMFChecker();
    // Freed here, not by static destruction after the application and the service table.
    g_ownOverlays.reset();
    cv_relay::CloseRelayLog();
}

} // namespace cv_live
