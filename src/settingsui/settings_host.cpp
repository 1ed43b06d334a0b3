/*
 * Carries out the settings dialog's requests on the running program and registers the folder's
 * dialogs with the main window. Host methods mostly forward one call, and those that need the form
 * or the audio object do nothing without it. InstallSettingsDialog puts functions that open the
 * dialogs into plmain's seams and its ToolWindows table, keyed by item name;
 * UninstallSettingsDialog takes entries out again and deletes windows still open. InstallDSPChains
 * registers the effect chains in the same way, with its undoing tied to the application's quit.
 */
#include "settings_host.h"

#include "frm_autoamp.h"
#include "cv_styles.h"
#include "frm_autointro.h"
#include "frm_crossfades.h"
#include "frm_hotkey.h"
#include "frm_micdsp.h"
#include "frm_mixdown.h"
#include "frm_playbackqueue.h"
#include "frm_reportcolumns.h"
#include "frm_settings.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "frm_streamarchive.h"
#include "frm_uacchangeuser.h"
#include "frm_uacmanage.h"
#include "settings_autostart.h"

#include "HvInput.h"
#include "audio_main.h"
#include "com_settings_datafolder.h"
#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_dtmf.h"
#include "cv_stats.h"
#include "cv_report.h"
#include "cv_settingsbackup.h"
#include "cv_utils_devices.h"
#include "dm_player.h"
#include "frm_downloadupdate.h"
#include "plmain.h"
#include "plmain_core.h"
#include "plmain_rights.h"
#include "plmain_settings.h"
#include "sound.h"
#include "taskbar_buttons.h"
#include "ui_service.h"
#include "tool_windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QPointer>

namespace settingsui {

void TProgramSettingsHost::SetTaskbarButton(bool AShown) {
    if (!F) return;
    if (AShown) taskbar_buttons::AddTaskbarTab(F);
    else taskbar_buttons::DeleteTaskbarTab(F);
}

// Uses the same folder and install identifier as AutostartEnabled, so the entry written here is
// the one looked up there. The two must change together.
QString TProgramSettingsHost::StoreAutostart(bool AEnabled, int ADelay) {
    return settings_autostart::Store(settings_autostart::AutostartFolder(), com_settings::InstallUID(),
                                     QCoreApplication::applicationFilePath(), AEnabled, ADelay);
}

bool TProgramSettingsHost::AutostartEnabled() {
    return settings_autostart::IsEnabled(settings_autostart::AutostartFolder(), com_settings::InstallUID());
}

void TProgramSettingsHost::SetPriority(int APriority) {
    // A failure goes to the system report only; the caller is not told and OK carries on.
    if (const QString error = plmain::SetProcessPriority(APriority); !error.isEmpty()) cv_report::AddReport(error, rtSystem);
}

void TProgramSettingsHost::SetVolumeCurve(bool ALogarithmic) {
    platform::sound::setVolumeCurve(ALogarithmic ? platform::sound::VolumeCurve::Logarithmic
                                                 : platform::sound::VolumeCurve::Linear);
}

// Without an audio object there is nothing to re-open. An exception from InitMainOutputs is not
// caught here and reaches the caller.
void TProgramSettingsHost::ReinitOutput(int AIndex) {
    if (TAudio* a = dm_player::Audio()) a->InitMainOutputs(AIndex);
}

void TProgramSettingsHost::ApplyVolume() {
    if (F) F->tbVolPosChange();
}

void TProgramSettingsHost::ReportDeviceInitErrors() { cv_utils::ReportDeviceInitErrors(-1); }

void TProgramSettingsHost::UpdateMixerFlags() {
    if (TAudio* a = dm_player::Audio()) a->UpdateMixerFlags();
}

void TProgramSettingsHost::TerminateHelperProcess() { dm_player::TerminateHelperProcess(); }

void TProgramSettingsHost::SaveProfile() {
    // With no window or no profile file name the save is skipped silently, so a caller cannot take
    // a return from here as proof that a file was written.
    if (F && !com_settings::CurrentProfileFN().isEmpty())
        F->SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions(), true);
}

QString TProgramSettingsHost::StartGuard() {
    // The error text is handed back and not reported here, so the caller can decide whether the
    // restart goes on.
    return ui::service().startProcess(cv_settingsbackup::GuardRestartRequest(), nullptr);
}

