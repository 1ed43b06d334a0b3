// Editing the frame's playlist: the shared clipboard, deleting and cropping, undo, inserting
// entries and folders, the stop item, containers, and the list's keys. Every change goes
// through the playlist's own operations; the rows follow through its change notification.
#include "fr_playlist.h"

#include "HvVirtualTrees.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "cv_container.h"
#include "cv_uac.h"
#include "fr_playlist_model.h"
#include "frames_services.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QItemSelectionModel>
#include <algorithm>

namespace {

bool CanEdit(bool AShowMessage) { return UAC::HasPerm(ucEditPlaylist, AShowMessage); }

// Inside one playlist update; closed also when an operation raises.
struct TUpdateBracket {
    // The pointer is borrowed, so the playlist must outlive the bracket. The end of the enclosing
    // scope closes the update, which decides what runs inside it.
    explicit TUpdateBracket(TPlaylist* APlaylist) : P(APlaylist) { P->BeginUpdate(); }
    ~TUpdateBracket() { P->EndUpdate(); }
    TPlaylist* P;
};

} // namespace

// ---- Clipboard -------------------------------------------------------------------------

void TPlaylistFr::EditCopy() {
    if (!CanEdit(true)) return;
    auto& clipboard = fr_playlist::PlaylistClipboard();
    clipboard.clear();
    // Clones are stored, so later changes to the rows, or their deletion, leave the clipboard as
    // it was. Copying with nothing selected empties it.
    for (qint32 row : SelectedRows()) clipboard.emplace_back(FPlaylist->Items(row)->Clone());
}

void TPlaylistFr::Cut() {
    if (!CanEdit(true)) return;
    auto& clipboard = fr_playlist::PlaylistClipboard();
    clipboard.clear();
    const QList<qint32> rows = SelectedRows();
    // The undo step is taken before the rows go, so that undoing can bring them back.
    FPlaylist->AddUndo();
    for (qint32 row : rows) clipboard.emplace_back(FPlaylist->Items(row)->Clone());
    FPlaylist->DelTracks(rows);
    // After rows 3 and 4 are cut, the former row 5 stands at 3 and is selected.
    if (!rows.isEmpty()) SelectIndex(rows.first(), true);
}

void TPlaylistFr::Paste() {
    if (!CanEdit(true)) return;
    const auto& clipboard = fr_playlist::PlaylistClipboard();
    if (clipboard.empty()) return;
    FPlaylist->AddUndo();
    const QList<qint32> rows = SelectedRows();
    const qint32 first = rows.isEmpty() ? -1 : rows.first();
    // Pastes behind the first selected row, not the last. -1 means append, and serves both for no
    // selection and for a first selected row that ends the list: with 5 rows, row 1 gives 2 and
    // row 4 gives -1.
    const qint32 pos = first >= 0 && first + 1 < FPlaylist->Count() ? first + 1 : -1;
    QList<TPlaylistItem*> clones;
    clones.reserve(qsizetype(clipboard.size()));
    // Cloned once more, so the clipboard keeps its own items and can be pasted again.
    for (const auto& item : clipboard) clones << item->Clone();
    FPlaylist->InsertItems(clones, pos);
    if (first >= 0) SelectIndex(first, false);
}

// ---- Deleting --------------------------------------------------------------------------

void TPlaylistFr::DeleteSelected() {
    if (!CanEdit(true)) return;
    const QList<qint32> rows = SelectedRows();
    FPlaylist->AddUndo();
    // With every row selected the list is cleared as a whole. The undo step above covers both
    // ways.
    if (rows.size() == FPlaylist->Count()) {
        FPlaylist->ClearPlaylist(cfAll);
        return;
    }
    FPlaylist->DelTracks(rows);
    // The row that followed the first deleted block takes its place in the selection.
    if (!rows.isEmpty()) SelectIndex(rows.first(), true);
}

void TPlaylistFr::DeleteSelectedAndFiles() {
    ProcessSelected(
        [this](qint32 AIndex) {
            // The row goes also when its file cannot be moved to the trash.
            hv_utils::DeleteToRecycleBin(FPlaylist->Items(AIndex)->FN);
            // Comes last, because the file name is read from this row.
            FPlaylist->DelTrack(AIndex);
        },
        true, false);
}

