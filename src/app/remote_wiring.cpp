#include "remote_wiring.h"

#include <QFileInfo>
#include <memory>

#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "cv_scheduler.h"
#include "dm_player.h"
#include "service_hooks.h"

namespace remote_wiring {
namespace {

// No microphone button: the state is off; the profile is saved with its events file.
class THeadlessPlayerForm : public IPlayerForm {
public:
    bool GetMicButtonState() override { return false; }
    void SetMicButtonState(bool) override {}
    void AfterExecCmd(const QString&, qint32, QString&) override {}
    void SchedulerStateChanged() override {}
    void DoSaveProfile(const QString& FN, TScheduleSaveOptions AScheduleOptions, bool) override {
        if (TProfile* p = com_settings::CurrentProfile()) p->Save(FN, true);
        cv_scheduler::SaveEvents(com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") +
                                     QFileInfo(FN).completeBaseName() + QStringLiteral(".sdl"),
                                 AScheduleOptions);
    }
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

std::unique_ptr<THeadlessPlayerForm> g_form;

} // namespace

void Start() {
    g_form = std::make_unique<THeadlessPlayerForm>();
    if (!dm_player::GetMainForm()) dm_player::SetMainForm(g_form.get());
    cv_remote::InstallActions();
    const TPlayerIni* ini = com_settings::PlayerIni();
    cv_remote::SetRemoteControlActive(ini && ini->RemoteEnable);
}

void Stop() {
    cv_remote::StopRemoteControl();
    if (g_form && dm_player::GetMainForm() == g_form.get()) dm_player::SetMainForm(nullptr);
}

void Free() {
    g_form.reset();
}

} // namespace remote_wiring
