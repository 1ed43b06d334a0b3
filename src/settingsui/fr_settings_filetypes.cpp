/*
 * Shows the profile's file types as a coloured list and edits the selected one through a group of
 * controls. Selecting a row runs LoadFileTypeControls, which fills the group from the collection;
 * changing a control runs ed_NameChange, which writes the whole group back and repaints the row.
 * FLoading separates the two directions, so that filling the controls is not taken for an edit.
 * The sample colours live in two fields beside the panel that shows them. Adding and moving change
 * the collection first and then rebuild the list from it, so row r has to stay item r + 2.
 */
#include "fr_settings_filetypes.h"

#include "frm_settings.h"
#include "frm_subdialogs.h"

#include "HvControlTypes.h"
#include "TBar.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_colordialog.h"
#include "hv_colors.h"
#include "hv_utils_ui.h"
#include "ui_fr_settings_filetypes.h"
#include "ui_service.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include <cmath>

namespace settingsui {

namespace {
// Two colours that paint the same (system colours resolved).
bool SameColor(TColor A, TColor B) { return hv_controls::ToQColor(A) == hv_controls::ToQColor(B); }
} // namespace

// Without a profile the system's window text colour stands in, so a null AProfile is allowed here
// and in FileTypeBackColor.
QColor FileTypeTextColor(const TProfile* AProfile, const TPlFileType& AType) {
    return hv_controls::ToQColor(AType.Color != clNone ? AType.Color : (AProfile ? AProfile->MainFont.Color : clWindowText));
}

QColor FileTypeBackColor(const TProfile* AProfile, const TPlFileType& AType) {
    return hv_controls::ToQColor(AType.BackColor != clNone ? AType.BackColor : (AProfile ? AProfile->PlaylistBg : clWindow));
}

TFileTypesCard::TFileTypesCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TFileTypesCard>()) {
    FUi->setupUi(this);
    ListView1 = FUi->ListView1;
    // An item view gets its drag and drop events on the viewport, so the filter goes there and not
    // on the view itself.
    ListView1->viewport()->installEventFilter(this);
    FUi->Panel1->installEventFilter(this);

    FUi->BitBtn8->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    FUi->BitBtn9->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    FUi->btAddDefault->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
    // An icon theme may lack these names; the tooltip then becomes the button's text, so that the
    // button is not blank.
    for (QPushButton* b : {FUi->BitBtn8, FUi->BitBtn9, FUi->btAddDefault})
        if (b->icon().isNull()) b->setText(b->toolTip());

    TLBar* amp = FUi->tb_adamp;
    amp->SetMinValue(-20);
    amp->SetMaxValue(20);
    // No decimals, in keeping with ed_NameChange, which stores whole dB.
    amp->SetPrec(0);
    amp->Set_unit(QStringLiteral("dB"));
    amp->SetShowSign(true);
    amp->SetCaption(QStringLiteral("Amp"));
    amp->Loaded();

    // Both signals are needed because SelectedRow() wants a row that is current and also selected,
    // and either state can change without the other, as when the current row is deselected.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] { LoadFileTypeControls(); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { LoadFileTypeControls(); });
    const auto writeBack = [this] { ed_NameChange(); };
    for (QLineEdit* e : {static_cast<QLineEdit*>(FUi->ed_Name), static_cast<QLineEdit*>(FUi->ed_ID),
                         static_cast<QLineEdit*>(FUi->edFileTypeFolder), static_cast<QLineEdit*>(FUi->edFTTitleFormat)})
        connect(e, &QLineEdit::textChanged, this, writeBack);
    connect(FUi->cbIdentSearch, &QComboBox::currentIndexChanged, this, writeBack);
    connect(FUi->cbFTTitle, &QComboBox::currentIndexChanged, this, writeBack);
    amp->OnValueChange = [this](QObject*) { ed_NameChange(); };
    // clicked does not fire on setChecked(), unlike textChanged and currentIndexChanged above,
    // which also fire when the code sets a value and so depend on the FLoading guard.
    for (QCheckBox* c : {FUi->chFileTypeReport, FUi->chFTVoiceTrack, FUi->chUseFTBed, FUi->chFTSkipAfterEvent,
                         FUi->chSkipAfterFT, FUi->chSkipBeforeFT, FUi->chFTDoNotUpdatePlaycount, FUi->chFTNoDSP})
        connect(c, &QCheckBox::clicked, this, writeBack);

    connect(FUi->BitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });
    connect(FUi->BitBtn9, &QPushButton::clicked, this, [this] { BitBtn9Click(); });
    connect(FUi->btAddDefault, &QPushButton::clicked, this, [this] { btAddDefaultClick(); });
    connect(FUi->btSelectFTFolder, &QPushButton::clicked, this, [this] { btSelectFTFolderClick(); });
    connect(FUi->btSelectFTBed, &QPushButton::clicked, this, [this] { btSelectFTBedClick(); });
    connect(FUi->btSelectFT, &QPushButton::clicked, this, [this] { SelectSkipList(false); });
    connect(FUi->btSelectFT2, &QPushButton::clicked, this, [this] { SelectSkipList(true); });
    connect(FUi->Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(FUi->ChangeFontColor1, &QAction::triggered, this, [this] { ChangeSampleColor(true); });
    connect(FUi->ChangeBackgroundColor1, &QAction::triggered, this, [this] { ChangeSampleColor(false); });
    // The list is still empty here, so this call disables the whole group until a row is selected.
    LoadFileTypeControls();
}

