// The File Types card: the current profile's user file types (collection items 2 and on; row r
// is item r + 2) edited in place. Every edit is written into the collection as it is made, and
// adding, deleting and re-ordering happen at once, so Cancel of the dialog keeps them; OK only
// checks that no identifier is empty.
#pragma once
#include "settings_card.h"

#include "BaseType.h"

#include <memory>

namespace Ui {
class TFileTypesCard;
}
class QColor;
class QTreeWidget;
class TFileTypesArray;
class TPlFileType;
class TProfile;

namespace settingsui {

// The colours a file type's row is drawn in: its own, or for "none" the profile's main font
// colour and playlist background.
QColor FileTypeTextColor(const TProfile* AProfile, const TPlFileType& AType);
QColor FileTypeBackColor(const TProfile* AProfile, const TPlFileType& AType);

class TFileTypesCard : public TSettingsCard {
    Q_OBJECT
public:
    TFileTypesCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TFileTypesCard() override;

    // The list from the collection, the first row selected.
    void Load() override;
    void SelectFileType(int AIndex) override;

    // One row per user type; ASelectFirst selects and focuses row 0.
    void RefreshFileTypes(bool ASelectFirst);
    // The group from the selected row (disabled without one).
    void LoadFileTypeControls();
    // The controls into the selected type (not while loading, before the dialog finished its
    // loading or while the list has the focus).
    void ed_NameChange();

    void BitBtn8Click();      // Add
    void BitBtn9Click();      // Delete
    void btAddDefaultClick(); // the default types
    // Moves the type of row AFrom to row ATo (the list's drop).
    void MoveFileType(int AFrom, int ATo);
    void btSelectFTFolderClick();
    void btSelectFTBedClick();
    // The skip list after (ABefore false) or before the selected type's neighbours.
    void SelectSkipList(bool ABefore);
    // The sample's font (AFont) or background colour through the colour dialog.
    void ChangeSampleColor(bool AFont);
    // "Reset": the sample back to the profile's defaults, then written back.
    void Button8Click();
    // The sample's colours as it shows them.
    TColor SampleFont() const { return FSampleFont; }
    TColor SampleBack() const { return FSampleBack; }

    QTreeWidget* ListView1 = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TFileTypesArray* Types() const;
    // The type of the selected row, or nullptr.
    TPlFileType* Selected() const;
    int SelectedRow() const;
    void SelectRow(int ARow);
    void SetSample(TColor AFont, TColor ABack);
    void UpdateDependentControls();
    TColor MainFontColor() const;
    TColor PlaylistBg() const;
    std::unique_ptr<Ui::TFileTypesCard> FUi;
    bool FLoading = false;
    TColor FSampleFont;
    TColor FSampleBack;
};

} // namespace settingsui
