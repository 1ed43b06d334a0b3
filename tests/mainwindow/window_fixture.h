// The main window on a data and program folder of its own, the main output on the memory
// device, the simulated clock; the event log's lines are collected.
#pragma once
#include "broadcast_stats.h"
#include "cv_export.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_report.h"
#include "cv_uac.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "job_hooks.h"
#include "dm_player.h"
#include "plmain.h"
#include "sound.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace windowtest {

// The seven outputs as mixers of no device, the first on the memory device (48 kHz, its first
// two channels); the screensaver is left alone.
inline void UseMemoryDeviceOutputs() {
    funcs_bass::SetRenderDevicesOffered(true); // the test renders it
    TSystemIni* sys = com_settings::SystemIni();
    for (int i = 0; i < 7; ++i) {
        while (sys->OutputDevice()->Count() <= i) sys->OutputDevice()->Add();
        TOutputDevice* d = sys->OutputDevice()->Items(i);
        d->DevType = TSoundDevice::odMixer;
        d->Method = -1;
    }
    TOutputDevice* d = sys->OutputDevice()->Items(0);
    d->Method = 0;
    d->DeviceID = QStringLiteral("memory");
    d->DeviceName2 = QStringLiteral("Memory");
    d->SampleFreq = 48000;
    d->Chan1 = 0;
    d->Chan2 = 1;
    sys->DisableScreensaver = false;
}

// The end of a window run's settings: the start-up log closed, the now-playing export workers
// (the stop display queues one) ended before the settings and the process, the clock back.
inline void EndRunSettings() {
    // A test that loaded a language leaves the built-in texts to the next one; one that closed
    // the window leaves a program that is not closing.
    com_settings::ResetLangStrings();
    program_closing::SetClosing(false);
    cv_report::StartupLogDone();
    cv_report::ResetStartupLog();
    cv_export::WaitForExportThreads(10000);
    com_settings::UnitFinal();
    platform::Clock::setInstance(nullptr);
}

// Runs one test of this program again in a child process at QT_SCALE_FACTOR 2 (the scale is
// read only at start); it passes when that test passes there.
inline void PassesAtScaleFactorTwo(const char* ATest) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(ATest)});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

class WindowTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        clock.install();
        com_settings::SetProgramDir(path(QString()));
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        const int mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        UseMemoryDeviceOutputs();
        plmain::SetNiceSetter([](int) { return true; });
    }
    void TearDown() override {
        // The deferred stage started the listener statistics; they read the settings that end
        // here (a shutdown step stops them in the program).
        broadcast_stats::StopStatsReader();
        if (form) {
            // As the program does when its close did not run.
            if (!form->DeinitDone()) {
                plmain::FreeMainPlayerHolders();
                dm->Deinit();
            }
            dm_player::SetMainForm(nullptr);
            form.reset();
        }
        if (dm) {
            dm->Destroy();
            dm.reset();
        }
        plmain::SetNiceSetter(nullptr);
        cv_report::SetReportHandler({});
        EndRunSettings();
    }
    // Every right but the administrator's (which grants them all).
    static TUACPerms AllButAdmin() { return AllUACPerms() & ~TUACPerms(ucAdmin); }
    // Logs in "Ann", the only user, with exactly the rights APerms.
    void LogIn(TUACPerms APerms) {
        TUACUsers* users = UAC::Users();
        while (users->Count() > 0) users->Delete(0);
        TUACUser* u = users->Add();
        u->Username = QStringLiteral("Ann");
        u->Password = QStringLiteral("pw");
        u->Permissions = APerms;
        ASSERT_TRUE(UAC::Login(QStringLiteral("Ann"), QStringLiteral("pw")));
    }
    // Creation, show stage and deferred stage; `ABeforeCreate` runs on the new window before the
    // data module knows it (where the program installs its parts), `ABeforeFirstRun` after the
    // show stage, before anything posted (the profile load's continuation among it) ran.
    void Start(const std::function<void(TForm1&)>& ABeforeCreate = {},
               const std::function<void(TForm1&)>& ABeforeFirstRun = {}) {
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        form = std::make_unique<TForm1>();
        if (ABeforeCreate) ABeforeCreate(*form);
        dm_player::SetMainForm(form.get());
        form->SetShutdownStep(QStringLiteral("Exit watchdog"), [] {});
        form->resize(1000, 700);
        form->FormCreate();
        form->show();
        form->Show();
        if (ABeforeFirstRun) ABeforeFirstRun(*form);
        clock.advance(1);
    }
    QString path(const QString& AName) const { return m_dir.filePath(AName); }
    bool exists(const QString& AName) const { return QFileInfo::exists(path(AName)); }
    // The texts of the event log's lines of a kind.
    QStringList texts(TReportType AKind) const {
        QStringList out;
        for (const QString& r : reports)
            if (r.section(QLatin1Char(':'), 0, 0).toInt() == int(AKind)) out << r.section(QLatin1Char(':'), 1);
        return out;
    }

    QTemporaryDir m_dir;
    platform::SimulatedClock clock;
    QStringList reports;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
};

} // namespace windowtest
