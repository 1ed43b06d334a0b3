/*
 * Carries the outcome of the settings window into the running program, and builds the menu items
 * that open that window and the tool windows. OpenSettingsWindow notes what must be known from
 * before the dialog, runs the installed dialog and, on Ok, passes a snapshot of the settings to
 * ApplySettingsResult. That function holds the order and the conditions of the steps; their
 * effects go through ISettingsApplyHost, which TWindowSettingsHost implements on the main window.
 * The dialog and the tool windows are function objects kept as program-wide state, empty until
 * something installs them, so they are tested before each call.
 */
#include "plmain_settings.h"

#include "plmain.h"
#include "plmain_onair.h"

#include "HvButton.h"
#include "NowPlayingBar.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_dtmf.h"
#include "cv_cast.h"
#include "cv_relay.h"
#include "cv_remote.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_uac.h"
#include "cv_utils_settings.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "sound.h"
#include "thrd_VisUpdate.h"
#include "ui_service.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <exception>
#include <tuple>

namespace plmain {

namespace {
TSettingsDialogProc g_settingsDialog;
TSettingsWindowSeams g_settingsWindowSeams;
} // namespace

// Handed out by reference, so that the unit owning the dialog can assign it here; while it is
// empty, OpenSettingsWindow logs an error and returns.
TSettingsDialogProc& SettingsDialog() { return g_settingsDialog; }
TSettingsWindowSeams& SettingsWindowSeams() { return g_settingsWindowSeams; }

// Copies the values once, so that all steps work from the same state even if one of them changes
// the settings. A missing settings object or profile leaves its fields at their defaults.
// BroadcastWasOn is not filled here: it belongs to the time before the dialog, and the caller sets
// it.
TSettingsApplyValues TSettingsApplyValues::Current(const TProfile* AProfile) {
    TSettingsApplyValues v;
    if (const TPlayerIni* p = com_settings::PlayerIni()) {
        v.DTMFSource = p->DTMFSource;
        v.ResampleQuality = p->ResampleQuality;
        v.NowPlayingVis = int(p->NowPlayingVis);
        v.EnableBroadcast = p->bEnableBroadcast;
        v.RemoteEnable = p->RemoteEnable;
    }
    if (const TSystemIni* s = com_settings::SystemIni()) {
        v.DisableVisThread = s->DisableVisThread;
        v.MicSidechain = s->MicSidechain;
    }
    if (AProfile) {
        v.WindowColor = AProfile->WindowColor;
        v.MicPushToTalk = AProfile->MicPushToTalk;
    }
    return v;
}

// The numbers start at 4 because steps 1 to 3 are in OpenSettingsWindow; they also name the failed
// step in the log. An exception skips the rest of its own step, not the later ones, so calls that
// share a step depend on those before them. A new step belongs between 4 and 23 if the microphone
// must be off while it runs.
void ApplySettingsResult(const TSettingsDialogResult& R, const QString& AOldButtonStyle, ISettingsApplyHost& H,
                         const TSettingsApplyValues& V) {
    // Each step on its own: a failure is an error line and the next step runs.
    const auto step = [](int ANumber, const std::function<void()>& ARun) {
        try {
            ARun();
        } catch (const std::exception& e) {
            cv_report::AddReport(QStringLiteral("Applying settings failed at step %1: %2").arg(ANumber).arg(QString::fromUtf8(e.what())),
                                 rtError);
        } catch (...) {
            cv_report::AddReport(QStringLiteral("Applying settings failed at step %1").arg(ANumber), rtError);
        }
    };
    // Lives outside the steps because step 4 sets it and step 23 reads it.
    bool micWasOn = false;
    step(4, [&] {
        if (H.MicButtonDown()) {
            // Set before the click, so that a click that throws still leaves step 23 knowing the
            // microphone was on.
            micWasOn = true;
            H.ClickMicButton();
        }
    });
    step(5, [&] {
        if (R.FInputChanged) H.InitInputs();
    });
    step(6, [&] {
        // Rebuilt inputs also restart the checker unless the source is 1. With FInputChanged and
        // source 0 it restarts; with source 1 it restarts only if NeedReinitDtmf is set.
        if (R.NeedReinitDtmf || (R.FInputChanged && V.DTMFSource != 1)) {
            H.StopDTMFChecker();
            H.UpdateDTMFChecker();
        }
    });
    step(7, [&] { H.SetResampleQuality(V.ResampleQuality); });
    step(8, [&] { H.ApplyProxySettings(); });
    step(9, [&] {
        H.UpdateStatusInfo();
        H.SetFormBackColor(V.WindowColor);
        H.SetNowPlayingVis(V.NowPlayingVis);
    });
    step(10, [&] {
        if (V.DisableVisThread) {
            H.StopVisTimer();
            H.ResetMeters();
        } else {
            H.StartVisTimer();
        }
    });
    step(11, [&] {
        H.AddLPF();
        H.AddHPF();
    });
    step(12, [&] {
        H.ShowPTTLabel(V.MicPushToTalk);
        H.UpdateMicButtonDisplay();
    });
    step(13, [&] {
        if (R.EncoderSrcChanged) H.UpdateEncoderSource();
    });
    step(14, [&] {
        // Switched off in the dialog: every output stops, as the button stops them.
        if (V.BroadcastWasOn && !V.EnableBroadcast) H.BroadcastOff();
        // Taken after BroadcastOff and held to the end of the step, so the output count, the
        // encoder handles and the starts below are all handled under one lock.
        TBroadcastLock lock;
        const int n = H.OutputCount();
        // All sources are reset before the first output starts; the start loop below then takes in
        // the running outputs too.
        if (R.EncoderSrcChanged)
            for (int i = 0; i < n; ++i) H.ResetEncoderSource(i);
        H.StopReconnectTimers();
        // With three outputs of which only number 1 runs, an unchanged source starts 0 and 2 and
        // leaves 1 streaming; a changed source starts all three.
        if (V.EnableBroadcast)
            for (int i = 0; i < n; ++i)
                if (R.EncoderSrcChanged || !H.OutputRunning(i)) H.StartOutput(i);
    });
    step(15, [&] {
        if (R.EncoderTitleFormatChanged) H.UpdateCastTitle();
    });
    step(16, [&] { H.SetRemoteControlActive(V.RemoteEnable); });
    // Saved after the steps above, so that the files also hold whatever those steps changed in the
    // settings objects.
    step(17, [&] {
        H.SavePlayerSettings();
        H.SaveSystemSettings();
    });
    step(18, [&] { H.UpdateInterfaceFromProfile(); });
    step(19, [&] { H.UpdateSilenceDetector(); });
    step(20, [&] {
        // An empty name means the default profile, which has no file to write to.
        if (const QString fn = H.ProfileFileName(); !fn.isEmpty()) H.SaveProfile(fn);
    });
    step(21, [&] { H.UpdateTimeZoneOffset(); });
    step(22, [&] { H.UpdateDeviceDependentControls(); });
    // The presenter is never left off air: the button goes down again whatever happened in
    // between (a failed click in step 4 left it down, and then it stays so).
    step(23, [&] {
        if (micWasOn && !H.MicButtonDown()) H.ClickMicButton();
    });
    step(24, [&] {
        // The test for a playlist frame is required: ReloadTrackInfo uses the frame and its
        // playlist without checking them.
        if (!R.PlaylistTitleFormatChanged) return;
        const int n = H.MainTabCount();
        for (int i = 0; i < n; ++i)
            if (H.MainTabHasPlaylistFrame(i)) H.ReloadTrackInfo(i);
    });
    step(25, [&] {
        // The old style was read before the dialog, the new one is read now. Without a profile
        // both are empty, so nothing is reloaded.
        if (H.PlaybackButtonStyle() != AOldButtonStyle) H.LoadButtonStyles();
    });
    step(26, [&] {
        H.ApplyTabHeight();
        H.Repaint();
        H.ResetEncoderTitleTimer();
        H.SetSidechainChecked(V.MicSidechain);
        H.ForceWeatherUpdate();
    });
}

namespace {

// Up to four numbers separated by points; nothing else.
bool ParseVersion(const QString& AText, int (&AParts)[4]) {
    // Nine digits at most per part keep toInt within range: 999999999 fits an int, a tenth digit
    // might not. Such a text, or one with five parts, does not match at all.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,9})(?:\\.(\\d{1,9}))?(?:\\.(\\d{1,9}))?(?:\\.(\\d{1,9}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(AText);
    if (!m.hasMatch()) return false;
    // Parts left out count as 0, so "3.2" gives 3, 2, 0, 0. When the text does not match, the
    // array stays unwritten and must not be read.
    for (int i = 0; i < 4; ++i) AParts[i] = m.captured(i + 1).isEmpty() ? 0 : m.captured(i + 1).toInt();
    return true;
}

} // namespace

bool IsVersionText(const QString& AText) {
    int parts[4];
    return ParseVersion(AText, parts);
}

// Compares part by part as numbers: "5.10" against "5.9.3" is newer because 10 exceeds 9 in the
// second part, although as text it would sort lower. "5.1" and "5.1.0" are equal, so the answer is
// false, as it is when either text is no version.
bool IsNewerVersion(const QString& AReported, const QString& ARunning) {
    int a[4], b[4];
    if (!ParseVersion(AReported, a) || !ParseVersion(ARunning, b)) return false;
    return std::lexicographical_compare(std::begin(b), std::end(b), std::begin(a), std::end(a));
}

} // namespace plmain

