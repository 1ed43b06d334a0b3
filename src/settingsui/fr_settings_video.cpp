/*
 * Edits the video settings, mostly through bindings to the player settings, with the engine switch
 * bound to the system settings. The host supplies what is not a setting: the screens for the
 * monitor list and whether the plug-in is present. PrepareShow reads both, and the plug-in state
 * is read again after an install. The path field and its button are usable only while their check
 * box is ticked.
 */
#include "fr_settings_video.h"

#include "frm_settings.h"
#include "settings_host.h"

#include "com_settings.h"
#include "funcs_bass.h"
#include "ui_fr_settings_video.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace settingsui {

TVideoCard::TVideoCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TVideoCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("cbShowVideoWindow"), player, "bShowVideoWindow", Boolean());
    Bindings.Add(QStringLiteral("chVideoFullscreen"), player, "bVideoGoFullscreen", Boolean());
    // A combo box can select only an item it already has, so PrepareShow has to fill the monitor
    // list before the saved number is loaded.
    Bindings.Add(QStringLiteral("cbVideoMonitors"), player, "iVideoMonitorNum", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("chVideoWindowTop"), player, "bVideoWindowAlwaysTop", Boolean());
    Bindings.Add(QStringLiteral("chhideVideoOnAudioTrack"), player, "HideVideoWindowOnAudioTrack", Boolean());
    Bindings.Add(QStringLiteral("chEnableVideo"), ADialog.SystemIni, "EnableVideo", Boolean());
    Bindings.Add(QStringLiteral("chImageNoVideo"), player, "VideoShowImageNoVideo", Boolean());
    Bindings.Add(QStringLiteral("edImageNoVideoPath"), player, "VideoShowImageNoVideoPath", Text());
    connect(FUi->chImageNoVideo, &QCheckBox::toggled, this, [this] { chImageNoVideoClick(); });
    connect(FUi->Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(FUi->btVideoInstall, &QPushButton::clicked, this, [this] { btVideoInstallClick(); });
    QPalette green = FUi->lbPluginInstalled->palette();
    green.setColor(QPalette::WindowText, Qt::darkGreen);
    FUi->lbPluginInstalled->setPalette(green);
}

TVideoCard::~TVideoCard() = default;

void TVideoCard::PrepareShow() {
    // Clearing first keeps a repeated call from listing the monitors twice and picks up screens
    // added or removed since.
    FUi->cbVideoMonitors->clear();
    const QList<QSize> screens = Dialog().Host().Screens();
    // The caption counts from 1 while the item index counts from 0: a first screen of 1920 by 1080
    // reads "Monitor 1 (1920x1080)" and is item 0.
    for (int i = 0; i < screens.size(); ++i)
        FUi->cbVideoMonitors->addItem(
            QStringLiteral("Monitor %1 (%2x%3)").arg(i + 1).arg(screens[i].width()).arg(screens[i].height()));
    // The first monitor is a starting choice until the saved one is loaded; with no screens
    // nothing is selected.
    FUi->cbVideoMonitors->setCurrentIndex(screens.isEmpty() ? -1 : 0);
    UpdatePluginLabels();
}

void TVideoCard::UpdatePluginLabels() {
    // One answer drives all three controls, so the installed label and the install offer are not
    // shown together.
    const bool installed = Dialog().Host().VideoPluginInstalled();
    FUi->lbPluginInstalled->setVisible(installed);
    FUi->lbVideoPlugin->setVisible(!installed);
    FUi->btVideoInstall->setVisible(!installed);
}

void TVideoCard::btVideoInstallClick() {
    Dialog().Host().InstallVideoPlugin();
    UpdatePluginLabels();
}

void TVideoCard::Load() {
    TSettingsCard::Load();
    // The toggled signal does not fire when the loaded state equals the present one, so the path
    // controls are set here directly.
    chImageNoVideoClick();
}

void TVideoCard::chImageNoVideoClick() {
    const bool on = FUi->chImageNoVideo->isChecked();
    FUi->edImageNoVideoPath->setEnabled(on);
    FUi->Button6->setEnabled(on);
}

void TVideoCard::Button6Click() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = QStringLiteral("Pictures|*.jpg;*.jpeg;*.png;*.bmp;*.gif|All files|*.*");
    QStringList files;
    // Cancelling the dialog leaves the present path as it was.
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edImageNoVideoPath->setText(files.first());
}

} // namespace settingsui
