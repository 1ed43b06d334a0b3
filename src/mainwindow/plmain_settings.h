// The settings dialog launched from the main window and what follows a confirmed dialog: every
// running service is brought in line with the new settings in a fixed order while the
// microphone is briefly off. Main thread only.
#pragma once
#include "BaseType.h"

#include <QHash>
#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;
class TProfile;

namespace plmain {

// What the settings dialog reports when it closes.
struct TSettingsDialogResult {
    bool Ok = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool FInputChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
};

// Shows the settings dialog modally over AParent on the category node AItemSel (counted over
// all nodes in display order, child nodes included) and its child AItemSelSub (0: the node
// itself). The settings dialog's unit installs it; while it is empty no dialog is shown and
// the call counts as cancelled.
using TSettingsDialogProc = std::function<TSettingsDialogResult(QWidget* AParent, qint32 AItemSel, qint32 AItemSelSub)>;
TSettingsDialogProc& SettingsDialog();

// Everything the sequence after a confirmed dialog calls: the window's own routines and the
// running services. The window's implementation calls the real ones; tests record the calls.
class ISettingsApplyHost {
public:
    virtual ~ISettingsApplyHost() = default;
    virtual bool MicButtonDown() = 0;
    virtual void ClickMicButton() = 0;
    virtual void InitInputs() = 0;
    virtual void StopDTMFChecker() = 0;
    virtual void UpdateDTMFChecker() = 0;
    virtual void SetResampleQuality(int AQuality) = 0;
    virtual void ApplyProxySettings() = 0;
    virtual void UpdateStatusInfo() = 0;
    virtual void SetFormBackColor(TColor AColor) = 0;
    virtual void SetNowPlayingVis(int AMode) = 0;
    virtual void StopVisTimer() = 0;
    // The three level meters and the now-playing bar start empty.
    virtual void ResetMeters() = 0;
    virtual void StartVisTimer() = 0;
    virtual void AddLPF() = 0;
    virtual void AddHPF() = 0;
    virtual void ShowPTTLabel(bool AVisible) = 0;
    virtual void UpdateMicButtonDisplay() = 0;
    virtual void UpdateEncoderSource() = 0;
    // The broadcast outputs (the caller holds the outputs lock).
    virtual int OutputCount() = 0;
    virtual bool OutputRunning(int AIndex) = 0;
    virtual void ResetEncoderSource(int AIndex) = 0;
    virtual void StopReconnectTimers() = 0;
    virtual void StartOutput(int AIndex) = 0;
    // Broadcasting switched off as the main window's button does it (no question).
    virtual void BroadcastOff() = 0;
    // The cast title of the main player's current track, again.
    virtual void UpdateCastTitle() = 0;
    virtual void SetRemoteControlActive(bool AActive) = 0;
    virtual void SavePlayerSettings() = 0;
    virtual void SaveSystemSettings() = 0;
    virtual void UpdateInterfaceFromProfile() = 0;
    virtual void UpdateSilenceDetector() = 0;
    // The current profile file ("" when none).
    virtual QString ProfileFileName() = 0;
    virtual void SaveProfile(const QString& AFileName) = 0;
    virtual void UpdateTimeZoneOffset() = 0;
    virtual void UpdateDeviceDependentControls() = 0;
    // The main tabs: whether tab AIndex is a playlist tab whose page already holds its frame,
    // and the reload of that frame's track information.
    virtual int MainTabCount() = 0;
    virtual bool MainTabHasPlaylistFrame(int AIndex) = 0;
    virtual void ReloadTrackInfo(int AIndex) = 0;
    virtual QString PlaybackButtonStyle() = 0;
    virtual void LoadButtonStyles() = 0;
    virtual void ApplyTabHeight() = 0;
    virtual void Repaint() = 0;
    virtual void ResetEncoderTitleTimer() = 0;
    virtual void SetSidechainChecked(bool AChecked) = 0;
    virtual void ForceWeatherUpdate() = 0;
};

// The settings the sequence reads once the dialog is closed.
struct TSettingsApplyValues {
    int DTMFSource = 0;
    int ResampleQuality = 2;
    int NowPlayingVis = 0;
    bool EnableBroadcast = false;
    // Broadcasting was on when the dialog opened (the opener sets it).
    bool BroadcastWasOn = false;
    bool RemoteEnable = false;
    bool DisableVisThread = false;
    bool MicSidechain = false;
    TColor WindowColor = 0;
    bool MicPushToTalk = false;
    // The current player, system and profile settings.
    static TSettingsApplyValues Current(const TProfile* AProfile);
};

// After the dialog closed with OK: the microphone off, inputs, DTMF detector, resampling,
// proxy, display, meters, filters, encoders, remote control, saving, silence detector,
// profile, clock offset, device-dependent controls, the microphone on again, track titles,
// button style, tab heights. AOldButtonStyle is the profile's button style before the dialog.
// A step that fails becomes an error line and the later steps still run; the microphone is
// switched on again whenever it was switched off.
void ApplySettingsResult(const TSettingsDialogResult& AResult, const QString& AOldButtonStyle, ISettingsApplyHost& AHost,
                         const TSettingsApplyValues& AValues);

// Extra routines of the window that other parts of it provide; each does nothing while empty.
struct TSettingsWindowSeams {
    // The three level meters (the now-playing bar is reset by the window itself).
    std::function<void()> ResetLevelMeters;
    // The open tool windows that write their edits into the profile when they close (the
    // crossfades window's music group), closed as their OK closes them; the shutdown runs it
    // before it saves the profile.
    std::function<void()> CloseProfileEditors;
};
TSettingsWindowSeams& SettingsWindowSeams();

// The tool windows of other units by the object name of the item that opens them ("DSP1",
// "Playbackqueue1", ...); the item checks its right, then calls the entry when there is one.
QHash<QString, std::function<void()>>& ToolWindows();
// The event log's column chooser over the list (the main window's "Columns..."); none: nothing.
std::function<void(QAbstractItemView* AList)>& ReportColumnsWindow();

// The update notice: true when the reported version (dotted, up to four numbers) is greater
// than the running one; a text that does not parse gives false.
bool IsNewerVersion(const QString& AReported, const QString& ARunning);
// True for a version text (dotted, up to four numbers).
bool IsVersionText(const QString& AText);

} // namespace plmain