namespace {

// The real calls of the sequence, on the main window.
class TWindowSettingsHost : public plmain::ISettingsApplyHost {
public:
    // Keeps a reference to the form and owns nothing, so it must not outlive the form;
    // OpenSettingsWindow makes one on the stack for each run.
    explicit TWindowSettingsHost(TForm1& AForm) : F(AForm) {}

    bool MicButtonDown() override { return F.GetMicButtonState(); }
    // A toggle, not a switch to a given state: callers check MicButtonDown first, or a second
    // click would undo the first.
    void ClickMicButton() override { F.SetMicButtonState(!F.GetMicButtonState()); }
    void InitInputs() override {
        if (TAudio* a = dm_player::Audio()) a->InitInputs();
    }
    void StopDTMFChecker() override { cv_dtmf::StopDTMFChecker(); }
    void UpdateDTMFChecker() override { cv_scheduler::UpdateDTMFChecker(); }
    void SetResampleQuality(int AQuality) override { platform::sound::setResampleQuality(AQuality); }
    void ApplyProxySettings() override { cv_utils::ApplyProxySettings(); }
    void UpdateStatusInfo() override { static_cast<plmain::TMainFormCore&>(F).UpdateStatusInfo(); }
    void SetFormBackColor(TColor AColor) override { F.SetFormBackColor(AColor); }
    void SetNowPlayingVis(int AMode) override {
        if (plmain::TOnAir* o = F.OnAir(); o && o->NPBar) o->NPBar->SetVisMode(TNPVisMode(AMode));
    }
    void StopVisTimer() override { thrd_VisUpdate::StopVisTimer(); }
    void ResetMeters() override {
        // The installed meter reset and the now-playing bar are independent; either may be absent
        // without stopping the other.
        if (const auto& r = plmain::SettingsWindowSeams().ResetLevelMeters) r();
        if (plmain::TOnAir* o = F.OnAir(); o && o->NPBar) o->NPBar->Reset();
    }
    void StartVisTimer() override { thrd_VisUpdate::StartVisTimer(); }
    void AddLPF() override {
        if (TAudio* a = dm_player::Audio()) a->AddLPF();
    }
    void AddHPF() override {
        if (TAudio* a = dm_player::Audio()) a->AddHPF();
    }
    void ShowPTTLabel(bool AVisible) override {
        if (QWidget* w = F.findChild<QWidget*>(QStringLiteral("lbPTT1")); w && AVisible) w->show();
    }
    void UpdateMicButtonDisplay() override {
        F.UpdateMicButtonDisplay();
    }
    void UpdateEncoderSource() override { cv_cast::UpdateEncoderSource(); }
    int OutputCount() override {
        const TPlayerIni* p = com_settings::PlayerIni();
        // Without player settings there are no outputs, and the loops of step 14 do nothing.
        return p ? p->BOutputs()->Count() : 0;
    }
    bool OutputRunning(int AIndex) override {
        const TPlayerIni* p = com_settings::PlayerIni();
        // An output counts as running while its hEncoder is not 0. Only the upper bound is tested,
        // so the index must not be negative.
        return p && AIndex < p->BOutputs()->Count() && p->BOutputs()->GetItem(AIndex)->hEncoder != 0;
    }
    void ResetEncoderSource(int AIndex) override { broadcast_main::ResetEncoderSource(AIndex); }
    void StopReconnectTimers() override { broadcast_main::StopReconnectTimer(-1); }
    void StartOutput(int AIndex) override { broadcast_main::StartOutput(AIndex); }
    void BroadcastOff() override {
        if (plmain::TOnAir* o = F.OnAir()) o->BroadcastOff();
    }
    void UpdateCastTitle() override {
        TPlayback* p = dm_player::MainPlayback();
        if (!p) return;
        TPlaylist* list = p->GetCurrentPlaylistP();
        // Without a playlist a null track is passed on rather than the call being dropped; only a
        // missing playback skips the update.
        dm_player::UpdateCastTitle(list ? list->CurrentTrack() : nullptr, p, cv_relay::IsRelayActive());
    }
    // A server that cannot start (its port taken) says why in a box, as in the event log.
    void SetRemoteControlActive(bool AActive) override {
        const QString error = cv_remote::SetRemoteControlActive(AActive);
        if (!error.isEmpty()) hv_utils::MyMessageBox(error, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    }
    void SavePlayerSettings() override {
        if (TPlayerIni* p = com_settings::PlayerIni()) {
            // Held during the file write as well, so code that takes the same lock waits until the
            // save is done.
            TBroadcastLock lock;
            p->Save(com_settings::UserDir() + QStringLiteral("player.ini"));
        }
    }
    void SaveSystemSettings() override {
        if (TSystemIni* s = com_settings::SystemIni()) s->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
    }
    void UpdateInterfaceFromProfile() override { F.UpdateInterfaceFromProfile(true); }
    void UpdateSilenceDetector() override { dm_player::UpdateSilenceDetector(); }
    QString ProfileFileName() override { return com_settings::CurrentProfileFN(); }
    void SaveProfile(const QString& AFileName) override { F.SaveProfile(AFileName, TScheduleSaveOptions(), true); }
    void UpdateTimeZoneOffset() override { com_settings::UpdateTimeZoneOffset(); }
    void UpdateDeviceDependentControls() override { F.UpdateDeviceDependentControls(); }
    int MainTabCount() override { return F.PageCount(); }
    bool MainTabHasPlaylistFrame(int AIndex) override {
        const IPlaylistFrame* f = F.PageFrame(AIndex);
        return f && f->Playlist();
    }
    // Precondition: MainTabHasPlaylistFrame is true for this index. The loaded marks of all tracks
    // are cleared first, then one LoadTrackInfo call covers the whole list.
    void ReloadTrackInfo(int AIndex) override {
        TPlaylist* list = F.PageFrame(AIndex)->Playlist();
        for (int i = 0; i < list->Count(); ++i) list->Items(i)->InfoLoaded = false;
        list->LoadTrackInfo();
    }
    QString PlaybackButtonStyle() override {
        const TProfile* p = F.Profile();
        return p ? p->PlaybackButtonStyle : QString();
    }
    void LoadButtonStyles() override { F.LoadButtonStyles(false); }
    void ApplyTabHeight() override { F.ApplyTabHeight(); }
    // update() queues a paint event and returns; the window is redrawn once control is back in the
    // event loop.
    void Repaint() override { F.update(); }
    void ResetEncoderTitleTimer() override {
        if (TdmPlayer* dm = dm_player::Module()) dm->SetEncoderTitleUpdateTimer();
    }
    void SetSidechainChecked(bool AChecked) override {
        // setChecked does not emit triggered, so the item's handler in SetUpSettingsItems does not
        // run and the setting is not written back.
        if (QAction* a = F.Action("Sidechaincompressor1")) a->setChecked(AChecked);
    }
    void ForceWeatherUpdate() override {
        if (plmain::TOnAir* o = F.OnAir()) o->FForceUpdateWeather = true;
    }

private:
    TForm1& F;
};

} // namespace

void TForm1::OpenSettingsWindow(qint32 CatIdx, qint32 CatSubIdx) {
    // 1.
    if (!UAC::HasPerm(ucSettings, true)) return;
    // 2, 3.
    const TProfile* p = Profile();
    // A copy, not a reference into the profile: the dialog may change the style, and step 25 needs
    // the earlier one to see a difference.
    const QString oldStyle = p ? p->PlaybackButtonStyle : QString();
    const plmain::TSettingsDialogProc& dialog = plmain::SettingsDialog();
    if (!dialog) {
        cv_report::AddReport(QStringLiteral("The settings window is not available."), rtError);
        return;
    }
    const TPlayerIni* player = com_settings::PlayerIni();
    // Read before the dialog runs, because the dialog may change this same flag.
    const bool broadcasting = player && player->bEnableBroadcast;
    const plmain::TSettingsDialogResult r = dialog(this, CatIdx, CatSubIdx);
    if (!r.Ok) return;
    // 4 - 26.
    TWindowSettingsHost own(*this);
    // An installed SettingsApplyHost takes the place of the real calls, so the sequence can run
    // without touching the devices or the window.
    plmain::ISettingsApplyHost& host = SettingsApplyHost ? *SettingsApplyHost : own;
    // The profile is asked for again here, after the dialog, instead of reusing the pointer from
    // before it.
    plmain::TSettingsApplyValues values = plmain::TSettingsApplyValues::Current(Profile());
    // If broadcasting was on and the dialog cleared it, the pair is true and false, and step 14
    // switches the outputs off. If it was off before, that call is left out.
    values.BroadcastWasOn = broadcasting;
    plmain::ApplySettingsResult(r, oldStyle, host, values);
}

void TForm1::UpdateDeviceDependentControls() {
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys) return;
    bool monitor = false, lineIn = false;
    // The monitor slot (output 1) on no device or on the no-sound device has nothing to mute.
    if (sys->OutputDevice()->Count() > 1) monitor = !sys->OutputDevice()->GetItem(1)->GetIsNoSound();
    // Looks at inputs 1 to 3 and leaves input 0 out; one of them with a Method other than -1 is
    // enough. With two inputs in the list only number 1 is looked at.
    for (int i = 1; i <= 3 && i < sys->Inputs()->Count(); ++i) lineIn = lineIn || sys->Inputs()->GetItem(i)->Method != -1;
    if (QWidget* w = findChild<QWidget*>(QStringLiteral("btMute"))) w->setVisible(monitor);
    if (QAction* a = Action("N65")) a->setVisible(lineIn);
}