void TPlaylistFr::DeleteAll() {
    if (!CanEdit(true)) return;
    const TPlayerIni* player = com_settings::PlayerIni();
    // Without player settings, or with the question switched off, the list is cleared at once. The
    // undo step is taken only after the answer, so a "no" leaves none behind.
    if (player && player->ConfirmPlaylistDeleteAll &&
        hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Delete all"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    FPlaylist->AddUndo();
    FPlaylist->ClearPlaylist(cfAll);
}

void TPlaylistFr::CropSelected() {
    // Nothing selected keeps the list as it is (every row would count as "not selected").
    const QList<qint32> selected = SelectedRows();
    if (selected.isEmpty() || !CanEdit(true)) return;
    QList<qint32> others;
    others.reserve(FPlaylist->Count() - selected.size());
    // Walks all rows and the selection side by side, which needs the selected rows in ascending
    // order. With 5 rows and 1 and 3 selected, the others are 0, 2 and 4.
    for (qint32 i = 0, k = 0; i < FPlaylist->Count(); ++i) {
        if (k < selected.size() && selected[k] == i)
            ++k;
        else
            others << i;
    }
    FPlaylist->AddUndo();
    FPlaylist->DelTracks(others);
}

void TPlaylistFr::Undo() {
    if (!CanEdit(true)) return;
    FPlaylist->Undo();
}

void TPlaylistFr::mDeleteClick() { DeleteSelected(); }

// ---- Inserting -------------------------------------------------------------------------

void TPlaylistFr::InsertAfterSelected(const QStringList& AFiles, const QString& ABroadcastTitle) {
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    const QList<qint32> rows = SelectedRows();
    // The place is behind the first selected row, even when more are selected; -1 appends.
    params.Position = rows.isEmpty() ? -1 : rows.first() + 1;
    if (!ABroadcastTitle.isEmpty()) params.BroadcastTitle = ABroadcastTitle;
    // Worked out before adding, as the count grows with each track. Appending to 10 rows lands at
    // 10; with row 3 selected it is 4.
    const qint32 landed = params.Position == -1 || params.Position >= FPlaylist->Count() ? FPlaylist->Count() : params.Position;
    FPlaylist->AddUndo();
    {
        // The inner block closes the update before the new row is selected.
        TUpdateBracket update(FPlaylist.get());
        for (const QString& fn : AFiles) {
            FPlaylist->AddTrack(fn, params);
            // Moving on after each track keeps the given order: two files at 4 land at 4 and 5. An
            // append must stay -1, as 0 would be the top of the list.
            if (params.Position != -1) ++params.Position;
        }
    }
    SelectIndex(landed, false);
}

void TPlaylistFr::InsertAfterSelected(const QString& AFN, const QString& ABroadcastTitle) {
    InsertAfterSelected(QStringList{AFN}, ABroadcastTitle);
}

// Entries go in one after another from the given position, and a folder is replaced by its files
// on the spot. One undo step and one update cover the whole list.
void TPlaylistFr::InsertAtPos(const QStringList& AList, qint32 APos) {
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Position = APos;
    FPlaylist->AddUndo();
    TUpdateBracket update(FPlaylist.get());
    for (const QString& entry : AList) {
        if (!entry.isEmpty() && QFileInfo(entry).isDir()) {
            // Carries the position through the folder. Starting at 4 with three files it ends at
            // 7, where the next entry goes; when the scan is missing or fails it stays 4 and the
            // folder adds nothing.
            FDirCallbackPos = params.Position;
            QStringList files;
            if (frames_services::Services().ScanFolderWithProgress &&
                frames_services::Services().ScanFolderWithProgress(entry, com_settings::LangStrings[44], files)) {
                frames_services::SortScannedFiles(files);
                TPlaylistAddParams fileParams = params;
                fileParams.Position = FDirCallbackPos;
                for (const QString& fn : files) {
                    FPlaylist->AddTrack(fn, fileParams);
                    if (fileParams.Position != -1) ++fileParams.Position;
                }
                FDirCallbackPos = fileParams.Position;
            }
            params.Position = FDirCallbackPos;
            continue;
        }
        FPlaylist->AddTrack(entry, params);
        if (params.Position != -1) ++params.Position;
    }
}

void TPlaylistFr::InsertAtPos(const QStringList& AList, const QPoint& APos) {
    const QModelIndex index = FLV ? FLV->indexAt(APos) : QModelIndex();
    // A drop on a row inserts at that row's position; one on the empty area appends.
    InsertAtPos(AList, index.isValid() ? index.row() : -1);
}

void TPlaylistFr::InsertAtPos(const QString& AFN, qint32 APos) { InsertAtPos(QStringList{AFN}, APos); }

void TPlaylistFr::InsertStop1Click() {
    if (!CanEdit(true)) return;
    InsertAfterSelected(QStringLiteral("stop.command"), QString());
}

// ---- Containers and lists --------------------------------------------------------------

void TPlaylistFr::Packintocontainer1Click() {
    if (!CanEdit(true)) return;
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    QStringList names;
    for (qint32 row : rows) names << FPlaylist->Items(row)->FN;
    // The names are gathered and encoded before the deletion, since the row numbers no longer fit
    // afterwards. The first of them still does: with rows 2 and 5 packed, the container goes in at
    // 2.
    const QString container = cv_container::EncodeContainer(names);
    DeleteSelected();
    InsertAtPos(container, rows.first());
}

void TPlaylistFr::Expandcontainer1Click() {
    if (!CanEdit(true)) return;
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    const qint32 index = rows.first();
    const TPlaylistItem* item = FPlaylist->Items(index);
    // The name and the scheduled flag are copied out because the item must not be used after
    // DelTrack().
    const QString text = item->FN;
    const bool scheduled = item->Scheduled;
    TUpdateBracket update(FPlaylist.get());
    FPlaylist->DelTrack(index);
    // The tracks take the container's old place and are given its scheduled flag.
    cv_container::AddContainerTracks(text, FPlaylist.get(), index, scheduled);
}

void TPlaylistFr::Expandplaylist1Click() {
    if (!CanEdit(true)) return;
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty() || !FPlayback) return;
    FPlayback->ExpandPlaylistItem(FPlaylist.get(), rows.first());
}

