// The scheduler's view state: the on/off/suspended switch, manual mode and its control, the
// permission, the on/off control's use and the skip-next-run option, pushed into every frame;
// and the run-in texts, next-run texts and flashing marks of the events.
#include "fr_scheduler.h"

#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_songrequest.h"
#include "dm_player.h"
#include "timer.h"

#include <QAction>
#include <QCheckBox>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace fr_scheduler {

namespace {

// One instance holds everything the frames share, so the list of frames and the state that is
// pushed into them live equally long.
struct TStateUnit {
    QList<TSchedulerFr*> Frames;
    TSchedulerState State;
    bool Installed = false;
    TColor FlashColor = 0;
    int ItemHeight = 0;
    TSchedulerFrHooks Hooks;
};

TStateUnit& SU() {
    // Built on the first call, so it can be used from any other static initialiser, whatever the
    // order.
    static TStateUnit u;
    return u;
}

} // namespace

QList<TSchedulerFr*>& SchedulerFrames() { return SU().Frames; }

// Works on SU().State directly: going through SchedulerState() would recurse, because Installed is
// set only at the end.
void InstallSchedulerState() {
    // The values of the state in use so far (set by a profile load before any frame existed)
    // are carried over without side effects.
    cv_scheduler::ISchedulerState& prev = cv_scheduler::SchedulerState();
    // On a repeated call the frames' state is already the current one, and there is nothing to
    // copy.
    if (&prev != &SU().State) SU().State.TakeValues(prev);
    // The window's status refresh, given to the plain state before the frames' state existed.
    if (auto* plain = dynamic_cast<cv_scheduler::TPlainSchedulerState*>(&prev); plain && !SU().State.CbUpdateStatus())
        SU().State.SetCbUpdateStatus(plain->StatusCallback);
    cv_scheduler::SetSchedulerState(&SU().State);
    SU().Installed = true;
}

TSchedulerState& SchedulerState() {
    if (!SU().Installed) InstallSchedulerState();
    return SU().State;
}

TColor SchedulerFlashColor() { return SU().FlashColor; }
void SetSchedulerFlashColor(TColor AColor) { SU().FlashColor = AColor; }
TSchedulerFrHooks& Hooks() { return SU().Hooks; }
int RememberedItemHeight() { return SU().ItemHeight; }

// Kept here beside the other unit data; TSchedulerFr::SetItemHeight writes it.
void SetRememberedItemHeight(int AHeight) { SU().ItemHeight = AHeight; }

} // namespace fr_scheduler

namespace {

// Both SetSchedulerOn and SetManual end with this, so a change of either switch stops the timer.
// The module or its timer may be absent.
void CancelAutoSwitchOn() {
    if (TdmPlayer* dm = dm_player::Module())
        if (platform::Timer* t = dm->tmrSchedulerOn()) t->setEnabled(false);
}

Qt::CheckState ToCheckState(TCheckBoxState AValue) {
    switch (AValue) {
    case cv_scheduler::cbChecked:
        return Qt::Checked;
    case cv_scheduler::cbGrayed:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

// Overflow of the 16-bit hour count of a run-in text.
struct EIntOverflow : std::overflow_error {
    EIntOverflow() : std::overflow_error("Integer overflow") {}
};

// Two digits are a minimum, not a limit: 100 hours print as "100:00:00".
QString Hms(int H, int M, int S) { return QString::asprintf("%.2d:%.2d:%.2d", H, M, S); }

} // namespace

// Writes the fields directly instead of calling the setters, which would touch the frames, the
// timer and the status. The permission and the on/off control's use are not part of what is
// copied.
void TSchedulerState::TakeValues(const cv_scheduler::ISchedulerState& AOther) {
    FSchedulerOn = AOther.SchedulerOn();
    FManual = AOther.Manual();
    FManualVisible = AOther.ManualVisible();
    FSkipNextRun = AOther.SkipNextRun();
}

// The field is set before the loop, so click handlers that read the state see the new value, and
// FUpdating stays true while they run.
void TSchedulerState::SetSchedulerOn(TCheckBoxState Value) {
    FUpdating = true;
    FSchedulerOn = Value;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) {
        f->cbSchedule->setCheckState(ToCheckState(Value));
        f->cbScheduleClick();
    }
    FUpdating = false;
    // The grayed state keeps the timer running; only the unchecked one stops it.
    cv_scheduler::SetSchedulerTimerEnabled(Value != cv_scheduler::cbUnchecked);
    if (IPlayerForm* form = dm_player::GetMainForm()) form->SchedulerStateChanged();
    CancelAutoSwitchOn();
}

void TSchedulerState::SetManual(bool Value) {
    FUpdating = true;
    FManual = Value;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) {
        f->chManual->setChecked(Value);
        f->chManualClick();
    }
    // Turning manual mode on clears the manual start mark of every event; turning it off leaves
    // the marks alone.
    if (Value)
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) cv_scheduler::Events()[i]->ManualStart = 0;
    FUpdating = false;
    DoUpdateStatus();
    CancelAutoSwitchOn();
}

