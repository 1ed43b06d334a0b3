// The data-module tests share: the program's settings and a profile, a data module without a
// sound set-up, recording stand-ins in every service slot, a recording main window and a
// scripted UI service. Each call of a stand-in is recorded as "name(arg|arg)".
#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_system.h"
#include "service_hooks.h"
#include "ui_service.h"

// Builds the data module with its surroundings replaced, so a test can send it a command and read
// afterwards what it did. SetUp creates the settings, installs the replacement services and only
// then the module; TearDown takes the module down while what it uses still exists. Effects arrive
// in a few shared records: service and power calls in one ordered list, log lines in another,
// window callbacks in the form. These lists grow until a test clears them, so an exact check on
// one command needs a clear before it when earlier commands ran.
struct RecordingForm : IPlayerForm {
    struct Hook {
        QString text;
        qint32 code;
        QString err;
    };
    std::vector<Hook> hooks;
    QStringList relayTitles;
    int schedulerChanges = 0;
    QList<bool> micSets; // SetMicButtonState calls
    bool GetMicButtonState() override { return false; }
    void SetMicButtonState(bool AState) override { micSets << AState; }
    // The error text is copied into the record and the caller's string is left as it was, so the
    // record keeps what the hook saw at that moment.
    void AfterExecCmd(const QString& Cmd, qint32 Idx, QString& AErrMsg) override { hooks.push_back({Cmd, Idx, AErrMsg}); }
    void SchedulerStateChanged() override { ++schedulerChanges; }
    void DoSaveProfile(const QString&, TScheduleSaveOptions, bool) override {}
    void UpdateRelayTitle(const QString& T) override { relayTitles << T; }
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

struct RecordingPower : hv_utils::ISystemPower {
    // Borrowed, not owned: the list belongs to the fixture and must outlive this object.
    QStringList* calls;
    explicit RecordingPower(QStringList* c) : calls(c) {}
    bool PowerOff() override {
        *calls << QStringLiteral("PowerOff()");
        return true;
    }
    bool Restart() override {
        *calls << QStringLiteral("Restart()");
        return true;
    }
    // Answers success without a record, so keep-awake requests do not show up among the expected
    // calls.
    bool KeepAwake(bool) override { return true; }
};

struct DataModuleTest : ::testing::Test {
    QStringList calls;   // the stand-ins' calls
    QStringList reports; // "kind:text" of the event log
    RecordingForm form;
    ui::ScriptedService ui;
    std::unique_ptr<ui::ScopedService> uiScope;
    RecordingPower power{&calls};
    TProfile profile;
    std::unique_ptr<TdmPlayer> dm;
    QString getfileResult = QStringLiteral("/music/picked.mp3");

    void SetUp() override {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        uiScope = std::make_unique<ui::ScopedService>(ui);
        hv_utils::SetSystemPower(&power);
        // The kind goes in front as its number, so an entry reads like "5:Next track". The handler
        // captures this fixture and must be unset before the fixture is destroyed.
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        dm_services::ResetServices();
        // Recorders go in after the reset and before the module is constructed, so that any call
        // from its constructor is recorded too.
        InstallRecorders();
        dm = std::make_unique<TdmPlayer>();
        dm_player::ResetUnitState();
        dm_player::SetMainForm(&form);
    }
    void TearDown() override {
        // Unregistered first, so nothing the module does while it ends reaches the form.
        dm_player::SetMainForm(nullptr);
        // The module goes while settings, profile, power and log handler are still in place; each
        // of them is withdrawn only after this.
        dm->Deinit();
        dm->Destroy();
        dm.reset();
        dm_services::ResetServices();
        cv_report::SetReportHandler(nullptr);
        hv_utils::SetSystemPower(nullptr);
        uiScope.reset();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }

    // Arguments are joined without escaping: "a" and "1" give "name(a|1)", and a single empty
    // argument looks the same as none, "name()".
    void rec(const QString& name, const QStringList& args = {}) { calls << name + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')'); }