// ---- Moving ----------------------------------------------------------------------------

void TPlaylistFr::MoveSelection(qint32 ASource, qint32 ATarget) {
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty() || ASource == ATarget) return;
    const qint32 delta = ATarget - ASource;
    const qint32 count = FModel->rowCount();
    // Set before the range check, so it holds even when the move is refused. The caller has to
    // switch it off again, as FLVKeyDown() and the drag handlers do.
    FPlaylist->SetSkipUpdateHourMarkers(true);
    // The selection moves as a whole or not at all, so its inner distances stay the same. Checking
    // only the first and last row needs them in ascending order.
    if (rows.first() + delta < 0 || rows.last() + delta >= count) return;
    // The moved rows' new places, as ranges of neighbouring rows.
    QItemSelection moved;
    // Rows 3, 4 and 8 moved by 2 give the ranges 5 to 6 and 10 to 10.
    for (qsizetype k = 0; k < rows.size();) {
        qsizetype e = k;
        while (e + 1 < rows.size() && rows[e + 1] == rows[e] + 1) ++e;
        moved.select(FModel->index(rows[k] + delta, 0), FModel->index(rows[e] + delta, kColumnCount - 1));
        k = e + 1;
    }
    FPlaylist->Relocate(rows, delta);
    // Selects the new places only after Relocate(), replacing the old selection, so that the next
    // drag step starts from the moved rows.
    FSelection->select(moved, QItemSelectionModel::ClearAndSelect);
    FSelection->setCurrentIndex(FModel->index(ATarget, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// ---- Keys ------------------------------------------------------------------------------

bool TPlaylistFr::FLVKeyDown(int AKey, Qt::KeyboardModifiers AModifiers, bool AHeld) {
    const bool keypad = AModifiers.testFlag(Qt::KeypadModifier);
    // The keypad flag is stripped so that Delete and the arrows work from either part of the
    // keyboard; the rating keys ask for it separately.
    const Qt::KeyboardModifiers mods = AModifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (AKey == Qt::Key_Escape && mods == Qt::NoModifier) {
        HideSearchPane();
        return true;
    }
    if (AKey == Qt::Key_Delete && mods == Qt::NoModifier) {
        // A held key is still consumed but deletes nothing more, so holding Delete does not eat
        // through the list.
        if (!AHeld) DeleteSelected();
        return true;
    }
    if (mods == Qt::ControlModifier && keypad &&
        ((AKey >= Qt::Key_0 && AKey <= Qt::Key_9) || AKey == Qt::Key_Minus)) {
        // Digits 1 to 9 stand for themselves, 0 means 10 and minus clears the rating to 0.
        const qint32 rating = AKey == Qt::Key_Minus ? 0 : AKey == Qt::Key_0 ? 10 : AKey - Qt::Key_0;
        if (!AHeld) RatingKey(rating);
        return true;
    }
    if (mods == Qt::AltModifier && (AKey == Qt::Key_Up || AKey == Qt::Key_Down)) {
        const QList<qint32> rows = SelectedRows();
        if (!rows.isEmpty() && CanEdit(false)) {
            // The target lies one row from the first selected row, which moves the whole selection
            // by one: rows 2 and 3 with Alt+Down become 3 and 4.
            const qint32 target = rows.first() + (AKey == Qt::Key_Up ? -1 : 1);
            if (target >= 0 && target < FModel->rowCount()) {
                MoveSelection(rows.first(), target);
                // Ends the hold on hour markers that MoveSelection() began, as no drag end follows
                // a key press.
                FPlaylist->SetSkipUpdateHourMarkers(false);
            }
        }
        Repaint();
        return true;
    }
    return false;
}

void TPlaylistFr::RatingKey(qint32 ARating) {
    // The rating is set by the menu action itself, found by its object name, such as miRating10.
    // Renaming those actions would cut the keys off from them.
    if (auto* action = PlaylistMenu->findChild<QAction*>(QStringLiteral("miRating%1").arg(ARating))) action->trigger();
    hv_utils::MyMessageBox(QStringLiteral("Rating set to %1.").arg(ARating == 0 ? QStringLiteral("[not set]") : QString::number(ARating)),
                           QStringLiteral("Rating"), ui::MB_OK | ui::MB_ICONINFORMATION);
}
