// The main window's status refresh (caption parts and the status panels), the status panels'
// double clicks and the deferred profile save.
#include "plmain_onair.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_ui.h"
#include "plmain.h"
#include "timer.h"
#include "zebStatusBar.h"

#include <QAction>
#include <QFileInfo>

namespace plmain {

// Gives the caption's event part, empty without an event name. The events file is named only when
// its base name differs from the profile's, ignoring case: event "News" from "night.evt" under
// "day.ini" gives "[night.evt/News]", from "Day.evt" just "[News]".
QString EventCaptionPart(const QString& AEventsFile, const QString& AProfileFile, const QString& AEventName) {
    if (AEventName.isEmpty()) return QString();
    const QFileInfo events(AEventsFile), profile(AProfileFile);
    const QString prefix =
        events.completeBaseName().compare(profile.completeBaseName(), Qt::CaseInsensitive) != 0 ? events.fileName() + QLatin1Char('/') : QString();
    // Both texts go into one arg call, so a "%1" inside a file or event name is not replaced in
    // turn.
    return QStringLiteral("[%1%2]").arg(prefix, AEventName);
}

// Rebuilds the caption parts first, then the panels, reading the current state afresh, so handlers
// change the state before they call it.
void TOnAir::UpdateStatusInfo() {
    // The file the shown tab is bound to (what Save writes), not the file last read into it.
    const qint32 active = FForm->ActivePageIndex();
    const TProfile* prof = FForm->Profile();
    const TPlaylistTabs* tabs = prof ? prof->PlaylistTabs() : nullptr;
    TFormCaptionData& caption = FForm->FormCaptionData;
    if (caption.Base.isEmpty()) caption.Base = QStringLiteral("Corvanta");
    caption.Playlist = FForm->PageFrame(active) && tabs && active < tabs->Count() ? tabs->GetItem(active)->FileName : QString();
    caption.Event =
        EventCaptionPart(cv_scheduler::CurrentEventsFile(), com_settings::CurrentProfileFileName(), cv_scheduler::LastInsertedEventName());
    FForm->UpdateFormCaption();
    TzebStatusBar* bar = FForm->StatusBar1();
    // The caption is already updated here; a bar with fewer than seven panels only misses the
    // panel texts.
    if (bar->Panels().Count() < 7) return;
    // Without a profile, panel 4 keeps its previous text and image.
    if (prof) {
        TzebStatusPanel* p4 = bar->Panels()[4];
        p4->SetText(QStringLiteral("%1: %2").arg(com_settings::LangStrings[5], OnOffText(prof->QOn)));
        p4->SetImageIndex(prof->QOn ? 1 : 0);
    }
    const dm_services::TSchedulerSwitch on = dm_services::SchedulerOn();
    const cv_scheduler::ISchedulerState& state = cv_scheduler::SchedulerState();
    TzebStatusPanel* p5 = bar->Panels()[5];
    // The grayed state counts as on for the text and the image but adds " [OFF]"; " [MAN]" needs
    // the manual state to be both visible and set.
    p5->SetText(QStringLiteral("%1: %2%3%4")
                    .arg(hv_utils::RemoveAmpersands(Schedule1->text()), OnOffText(on != dm_services::cbUnchecked),
                         state.ManualVisible() && state.Manual() ? QStringLiteral(" [MAN]") : QString(),
                         on == dm_services::cbGrayed ? QStringLiteral(" [OFF]") : QString()));
    p5->SetImageIndex(on != dm_services::cbUnchecked ? 1 : 0);
    const TPlayerIni* p = com_settings::PlayerIni();
    // Without player settings the panel is hidden, as it is when broadcasting is disabled.
    bar->Panels()[2]->SetVisible(p && p->bEnableBroadcast);
}

void TOnAir::StatusBar1Panels1Click() {
    if (QAction* a = FForm->Action("Streamarchive1")) a->trigger();
}

void TOnAir::StatusBar1Panels2DblClick() {
    if (QAction* a = FForm->Action("Broadcastingstatistics1")) a->trigger();
}

// Flips the flag in the profile before the detector and the panel are refreshed, because
// UpdateStatusInfo takes the panel's text and image from that flag.
void TOnAir::StatusBar1Panels4DblClick() {
    TProfile* prof = FForm->Profile();
    if (!prof || !UAC::HasPerm(ucSettings, true)) return;
    prof->QOn = !prof->QOn;
    dm_player::UpdateSilenceDetector();
    UpdateStatusInfo();
}

void TOnAir::StatusBar1Panels5DblClick() {
    const TProfile* prof = FForm->Profile();
    if (!prof || !prof->btnSchedulerOn || !UAC::HasPerm(ucScheduler, true)) return;
    // Unchecked and grayed both become checked, and only checked becomes unchecked, so a double
    // click never sets the grayed state.
    dm_services::SetSchedulerOn(dm_services::SchedulerOn() != dm_services::cbChecked ? dm_services::cbChecked : dm_services::cbUnchecked);
    UpdateStatusInfo();
}

// Needs a bar that already holds at least six panels, as they are reached by index. The handlers
// keep a pointer to this object, so it must live as long as they can be called.
void TOnAir::BuildStatusWork() {
    TzebStatusBar* bar = FForm->StatusBar1();
    bar->Panels()[1]->OnClick = [this](QObject*) { StatusBar1Panels1Click(); };
    bar->Panels()[2]->OnDblClick = [this](QObject*) { StatusBar1Panels2DblClick(); };
    bar->Panels()[4]->OnDblClick = [this](QObject*) { StatusBar1Panels4DblClick(); };
    bar->Panels()[5]->OnDblClick = [this](QObject*) { StatusBar1Panels5DblClick(); };
}

} // namespace plmain
