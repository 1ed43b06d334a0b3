// The cards of the settings dialog by their position in the stack. A card not built yet
// returns nullptr: its page stays empty and its tree entries still show.
#include "settings_card.h"

#include "HvAccessibleControls.h"

// The cards' units, one block per card.
// Card 0, General:
#include "fr_settings_general.h"
// Card 1, File Types:
#include "fr_settings_filetypes.h"

// Card 2, Playback:
#include "fr_settings_playback.h"

// Card 4, Recording:
#include "fr_settings_recording.h"

// Card 5, View:
#include "fr_settings_view.h"

// Card 6, Silence Detector:
#include "fr_settings_silence.h"

// Card 7, Broadcast:
#include "fr_settings_broadcast.h"

// Card 8, Report:
#include "fr_settings_reports.h"

// Card 9, Video:
#include "fr_settings_video.h"

// Card 10, Controls:
#include "fr_settings_controls.h"
// Card 11, DTMF:
#include "fr_settings_automation.h"

// Card 12, API:

// Card 13, Scheduler:

// Card 14, Relay:


#include <QLabel>

namespace settingsui {

TSettingsCard* CreateSettingsCard(int ACard, TfrmSettings& ADialog, QWidget* AParent) {
    switch (ACard) {
    // General
    case 0:
        return new TGeneralCard(ADialog, AParent);

    // File Types
    case 1:
        return new TFileTypesCard(ADialog, AParent);

    // Playback (sub-cards Devices, Miscellaneous, Fading)
    case 2:
        return new TPlaybackCard(ADialog, AParent);

    // Recording
    case 4:
        return new TRecordingCard(ADialog, AParent);

    // View (sub-cards Settings, Style)
    case 5:
        return new TViewCard(ADialog, AParent);

    // Silence Detector
    case 6:
        return new TSilenceCard(ADialog, AParent);

    // Broadcast (sub-cards encoders, Metadata)
    case 7:
        return new TBroadcastCard(ADialog, AParent);

    // Report (sub-cards reports, Notifications)
    case 8:
        return new TReportsCard(ADialog, AParent);

    // Video
    case 9:
        return new TVideoCard(ADialog, AParent);

    // Controls
    case 10:
        return new TControlsCard(ADialog, AParent);

    // DTMF
    case 11:
        return new TDtmfCard(ADialog, AParent);

    // API
    case 12:
        return new TApiCard(ADialog, AParent);

    // Scheduler
    case 13:
        return new TSchedulerCard(ADialog, AParent);

    // Relay
    case 14:
        return new TRelayCard(ADialog, AParent);

    default:
        return nullptr;
    }
}

void AssociateLabels(QWidget* ARoot) {
    if (!ARoot) return;
    for (QLabel* l : ARoot->findChildren<QLabel*>())
        if (auto* kit = dynamic_cast<THvAccessibleProps*>(l->buddy())) kit->AssociateLabel = l;
}

} // namespace settingsui
