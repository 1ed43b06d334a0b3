// What the settings dialog's own OK touches outside the settings objects: the taskbar
// button, the autostart entry, the process priority, the volume curve, the re-initialised
// outputs and the volume, the mixer flags, and the restart (helper process, profile, guard,
// the main window's close). The program's host forwards to the running units; tests record.
// The opener's own reactions after OK (plmain::ApplySettingsResult) are not here.
// The program's host (settings_host.cpp) is the one source of this folder that sees the main
// window: it also enters the folder's dialogs and windows in the window's seams
// (frm_settings::InstallSettingsDialog, InstallDSPChains).
#pragma once
#include "funcs_bass.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class TForm1;

namespace settingsui {

// The device lists of the device dialogs.
enum class TDeviceList {
    Output,       // output devices in the sound layer's numbering
    OutputWasapi, // "Default", then the outputs the main mixer can open directly
    OutputAsio,   // sound cards with routed output channels
    Recording,    // recording devices
    InputWasapi,  // inputs opened directly
    InputAsio,    // sound cards with routed input channels
};

// One device list: the names with their device numbers, and the driver identifier of each row.
struct TDeviceRows {
    funcs_bass::TDeviceNames Names;
    QStringList Ids;
};

class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    // The main window's own taskbar button.
    virtual void SetTaskbarButton(bool AShown) = 0;
    // The autostart entry written or removed (and entries starting the player directly
    // purged); "" or the error text.
    virtual QString StoreAutostart(bool AEnabled, int ADelay) = 0;
    virtual bool AutostartEnabled() = 0;
    // The process priority (0 idle, 1 normal, 2 high).
    virtual void SetPriority(int APriority) = 0;
    // The sound layer's volume curve.
    virtual void SetVolumeCurve(bool ALogarithmic) = 0;
    // Re-opens output slot AIndex on its device; an audio failure throws.
    virtual void ReinitOutput(int AIndex) = 0;
    // The main window's volume to every output again, then every failed output reported.
    virtual void ApplyVolume() = 0;
    virtual void ReportDeviceInitErrors() = 0;
    // The music mixer's non-stop flag from the produce-silence setting.
    virtual void UpdateMixerFlags() = 0;
    // The restart: the helper process ends, the profile is saved, the guard starts ("" or
    // the error text), the main window closes as the program's own close.
    virtual void TerminateHelperProcess() = 0;
    virtual void SaveProfile() = 0;
    virtual QString StartGuard() = 0;
    virtual void CloseMainWindow() = 0;

    // DTMF: the detector's delay window resized to AMs.
    virtual void SetDTMFWindow(qint64 AMs) = 0;
    // Broadcast: streaming output AIndex started (again) or stopped; whether its encoder
    // runs (the caller may hold the outputs lock); its rows of the listener statistics.
    virtual void StartOutput(int AIndex) = 0;
    virtual void StopOutput(int AIndex) = 0;
    virtual bool OutputRunning(int AIndex) = 0;
    virtual void DeleteEncoderStats(const QString& AEncoderID) = 0;

    // The settings dialog opened by the main window at tree entry ACat, child ASub (the
    // crossfades window's buttons), and the main window's delayed profile save.
    virtual void OpenSettingsAt(int ACat, int ASub) = 0;
    virtual void RequestProfileSave() = 0;

    // A device list, and the channels ("[i]: name") of device ADevice (a number of an
    // OutputAsio or InputAsio list). None unless the host has devices.
    virtual TDeviceRows DeviceList(TDeviceList) { return {}; }
    virtual QStringList DeviceChannels(TDeviceList, int) { return {}; }
    // The screens' sizes in pixels, in the screen order.
    virtual QList<QSize> Screens();
    // The video engine loads.
    virtual bool VideoPluginInstalled();
    // The download window of the video plug-in (modal; returns when it closes).
    virtual void InstallVideoPlugin() {}
    // The live microphone input's amplification (dB) and whether the microphone is heard
    // locally (its monitoring split's volume 1 or 0).
    virtual void SetMicAmp(int) {}
    virtual void SetLocalEcho(bool) {}
    // The main window's microphone button: its state, and switching it (the new state).
    virtual bool MicrophoneOn() { return false; }
    virtual bool ToggleMicrophone() { return false; }
    // The desktop's sound settings (a mixer program), when one is installed.
    virtual bool CanShowSoundProperties() { return false; }
    virtual void ShowSoundProperties() {}
};

// The host of the running program over the main window AForm (which may be null: no window
// to close, no volume to apply, no profile to save).
class TProgramSettingsHost : public ISettingsHost {
public:
    explicit TProgramSettingsHost(TForm1* AForm) : F(AForm) {}
    void SetTaskbarButton(bool AShown) override;
    QString StoreAutostart(bool AEnabled, int ADelay) override;
    bool AutostartEnabled() override;
    void SetPriority(int APriority) override;
    void SetVolumeCurve(bool ALogarithmic) override;
    void ReinitOutput(int AIndex) override;
    void ApplyVolume() override;
    void ReportDeviceInitErrors() override;
    void UpdateMixerFlags() override;
    void TerminateHelperProcess() override;
    void SaveProfile() override;
    QString StartGuard() override;
    void CloseMainWindow() override;
    TDeviceRows DeviceList(TDeviceList AKind) override;
    QStringList DeviceChannels(TDeviceList AKind, int ADevice) override;
    void SetMicAmp(int ADecibels) override;
    void SetLocalEcho(bool AOn) override;
    bool MicrophoneOn() override;
    bool ToggleMicrophone() override;
    bool CanShowSoundProperties() override;
    void ShowSoundProperties() override;
    void InstallVideoPlugin() override;

    void SetDTMFWindow(qint64 AMs) override;
    void StartOutput(int AIndex) override;
    void StopOutput(int AIndex) override;
    bool OutputRunning(int AIndex) override;
    void DeleteEncoderStats(const QString& AEncoderID) override;
    // Through the program's main window (whichever exists when called).
    void OpenSettingsAt(int ACat, int ASub) override;
    void RequestProfileSave() override;

private:
    TForm1* F;
};

// The program's effect chains over the main window AForm (frm_micdsp::InstallDSPChains), and
// the window's DSP item and rights seam over them; all undone when the application quits.
void InstallDSPChains(TForm1* AForm);

} // namespace settingsui
