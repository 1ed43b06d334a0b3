// The settings every teaser shares ("Global Teaser Settings"): fades and mix, the length limits
// of the tracks taken, file types and the lowest rating. Shown in seconds with one decimal,
// stored in ms into the player settings, and only by OK.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class THvNumberBox;

class TTeaserSettingsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTeaserSettingsFrm(QWidget* AParent = nullptr);

    THvNumberBox* uFadeIn;
    THvNumberBox* uMix;
    THvNumberBox* uFadeOut;
    THvNumberBox* uShort;
    THvNumberBox* uLong;
    QCheckBox* chExcludeFT;
    THvNumberBox* nbMinRating;

    // Fills the controls from the player settings (done when the dialog is shown).
    void LoadValues();
    // Writes the controls to the player settings (done by OK).
    void StoreValues();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<QLabel*> FLabels;
};
