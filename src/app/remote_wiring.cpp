/*
 * Gives the remote control what it needs when no main window exists: a player form that acts
 * directly on the microphone and the profile, and functions that answer questions about overlays
 * and the relay. Start fills the hooks and registers the form before it activates the server, and
 * Stop undoes this in reverse, server first. The form object outlives Stop and is destroyed by
 * Free.
 */
#include "remote_wiring.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_mic.h"
#include "cv_overlay.h"
#include "cv_relay.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "cv_scheduler.h"
#include "dm_player.h"
#include "plmain_core.h"
#include "service_hooks.h"

namespace remote_wiring {
namespace {

// No microphone button: the switch itself; the profile is saved with its events file.
class THeadlessPlayerForm : public IPlayerForm {
public:
    bool GetMicButtonState() override { return cv_mic::MicrophoneOn(); }
    void SetMicButtonState(bool AState) override { cv_mic::SwitchMicrophone(AState); }
    void AfterExecCmd(const QString&, qint32, QString&) override {}
    void SchedulerStateChanged() override {}
    void DoSaveProfile(const QString& FN, TScheduleSaveOptions AScheduleOptions, bool ASkipMenuUpdate) override {
        // The main form (the headless one) saves the profile with its companion files.
        if (plmain::SaveMainFormProfile(FN, AScheduleOptions, ASkipMenuUpdate)) return;
        // A data folder the program made itself has no profile folder yet.
        QDir().mkpath(QFileInfo(FN).absolutePath());
        // Reached only when SaveMainFormProfile did not do the saving. Without a current profile
        // only the events are written. Their file takes the profile's name without its last
        // suffix: "a.b.ini" gives "a.b.sdl".
        if (TProfile* p = com_settings::CurrentProfile()) p->Save(FN, true);
        cv_scheduler::SaveEvents(com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") +
                                     QFileInfo(FN).completeBaseName() + QStringLiteral(".sdl"),
                                 AScheduleOptions);
    }
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

// Owns the form; dm_player holds a plain pointer to it.
std::unique_ptr<THeadlessPlayerForm> g_form;

// The overlays the playbackinfo answer lists: entries with a frame, in list order.
QList<cv_remote::TOverlayInfo> OverlayInfos() {
    // Entries without a frame are skipped, so positions can shift: if the second of three has
    // none, the third becomes the second in the answer. Without a manager the list is empty.
    QList<cv_remote::TOverlayInfo> out;
    if (TOverlayManager* m = cv_overlay::OverlayManager())
        for (qint32 i = 0; i < m->Count(); ++i)
            if (const IOverlayFrame* f = m->Items(i)->Frame) {
                cv_remote::TOverlayInfo o;
                o.TabName = f->TabName();
                o.FN = f->FileName();
                o.Playing = f->PlayingEngine(o.PlayingFile, o.LenMs, o.PosMs);
                out << o;
            }
    return out;
}

} // namespace

void Start() {
    auto& hooks = cv_remote::Hooks();
    hooks.Overlays = OverlayInfos;
    hooks.IsRelayCreated = [] { return cv_relay::IsRelayCreated(); };
    g_form = std::make_unique<THeadlessPlayerForm>();
    // A form that is already registered keeps its place.
    if (!dm_player::GetMainForm()) dm_player::SetMainForm(g_form.get());
    cv_remote::InstallActions();
    const TPlayerIni* ini = com_settings::PlayerIni();
    // Missing settings count as remote control off.
    cv_remote::SetRemoteControlActive(ini && ini->RemoteEnable);
}

void Stop() {
    cv_remote::StopRemoteControl();
    cv_remote::Hooks().Overlays = nullptr;
    cv_remote::Hooks().IsRelayCreated = nullptr;
    // Unregisters only its own form, never one set by other code.
    if (g_form && dm_player::GetMainForm() == g_form.get()) dm_player::SetMainForm(nullptr);
}

// Stop must have run before, or dm_player could keep a pointer to the freed form.
void Free() {
    g_form.reset();
}

} // namespace remote_wiring
