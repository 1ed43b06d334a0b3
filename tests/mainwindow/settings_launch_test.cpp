// The settings dialog launched from the main window: the rights check, the dialog's node, and
// the sequence after a confirmed dialog, recorded by a stand-in of the services it calls; then
// once through the real services of a running window.
#include "window_fixture.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_remote.h"
#include "cv_report.h"
#include "cv_uac.h"
#include "loopback_port.h"
#include "plmain.h"
#include "plmain_onair.h"
#include "plmain_settings.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

namespace {

// Records every call by name (with its argument where it has one); the microphone button
// follows the clicks. A call named in ThrowAt throws.
class TRecordingHost : public plmain::ISettingsApplyHost {
public:
    // Entries keep the order of the calls. A bool argument is written as 0 or 1, so
    // ShowPTTLabel(true) becomes "ShowPTTLabel 1".
    QStringList Log;
    // Set by a test as the state before the dialog, then toggled by ClickMicButton; at the end it
    // tells whether the microphone was left on.
    bool MicDown = false;
    int Outputs = 0;
    // Indexes of the outputs reported as running. StartOutput and BroadcastOff do not change the
    // set, so it stays as the test filled it for the whole run.
    std::set<int> Running;
    std::vector<bool> TabFrames; // per main tab: a playlist tab holding its frame
    // Style is the button style in force after the dialog. ThrowAt must equal the full log text,
    // argument included; left empty it matches no call, because each call has a name.
    QString Style, ThrowAt;

    // The entry is logged before the throw, so a failing call still shows in Log. The exception's
    // text is what the error line is expected to end with.
    void Call(const QString& AName) {
        Log << AName;
        if (AName == ThrowAt) throw std::runtime_error("stand-in failure");
    }
    bool MicButtonDown() override { return MicDown; }
    // The toggle comes after Call, so a click that throws leaves MicDown as it was: a failed "mic
    // off" keeps it true, as with a button whose click did not get through.
    void ClickMicButton() override {
        Call(MicDown ? QStringLiteral("mic off") : QStringLiteral("mic on"));
        MicDown = !MicDown;
    }
    void InitInputs() override { Call(QStringLiteral("InitInputs")); }
    void StopDTMFChecker() override { Call(QStringLiteral("StopDTMFChecker")); }
    void UpdateDTMFChecker() override { Call(QStringLiteral("UpdateDTMFChecker")); }
    void SetResampleQuality(int Q) override { Call(QStringLiteral("SetResampleQuality %1").arg(Q)); }
    void ApplyProxySettings() override { Call(QStringLiteral("ApplyProxySettings")); }
    void UpdateStatusInfo() override { Call(QStringLiteral("UpdateStatusInfo")); }
    void SetFormBackColor(TColor C) override { Call(QStringLiteral("SetFormBackColor %1").arg(C)); }
    void SetNowPlayingVis(int M) override { Call(QStringLiteral("SetNowPlayingVis %1").arg(M)); }
    void StopVisTimer() override { Call(QStringLiteral("StopVisTimer")); }
    void ResetMeters() override { Call(QStringLiteral("ResetMeters")); }
    void StartVisTimer() override { Call(QStringLiteral("StartVisTimer")); }
    void AddLPF() override { Call(QStringLiteral("AddLPF")); }
    void AddHPF() override { Call(QStringLiteral("AddHPF")); }
    void ShowPTTLabel(bool V) override { Call(QStringLiteral("ShowPTTLabel %1").arg(V)); }
    void UpdateMicButtonDisplay() override { Call(QStringLiteral("UpdateMicButtonDisplay")); }
    void UpdateEncoderSource() override { Call(QStringLiteral("UpdateEncoderSource")); }
    int OutputCount() override { return Outputs; }
    bool OutputRunning(int I) override { return Running.count(I) > 0; }
    void ResetEncoderSource(int I) override { Call(QStringLiteral("ResetEncoderSource %1").arg(I)); }
    void StopReconnectTimers() override { Call(QStringLiteral("StopReconnectTimers")); }
    void StartOutput(int I) override { Call(QStringLiteral("StartOutput %1").arg(I)); }
    void BroadcastOff() override { Call(QStringLiteral("BroadcastOff")); }
    void UpdateCastTitle() override { Call(QStringLiteral("UpdateCastTitle")); }
    void SetRemoteControlActive(bool A) override { Call(QStringLiteral("SetRemoteControlActive %1").arg(A)); }
    void SavePlayerSettings() override { Call(QStringLiteral("SavePlayerSettings")); }
    void SaveSystemSettings() override { Call(QStringLiteral("SaveSystemSettings")); }
    void UpdateInterfaceFromProfile() override { Call(QStringLiteral("UpdateInterfaceFromProfile")); }
    void UpdateSilenceDetector() override { Call(QStringLiteral("UpdateSilenceDetector")); }
    QString ProfileFileName() override { return QStringLiteral("/p/Default.prf"); }
    void SaveProfile(const QString& F) override { Call(QStringLiteral("SaveProfile ") + F); }
    void UpdateTimeZoneOffset() override { Call(QStringLiteral("UpdateTimeZoneOffset")); }
    void UpdateDeviceDependentControls() override { Call(QStringLiteral("UpdateDeviceDependentControls")); }
    int MainTabCount() override { return int(TabFrames.size()); }
    // The index is not checked; the caller has to stay below MainTabCount, which is the size of
    // the same vector.
    bool MainTabHasPlaylistFrame(int I) override { return TabFrames[size_t(I)]; }
    void ReloadTrackInfo(int I) override { Call(QStringLiteral("ReloadTrackInfo %1").arg(I)); }
    QString PlaybackButtonStyle() override { return Style; }
    void LoadButtonStyles() override { Call(QStringLiteral("LoadButtonStyles")); }
    void ApplyTabHeight() override { Call(QStringLiteral("ApplyTabHeight")); }
    void Repaint() override { Call(QStringLiteral("Repaint")); }
    void ResetEncoderTitleTimer() override { Call(QStringLiteral("ResetEncoderTitleTimer")); }
    void SetSidechainChecked(bool C) override { Call(QStringLiteral("SetSidechainChecked %1").arg(C)); }
    void ForceWeatherUpdate() override { Call(QStringLiteral("ForceWeatherUpdate")); }

