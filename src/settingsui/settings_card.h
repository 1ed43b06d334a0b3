// A card of the settings dialog: one page of its stack, built from the card's own form. A
// card keeps its bound rows in one table (loaded when the dialog shows, stored on OK) and
// adds what its controls do beyond plain rows: the ordered side effects of OK through
// TfrmSettings::AddOkHook, its sub-cards, and the steps of showing it takes part in.
#pragma once
#include "settings_binding.h"

#include <QString>
#include <QWidget>

class TfrmSettings;

namespace settingsui {

class TSettingsCard : public QWidget {
    Q_OBJECT
public:
    TSettingsCard(TfrmSettings& ADialog, QWidget* AParent);

    TfrmSettings& Dialog() const { return FDialog; }
    // The card's bound rows.
    settings_binding::TBindingTable Bindings;

    // Showing, step 1: the card's part of the layout pass after translation.
    virtual void ArrangeControls() {}
    // Showing, step 5: what the card reads before the cards load (the autostart entry, the
    // monitor list).
    virtual void PrepareShow() {}
    // Showing, step 7: the controls from the settings (the bound rows, then the card's own).
    virtual void Load();
    // OK, step 2: the controls into the settings (the bound rows, then the card's own). Side
    // effects are not made here but in the card's OK hooks.
    virtual void Store();

    // Sub-cards: the caption of sub-card AIndex (the tree's child entries take it), the
    // sub-card shown, and which one shows.
    virtual QString SubCardCaption(int AIndex) const;
    virtual void ShowSubCard(int AIndex);
    virtual int ActiveSubCard() const { return 0; }

    // OK, step 1 found file type AIndex without an identifier: its row is selected.
    virtual void SelectFileType(int AIndex) {}

private:
    TfrmSettings& FDialog;
};

// The card of the stack position ACard (0 .. 14), or nullptr while that card is not built
// (its page stays empty). frm_settings_cards.cpp holds the table.
TSettingsCard* CreateSettingsCard(int ACard, TfrmSettings& ADialog, QWidget* AParent);

// Labels whose buddy is a kit control (number box, edit, combo box) name that control for
// screen readers.
void AssociateLabels(QWidget* ARoot);

} // namespace settingsui
