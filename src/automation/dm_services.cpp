/*
 * Holds one static table of callbacks that other units fill and callers reach by reference, while
 * the scheduler switch and manual flag are passed straight through to cv_scheduler and never
 * stored here.
 */
#include "dm_services.h"

namespace dm_services {

namespace {
TServices g_services;
} // namespace

TServices& Services() {
    return g_services;
}

// The switch and flag are set after SetSchedulerState(nullptr), so they apply to the state in
// force from then on.
void ResetServices() {
    g_services = TServices();
    cv_scheduler::SetSchedulerState(nullptr);
    cv_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbChecked);
    cv_scheduler::SchedulerState().SetManual(false);
}

TSchedulerSwitch SchedulerOn() {
    return cv_scheduler::SchedulerState().SchedulerOn();
}

void SetSchedulerOn(TSchedulerSwitch AState) {
    cv_scheduler::SchedulerState().SetSchedulerOn(AState);
}

bool SchedulerManual() {
    return cv_scheduler::SchedulerState().Manual();
}

void SetSchedulerManual(bool AManual) {
    cv_scheduler::SchedulerState().SetManual(AManual);
}

void StartupLog(const QString& AText) {
    if (g_services.Reports.StartupLog) g_services.Reports.StartupLog(AText);
}

bool IsRelayActive() {
    return g_services.Live.IsRelayActive && g_services.Live.IsRelayActive();
}

} // namespace dm_services