    // The calls of a given kind, in order.
    QStringList Only(const QString& APrefix) const {
        // Matches by the start of the text and by case: "mic" finds "mic on" and "mic off" but not
        // "UpdateMicButtonDisplay".
        QStringList out;
        for (const QString& s : Log)
            if (s.startsWith(APrefix)) out << s;
        return out;
    }
};

// Runs plmain::ApplySettingsResult directly against the recording host, with no window. A test
// prepares host, calls Run, then compares host.Log and the error lines gathered in errors.
class SettingsSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this, so it must be taken out again in TearDown before the fixture
        // is destroyed. Reports of other kinds than rtError are dropped and do not disturb the
        // error counts.
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            if (K == rtError) errors << T;
        });
    }
    void TearDown() override { cv_report::SetReportHandler({}); }
    // AOldStyle is the button style from before the dialog, compared with host.Style to decide on
    // LoadButtonStyles. With the defaults both are empty, so the styles count as unchanged.
    void Run(const plmain::TSettingsDialogResult& R, const plmain::TSettingsApplyValues& V = {}, const QString& AOldStyle = {}) {
        plmain::ApplySettingsResult(R, AOldStyle, host, V);
    }
    // A confirmed dialog with the change flags left at their defaults; a test sets just the ones
    // it is about.
    static plmain::TSettingsDialogResult Ok() {
        plmain::TSettingsDialogResult r;
        r.Ok = true;
        return r;
    }
    TRecordingHost host;
    QStringList errors;
};