TFileTypesCard::~TFileTypesCard() = default;

TFileTypesArray* TFileTypesCard::Types() const { return Dialog().Profile ? Dialog().Profile->FileTypes() : nullptr; }

// Gives -1 when nothing is current or when the current row is not selected; a tree widget can keep
// a current item after its selection is gone.
int TFileTypesCard::SelectedRow() const {
    QTreeWidgetItem* item = ListView1->currentItem();
    return item && item->isSelected() ? ListView1->indexOfTopLevelItem(item) : -1;
}

TPlFileType* TFileTypesCard::Selected() const {
    const int row = SelectedRow();
    TFileTypesArray* types = Types();
    // With a Count() of 5 the user types are items 2 to 4: row 2 gives item 4, while row 3 would
    // be item 5 and gives nullptr.
    return row >= 0 && types && row + 2 < types->Count() ? types->GetItem(row + 2) : nullptr;
}

TColor TFileTypesCard::MainFontColor() const { return Dialog().Profile ? Dialog().Profile->MainFont.Color : clWindowText; }
TColor TFileTypesCard::PlaylistBg() const { return Dialog().Profile ? Dialog().Profile->PlaylistBg : clWindow; }

void TFileTypesCard::Load() {
    TSettingsCard::Load();
    RefreshFileTypes(true);
}

// AIndex counts collection items, not rows. Items 0 and 1 turn into rows -2 and -1, for which
// topLevelItem() returns null, so SelectRow does nothing.
void TFileTypesCard::SelectFileType(int AIndex) { SelectRow(AIndex - 2); }

void TFileTypesCard::SelectRow(int ARow) {
    QTreeWidgetItem* item = ListView1->topLevelItem(ARow);
    if (!item) return;
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->scrollToItem(item);
    // While the list holds the focus ed_NameChange writes nothing, so a freshly selected type
    // stays untouched until the user moves into one of the controls.
    ListView1->setFocus();
}

void TFileTypesCard::RefreshFileTypes(bool ASelectFirst) {
    TFileTypesArray* types = Types();
    ListView1->setUpdatesEnabled(false);
    {
        // Keeps clear() and the insertion from running LoadFileTypeControls against a half-built
        // list. As the selection signals are lost too, the group is reloaded explicitly at the
        // end.
        const QSignalBlocker block(ListView1);
        ListView1->clear();
        QList<QTreeWidgetItem*> rows;
        // A missing collection ends the loop at once and leaves the list empty.
        for (int i = 2; types && i < types->Count(); ++i) {
            const TPlFileType* t = types->GetItem(i);
            auto* item = new QTreeWidgetItem(QStringList{t->Name});
            // A type without colours of its own shows in the playlist's.
            item->setBackground(0, FileTypeBackColor(Dialog().Profile, *t));
            item->setForeground(0, FileTypeTextColor(Dialog().Profile, *t));
            item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
            item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
            rows << item;
        }
        ListView1->addTopLevelItems(rows);
    }
    QPalette pal = ListView1->palette();
    // The area below the last row takes the playlist's background too, matching the rows without a
    // colour of their own.
    pal.setColor(QPalette::Base, hv_controls::ToQColor(PlaylistBg()));
    ListView1->setPalette(pal);
    ListView1->setUpdatesEnabled(true);
    if (ASelectFirst && ListView1->topLevelItemCount() > 0) SelectRow(0);
    // Needed even after SelectRow: with an empty list, or with ASelectFirst false, no selection
    // signal follows and the group would go on showing the type from before the rebuild.
    LoadFileTypeControls();
}