void TProgramSettingsHost::CloseMainWindow() {
    // Set at once, while the close itself waits for the event loop, so the reason is in place when
    // CloseWindow runs.
    dm_player::SetCloseReason(1);
    // Queued: the dialog closes and the opener's steps run before the window goes.
    QPointer<QObject> guard(F);
    // The typed pointer is used only while the guard is still set, as the window may be destroyed
    // before the queued call runs. With no window the guard is null from the start and the call
    // does nothing.
    TForm1* form = F;
    // The context is qApp and the lambda does not capture this: the host is a local of the
    // function that shows the dialog and is gone by the time the call runs.
    QMetaObject::invokeMethod(
        qApp, [guard, form] {
            if (guard) form->CloseWindow();
        },
        Qt::QueuedConnection);
}

void TProgramSettingsHost::SetDTMFWindow(qint64 AMs) { cv_dtmf::SetDTMFWindow(AMs); }

void TProgramSettingsHost::StartOutput(int AIndex) { broadcast_main::StartOutput(AIndex); }

void TProgramSettingsHost::StopOutput(int AIndex) { broadcast_main::StopOutput(AIndex); }

bool TProgramSettingsHost::OutputRunning(int AIndex) {
    // Held across the range check and the read of the encoder handle, so both see the same list.
    // No player settings, a negative index or one past the end all count as not running.
    TBroadcastLock lock;
    const TPlayerIni* p = com_settings::PlayerIni();
    return p && AIndex >= 0 && AIndex < p->BOutputs()->Count() && p->BOutputs()->GetItem(AIndex)->hEncoder != 0;
}

void TProgramSettingsHost::DeleteEncoderStats(const QString& AEncoderID) {
    if (Tdm_stats* stats = cv_stats::dm_stats()) stats->DeleteDataForEncoder(AEncoderID);
}

void TProgramSettingsHost::OpenSettingsAt(int ACat, int ASub) {
    // An installed seam takes precedence. Without one the current main form is asked, and if that
    // is no TMainFormCore the request is dropped.
    if (const auto& open = plmain::OperationSeams().OpenSettingsWindow) open(ACat, ASub);
    else if (auto* form = dynamic_cast<plmain::TMainFormCore*>(dm_player::GetMainForm())) form->OpenSettingsWindow(ACat, ASub);
}

void TProgramSettingsHost::RequestProfileSave() { plmain::RequestProfileSave(); }
QList<QSize> ISettingsHost::Screens() {
    QList<QSize> out;
    // Qt gives the geometry in device-independent units, so it is multiplied by the ratio: 1280 by
    // 720 at 1.5 becomes 1920 by 1080.
    for (const QScreen* s : QGuiApplication::screens()) out << s->geometry().size() * s->devicePixelRatio();
    return out;
}

bool ISettingsHost::VideoPluginInstalled() { return funcs_bass::IsVideoPluginInstalled(); }

void TProgramSettingsHost::InstallVideoPlugin() { frm_downloadupdate::DownloadVideoPlugin(); }

// One call fills both Names and Ids, which keeps their rows matched. A caller must not sort or
// filter one without the other.
TDeviceRows TProgramSettingsHost::DeviceList(TDeviceList AKind) {
    TDeviceRows r;
    switch (AKind) {
    case TDeviceList::Output: funcs_bass::ListOutputDevices(r.Names, r.Ids); break;
    case TDeviceList::OutputWasapi: funcs_bass::ListWasapiOutputDevices(r.Names, r.Ids); break;
    case TDeviceList::OutputAsio: funcs_bass::ListAsioOutputDevices(r.Names, r.Ids); break;
    case TDeviceList::Recording: funcs_bass::ListRecordingDevices(r.Names, r.Ids); break;
    case TDeviceList::InputWasapi: funcs_bass::ListWasapiInputDevices(r.Names, r.Ids); break;
    case TDeviceList::InputAsio: funcs_bass::ListAsioDevices(r.Names, r.Ids); break;
    }
    return r;
}

// ADevice must come from the list of the same kind. Every kind but OutputAsio is read as an input,
// so a number from another list would be looked up among the input devices.
QStringList TProgramSettingsHost::DeviceChannels(TDeviceList AKind, int ADevice) {
    QStringList items;
    if (AKind == TDeviceList::OutputAsio) {
        funcs_bass::ListAsioOutputChannels(ADevice, items);
    } else {
        // ListAsioChannels has a second result that is not needed here; it is dropped.
        QString copy;
        funcs_bass::ListAsioChannels(ADevice, items, copy);
    }
    return items;
}