namespace plmain {
// Keyed by the object name of the menu item that opens the window. The map is created on first
// use, so other units can register windows during static initialisation, whatever order they are
// initialised in.
QHash<QString, std::function<void()>>& ToolWindows() {
    static QHash<QString, std::function<void()>> windows;
    return windows;
}
std::function<void(QAbstractItemView* AList)>& ReportColumnsWindow() {
    static std::function<void(QAbstractItemView*)> window;
    return window;
}
} // namespace plmain

// Returns the menu that already has this object name and creates it only when there is none, so
// setup code can ask in any order without doubling a menu. The title counts only on creation.
QMenu* TForm1::MainMenu(const char* AName, const QString& ATitle) {
    if (auto* m = menuBar()->findChild<QMenu*>(QLatin1String(AName))) return m;
    auto* m = new QMenu(ATitle, menuBar());
    m->setObjectName(QLatin1String(AName));
    menuBar()->addMenu(m);
    return m;
}

void TForm1::Settings1Click() { OpenSettingsWindow(5, 0); }

void TForm1::DSP1Click() {
    // value() gives an empty function for an unknown name and, unlike operator[], adds no entry to
    // the map.
    if (const auto& w = plmain::ToolWindows().value(QStringLiteral("DSP1"))) w();
}

// Meant to run once: each item call creates a new action, so a second run would double the entries
// and their shortcuts.
void TForm1::SetUpSettingsItems() {
    const auto item = [this](QMenu* AMenu, const char* AName, const QString& AText, const QString& AKeys = {}) {
        auto* a = new QAction(AText, this);
        // The object name is what Action and the rights code find the item by, and for tool
        // windows it is the key in ToolWindows as well.
        a->setObjectName(QLatin1String(AName));
        if (!AKeys.isEmpty()) a->setShortcut(QKeySequence(AKeys));
        AMenu->addAction(a);
        return a;
    };
    QMenu* settings = MainMenu("Settings1", QStringLiteral("Settings"));
    QMenu* view = MainMenu("View1", QStringLiteral("View"));
    QMenu* tools = MainMenu("Tools1", QStringLiteral("Tools"));
    QMenu* help = MainMenu("Help1", QStringLiteral("Help"));
    connect(item(settings, "aSettings", QStringLiteral("Settings..."), QStringLiteral("Ctrl+Shift+O")), &QAction::triggered, this,
            [this] { OpenSettingsWindow(0, 0); });
    QAction* colors = item(view, "ColorsandFonts1", QStringLiteral("Colors and Fonts..."));
    connect(colors, &QAction::triggered, this, [this] { OpenSettingsWindow(7, 0); });
    // Both open the settings window: without one installed they are disabled (checked again
    // whenever their menu opens).
    const auto dialogItems = [this, colors] {
        const bool there = bool(plmain::SettingsDialog());
        colors->setEnabled(there);
        if (QAction* a = Action("aSettings")) a->setEnabled(there);
    };
    // Run once right away, because the shortcut of "Settings..." can be pressed before either menu
    // has been opened.
    dialogItems();
    for (QMenu* m : {settings, view}) connect(m, &QMenu::aboutToShow, this, dialogItems);
    // The tool windows of other units, each behind its right where it has one; a window not
    // yet installed does nothing.
    struct Tool {
        QMenu* menu;
        // Serves both as the action's object name and as the ToolWindows key, so a rename must
        // also be made where the window is registered.
        const char* name;
        const char* text;
        const char* keys;
        bool settingsRight;
    } const tools_[] = {
        {tools, "Autointro1", "Auto Intro", "", true},
        {tools, "Playbackqueue1", "Playback queue...", "Ctrl+Q", false},
        {tools, "Songrequests1", "Song requests...", "Ctrl+Y", false},
        {tools, "Mixdownplaylist1", "Render playlist to a file...", "", false},
        {tools, "Streamarchive1", "Stream archive", "Ctrl+T", true},
        {tools, "Broadcastingstatistics1", "Broadcasting statistics...", "", false},
        {settings, "N48", "Hot keys...", "", true},
        {settings, "Crossfades2", "Crossfades", "Ctrl+J", true},
        {view, "ShowVideoWindow1", "Show Video Window", "", false},
        {help, "N40", "About...", "", false},
    };
    for (const Tool& t : tools_) {
        const QString name = QLatin1String(t.name);
        const bool right = t.settingsRight;
        // The name and the right are captured by value, because the handler outlives the local
        // table.
        connect(item(t.menu, t.name, QLatin1String(t.text), QLatin1String(t.keys)), &QAction::triggered, this, [name, right] {
            if (right && !UAC::HasPerm(ucSettings, true)) return;
            // Looked up at the click, not during setup, so a window may be installed after the
            // menus are built.
            if (const auto& w = plmain::ToolWindows().value(name)) w();
        });
    }
    // The toolbar's stream-archive and statistics buttons are the menu items'.
    for (const auto& [button, action, text] : {std::tuple{"btStreamArchive", "Streamarchive1", "Stream Archive"},
                                              std::tuple{"btn1", "Broadcastingstatistics1", "Broadcasting stats"}}) {
        if (auto* b = findChild<THvSpeedButton*>(QLatin1String(button))) {
            // Needs the loop above to have run, since Action finds the items it created. The text
            // is set last, so the button keeps its own wording whatever it takes over from the
            // action.
            b->BaseAction = Action(action);
            b->UpdateBaseActionValues();
            b->setText(QLatin1String(text));
        }
    }
    QAction* vst = item(view, "UsetextVSTUI1", QStringLiteral("Use text VST UI"));
    vst->setCheckable(true);
    if (const TSystemIni* s = com_settings::SystemIni()) vst->setChecked(s->ScreenReaderVSTTextUI);
    connect(vst, &QAction::triggered, this, [vst] {
        TSystemIni* s = com_settings::SystemIni();
        if (!s || !UAC::HasPerm(ucSettings, true)) {
            // Qt has already flipped the check mark when triggered arrives, so a refusal must put
            // it back to the stored value; without system settings it ends up unchecked.
            vst->setChecked(s && s->ScreenReaderVSTTextUI);
            return;
        }
        // The stored flag is flipped and the mark then follows it, so the two agree even if they
        // differed before the click. The change is written to disk at once.
        s->ScreenReaderVSTTextUI = !s->ScreenReaderVSTTextUI;
        vst->setChecked(s->ScreenReaderVSTTextUI);
        s->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
    });
    // The microphone menu's sidechain item (the menu itself comes with the microphone button).
    QAction* side = new QAction(QStringLiteral("Sidechain compression"), this);
    side->setObjectName(QStringLiteral("Sidechaincompressor1"));
    side->setCheckable(true);
    if (const TSystemIni* s = com_settings::SystemIni()) side->setChecked(s->MicSidechain);
    connect(side, &QAction::triggered, this, [side] {
        // Changes the value in memory only; it reaches system.ini with the next save of the system
        // settings, such as step 17.
        if (TSystemIni* s = com_settings::SystemIni()) s->MicSidechain = side->isChecked();
    });
}