// Changes the sample alone; the caller runs ed_NameChange when the colours are to reach the type.
// The fields keep the TColor values, which the write-back reads instead of the palette.
void TFileTypesCard::SetSample(TColor AFont, TColor ABack) {
    FSampleFont = AFont;
    FSampleBack = ABack;
    QPalette pal = FUi->Panel1->palette();
    pal.setColor(QPalette::WindowText, hv_controls::ToQColor(AFont));
    pal.setColor(QPalette::Window, hv_controls::ToQColor(ABack));
    FUi->Panel1->setPalette(pal);
}

// Settles the controls that depend on another control as well as on the selection. It runs after
// loading and after each write-back, so a tick or a title choice takes effect at once. Title row 1
// is the custom format.
void TFileTypesCard::UpdateDependentControls() {
    const bool on = Selected() != nullptr;
    FUi->edFTTitleFormat->setEnabled(on && FUi->cbFTTitle->currentIndex() == 1);
    FUi->btSelectFT->setEnabled(on && FUi->chSkipAfterFT->isChecked());
    FUi->btSelectFT2->setEnabled(on && FUi->chSkipBeforeFT->isChecked());
}

void TFileTypesCard::LoadFileTypeControls() {
    // Has to be set before the first setter. setText() on the name would otherwise run
    // ed_NameChange, which would write the previous type's remaining values into the newly
    // selected one. Both ways out of the method clear it again.
    FLoading = true;
    TPlFileType* t = Selected();
    const bool on = t != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{
             FUi->lb001, FUi->lb002, FUi->lb003, FUi->lb004, FUi->lb008, FUi->lb007, FUi->lb006, FUi->ed_Name,
             FUi->ed_ID, FUi->Panel1, FUi->tb_adamp, FUi->chFileTypeReport, FUi->chFTVoiceTrack, FUi->cbFTTitle,
             FUi->edFTTitleFormat, FUi->chUseFTBed, FUi->btSelectFTBed, FUi->edFileTypeFolder, FUi->cbIdentSearch,
             FUi->btSelectFTFolder, FUi->Button8, FUi->chFTSkipAfterEvent, FUi->chSkipAfterFT, FUi->chSkipBeforeFT,
             FUi->chFTDoNotUpdatePlaycount, FUi->chFTNoDSP})
        w->setEnabled(on);
    if (!on) {
        // These two are not in the list above because they also depend on their check boxes;
        // UpdateDependentControls is not reached on this path, so they are switched off here.
        FUi->btSelectFT->setEnabled(false);
        FUi->btSelectFT2->setEnabled(false);
        FLoading = false;
        return;
    }
    FUi->ed_Name->setText(t->Name);
    FUi->ed_ID->setText(t->Id);
    // A stored value outside the combo's rows shows as row 0. With three rows, 2 is shown as it
    // is, while 3 or -1 becomes 0, and the next write-back stores that 0.
    FUi->cbIdentSearch->setCurrentIndex(t->IdentSearch >= 0 && t->IdentSearch < FUi->cbIdentSearch->count() ? t->IdentSearch : 0);
    FUi->edFileTypeFolder->setText(t->FileTypeFolders);
    // "None" is replaced by the profile colour it stands for, so the sample looks like the row;
    // ed_NameChange turns it back into clNone.
    SetSample(t->Color == clNone ? MainFontColor() : t->Color, t->BackColor == clNone ? PlaylistBg() : t->BackColor);
    FUi->tb_adamp->SetValue(float(t->Amp));
    // Two flags become one of three rows, and DoNotSendTitle wins: with both flags set row 2 is
    // shown, and the next write-back clears CustomTitleFormat.
    FUi->cbFTTitle->setCurrentIndex(t->DoNotSendTitle ? 2 : (t->CustomTitleFormat ? 1 : 0));
    FUi->edFTTitleFormat->setText(t->CustomTitleFormatStr);
    FUi->chFileTypeReport->setChecked(t->IncludeInReport);
    FUi->chFTVoiceTrack->setChecked(t->VoiceTrack);
    FUi->chUseFTBed->setChecked(t->UseBed);
    FUi->chFTSkipAfterEvent->setChecked(t->SkipAfterScheduled);
    FUi->chSkipAfterFT->setChecked(t->SkipAfterFileTypes);
    FUi->chSkipBeforeFT->setChecked(t->SkipBeforeFileTypes);
    FUi->chFTDoNotUpdatePlaycount->setChecked(t->DoNotUpdatePlaycount);
    FUi->chFTNoDSP->setChecked(t->NoDSP);
    UpdateDependentControls();
    FLoading = false;
}

