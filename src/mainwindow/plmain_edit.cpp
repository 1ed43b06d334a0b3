// The Edit menu (clipboard actions on the focused playlist list, text box or combo box, with
// their enabling rules), the View menu's playlist options, the Playlist menu's Extra commands
// on the shown playlist, and the two one-shot timers that follow playlist changes: the column
// layout shared by the playlist tabs and the track-information refresh.
#include "plmain.h"
#include "frm_progress.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvVirtualTrees.h"
#include "MT19937.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "hv_utils_ui.h"
#include "timer.h"
#include "ui_service.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The last target folder of Copy to folder, for the run of the program.
QString g_copyTarget;

// The focused control as the clipboard actions see it.
struct TFocus {
    TPlaylistFr* Frame = nullptr;    // a playlist list
    QLineEdit* Line = nullptr;       // a one-line text box
    QTextEdit* Text = nullptr;       // a text box of several lines
    QPlainTextEdit* Plain = nullptr; // ... plain
    QComboBox* Combo = nullptr;      // an editable combo box
    // A combo box does not count as a text box here, which is why UpdateEditActions leaves Undo
    // disabled while one has the focus.
    bool TextBox() const { return Line || Text || Plain; }
};

// Looks the target up anew on each call, so a command acts on what is focused at that moment. An
// active playlist list wins over the focus widget, and at most one kind of control is reported.
// With nothing suitable focused all pointers stay null and the clipboard commands do nothing.
TFocus FocusedControl() {
    TFocus f;
    f.Frame = TPlaylistFr::ActiveFrame();
    if (f.Frame) return f;
    QWidget* w = QApplication::focusWidget();
    if (!w) return f;
    // An editable combo box's line is focused through the box (its focus proxy).
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A combo box that cannot be edited lands here too. Its lineEdit() is null, hence the test
        // for it in Cut, Copy and Paste.
        f.Combo = c;
        return f;
    }
    // The line of an editable combo box can also be the focus widget itself. It is then reported
    // as the box, so both ways of focusing it lead to the same branch in the commands.
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
        if (auto* c = qobject_cast<QComboBox*>(l->parentWidget()); c && c->lineEdit() == l) f.Combo = c;
        else f.Line = l;
        return f;
    }
    f.Text = qobject_cast<QTextEdit*>(w);
    f.Plain = qobject_cast<QPlainTextEdit*>(w);
    if (!f.Text && !f.Plain && w->parentWidget()) {
        // A text edit's viewport may hold the focus.
        f.Text = qobject_cast<QTextEdit*>(w->parentWidget());
        f.Plain = qobject_cast<QPlainTextEdit*>(w->parentWidget());
    }
    return f;
}

} // namespace

