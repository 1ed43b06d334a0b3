/*
 * Edits how long sweepers keep from repeating an artist or a track. ShowSweeperRepeatDialog runs
 * the order: Load copies the player settings to the rows, the dialog runs, and on OK Store copies
 * them back before they are saved. Load and Store reach the rows by position, so row 0 must stay
 * the artist and row 1 the track, as the constructor adds them.
 */
#include "frm_sweeperrpt.h"

#include "com_settings.h"
#include "tool_dialog_kit.h"

#include <QCheckBox>
#include <QSpinBox>

namespace kit = tool_dialog_kit;

TSweeperRptFrm::TSweeperRptFrm(QWidget* AOwner) : TRepeatRulesFrm(AOwner, "SweeperRptFrm", QStringLiteral("Sweeper repeat protection")) {
    AddRow("chArtist", QStringLiteral("Do not repeat artist for:"), "udArtist", "lbArtist");
    AddRow("chTrack", QStringLiteral("Do not repeat track for:"), "udTrack", "lbTrack");
    FinishLayout(QStringLiteral("::/sweepers.htm"));
}

void TSweeperRptFrm::showEvent(QShowEvent* AEvent) {
    TRepeatRulesFrm::showEvent(AEvent);
    // The track lists' captions, with "Sweeper" for the lists.
    QString caption = windowTitle();
    // Works on the title as the base showEvent left it, so that call comes first: "Track List
    // repeat" would become "Sweeper repeat".
    caption.replace(QStringLiteral("Track List"), QStringLiteral("Sweeper"));
    caption.replace(QStringLiteral("TrackList"), QStringLiteral("Sweeper"));
    setWindowTitle(caption);
}

void TSweeperRptFrm::Load() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    Rows[0].Check->setChecked(p->SwDoNotRepeatArtist);
    SetMinutes(0, p->SwDoNotRepeatArtistTime);
    Rows[1].Check->setChecked(p->SwDoNotRepeatTrack);
    SetMinutes(1, p->SwDoNotRepeatTrackTime);
}

void TSweeperRptFrm::Store() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    p->SwDoNotRepeatArtist = Rows[0].Check->isChecked();
    p->SwDoNotRepeatArtistTime = Rows[0].UpDown->value();
    p->SwDoNotRepeatTrack = Rows[1].Check->isChecked();
    p->SwDoNotRepeatTrackTime = Rows[1].UpDown->value();
}

namespace frm_sweeperrpt {

bool ShowSweeperRepeatDialog(QWidget* AOwner) {
    TSweeperRptFrm dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.Load();
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg.Store();
    // Store changes only the settings object in memory; saving has to follow it.
    kit::SavePlayerIni();
    return true;
}

} // namespace frm_sweeperrpt