void TFileTypesCard::ed_NameChange() {
    // The focus test means that a change made while the list is focused is not stored. Code that
    // sets values and wants them written has to move the focus first, as ChangeSampleColor does.
    if (FLoading || !Dialog().InitFinished || ListView1->hasFocus()) return;
    TPlFileType* t = Selected();
    if (!t) return;
    t->Name = FUi->ed_Name->text();
    t->Id = FUi->ed_ID->text();
    t->IdentSearch = FUi->cbIdentSearch->currentIndex();
    t->FileTypeFolders = FUi->edFileTypeFolder->text();
    // A colour that paints like the profile's is stored as "none", so the type follows the profile
    // when its colours change later. This also holds when the user picks that very colour in the
    // dialog.
    t->Color = SameColor(FSampleFont, MainFontColor()) ? clNone : FSampleFont;
    t->BackColor = SameColor(FSampleBack, PlaylistBg()) ? clNone : FSampleBack;
    t->Amp = int(FUi->tb_adamp->Value());
    const int title = FUi->cbFTTitle->currentIndex();
    // The reverse of the mapping in LoadFileTypeControls: row 2 sets the first flag, row 1 the
    // second, row 0 neither, so the two are not both set after a write.
    t->DoNotSendTitle = title == 2;
    t->CustomTitleFormat = title == 1;
    t->CustomTitleFormatStr = FUi->edFTTitleFormat->text();
    t->IncludeInReport = FUi->chFileTypeReport->isChecked();
    t->VoiceTrack = FUi->chFTVoiceTrack->isChecked();
    t->UseBed = FUi->chUseFTBed->isChecked();
    t->SkipAfterScheduled = FUi->chFTSkipAfterEvent->isChecked();
    t->SkipAfterFileTypes = FUi->chSkipAfterFT->isChecked();
    t->SkipBeforeFileTypes = FUi->chSkipBeforeFT->isChecked();
    t->DoNotUpdatePlaycount = FUi->chFTDoNotUpdatePlaycount->isChecked();
    t->NoDSP = FUi->chFTNoDSP->isChecked();
    UpdateDependentControls();
    // Updates the one row in place; rebuilding the list would drop the selection and end the edit
    // in progress.
    if (QTreeWidgetItem* item = ListView1->currentItem()) {
        item->setText(0, t->Name);
        item->setBackground(0, FileTypeBackColor(Dialog().Profile, *t));
        item->setForeground(0, FileTypeTextColor(Dialog().Profile, *t));
    }
}

void TFileTypesCard::BitBtn8Click() {
    TFileTypesArray* types = Types();
    if (!types) return;
    TPlFileType* t = types->Add();
    // Taken after Add(), so it counts the new type and the two leading items. From 5 items it
    // becomes 6, giving "Type 6" and ":FType06"; the identifier's number is padded to two digits.
    const int n = types->Count();
    t->Name = QStringLiteral("Type %1").arg(n);
    t->Id = QStringLiteral(":FType%1").arg(n, 2, 10, QLatin1Char('0'));
    RefreshFileTypes(false);
    SelectRow(ListView1->topLevelItemCount() - 1);
    ListView1->scrollToBottom();
}

void TFileTypesCard::BitBtn9Click() {
    const int row = SelectedRow();
    TFileTypesArray* types = Types();
    if (row < 0 || !types || row + 2 >= types->Count()) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Delete"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // The item and its row go together, so the rows below still map to item r + 2 without a
    // rebuild. takeTopLevelItem() hands the row over to the caller, hence the delete.
    types->Delete(row + 2);
    delete ListView1->takeTopLevelItem(row);
    LoadFileTypeControls();
}

