// The tag selection dialog ("Tags"): a check list of the defined tags from which the operator
// picks tags, with the upkeep of the definitions themselves (add, edit, delete, reorder by
// dragging) and, for filters, an include/exclude choice. The tag removal dialog shares its
// list (TTagListView). The tag list control's buttons open both through the factories that
// InstallTagDialogs sets; other windows call the factories' functions directly.
// What a caller relies on:
// - every close (OK or Cancel) writes the definitions back to FTagsFN, so added, edited,
//   deleted and moved definitions are kept also on Cancel; only OK returns a selection;
// - a definition is stored under its name without square brackets (TCVTags::TagSectionName),
//   the same name the track's tag text then holds;
// - ticks survive a rebuild of the list (filter, add, edit, delete, move); OK returns the
//   ticked definitions in list order, also those the filter hides.
#pragma once
#include "cv_taglist.h"

#include <QDialog>
#include <QListWidget>
#include <QSet>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TTagDeleteDialog;
class TTagListEditDialog;
namespace Ui {
class TTagListEditFrm;
}

// A list of tag rows in columns, top to bottom: each row a chip in the row's colour (after a
// check box when the list has them), painted as the tag dialogs paint their rows.
class TTagListView : public QListWidget {
    Q_OBJECT
public:
    // What a row carries.
    static constexpr int IndexRole = Qt::UserRole;     // the index of its definition
    static constexpr int ColorRole = Qt::UserRole + 1; // the colour of its chip (TColor)

    explicit TTagListView(QWidget* AParent = nullptr);

    bool Checkboxes() const { return FCheckboxes; }
    void SetCheckboxes(bool AValue);
    // Row height: the 18-pixel check-box pictures (DPI-scaled), or the font when it is taller.
    int RowHeight() const;
    // Column width of the list: the widest caption clamped to 100..300 plus 32 (DPI-scaled).
    void FitColumnWidth();
    int ColumnWidth() const { return FColumnWidth; }
    // Adds a row; checkable when the list has check boxes.
    QListWidgetItem* AddRow(const QString& ACaption, TColor AColor, int AIndex);
    bool RowChecked(int ARow) const;
    void SetRowChecked(int ARow, bool AValue);

    // A row dragged within the list was dropped: the definition indices (IndexRole) of the
    // dragged row and of the row under the drop point (the last row's when dropped below the
    // rows). Called from the event loop after the drop has ended.
    std::function<void(int AFrom, int ATo)> OnRowDropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void UpdateGrid();
    bool FCheckboxes = true;
    int FColumnWidth = 132;
};

class TTagListEditFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTagListEditFrm(QWidget* AOwner = nullptr);
    ~TTagListEditFrm() override;

    QString FTagsFN;       // the definition file (required)
    QString FSelectedTags; // TAB-separated selection, in and (on OK) out
    TCVTrackTags FTags;    // the definitions being edited
    qint64 FLastCheck = 0; // monotonic ms of the last check-box change

    bool ShowIncludeExclude() const { return FShowIncludeExclude; }
    void SetShowIncludeExclude(bool AValue);
    bool GetCheckboxes() const;
    void SetCheckboxes(bool AValue);

    // Prepares the dialog (FormShow) and shows it modally; true on OK. Throws ETagsListError
    // "Tag list source not set" without FTagsFN (nothing is shown then).
    bool Execute();

    // Translates, loads the definitions (throws as Execute) and builds the list.
    void FormShow();
    void RebuildList();
    // Button tag 0: a new definition; 1: the selected row's (nothing without one).
    void AddEditTag(int ATag);
    void DeleteTag();
    void CheckAll();
    // Moves the definition of shown row ASourceRow to the place of shown row ATargetRow's
    // (-1: the last shown one's).
    void MoveTag(int ASourceRow, int ATargetRow);
    // Moves definition AFrom to the place of definition ATo and selects its row.
    void MoveDefinition(int AFrom, int ATo);
    void CollectSelection();
    void LVDblClick();

    QWidget* pnTop = nullptr;
    QComboBox* cbType = nullptr;
    QLineEdit* edFilter = nullptr;
    TTagListView* LV = nullptr;
    QPushButton* btCheckAll = nullptr;
    QToolButton* btAdd = nullptr;
    QToolButton* btEdit = nullptr;
    QToolButton* btDelete = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel
    QLabel* s0 = nullptr;           // "Include"
    QLabel* s1 = nullptr;           // "Exclude"

    void done(int r) override;

private:
    // Writes FTags to FTagsFN and the dialog's size; errors are shown.
    void FormClose();
    void LVItemChanged(QListWidgetItem* AItem);
    static QString TickKey(const QString& AName);

    bool FShowIncludeExclude = false;
    bool FRebuilding = false;
    QSet<QString> FTicked; // TickKey of the ticked definitions
    std::unique_ptr<Ui::TTagListEditFrm> FUi;
};

namespace frm_taglist {

// The dialogs behind the tag list control's buttons (owned by the window of AOwner, or the
// main window). A missing definition file name is reported ("Tag list source not set") and
// counts as Cancel.
std::unique_ptr<TTagListEditDialog> NewTagListEditDialog(QWidget* AOwner);
std::unique_ptr<TTagDeleteDialog> NewTagDeleteDialog(QWidget* AOwner);

// Makes them the tag list controls' dialogs and translates the tag dialogs from the language
// file's "TagsList.Captions".
void InstallTagDialogs();

} // namespace frm_taglist
