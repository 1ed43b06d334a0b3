// The settings of a main-window benchmark: program and user folder `ARoot`, reports dropped,
// the seven outputs as mixers of no device, the first on the memory device at 48 kHz.
#pragma once
#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_report.h"

#include <QString>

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
            d->DeviceID = QStringLiteral("memory");
            d->DeviceName2 = QStringLiteral("Memory");
            d->SampleFreq = 48000;
        }
    }
}

} // namespace benchwindow