void TFileTypesCard::btAddDefaultClick() {
    if (!Dialog().Profile) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[65], QStringLiteral("Default file types"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    Dialog().Profile->AddDefaultFileTypes(true);
    // The rebuilt list has no selected row, so the group stays disabled until one is picked.
    RefreshFileTypes(false);
}

void TFileTypesCard::MoveFileType(int AFrom, int ATo) {
    TFileTypesArray* types = Types();
    // Both ends are checked as rows and as items before anything moves. Moving row 0 to row 2
    // moves item 2 to item 4, which needs a Count() of at least 5.
    if (!types || AFrom < 0 || ATo < 0 || AFrom + 2 >= types->Count() || ATo + 2 >= types->Count()) return;
    types->Move(AFrom + 2, ATo + 2);
    RefreshFileTypes(false);
    SelectRow(ATo);
}

void TFileTypesCard::btSelectFTFolderClick() {
    if (FLoading || !Dialog().InitFinished) return;
    TPlFileType* t = Selected();
    if (!t) return;
    QString folder = t->FileTypeFolders;
    if (!hv_utils::SelectFolder(folder)) return;
    t->FileTypeFolders = folder;
    // The folder is already in the type, so the guard keeps the text change from starting a full
    // write-back of the group.
    FLoading = true;
    FUi->edFileTypeFolder->setText(folder);
    FLoading = false;
}

void TFileTypesCard::btSelectFTBedClick() {
    const int row = SelectedRow();
    TFileTypesArray* types = Types();
    // The same range as in Selected(): item 2 is the first user type and Count() - 1 the last.
    if (row < 0 || !types || row + 2 < 2 || row + 2 > types->Count() - 1) return;
    frm_subdialogs::ShowFileTypeBed(this, *types->GetItem(row + 2), FUi->lb006->text());
}

void TFileTypesCard::SelectSkipList(bool ABefore) {
    TPlFileType* t = Selected();
    if (!t) return;
    // The lists are edited only here; ed_NameChange stores just the check boxes, so unticking one
    // keeps its list for later.
    frm_subdialogs::SelectFileTypes(this, ABefore ? t->SkipBeforeFTList : t->SkipFTList);
}

void TFileTypesCard::ChangeSampleColor(bool AFont) {
    QColor c = hv_controls::ToQColor(AFont ? FSampleFont : FSampleBack);
    QStringList custom = Dialog().Profile ? Dialog().Profile->CustomColors : QStringList();
    if (hv_controls::ShowColorDialog(c, custom)) {
        // The custom colours and the sample change only when the dialog is accepted, and SetSample
        // gets the other colour back unchanged.
        if (Dialog().Profile) Dialog().Profile->CustomColors = custom;
        if (AFont) SetSample(hv_controls::FromQColor(c), FSampleBack);
        else SetSample(FSampleFont, hv_controls::FromQColor(c));
    }
    // Takes the focus away from the list, since ed_NameChange would otherwise return without
    // storing the new colour.
    FUi->ed_Name->setFocus();
    ed_NameChange();
}

void TFileTypesCard::Button8Click() {
    // Both colours now equal the profile's, so the write-back stores clNone for each and the type
    // follows the profile again.
    SetSample(MainFontColor(), PlaylistBg());
    ed_NameChange();
}

bool TFileTypesCard::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The panel has no click of its own, so a mouse release, Space or Return opens the colour menu
    // at its lower left corner. A disabled panel, with no type selected, does not react.
    if (AWatched == FUi->Panel1 && FUi->Panel1->isEnabled()) {
        const bool mouse = AEvent->type() == QEvent::MouseButtonRelease;
        const bool key = AEvent->type() == QEvent::KeyPress &&
                         (static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Space ||
                          static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Return);
        if (mouse || key) {
            FUi->PopupMenu1->popup(FUi->Panel1->mapToGlobal(FUi->Panel1->rect().bottomLeft()));
            return true;
        }
    }
    if (AWatched == ListView1->viewport()) {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            // Only rows dragged from this same list may be dropped.
            if (e->source() == ListView1) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        if (AEvent->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(AEvent);
            if (e->source() == ListView1) {
                QTreeWidgetItem* to = ListView1->itemAt(e->position().toPoint());
                const int from = SelectedRow();
                // A drop below the last row finds no item and moves nothing. The target's index is
                // taken before the call because MoveFileType rebuilds the list and deletes the
                // item behind the pointer.
                if (from >= 0 && to) MoveFileType(from, ListView1->indexOfTopLevelItem(to));
            }
            // The collection is the order: the list never moves its rows itself.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            // Stops the event here, so the tree widget's own drop handling does not run after the
            // move.
            return true;
        }
    }
    return TSettingsCard::eventFilter(AWatched, AEvent);
}

} // namespace settingsui