// Connects the menu actions to their handlers, ties the toolbar buttons to the same actions and
// creates the two timers. The form is the context object of the connections, so they end with it.
void TForm1::SetUpEditCommands() {
    connect(ui->aEditUndo, &QAction::triggered, this, [this] { aEditUndoExecute(); });
    connect(ui->aEditCut, &QAction::triggered, this, [this] { aEditCutExecute(); });
    connect(ui->aEditCopy, &QAction::triggered, this, [this] { aEditCopyExecute(); });
    connect(ui->aEditPaste, &QAction::triggered, this, [this] { aEditPasteExecute(); });
    connect(ui->N37, &QAction::triggered, this, [this] { N37Click(); });
    connect(ui->aEditCrop, &QAction::triggered, this, [this] { aEditCropExecute(); });
    connect(ui->aEditDel, &QAction::triggered, this, [this] { aEditDelExecute(); });
    connect(ui->aEditDelAll, &QAction::triggered, this, [this] { aEditDelAllExecute(); });
    connect(ui->TrackInformation1, &QAction::triggered, this, [this] { TrackInformation1Click(); });
    connect(ui->Playlistcolumns1, &QAction::triggered, this, [this] { Playlistcolumns1Click(); });
    connect(ui->cbCenterList, &QAction::triggered, this, [this] { cbCenterListClick(); });
    connect(ui->ShowDuplicates1, &QAction::triggered, this, [this] { ShowDuplicates1Click(); });
    connect(ui->ShowNonexistent, &QAction::triggered, this, [this] { ShowNonexistentClick(); });
    connect(ui->Reloadtracksinformation1, &QAction::triggered, this, [this] { Reloadtracksinformation1Click(); });
    connect(ui->N64, &QAction::triggered, this, [this] { N64Click(); });
    connect(ui->N63, &QAction::triggered, this, [this] { N63Click(); });
    connect(ui->Randomize1, &QAction::triggered, this, [this] { Randomize1Click(); });
    connect(ui->Resetplayedstate1, &QAction::triggered, this, [this] { Resetplayedstate1Click(); });
    ui->btTrackInfo->BaseAction = ui->TrackInformation1;
    ui->btTrackInfo->UpdateBaseActionValues();
    for (auto [button, action] : {std::pair{ui->tbCut, ui->aEditCut}, std::pair{ui->tbCopy, ui->aEditCopy},
                                  std::pair{ui->tbPaste, ui->aEditPaste}, std::pair{ui->tbUndo, ui->aEditUndo}}) {
        button->BaseAction = action;
        button->UpdateBaseActionValues();
    }
    // The enabling rules follow the focus and are fresh whenever the menu opens; the idle
    // duty recomputes them for selection, clipboard and undo changes.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEditActions(); });
    connect(ui->Edit1, &QMenu::aboutToShow, this, [this] { UpdateEditActions(); });
    // Both callbacks switch their own timer off before they work, so one start gives one run. Code
    // that uses the timers needs this call first; RefreshTrackInfo tests its timer for null.
    FtmrColSync = std::make_unique<platform::Timer>(100, [this] { tmrColSyncTimer(); });
    FtmrUpdateTagInfo = std::make_unique<platform::Timer>(75, [this] { tmrUpdateTagInfoTimer(); });
}

// Only a playlist list with no selected rows disables Cut, Copy, Delete and Crop; the selection
// inside a text control is not looked at.
void TForm1::UpdateEditActions() {
    const TFocus f = FocusedControl();
    const bool selected = !f.Frame || f.Frame->SelectedCount() > 0;
    ui->aEditCut->setEnabled(selected);
    ui->aEditCopy->setEnabled(selected);
    ui->aEditDel->setEnabled(selected);
    ui->aEditCrop->setEnabled(selected);
    // A playlist list pastes from the playlist clipboard, so only that one is tested for being
    // empty. For other controls Paste stays enabled whatever the system clipboard holds.
    ui->aEditPaste->setEnabled(!f.Frame || !TPlaylistFr::PlaylistClipboardEmpty());
    ui->aEditUndo->setEnabled(f.Frame ? f.Frame->Playlist()->CanUndo() : f.TextBox());
    ui->aEditDelAll->setEnabled(f.Frame != nullptr);
}

// Carries the profile's options to the menu, the opposite direction of the click handlers.
// setChecked does not emit triggered, so none of those handlers runs and nothing is written back.
void TForm1::SyncViewChecks() {
    const TProfile* p = Profile();
    if (!p) return;
    ui->cbCenterList->setChecked(p->CenterList);
    ui->ShowDuplicates1->setChecked(p->ShowDuplicates);
    ui->ShowNonexistent->setChecked(p->ShowNonexistent);
    ui->TrackInformation1->setChecked(p->ShowInformation);
}

// ---- Clipboard actions ----------------------------------------------------------------------

void TForm1::aEditCutExecute() {
    const TFocus f = FocusedControl();
    if (f.Frame) f.Frame->Cut();
    else if (f.Line) f.Line->cut();
    else if (f.Text) f.Text->cut();
    else if (f.Plain) f.Plain->cut();
    else if (f.Combo && f.Combo->lineEdit()) {
        // The selected text must reach the clipboard before del() removes it; afterwards
        // selectedText() would be empty.
        QApplication::clipboard()->setText(f.Combo->lineEdit()->selectedText());
        f.Combo->lineEdit()->del();
    }
}

void TForm1::aEditCopyExecute() {
    const TFocus f = FocusedControl();
    if (f.Frame) f.Frame->EditCopy();
    else if (f.Line) f.Line->copy();
    else if (f.Text) f.Text->copy();
    else if (f.Plain) f.Plain->copy();
    else if (f.Combo && f.Combo->lineEdit()) QApplication::clipboard()->setText(f.Combo->lineEdit()->selectedText());
}