void TProgramSettingsHost::SetMicAmp(int ADecibels) {
    // Acts on microphone 0 alone. With no audio object or no such input the value is not applied
    // to anything live.
    if (TAudio* a = dm_player::Audio())
        if (THvInput* mic = a->GetMic(0)) mic->SetAmp(ADecibels);
}

void TProgramSettingsHost::SetLocalEcho(bool AOn) {
    // Local hearing is switched by volume alone: the split itself is neither stopped nor removed,
    // so turning it on again needs no set-up.
    if (TAudio* a = dm_player::Audio(); a && a->MicMixerSplit())
        platform::sound::setAttribute(a->MicMixerSplit(), platform::sound::Attribute::Volume, AOn ? 1.0f : 0.0f);
}

bool TProgramSettingsHost::MicrophoneOn() { return F && F->GetMicButtonState(); }

bool TProgramSettingsHost::ToggleMicrophone() {
    if (!F) return false;
    // One click of the button: it switches the microphone itself (setting its state and
    // clicking it as well would switch it back).
    F->MicBtnClick();
    // Read back from the button and not assumed to be the opposite of before, so the caller gets
    // the true state even if the click changed nothing.
    return F->GetMicButtonState();
}

namespace {
// Searched for at each call, so a program installed or removed while the player runs is noticed.
// An empty string means it was not found.
QString SoundPropertiesProgram() { return QStandardPaths::findExecutable(QStringLiteral("pavucontrol")); }
} // namespace

bool TProgramSettingsHost::CanShowSoundProperties() { return !SoundPropertiesProgram().isEmpty(); }

void TProgramSettingsHost::ShowSoundProperties() {
    ui::ProcessRequest req;
    req.program = SoundPropertiesProgram();
    // Checked again here, as the program may have gone since CanShowSoundProperties was asked.
    if (req.program.isEmpty()) return;
    if (const QString error = ui::service().startProcess(req, nullptr); !error.isEmpty())
        cv_report::AddReport(error, rtError);
}

void InstallDSPChains(TForm1* AForm) {
    // If the chains were not installed, neither the menu item nor the rights seam is set and no
    // quit handler is connected.
    if (!frm_micdsp::InstallDSPChains(AForm)) return;
    plmain::ToolWindows()[QStringLiteral("DSP1")] = &frm_micdsp::ShowMicDSPDialog;
    plmain::RightsSeams().SetDSPChainEnabled = &frm_micdsp::EnableDSPChains;
    // The item and the seam go before the chains, so neither can reach chains that have been
    // removed.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        plmain::ToolWindows().remove(QStringLiteral("DSP1"));
        plmain::RightsSeams().SetDSPChainEnabled = nullptr;
        frm_micdsp::RemoveDSPChains();
    });
}

} // namespace settingsui

