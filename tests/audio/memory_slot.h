// Puts output slot `i` of the system settings on the memory device at 48 kHz, with the given
// method and channel pair.
#pragma once
#include "com_settings.h"

inline TOutputDevice* PutSlotOnMemory(TSystemIni& sys, int i, int method, int chan1 = 0, int chan2 = 1) {
    TOutputDevice* d = sys.OutputDevice()->Items(i);
    d->Method = method;
    d->DeviceID = QStringLiteral("memory");
    d->DeviceName2 = QStringLiteral("Memory");
    d->SampleFreq = 48000;
    d->Chan1 = chan1;
    d->Chan2 = chan2;
    return d;
}