// For a combo box the clipboard text goes in through insert(), which replaces a selection or else
// adds the text at the cursor.
void TForm1::aEditPasteExecute() {
    const TFocus f = FocusedControl();
    if (f.Frame) f.Frame->Paste();
    else if (f.Line) f.Line->paste();
    else if (f.Text) f.Text->paste();
    else if (f.Plain) f.Plain->paste();
    else if (f.Combo && f.Combo->lineEdit()) f.Combo->lineEdit()->insert(QApplication::clipboard()->text());
}

// A combo box has no branch here, in line with UpdateEditActions, which disables Undo for it.
void TForm1::aEditUndoExecute() {
    const TFocus f = FocusedControl();
    if (f.Frame) f.Frame->Undo();
    else if (f.Line) f.Line->undo();
    else if (f.Text) f.Text->undo();
    else if (f.Plain) f.Plain->undo();
}

void TForm1::N37Click() {
    const TFocus f = FocusedControl();
    if (f.Frame) f.Frame->SelectAll();
    else if (f.Line) f.Line->selectAll();
    else if (f.Text) f.Text->selectAll();
    else if (f.Plain) f.Plain->selectAll();
}

// Crop, Delete and Delete all exist for playlist lists only, so these three ask for the active
// frame directly and do nothing without one.
void TForm1::aEditCropExecute() {
    if (TPlaylistFr* f = TPlaylistFr::ActiveFrame()) f->CropSelected();
}

void TForm1::aEditDelExecute() {
    if (TPlaylistFr* f = TPlaylistFr::ActiveFrame()) f->DeleteSelected();
}

void TForm1::aEditDelAllExecute() {
    if (TPlaylistFr* f = TPlaylistFr::ActiveFrame()) f->DeleteAll();
}

// ---- View options -------------------------------------------------------------------------------

void TForm1::TrackInformation1Click() {
    // The new state is taken from the panel and not from the action's check mark, which Qt may
    // already have flipped before triggered arrives. setChecked below then brings the mark in line
    // with the panel.
    const bool show = !ui->pnFileInfo->isVisible();
    ui->pnFileInfo->setVisible(show);
    ui->TrackInformation1->setChecked(show);
    if (TProfile* p = Profile()) p->ShowInformation = show;
    RefreshTrackInfo(false);
}

// Tells the user when no playlist is shown, where the neighbouring handlers silently skip the
// list.
void TForm1::Playlistcolumns1Click() {
    if (TPlaylistFr* f = ShownPlaylistFr()) f->ShowColumnEditor();
    else (void)ui::service().messageBox(QStringLiteral("Playlist tab is not active."), QStringLiteral("Error"), ui::MB_ICONERROR);
}

void TForm1::cbCenterListClick() {
    if (TProfile* p = Profile()) p->CenterList = ui->cbCenterList->isChecked();
}

// The action has already changed its check mark when this runs, so isChecked() is the new choice.
// It is kept in the profile even when no playlist is shown; only the shown list is updated at
// once.
void TForm1::ShowDuplicates1Click() {
    if (TProfile* p = Profile()) p->ShowDuplicates = ui->ShowDuplicates1->isChecked();
    if (TPlaylistFr* f = ShownPlaylistFr()) f->SetShowDuplicates(ui->ShowDuplicates1->isChecked());
}

void TForm1::ShowNonexistentClick() {
    if (TProfile* p = Profile()) p->ShowNonexistent = ui->ShowNonexistent->isChecked();
    if (TPlaylistFr* f = ShownPlaylistFr()) f->SetShowNonExistent(ui->ShowNonexistent->isChecked());
}

// ---- Extra ---------------------------------------------------------------------------------------

void TForm1::Reloadtracksinformation1Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f) return;
    TPlaylist* list = f->Playlist();
    // The flag is cleared on all items before the single LoadTrackInfo call, so that call finds
    // none still marked as loaded.
    for (int i = 0; i < list->Count(); ++i) list->Items(i)->InfoLoaded = false;
    list->LoadTrackInfo();
    f->update();
}