// Every flag on, broadcasting on, the microphone on: the calls in the sequence's order, the
// microphone off first and on again after the device-dependent controls.
TEST_F(SettingsSequenceTest, FullRunInStepOrder) {
    host.MicDown = true;
    // Two outputs and an empty Running set, so both are expected to be started.
    host.Outputs = 2;
    host.TabFrames = {true};
    // Differs from the old style "Classic" passed to Run below, which is what brings
    // LoadButtonStyles into the expected list.
    host.Style = QStringLiteral("Flat");
    plmain::TSettingsDialogResult r = Ok();
    r.NeedReinitDtmf = r.EncoderSrcChanged = r.FInputChanged = r.EncoderTitleFormatChanged = r.PlaylistTitleFormatChanged = true;
    plmain::TSettingsApplyValues v;
    v.ResampleQuality = 3;
    v.NowPlayingVis = 1;
    v.EnableBroadcast = v.RemoteEnable = v.MicSidechain = v.MicPushToTalk = true;
    // Logged in decimal, as 1193046; the expected entry is built with the same arg() call so that
    // both sides are formatted alike.
    v.WindowColor = 0x123456;
    Run(r, v, QStringLiteral("Classic"));
    // Some of the order to keep: the encoder sources are reset before the reconnect timers stop,
    // and the outputs start after that; the player and system settings are saved before the
    // interface is updated from the profile; the microphone comes back on right after
    // UpdateDeviceDependentControls.
    const QStringList expected = {
        "mic off", "InitInputs", "StopDTMFChecker", "UpdateDTMFChecker", "SetResampleQuality 3", "ApplyProxySettings",
        "UpdateStatusInfo", QStringLiteral("SetFormBackColor %1").arg(0x123456), "SetNowPlayingVis 1", "StartVisTimer", "AddLPF",
        "AddHPF", "ShowPTTLabel 1", "UpdateMicButtonDisplay", "UpdateEncoderSource", "ResetEncoderSource 0",
        "ResetEncoderSource 1", "StopReconnectTimers", "StartOutput 0", "StartOutput 1", "UpdateCastTitle",
        "SetRemoteControlActive 1", "SavePlayerSettings", "SaveSystemSettings", "UpdateInterfaceFromProfile",
        "UpdateSilenceDetector", "SaveProfile /p/Default.prf", "UpdateTimeZoneOffset", "UpdateDeviceDependentControls",
        "mic on", "ReloadTrackInfo 0", "LoadButtonStyles", "ApplyTabHeight", "Repaint", "ResetEncoderTitleTimer",
        "SetSidechainChecked 1", "ForceWeatherUpdate"};
    // The whole log is compared, so an additional, missing or moved call fails the test, not just
    // a wrong argument.
    EXPECT_EQ(host.Log, expected);
    EXPECT_TRUE(errors.isEmpty());
}

