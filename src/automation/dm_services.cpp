#include "dm_services.h"

namespace dm_services {

namespace {
TServices g_services;
TSchedulerSwitch g_plainOn = cbChecked;
bool g_plainManual = false;
} // namespace

TServices& Services() {
    return g_services;
}

void ResetServices() {
    g_services = TServices();
    g_plainOn = cbChecked;
    g_plainManual = false;
}

TSchedulerSwitch SchedulerOn() {
    if (g_services.Scheduler.SchedulerOn) return g_services.Scheduler.SchedulerOn();
    return g_plainOn;
}

void SetSchedulerOn(TSchedulerSwitch AState) {
    if (g_services.Scheduler.SetSchedulerOn) g_services.Scheduler.SetSchedulerOn(AState);
    else g_plainOn = AState;
}

bool SchedulerManual() {
    if (g_services.Scheduler.Manual) return g_services.Scheduler.Manual();
    return g_plainManual;
}

void SetSchedulerManual(bool AManual) {
    if (g_services.Scheduler.SetManual) g_services.Scheduler.SetManual(AManual);
    else g_plainManual = AManual;
}

void StartupLog(const QString& AText) {
    if (g_services.Reports.StartupLog) g_services.Reports.StartupLog(AText);
}

bool IsRelayActive() {
    return g_services.Live.IsRelayActive && g_services.Live.IsRelayActive();
}

} // namespace dm_services