namespace frm_settings {

void InstallSettingsDialog() {
    plmain::SettingsDialog() = [](QWidget* AParent, qint32 AItemSel, qint32 AItemSelSub) {
        // Lives only for this call, which is enough because ShowSettingsDialog returns the
        // finished result. A parent that is no TForm1 gives a null form, and the host then skips
        // the window's steps.
        settingsui::TProgramSettingsHost host(dynamic_cast<TForm1*>(AParent));
        const settingsui::TSettingsResult r = ShowSettingsDialog(AParent, AItemSel, AItemSelSub, host);
        // Two separate structs, copied field by field: a new result flag has to be added to both
        // and here, or it stays at its default.
        return plmain::TSettingsDialogResult{.Ok = r.Ok, .NeedReinitDtmf = r.NeedReinitDtmf,
                                             .EncoderSrcChanged = r.EncoderSrcChanged, .FInputChanged = r.FInputChanged,
                                             .EncoderTitleFormatChanged = r.EncoderTitleFormatChanged,
                                             .PlaylistTitleFormatChanged = r.PlaylistTitleFormatChanged};
    };
    plmain::ToolWindows()[QStringLiteral("N48")] = [] {
        frm_hotkey::ShowHotKeysWindow(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    };
    // The User menu's login and users dialogs.
    plmain::RightsSeams().LoginDialog = [](QWidget*, bool AAllowClose) {
        return frm_uacchangeuser::ShowLoginDialog(AAllowClose);
    };
    plmain::ToolWindows()[QStringLiteral("Manageusers1")] = [] { frm_uacmanage::ShowUsersDialog(); };
    // The crossfades window outlives any one call: its host is the program's.
    plmain::ToolWindows()[QStringLiteral("Crossfades2")] = [] {
        // Made at the first opening and kept until the program ends, since the window keeps using
        // it after this function returns. Its form is null, so calls such as ApplyVolume and
        // SaveProfile do nothing, while OpenSettingsAt and RequestProfileSave still work because
        // they do not go through F.
        static settingsui::TProgramSettingsHost host(nullptr);
        frm_crossfades::ShowCrossfadesWindow(host);
    };
    // The program's close keeps the music group of an open crossfades window.
    plmain::SettingsWindowSeams().CloseProfileEditors = [] {
        if (TCrossfadeFrm* w = frm_crossfades::CrossfadesWindow()) w->accept();
    };
    // The folder's tool windows behind the window's items, and the event log's column chooser.
    plmain::ToolWindows()[QStringLiteral("Mixdownplaylist1")] = [] { frm_mixdown::ShowMixdownDialog(); };
    plmain::ToolWindows()[QStringLiteral("Playbackqueue1")] = [] { frm_playbackqueue::ShowPlaybackQueueWindow(); };
    plmain::ToolWindows()[QStringLiteral("Songrequests1")] = [] { frm_songrequest::ShowSongRequestsWindow(); };
    plmain::ToolWindows()[QStringLiteral("Broadcastingstatistics1")] = [] { frm_stats::ShowBroadcastStatsWindow(); };
    plmain::ToolWindows()[QStringLiteral("Streamarchive1")] = [] {
        frm_streamarchive_ui::ShowStreamArchiveWindow(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    };
    plmain::ReportColumnsWindow() = [](QAbstractItemView* AList) { TReportColumnsFrm::ShowForm(AList); };
    plmain::ControlSeams().ShowAutoAmpWindow = &frm_autoamp::ShowAutoAmpWindow;
    plmain::ToolWindows()[QStringLiteral("Autointro1")] = [] { frm_autointro::ShowAutoIntroDialog(); };
    // The window's theme by the profile's name.
    cv_styles::RememberDesktopStyle();
    // RememberDesktopStyle comes first, so the desktop's style is recorded before a profile's
    // style can be applied through this seam. The name is copied into a local, so a change made to
    // it by the callee goes no further.
    plmain::StyleSeam().ApplyStyleName = [](const QString& AName) {
        QString name = AName;
        return cv_styles::ApplyStyleName(name);
    };
    plmain::StyleSeam().ActiveStyleName = [] { return cv_styles::ActiveStyleName(); };
}

// Entries are removed before the windows behind them are deleted, so a menu item cannot open a new
// window halfway through.
void UninstallSettingsDialog() {
    plmain::SettingsDialog() = nullptr;
    plmain::ToolWindows().remove(QStringLiteral("N48"));
    plmain::RightsSeams().LoginDialog = nullptr;
    plmain::ToolWindows().remove(QStringLiteral("Manageusers1"));
    plmain::ToolWindows().remove(QStringLiteral("Crossfades2"));
    plmain::SettingsWindowSeams().CloseProfileEditors = nullptr;
    plmain::ToolWindows().remove(QStringLiteral("Autointro1"));
    // Deleted outright, not closed, so the window is gone when this line is done and no deferred
    // deletion is left for an event loop that may have ended.
    if (TCrossfadeFrm* w = frm_crossfades::CrossfadesWindow()) delete w;
    for (const char* name : {"Mixdownplaylist1", "Playbackqueue1", "Songrequests1", "Streamarchive1", "Broadcastingstatistics1"})
        plmain::ToolWindows().remove(QLatin1String(name));
    plmain::ReportColumnsWindow() = nullptr;
    // Runs after the names above have left the table, so these windows cannot be opened again
    // through it.
    settingsui::CloseToolWindows();
    if (TfrmHK* w = frm_hotkey::HotKeysWindow()) delete w;
    plmain::ControlSeams().ShowAutoAmpWindow = nullptr;
    // The seam was cleared just before, so no call through it can bring the window back.
    if (TAutoAmpFrm* w = frm_autoamp::AutoAmpWindow()) delete w;
}

} // namespace frm_settings