void TSchedulerState::SetManualVisible(bool Value) {
    FManualVisible = Value;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) f->chManual->setVisible(Value);
}

void TSchedulerState::SetUACAllowed(bool Value) {
    FUACAllowed = Value;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) {
        // The on/off box needs both the permission and FAllowOnSwitch, while the manual box
        // follows the permission alone. SetAllowOnSwitch applies the same pair, so the two setters
        // may be called in either order.
        f->cbSchedule->setEnabled(Value && FAllowOnSwitch);
        f->chManual->setEnabled(Value);
    }
    DoUpdateStatus();
}

void TSchedulerState::SetAllowOnSwitch(bool Value) {
    FUpdating = true;
    FAllowOnSwitch = Value;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) f->cbSchedule->setEnabled(FAllowOnSwitch && FUACAllowed);
    FUpdating = false;
    DoUpdateStatus();
}

void TSchedulerState::SetSkipNextRun(bool Value) {
    FSkipNextRun = Value;
    FUpdating = true;
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) {
        f->mSkipNextRun->setChecked(Value);
        f->mSkipNextRunClick();
    }
    FUpdating = false;
}

void TSchedulerState::SetActiveFrame(TSchedulerFr* AFrame) {
    FActiveFrame = AFrame;
    cv_scheduler::SetActiveScheduleFrame(AFrame);
}

void TSchedulerState::InvalidateAll() {
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) f->RepaintTree();
}

// Pushes the stored values through their setters again, which brings every frame in line but also
// repeats the side effects: the automatic switch-on timer is stopped, and manual marks are cleared
// if manual mode is on. FAllowOnSwitch is covered by SetUACAllowed.
void TSchedulerState::StatusUpdate() {
    SetSchedulerOn(FSchedulerOn);
    SetManual(FManual);
    SetManualVisible(FManualVisible);
    SetUACAllowed(FUACAllowed);
    SetSkipNextRun(FSkipNextRun);
}

void TSchedulerState::DoUpdateStatus() {
    if (FCbUpdateStatus) FCbUpdateStatus();
}

void TSchedulerState::UpdateRunIn() {
    // While the scheduler is off, the texts and flashing marks stay as they were and nothing is
    // repainted.
    if (FSchedulerOn == cv_scheduler::cbUnchecked) return;
    const TProfile* profile = com_settings::CurrentProfile();
    // Times here are in days, so seconds are divided by 86400. Without a profile the limit is (10
    // + 1) / 86400, that is 11 seconds.
    const double announce = ((profile ? profile->ScheduleAnnounceTime : 10) + 1) / 86400.0;
    const double now = com_settings::NowTZ();
    for (int i = 0; i < cv_scheduler::Events().Count(); ++i) {
        TSchedule* Q = cv_scheduler::Events()[i];
        try {
            Q->NextRunStr.clear();
            const double t = Q->IntTimeToStart;
            if (t != cv_scheduler::kNoStart && t != 0) {
                // Whole seconds of the time of day, and 24 x the whole days on a 16-bit count.
                const double days = std::floor(t);
                // The small addition keeps a value a hair below a whole second from being floored
                // to the one before. For t = 1.5 this gives 43200 seconds, and the hours below
                // become 24 + 12, shown as "36:00:00".
                const double secsOfDay = std::floor((t - days) * 86400.0 + 1e-6);
                const double hours = days * 24 + std::floor(secsOfDay / 3600);
                // Tested before the conversion to int, and it also catches infinities and NaN.
                // 2731 days make 65544 hours, above the limit of 65535, so the event ends up with
                // no text.
                if (!std::isfinite(hours) || hours > std::numeric_limits<quint16>::max() || hours < 0) throw EIntOverflow();
                const int s = int(secsOfDay);
                Q->TimeToStart = Hms(int(hours), (s / 60) % 60, s % 60);
                // The requested-song check comes last, so it runs only for an event that meets all
                // the other conditions.
                Q->Flashing = t <= announce && !Q->StartFlag && t > 0 && !(Q->DTMFOn && Q->DTMFOnly) &&
                              cv_songrequest::CheckPlayRequestedSong(Q->FileName);
                // The shown time lies one second before now + t: at 12:00:00 with t = 0.25 it is
                // "17:59:59". The remainder by 86400 turns a value rounded up to a full day into
                // "00:00:00".
                const double next = now + t - 1.0 / 86400.0;
                const int ns = int(std::floor((next - std::floor(next)) * 86400.0 + 1e-6)) % 86400;
                Q->NextRunStr = Hms(ns / 3600, (ns / 60) % 60, ns % 60);
                // The asterisk marks events with both DTMF flags set, which also never flash.
                if (Q->DTMFOn && Q->DTMFOnly) Q->NextRunStr += QLatin1Char('*');
            } else {
                Q->TimeToStart.clear();
                Q->Flashing = false;
            }
        } catch (const EIntOverflow&) {
            // NextRunStr needs no clearing here, since it was emptied before anything could throw.
            Q->TimeToStart.clear();
            Q->Flashing = false;
        }
    }
    InvalidateAll();
}
