// The Broadcast card: the encoders sub-card (the streaming outputs, edited in place under the
// outputs lock and switched on and off at once, and the general streaming options) and the
// Metadata sub-card (station information, logo, stream title and how often it is sent).
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TBroadcastCard;
}
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TBroadcastSettings;

namespace settingsui {

class TBroadcastCard : public TSettingsCard {
    Q_OBJECT
public:
    TBroadcastCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TBroadcastCard() override;

    // Sub-card 0 the encoders, 1 Metadata.
    QString SubCardCaption(int AIndex) const override;
    void ShowSubCard(int AIndex) override;
    int ActiveSubCard() const override;

    // The outputs list (then the status timer runs).
    void PrepareShow() override;
    void Load() override;
    // EncoderTitleFormatChanged when the title format differs from the stored one.
    void Store() override;

    // One row per output: its switch, "n. name" or "n. format bitrate (server)", "n/a".
    void FillEncodersList();
    // Every output's status into its row ("idle" shows as "connecting", or as "error" with
    // the failure as the row's hint when the last attempt failed).
    void tmrStatusCheckerTimer();
    // A row's switch: the output enabled or disabled, stopped at once, started at once while
    // broadcasting is on.
    void EncoderSwitched(QTreeWidgetItem* AItem);
    // Add (AEdit false) or edit the selected output in the encoder editor.
    void AddOrEdit(bool AEdit);
    // Deletes the selected output (after the question) and its statistics.
    void BitBtn3Click();
    // Output AFrom moved to position ATo (the list's drop).
    void MoveOutput(int AFrom, int ATo);
    void btCustomEncodersClick();
    void btSelectIntroClick();
    void btStationLogoClick();

    // The status text of a row as the list shows it (for the status colours).
    static QString StatusShown(const QString& AStatus, const QString& AConnectError);

    QTreeWidget* lvEncoders = nullptr;
    QTimer* tmrStatusChecker = nullptr;
    bool bInUpdateList = false;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TBroadcastSettings* Settings() const;
    void UpdatePeriodVisibility();
    std::unique_ptr<Ui::TBroadcastCard> FUi;
    bool FLoading = false;
};

} // namespace settingsui
