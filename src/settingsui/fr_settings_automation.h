// The cards of DTMF detection, the remote-control API, the scheduler and the relay: bound
// rows, the DTMF source buttons and file-type list, the detector's delay window resized on
// OK, the API password generator and the weather key rows.
#pragma once
#include "settings_card.h"

#include <memory>
#include <optional>

namespace Ui {
class TDtmfCard;
class TApiCard;
class TSchedulerCard;
class TRelayCard;
} // namespace Ui

namespace settingsui {

class TDtmfCard : public TSettingsCard {
    Q_OBJECT
public:
    TDtmfCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TDtmfCard() override;

    void ArrangeControls() override;
    // The file-type list from the profile's file types and the stored identifiers.
    void PrepareShow() override;
    // The checked file types' identifiers, one per line; a changed delay is kept for the
    // detector's window (resized in its OK step).
    void Store() override;

private:
    std::unique_ptr<Ui::TDtmfCard> FUi;
    std::optional<qint64> FNewDelayMs;
};

class TApiCard : public TSettingsCard {
    Q_OBJECT
public:
    TApiCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TApiCard() override;
    // A new password of 10 letters and digits from the system's secure random source.
    void btRemoteGenerateClick();

private:
    std::unique_ptr<Ui::TApiCard> FUi;
};

class TSchedulerCard : public TSettingsCard {
    Q_OBJECT
public:
    TSchedulerCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TSchedulerCard() override;
    // Shows or hides the six weather key controls together.
    void btWeatherSettingsClick();

private:
    std::unique_ptr<Ui::TSchedulerCard> FUi;
};

class TRelayCard : public TSettingsCard {
    Q_OBJECT
public:
    TRelayCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TRelayCard() override;

private:
    std::unique_ptr<Ui::TRelayCard> FUi;
};

// A password for the remote-control API: ALength characters of A-Z, a-z and 0-9, each drawn
// uniformly from the system's secure random source.
QString GenerateApiPassword(int ALength = 10);

} // namespace settingsui
