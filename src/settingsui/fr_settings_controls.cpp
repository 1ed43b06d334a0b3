/*
 * Wires the card's form to the profile. The constructor ties control names to profile properties
 * by name, and the base card moves the values when it loads and stores. Two things are done by
 * hand: full volume is forced after storing when the volume control is off, and the hot-keys
 * button opens its window.
 */
#include "fr_settings_controls.h"

#include "frm_hotkey.h"
#include "frm_settings.h"

#include "com_settings_profile.h"
#include "ui_fr_settings_controls.h"

#include <QPushButton>

namespace settingsui {

TControlsCard::TControlsCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TControlsCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("cbcbreak"), profile, "btnBreak", Boolean());
    Bindings.Add(QStringLiteral("cbcrnd"), profile, "btnShuffle", Boolean());
    Bindings.Add(QStringLiteral("cbcvolume"), profile, "ctrVolume", Boolean());
    Bindings.Add(QStringLiteral("cbcrepeat"), profile, "btnRepeat", Boolean());
    Bindings.Add(QStringLiteral("cbcrepeatlist"), profile, "btnRepeatList", Boolean());
    Bindings.Add(QStringLiteral("chControlManual"), profile, "btnManual", Boolean());
    Bindings.Add(QStringLiteral("chPrelistenMutePlaylist"), profile, "AllowPrelistenMutePlaylist", Boolean());
    Bindings.Add(QStringLiteral("chSchedulerOn"), profile, "btnSchedulerOn", Boolean());
    Bindings.Add(QStringLiteral("cbPlayFunction"), profile, "PlayButtonFunction", ItemIndex());
    Bindings.Add(QStringLiteral("cbMouseDblFunction"), profile, "PlaylistDoubleClickFunction", ItemIndex());
    Bindings.Add(QStringLiteral("cbMouseDoubleOtherLists"), profile, "OtherListsDoubleClickFunction", ItemIndex());
    connect(FUi->btHotKeys, &QPushButton::clicked, this, [this] { btHotKeysClick(); });
}

TControlsCard::~TControlsCard() = default;

void TControlsCard::Store() {
    TSettingsCard::Store();
    // The base call has to come first, because it writes the tick of cbcvolume into ctrVolume,
    // which is read here. Unticked, ctrVolume is false and Volume becomes 1000 whatever it was;
    // ticked, the volume is left alone.
    if (TProfile* p = Dialog().Profile; p && !p->ctrVolume) p->Volume = 1000;
}

void TControlsCard::btHotKeysClick() { frm_hotkey::ShowHotKeysWindow(&Dialog()); }

} // namespace settingsui
