// The View card: the Settings sub-card (what the on-air area, titles, clock, lists and the
// explorer show) and the Style sub-card (colours, fonts, emphasis and track panels, icon sets,
// button style and UI theme), which also loads, saves and deletes the named style files
// Style/<name>.cvstyle of the data folder (written and deleted at once).
#pragma once
#include "settings_card.h"

#include "BaseType.h"
#include "hv_persist.h"
#include "frm_subdialogs.h"

#include <QHash>

#include <memory>

namespace Ui {
class TViewCard;
}
class QPushButton;

namespace settingsui {

class TViewCard : public TSettingsCard {
    Q_OBJECT
public:
    TViewCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TViewCard() override;

    // Sub-card 0 Settings, 1 Style.
    QString SubCardCaption(int AIndex) const override;
    void ShowSubCard(int AIndex) override;
    int ActiveSubCard() const override;

    void Load() override;
    void Store() override;

    // The style files of the data folder (names without ".cvstyle", sorted ignoring case).
    void FillStyleList();
    // The button-style folders (every sub-folder of Style except "UI", sorted).
    void FillButtonStyleList();
    // The style AName into the controls (nine steps); a later OK clears the clock colours.
    void LoadStyle(const QString& AName);
    // The controls as the style file AName (and its ".bak").
    void SaveStyle(const QString& AName);
    // Asks for a name and saves; reserved and unsafe names are refused.
    void btSaveCVStyleClick();
    // Deletes the chosen style (not a reserved one) after the question.
    void BitBtn10Click();
    void Button12Click();

    // A colour panel clicked: the colour dialog.
    void ColorPanelClick(QPushButton* APanel);
    // A font sample clicked: the font dialog.
    void FontPanelClick(QPushButton* APanel);
    // The emphasis and track panels' menu.
    void ChangePanelFont();
    void ChangePanelBackground();

    // What a panel shows: its colour (background) and font.
    TColor PanelColor(const QPushButton* APanel) const { return FColors.value(APanel, clNone); }
    TFontDesc PanelFont(const QPushButton* APanel) const { return FFonts.value(APanel); }
    void SetPanelColor(QPushButton* APanel, TColor AColor);
    void SetPanelFont(QPushButton* APanel, const TFontDesc& AFont);

    // Working fields.
    QPushButton* FColorChangeControl = nullptr;
    bool FResetClockLabelColor = false;
    TNpColors FNp;

    // "Light", "Dark", "Flat" and "Black", any letter case.
    static bool IsReservedStyleName(const QString& AName);
    // A name a style file can take: no path separator, "..", control character or character
    // file names cannot hold, and something left.
    static bool IsValidStyleName(const QString& AName);

private:
    void RepaintPanel(QPushButton* APanel);
    void UpdateDependentControls();
    QString StyleFolder() const;
    std::unique_ptr<Ui::TViewCard> FUi;
    QHash<const QPushButton*, TColor> FColors;
    QHash<const QPushButton*, TFontDesc> FFonts;
    bool FLoading = false;
};

} // namespace settingsui
