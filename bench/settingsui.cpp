// The settings dialog's costs an operator feels: opening it (creation of the frame and the
// built cards, translation, loading every card), its OK without re-initialised outputs
// (storing the cards, autoexec.ini, the autostart entry, system.ini and player.ini), and
// filling the advanced settings table.
// bench-main: widgets
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "frm_advancedsettings.h"
#include "frm_settings.h"
#include "settings_autostart.h"
#include "settings_host.h"

#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The program's side effects are not what is measured.
class TQuietHost : public settingsui::ISettingsHost {
public:
    QString Folder;
    void SetTaskbarButton(bool) override {}
    QString StoreAutostart(bool AEnabled, int ADelay) override {
        return settings_autostart::Store(Folder, QString(), QStringLiteral("/opt/corvanta/corvanta"), AEnabled, ADelay);
    }
    bool AutostartEnabled() override { return settings_autostart::IsEnabled(Folder, QString()); }
    void SetPriority(int) override {}
    void SetVolumeCurve(bool) override {}
    void ReinitOutput(int) override {}
    void ApplyVolume() override {}
    void ReportDeviceInitErrors() override {}
    void UpdateMixerFlags() override {}
    void TerminateHelperProcess() override {}
    void SaveProfile() override {}
    QString StartGuard() override { return {}; }
    void CloseMainWindow() override {}
    void SetDTMFWindow(qint64) override {}
    void StartOutput(int) override {}
    void StopOutput(int) override {}
    bool OutputRunning(int) override { return false; }
    void DeleteEncoderStats(const QString&) override {}
    void OpenSettingsAt(int, int) override {}
    void RequestProfileSave() override {}
};

struct TSetup {
    QTemporaryDir Program, Data;
    std::unique_ptr<TProfile> Profile;
    TQuietHost Host;
    TSetup() {
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
        Profile = std::make_unique<TProfile>();
        com_settings::SetCurrentProfile(Profile.get());
        com_settings::SetProgramDir(Program.path() + QLatin1Char('/'));
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        Host.Folder = Data.filePath(QStringLiteral("autostart"));
    }
};

TSetup& Setup() {
    static TSetup s;
    return s;
}

void BM_OpenSettingsDialog(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        TfrmSettings d(nullptr, s.Host);
        com_settings::TranslateForm(&d, QStringLiteral("Settings.Captions"), true);
        d.FormShow();
        benchmark::DoNotOptimize(d.pcSettings->count());
    }
}
BENCHMARK(BM_OpenSettingsDialog)->Unit(benchmark::kMillisecond);

void BM_SettingsOk(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<TfrmSettings>(nullptr, s.Host);
        d->FormShow();
        state.ResumeTiming();
        d->Button1Click();
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsOk)->Unit(benchmark::kMillisecond);

void BM_FillAdvancedTable(benchmark::State& state) {
    Setup();
    TAdvancedSettingsFrm f;
    for (auto _ : state) f.FillTable();
}
BENCHMARK(BM_FillAdvancedTable)->Unit(benchmark::kMillisecond);

} // namespace