// The cases of one flag or state each: what they add or leave out.
TEST_F(SettingsSequenceTest, FlagsTable) {
    // One row is one run. set changes a fresh confirmed result, default values and a fresh host;
    // the calls that start with prefix must then equal expected. An empty prefix marks the meter
    // row, which has checks of its own.
    struct Row {
        const char* name;
        std::function<void(plmain::TSettingsDialogResult&, plmain::TSettingsApplyValues&, TRecordingHost&)> set;
        QString prefix;         // the calls looked at
        QStringList expected;   // those calls
    } rows[] = {
        {"microphone off stays off", [](auto&, auto&, auto&) {}, "mic", {}},
        {"only the playlist title format: open playlist tabs reload, others not",
         [](auto& r, auto&, auto& h) {
             r.PlaylistTitleFormatChanged = true;
             // Four tabs with frames at 0 and 2 only, so the reloads must carry the tab's own
             // index: 0 and 2, not 0 and 1.
             h.TabFrames = {true, false, true, false};
         },
         "ReloadTrackInfo", {"ReloadTrackInfo 0", "ReloadTrackInfo 2"}},
        {"no title format change: no reload", [](auto&, auto&, auto& h) { h.TabFrames = {true}; }, "ReloadTrackInfo", {}},
        {"broadcasting on, output 1 running: only the others start",
         [](auto&, auto& v, auto& h) {
             v.EnableBroadcast = true;
             h.Outputs = 3;
             // Output 1 of 0 to 2 already runs and must be passed over, which leaves 0 and 2.
             h.Running = {1};
         },
         "StartOutput", {"StartOutput 0", "StartOutput 2"}},
        {"encoder source changed: every output reset and started",
         [](auto& r, auto& v, auto& h) {
             r.EncoderSrcChanged = true;
             v.EnableBroadcast = true;
             h.Outputs = 3;
             // All three already run, yet all are expected to start: a changed source overrides
             // the skipping of running outputs seen in the row before.
             h.Running = {0, 1, 2};
         },
         "StartOutput", {"StartOutput 0", "StartOutput 1", "StartOutput 2"}},
        {"broadcasting off: no output starts",
         [](auto& r, auto&, auto& h) {
             // A changed source alone must not start anything; EnableBroadcast keeps its default
             // here.
             r.EncoderSrcChanged = true;
             h.Outputs = 2;
         },
         "StartOutput", {}},
        {"inputs changed, DTMF from the inputs' own source 1: no restart",
         [](auto& r, auto& v, auto&) {
             r.FInputChanged = true;
             // The same input change with the default source restarts the checker in the next row,
             // so this value alone makes the difference.
             v.DTMFSource = 1;
         },
         "StopDTMFChecker", {}},
        {"inputs changed, DTMF source 0: restart", [](auto& r, auto&, auto&) { r.FInputChanged = true; }, "StopDTMFChecker",
         {"StopDTMFChecker"}},
        {"meter thread disabled: stopped and meters reset",
         [](auto&, auto& v, auto&) { v.DisableVisThread = true; }, "", {}},
        {"button style unchanged: not reloaded", [](auto&, auto&, auto& h) { h.Style = QStringLiteral("X"); }, "LoadButtonStyles",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row, so that neither the log nor the Running and TabFrames of an
        // earlier row carry over.
        host = TRecordingHost();
        plmain::TSettingsDialogResult r = Ok();
        plmain::TSettingsApplyValues v;
        row.set(r, v, host);
        // The old style is "X" in each row, but only the last row gives the host that style. The
        // others therefore also log LoadButtonStyles, which their prefix filters out.
        Run(r, v, QStringLiteral("X"));
        // The meter row looks at three calls with different names, which one prefix cannot select:
        // the timer stops, the meters are reset, and the timer is not started again.
        if (row.prefix.isEmpty()) {
            EXPECT_TRUE(host.Log.contains(QStringLiteral("StopVisTimer")));
            EXPECT_TRUE(host.Log.contains(QStringLiteral("ResetMeters")));
            EXPECT_FALSE(host.Log.contains(QStringLiteral("StartVisTimer")));
        } else {
            EXPECT_EQ(host.Only(row.prefix), row.expected) << host.Log.join(QLatin1Char(',')).toStdString();
        }
        // No row switches the microphone on beforehand, so this checks for each of them that the
        // sequence does not switch it on by itself.
        EXPECT_FALSE(host.MicDown);
    }
}

// "Broadcasting enabled" unticked in the dialog switches broadcasting off as the button does
// (every output stops), before the reconnect timers stop; ticked, the outputs that do not run
// start; unchanged, nothing is switched.
TEST_F(SettingsSequenceTest, BroadcastingSwitchedInTheDialog) {
    // wasOn is the broadcasting state before the dialog, on the one the dialog returned. The
    // reconnect timers are stopped in all four combinations.
    struct Row {
        bool wasOn, on;
        QStringList expected; // the broadcasting calls
    } rows[] = {
        {true, false, {"BroadcastOff", "StopReconnectTimers"}},
        {false, true, {"StopReconnectTimers", "StartOutput 1"}},
        {true, true, {"StopReconnectTimers", "StartOutput 1"}},
        {false, false, {"StopReconnectTimers"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wasOn << " -> " << row.on);
        host = TRecordingHost();
        host.Outputs = 2;
        // Output 0 runs and output 1 does not, so the rows that end with broadcasting on expect
        // just "StartOutput 1".
        host.Running = {0};
        plmain::TSettingsApplyValues v;
        v.BroadcastWasOn = row.wasOn;
        v.EnableBroadcast = row.on;
        Run(Ok(), v);
        QStringList calls;
        // Filtering keeps the log's order, so the comparison also proves that BroadcastOff comes
        // before StopReconnectTimers.
        for (const QString& c : host.Log)
            if (c == QLatin1String("BroadcastOff") || c.startsWith(QLatin1String("StopReconnect")) || c.startsWith(QLatin1String("StartOutput")))
                calls << c;
        EXPECT_EQ(calls, row.expected) << host.Log.join(QLatin1Char(',')).toStdString();
    }
}

// A step that fails is an error line; the later steps run and the microphone ends on, also
// when the failure is in the microphone's own click.
TEST_F(SettingsSequenceTest, FailingStepsKeepTheMicrophoneOn) {
    // The failures are spread over the run: the first microphone click, two steps between the
    // clicks, and UpdateDeviceDependentControls, the last step before the microphone is switched
    // on again.
    for (const QString& failing : {QStringLiteral("StopReconnectTimers"), QStringLiteral("UpdateDeviceDependentControls"),
                                   QStringLiteral("mic off"), QStringLiteral("SaveSystemSettings")}) {
        SCOPED_TRACE(failing.toStdString());
        host = TRecordingHost();
        errors.clear();
        host.MicDown = true;
        host.ThrowAt = failing;
        Run(Ok());
        // For "mic off" the failed click never toggled the button, so a further click to restore
        // it would switch the microphone off; this check would catch that.
        EXPECT_TRUE(host.MicDown);
        // Exactly one line: a failing step is reported once and does not make later steps fail. It
        // is an ASSERT because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Applying settings failed at step "))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral(": stand-in failure")));
        // ForceWeatherUpdate closes the full sequence, so finding it last shows that the run went
        // on to its end after the failure.
        EXPECT_EQ(host.Log.last(), QStringLiteral("ForceWeatherUpdate"));
        EXPECT_TRUE(host.Log.contains(QStringLiteral("UpdateTimeZoneOffset")));
    }
}

TEST(UpdateNotice, VersionsTable) {
    struct Row {
        const char *installed, *reported;
        bool shown;
    } rows[] = {
        {"9.9.9.9", "10.0.0.0", true}, {"10.9.0.0", "10.10.0.1", true}, {"1.2.3", "1.2.3.1", true},
        {"1.2.3.4", "1.2.3.4", false}, {"1.2.3.4", "n/a", false},       {"1.2.3.4", "", false},
        {"1.2.3.4", "x.y", false},     {"2.0", "1.99.99.99", false},   {"1.2.3.4", "1.2.3.4.5", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plmain::IsNewerVersion(QLatin1String(r.reported), QLatin1String(r.installed)), r.shown)
            << r.installed << " -> " << r.reported;
}

// The window: the right, the dialog's node, Cancel, and the real services after OK.
class SettingsWindowTest : public windowtest::WindowTest {
protected:
    // The installed dialog outlives the test body, and some of these lambdas capture its local
    // variables by reference. It is removed here so that nothing can call it later.
    void TearDown() override {
        plmain::SettingsDialog() = nullptr;
        windowtest::WindowTest::TearDown();
    }
};

// Follows the ways into the dialog: the menu item and the window message each pass their own node,
// a cancelled dialog stops before the apply sequence, and a user without the right does not get as
// far as the dialog.
TEST_F(SettingsWindowTest, RightsNodesAndCancel) {
    QList<std::pair<int, int>> asked;
    // A default result has Ok unset, which is what counts as Cancel.
    plmain::TSettingsDialogResult answer; // Cancel
    // Installed before the window, as the program does.
    plmain::SettingsDialog() = [&](QWidget* AParent, qint32 A, qint32 B) {
        EXPECT_EQ(AParent, form.get());
        asked << std::make_pair(A, B);
        return answer;
    };
    Start();
    TRecordingHost host;
    host.MicDown = true;
    // Sends the apply sequence to the recorder in place of the real services, so an empty Log
    // proves that no step ran.
    form->SettingsApplyHost = &host;
    const QString playerIni = path(QStringLiteral("player.ini"));
    // Removes any file already there, so that its absence further down can only mean that Cancel
    // saved nothing.
    QFile::remove(playerIni);
    form->Action("aSettings")->trigger();
    form->WndProc(platform::msg::WM_OPEN_DEVICE_SETTINGS, 0, 0);
    // The menu item opens the first node, {0, 0}; the device message goes straight to node {2, 0}.
    EXPECT_EQ(asked, (QList<std::pair<int, int>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(form->Action("aSettings")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // Cancel: nothing ran, no file written, the microphone untouched.
    EXPECT_TRUE(host.Log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(playerIni));
    // Without the right: the refusal, no dialog.
    UAC::Users()->GetItem(0)->Permissions = TUACPerms();
    asked.clear();
    Service.clearRecords();
    form->OpenSettingsWindow(7, 0);
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("You do not have permission to perform this action."));
    // host is a local variable while the window lives on until TearDown, so the pointer must be
    // cleared before the test returns.
    form->SettingsApplyHost = nullptr;
}

// Without a settings window installed its two items are disabled (also when their menus
// open), and an open asked from elsewhere (the "No" answer of the missing sound card's
// question) says so in the event log; an installed window enables them again.
TEST_F(SettingsWindowTest, WithoutTheWindowItsItemsAreDisabled) {
    // Changed before Start, because the missing device is looked for, and the question asked,
    // during the start-up.
    TOutputDevice* d = com_settings::SystemIni()->OutputDevice()->Items(0);
    d->DeviceID = QStringLiteral("no-such-card");
    d->DeviceName2 = QStringLiteral("No such card");
    // The answer has to be waiting before Start, since the question comes up while Start is still
    // running.
    Service.answerMessage(ui::IDNO);
    Start();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Audio Device Error"));
    // Counts list entries equal to the whole text; exactly one means that the refused open was
    // reported and not repeated.
    EXPECT_EQ(texts(rtError).count(QStringLiteral("The settings window is not available.")), 1) << texts(rtError).join('\n').toStdString();
    QMenu* settings = form->menuBar()->findChild<QMenu*>(QStringLiteral("Settings1"));
    QMenu* view = form->menuBar()->findChild<QMenu*>(QStringLiteral("View1"));
    ASSERT_TRUE(settings && view);
    // Emitting the signal runs the menus' own update handlers without opening a popup, which would
    // wait for input.
    for (QMenu* m : {settings, view}) emit m->aboutToShow();
    EXPECT_FALSE(form->Action("aSettings")->isEnabled());
    EXPECT_FALSE(form->Action("ColorsandFonts1")->isEnabled());
    int opened = 0;
    // Installed with the window already open, so the items can only notice it at a later refresh.
    // The default result means Cancel, so no settings are applied when the dialog is opened below.
    plmain::SettingsDialog() = [&](QWidget*, qint32, qint32) {
        ++opened;
        return plmain::TSettingsDialogResult();
    };
    // Just the View menu is opened, yet both items must be enabled afterwards.
    emit view->aboutToShow();
    EXPECT_TRUE(form->Action("aSettings")->isEnabled());
    EXPECT_TRUE(form->Action("ColorsandFonts1")->isEnabled());
    form->Action("ColorsandFonts1")->trigger();
    EXPECT_EQ(opened, 1);
}

// SettingsApplyHost is left unset, so the confirmed dialog runs the sequence against the window's
// real services; the test then looks at the traces these leave in the sound layer, the files and
// the on-air state.
TEST_F(SettingsWindowTest, ConfirmedDialogThroughTheRealServices) {
    Start();
    // Points the current profile into the test's own directory, as the sequence saves to this
    // name; the directory is made on the next line, before anything is written.
    com_settings::SetCurrentProfileFN(path(QStringLiteral("Profile/Default.prf")));
    QDir().mkpath(path(QStringLiteral("Profile")));
    // Quality 4 must arrive in the sound layer as a filter length of 128, checked after the
    // dialog.
    com_settings::PlayerIni()->ResampleQuality = 4;
    com_settings::SystemIni()->MicSidechain = true;
    plmain::SettingsDialog() = [](QWidget*, qint32, qint32) {
        plmain::TSettingsDialogResult r;
        r.Ok = true;
        return r;
    };
    form->OpenSettingsWindow(0, 0);
    EXPECT_EQ(platform::sound::resampleFilterLength(), 128);
    EXPECT_TRUE(exists(QStringLiteral("player.ini")));
    EXPECT_TRUE(exists(QStringLiteral("system.ini")));
    EXPECT_TRUE(exists(QStringLiteral("Profile/Default.prf")));
    // Forcing the weather update is the last step of the sequence, so this flag also shows that
    // the run reached its end.
    EXPECT_TRUE(form->OnAir()->FForceUpdateWeather);
    EXPECT_TRUE(texts(rtError).isEmpty()) << texts(rtError).join('\n').toStdString();
    // The quality belongs to the sound layer and not to the window, so it is set back by hand for
    // the tests that follow.
    platform::sound::setResampleQuality(2);
}

// OK with the remote interface on a port another program holds: the event log's line also
// in a box; the interface starts once the port is free and OK is pressed again.
TEST_F(SettingsWindowTest, ARemotePortInUseIsShownInABox) {
    Start();
    const int port = testutil::freeLoopbackPort();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    TPlayerIni* p = com_settings::PlayerIni();
    p->RemoteEnable = p->RemoteLocalhostOnly = true;
    p->RemotePort = port;
    p->RemotePassword = QStringLiteral("pw");
    plmain::SettingsDialog() = [](QWidget*, qint32, qint32) {
        plmain::TSettingsDialogResult r;
        r.Ok = true;
        return r;
    };
    // Drops the messages of the start-up, so that the count of one below covers this open alone.
    Service.clearRecords();
    form->OpenSettingsWindow(16, 0);
    // The part in brackets is the system's text for EADDRINUSE.
    const QString error = QStringLiteral("Remote Control error: Could not bind socket to 127.0.0.1:%1 (Address already in use)").arg(port);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, error);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(texts(rtError).contains(error)) << texts(rtError).join('\n').toStdString();
    // The failed start leaves nothing running, while the player settings still ask for the
    // interface; that is why a second OK is enough to start it.
    EXPECT_FALSE(cv_remote::IsRunning());
    ::close(fd);
    Service.clearRecords();
    form->OpenSettingsWindow(16, 0);
    // No box this time: the second OK tries the bind again and succeeds on the port just released.
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_EQ(cv_remote::ListeningPort(), port);
    // Stops the listener, so that neither it nor the port is still in use when the next test runs.
    cv_remote::SetRemoteControlActive(false);
}

} // namespace
