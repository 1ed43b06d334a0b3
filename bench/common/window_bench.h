// The settings of a main-window benchmark: program and user folder `ARoot`, reports dropped,
// the seven outputs as mixers of no device, the first on the memory device at 48 kHz; and the
// window with its data module on them, in this process.
#pragma once
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_report.h"
#include "funcs_bass.h"
#include "dm_player.h"
#include "plmain.h"
#include "timer.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <memory>

namespace benchwindow {

inline void UseMemoryDeviceSettings(const QString& ARoot) {
    com_settings::SetProgramDir(ARoot);
    com_settings::UnitInit();
    com_settings::SetUserDir(ARoot);
    cv_report::SetReportHandler([](const QString&, TReportType, const QString&, const TPlaylistEntry*, qint32) {});
    TSystemIni* sys = com_settings::SystemIni();
    sys->DisableScreensaver = false;
    for (int i = 0; i < 7; ++i) {
        while (sys->OutputDevice()->Count() <= i) sys->OutputDevice()->Add();
        TOutputDevice* d = sys->OutputDevice()->Items(i);
        d->DevType = TSoundDevice::odMixer;
        d->Method = i == 0 ? 0 : -1;
        if (i == 0) {
            funcs_bass::SetRenderDevicesOffered(true); // the benchmark renders it
            d->DeviceID = QStringLiteral("memory");
            d->DeviceName2 = QStringLiteral("Memory");
            d->SampleFreq = 48000;
        }
    }
}

// The window shown and started (idle duties off) on those settings in a folder of its own.
// Creates the data module and the main window and runs the window's start-up (its idle timer
// off, so that nothing but the measured code runs).
inline void OpenWindow(std::unique_ptr<TdmPlayer>& dm, std::unique_ptr<TForm1>& form) {
    dm = std::make_unique<TdmPlayer>();
    dm->Create();
    form = std::make_unique<TForm1>();
    dm_player::SetMainForm(form.get());
    form->FormCreate();
    form->show();
    form->Show();
    form->FinishStartup();
    form->IdleTimer()->setEnabled(false);
}

// Ends what OpenWindow made, and the settings.
inline void CloseWindow(std::unique_ptr<TdmPlayer>& dm, std::unique_ptr<TForm1>& form) {
    dm->Deinit();
    dm_player::SetMainForm(nullptr);
    form.reset();
    dm->Destroy();
    dm.reset();
    cv_report::SetReportHandler({});
    com_settings::UnitFinal();
}

struct InProcessWindow {
    QTemporaryDir dir;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;

    InProcessWindow() {
        UseMemoryDeviceSettings(dir.path() + QLatin1Char('/'));
        OpenWindow(dm, form);
    }
    ~InProcessWindow() { CloseWindow(dm, form); }

    // Loads a profile of the window's folder ("Profile/<AName>.prf") whose playlist-area tabs
    // AFill made, and lets the load's continuation run.
    void LoadTabs(const QString& AName, const std::function<void(TPlaylistTabs*)>& AFill) {
        const QString folder = dir.filePath(QStringLiteral("Profile"));
        QDir().mkpath(folder);
        TProfileStd p;
        p.PlaylistTabs()->Clear();
        AFill(p.PlaylistTabs());
        const QString fn = folder + QLatin1Char('/') + AName + QStringLiteral(".prf");
        p.Save(fn, false);
        form->LoadProfile(fn);
        QCoreApplication::processEvents();
    }
};

} // namespace benchwindow