    // The lambdas capture this fixture. A test can still assign its own function to a slot
    // afterwards, and calls through that slot are then no longer recorded here.
    void InstallRecorders() {
        auto& s = dm_services::Services();
        auto& c = s.Commands;
        c.GetRandomPlaylist = [this](const QString& a, qint32 i) {
            rec("GetRandomPlaylist", {a, QString::number(i)});
            return QStringLiteral("/lists/random.m3u8");
        };
        // Keeps only the file name of the program and drops the fourth parameter. An output such
        // as "-out=/tmp/GNTemp_17.m3u8" is recorded as "-out=GNTemp", while one without that
        // pattern stays whole and so fails the comparison.
        c.StartGenerator = [this](const QString& p, const QStringList& a, const QString& preset, qint32, qint32 i) {
            QStringList args = a;
            // The random list number varies: keep the fixed parts.
            for (QString& x : args)
                if (x.startsWith("-out=")) x = x.contains("GNTemp_") && x.endsWith(".m3u8") ? "-out=GNTemp" : x;
            rec("StartGenerator", {QFileInfo(p).fileName(), args.join(' '), preset, QString::number(i)});
        };
        c.ProcessRunCommand = [this](const QString& a) { rec("ProcessRunCommand", {a}); };
        c.StartDownload = [this](const QString& a) { rec("StartDownload", {a}); };
        c.TakeNextRequestedSong = [this](qint64 ms) {
            rec("TakeNextRequestedSong", {QString::number(ms)});
            return QStringLiteral("/req/song.mp3");
        };
        c.ProcessGetfileCommand = [this](const QString& a) {
            rec("ProcessGetfileCommand", {a});
            return getfileResult;
        };
        c.ProcessWeatherCommand = [this](const QString& a) { rec("ProcessWeatherCommand", {a}); };
        c.ProcessSeriesCommand = [this](const QString& a) { rec("ProcessSeriesCommand", {a}); };
        c.ProcessSendCommand = [this](const QString& a) { rec("ProcessSendCommand", {a}); };
        c.SetSerialPortLine = [this](const QString& a, bool set) { rec("SetSerialPortLine", {a, set ? "1" : "0"}); };
        c.SetGroupEnabled = [this](const QString& a, bool on) { rec("SetGroupEnabled", {a, on ? "1" : "0"}); };
        c.ProcessAutoIntroCommand = [this](const QString& a) { rec("ProcessAutoIntroCommand", {a}); };
        c.ProcessEqPresetCommand = [this](const QString& a) { rec("ProcessEqPresetCommand", {a}); };
        c.SetEventEnabled = [this](const QString& a, bool on) { rec("SetEventEnabled", {a, on ? "1" : "0"}); };
        c.RunEventByName = [this](const QString& a) { rec("RunEventByName", {a}); };
        c.ProcessDSPCommand = [this](const QString& a) { rec("ProcessDSPCommand", {a}); };
        auto& l = s.Live;
        l.CloseAllOverlays = [this] { rec("CloseAllOverlays"); };
        l.StartRelayLine = [this](qint32 n) { rec("StartRelayLine", {QString::number(n)}); };
        l.StartRelay = [this](const QString& u) { rec("StartRelay", {u}); };
        l.StopRelay = [this](bool n) { rec("StopRelay", {n ? "1" : "0"}); };
        l.RestartDTMFDetector = [this] { rec("RestartDTMFDetector"); };
        auto& b = s.Broadcast;
        b.SetCastTitle = [this](const QString& t) { rec("SetCastTitle", {t}); };
        b.StartOutput = [this](qint32 i) { rec("StartOutput", {QString::number(i)}); };
        b.StopOutput = [this](qint32 i) { rec("StopOutput", {QString::number(i)}); };
        b.ResetEncoderSource = [this](qint32 i) { rec("ResetEncoderSource", {QString::number(i)}); };
        // Both numbers are left out: a test learns that the source was switched, not to which.
        b.SetSourceChannel = [this](quint32, quint32) { rec("SetSourceChannel"); };
        b.SetArchiveMode = [this](bool on) { rec("SetArchiveMode", {on ? "1" : "0"}); };
        b.StartCommandRecorder = [this](const QString& f, qint32 ms) { rec("StartCommandRecorder", {f, QString::number(ms)}); };
        b.StopCommandRecorder = [this] { rec("StopCommandRecorder"); };
        auto& r = s.Reports;
        r.SettingsBackupCreate = [this](const QString& f, bool silent) {
            rec("SettingsBackupCreate", {f, silent ? "1" : "0"});
            return true;
        };
        auto& lib = s.Library;
        lib.DatabaseBackup = [this](const QString& f) {
            rec("DatabaseBackup", {f});
            return true;
        };
        lib.StartMakeLibrary = [this](const QString& a) { rec("StartMakeLibrary", {a}); };
    }
};