void TForm1::N64Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f) return;
    // The dialog starts from the last target. A cancelled choice returns before g_copyTarget is
    // written, so the remembered folder survives it.
    QString folder = g_copyTarget;
    if (!hv_utils::SelectFolder(folder)) return;
    g_copyTarget = folder;
    QStringList files;
    const QList<qint32> rows = f->SelectedRows();
    for (qint32 r : rows) files << f->Playlist()->Items(r)->T.Filename;
    // True only when the whole list is selected: 12 of 12 rows gives true, 5 of 12 gives false.
    // The isEmpty test keeps an empty list, where 0 equals 0, from counting as a full selection.
    const bool numbered = !rows.isEmpty() && rows.size() == f->Playlist()->Count();
    // A callback that has been set takes the place of the standard copy and gets the same
    // arguments.
    if (CopyFilesWithProgress) CopyFilesWithProgress(QStringLiteral("Copying..."), files, folder, numbered);
    else frm_progress::CopyFilesWithProgress(QStringLiteral("Copying..."), files, folder, numbered);
}

void TForm1::N63Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    // The right is checked before the question, so a user without it is never asked to confirm.
    // Any answer but Yes leaves list and files alone.
    if (!f || !UAC::HasPerm(ucEditPlaylist, true)) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[10], QStringLiteral("Warning"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    f->DeleteSelectedAndFiles();
    RefreshTrackInfo(false);
}

void TForm1::Randomize1Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f || !UAC::HasPerm(ucEditPlaylist, true)) return;
    TPlaylist* list = f->Playlist();
    // The undo step has to be taken before the first exchange, or it would hold a partly shuffled
    // order.
    list->AddUndo();
    list->BeginUpdate();
    const qint32 n = list->Count();
    // Each position is exchanged once with a randomly drawn one. With A B C and the draws 2, 2, 0
    // the list becomes C B A, then C A B, then B A C. A draw equal to i needs no exchange.
    for (qint32 i = 0; i < n; ++i) {
        const qint32 j = qint32(MT19937::RandomInt(n));
        if (j != i) list->Exchange(j, i);
    }
    list->EndUpdate();
}

void TForm1::Resetplayedstate1Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f) return;
    TPlaylist* list = f->Playlist();
    // The flags are written straight into the items, so the repaint is requested by hand
    // afterwards. An item view paints its rows on its viewport, which therefore gets its own
    // update().
    for (int i = 0; i < list->Count(); ++i) list->Items(i)->Played = false;
    f->update();
    if (f->FLV) f->FLV->viewport()->update();
}

// ---- Timers and the column layout ---------------------------------------------------------------

void TForm1::SyncPlaylistColumns(QTreeView* ATree) {
    // The counter blocks nested calls: a sync requested while the layout is being applied to the
    // other lists, or while the count is raised elsewhere, returns at once.
    if (!ATree || FSkipPlaylistColumnSync > 0) return;
    ++FSkipPlaylistColumnSync;
    try {
        TMyColumns layout;
        com_settings::SaveTreeColumns(ATree, &layout);
        for (qint32 i = 0; i < PageCount(); ++i) {
            auto* f = dynamic_cast<TPlaylistFr*>(PageFrame(i));
            // Pages that hold no playlist fail the cast and are skipped, and so is the source
            // list, which already has this layout.
            if (f && f->FLV && f->FLV != ATree) com_settings::LoadTreeColumns(f->FLV, &layout);
        }
    } catch (...) {
        // Without this step an exception would leave the count above zero and every later sync
        // would return at the top.
        --FSkipPlaylistColumnSync;
        throw;
    }
    --FSkipPlaylistColumnSync;
}

// Takes the list shown when the timer fires as the source for all other tabs; with no playlist
// shown nothing is copied.
void TForm1::tmrColSyncTimer() {
    FtmrColSync->setEnabled(false);
    if (TPlaylistFr* f = ShownPlaylistFr(); f && f->FLV) SyncPlaylistColumns(f->FLV);
}

void TForm1::tmrUpdateTagInfoTimer() {
    // RefreshTrackInfo may have switched the timer off and refreshed already; a tick that still
    // arrives is dropped here.
    if (!FtmrUpdateTagInfo->enabled()) return;
    // Switched off before the callback, so a restart made during UpdateTagEdit is not cancelled.
    FtmrUpdateTagInfo->setEnabled(false);
    if (UpdateTagEdit) UpdateTagEdit(true);
}
