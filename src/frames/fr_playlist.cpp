// The playlist frame as a whole: creation, the registry, the binding to the playlist and its
// player, rows in step with items, start times, the selection and its notification, and the
// small mouse handlers of the list.
#include "fr_playlist.h"

#include "HvControlTypes.h"
#include "HvVirtualTrees.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "fr_playlist_delegate.h"
#include "fr_playlist_header.h"
#include "fr_playlist_marks.h"
#include "fr_playlist_model.h"
#include "frm_lyrics.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "messagebus.h"
#include "timer.h"
#include "ui_fr_playlist.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace fr_playlist {

namespace {

// Created at the first call and kept until the program ends. LoadTrackTagList replaces the
// contents; TrackTagList hands the same object out read-only.
TCVTrackTags& TagList() {
    static TCVTrackTags list;
    return list;
}

std::function<bool()>& StyleActiveHook() {
    static std::function<bool()> hook;
    return hook;
}

} // namespace

void EditInTrackEditor(TPlaylistFr* AFrame) {
    if (AFrame) AFrame->Cuemark1Click();
}

void ShowLyricsWindow(TPlaylistFr* AFrame, const QString& ALyrics) {
    frm_lyrics::ShowLyrics(ALyrics, AFrame ? AFrame->window() : nullptr);
}

// Functions that other units install. An entry may be unset, so test it before the call, as
// EditSelected does.
TPlaylistFrCommands& Commands() {
    static TPlaylistFrCommands commands;
    return commands;
}

// One clipboard shared by all playlist frames. It owns its items, so clearing it or overwriting an
// entry frees them.
std::vector<std::unique_ptr<TPlaylistItem>>& PlaylistClipboard() {
    static std::vector<std::unique_ptr<TPlaylistItem>> clipboard;
    return clipboard;
}

const TCVTrackTags& TrackTagList() { return TagList(); }

// The new list is loaded and sorted aside, then moved in as a whole. The reference from
// TrackTagList stays valid across a reload, but pointers and iterators to its elements do not.
void LoadTrackTagList() {
    TCVTrackTags tags = TCVTags::LoadCVTrackTags(com_settings::GetTagsListFileName());
    std::sort(tags.begin(), tags.end(), [](const TCVTrackTag& A, const TCVTrackTag& B) { return A.Name < B.Name; });
    TagList() = std::move(tags);
}

void SetVisualStyleActive(std::function<bool()> AActive) { StyleActiveHook() = std::move(AActive); }

// Without a hook the answer is false; the first test is needed because calling an empty
// std::function throws.
bool VisualStyleActive() { return StyleActiveHook() && StyleActiveHook()(); }

// Milliseconds are cut to whole seconds, not rounded: 59999 gives "00:59". From one hour on, hours
// come first without padding: 3661000 is 3661 s, so m is 61 and the text "1:01:01". With ADashes,
// zero and negative times show as dashes.
QString FormatListTime(qint64 AMs, bool ADashes) {
    if (ADashes && AMs <= 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const qint64 s = AMs / 1000;
    if (s < 3600) return QString::asprintf("%.2lld:%.2lld", s / 60, s % 60);
    const qint64 m = s / 60;
    return QString::asprintf("%lld:%.2lld:%.2lld", m / 60, m % 60, s % 60);
}

} // namespace fr_playlist

// ---- Creation --------------------------------------------------------------------------

TPlaylistFr::TPlaylistFr(QWidget* AOwner)
    : QWidget(AOwner), FUi(std::make_unique<Ui::TPlaylistFr>()), FPlaylist(std::make_unique<TPlaylist>()) {
    FUi->setupUi(this);
    setProperty(hv_utils::kFrameProperty, true);
    // Shortcuts to widgets that the form created. EnterCoreMode deletes the list and the search
    // pane and sets these members to null, so code that can run afterwards has to test them.
    FLV = FUi->FLV;
    pnSearch = FUi->pnSearch;
    edSearch = FUi->edSearch;
    btSearchDown = FUi->btSearchDown;
    btSearchUp = FUi->btSearchUp;
    lbPlaylistSearch = FUi->lbPlaylistSearch;
    btStopSearch = FUi->btStopSearch;

    // The model and the selection are children of the frame, not of the list, so rows and
    // selection go on working after EnterCoreMode has deleted the list. The delegate is owned by
    // the frame's smart pointer; the view does not take it over.
    FModel = new TPlaylistModel(this, this);
    FSelection = new QItemSelectionModel(FModel, this);
    FDelegate = std::make_unique<TPlaylistDelegate>(this);

    // The header keeps track of the operator's presses (resizes and drags raise one
    // notification each); it is set before the model so that it gets the columns.
    auto* header = new TPlaylistHeader(FLV);
    FLV->setHeader(header);
    // (Setting a header makes it unclickable and its first section fixed: put both back.)
    header->setSectionsClickable(true);
    header->setFirstSectionMovable(true);
    FLV->setModel(FModel);
    // setModel gave the view a selection model of its own, and setSelectionModel does not delete
    // the one it replaces, so that is done here. The order is fixed: Qt accepts a selection model
    // only when it works on the view's present model.
    QItemSelectionModel* viewOwn = FLV->selectionModel();
    FLV->setSelectionModel(FSelection);
    if (viewOwn != FSelection) delete viewOwn;
    FLV->setItemDelegate(FDelegate.get());
    FLV->setIndentation(0);
    FLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLV->setMouseTracking(true);
    FLV->viewport()->setAttribute(Qt::WA_Hover);
    FLV->setContextMenuPolicy(Qt::CustomContextMenu);
    FLV->setDragEnabled(false);

    pmPlaylistHeader = new QMenu(this);
    pmPlaylistHeader->setObjectName(QStringLiteral("pmPlaylistHeader"));
    Sort1 = pmPlaylistHeader->addMenu(QStringLiteral("Sort"));
    Sort1->setObjectName(QStringLiteral("Sort1"));
    Sort1->menuAction()->setObjectName(QStringLiteral("Sort1"));
    Sort1->menuAction()->setVisible(false);
    N1 = pmPlaylistHeader->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Columns1 = pmPlaylistHeader->addAction(QStringLiteral("Columns..."));
    Columns1->setObjectName(QStringLiteral("Columns1"));
    PlaylistMenu = new QMenu(this);
    PlaylistMenu->setObjectName(QStringLiteral("PlaylistMenu"));

    // Both timers start switched off. This one is started by StartSelChangeTimer and switches
    // itself off in its handler, so it delays a notification rather than repeating it.
    tmrSelChange = new platform::Timer(50, [this] { tmrSelChangeTimer(); }, this);
    tmrSelChange->setObjectName(QStringLiteral("tmrSelChange"));
    tmrSelChange->setEnabled(false);
    tmrStartTime = new platform::Timer(1000, [this] { tmrStartTimeTimer(); }, this);
    tmrStartTime->setObjectName(QStringLiteral("tmrStartTime"));
    tmrStartTime->setEnabled(false);

    FCurrentStyleSystem = true;
    FListFont = FLV->font();
    InitColumns();
    UpdateIcons();
    WireList();
    WireSearchPane();
    WireDrag();
    BuildPlaylistMenu();
}

TPlaylistFr::~TPlaylistFr() {
    // The segue editor's messages stop first.
    FSegueEndpoint.reset();
    FSegueWindow.reset();
    // Stopped before the playlist goes, so that no tick works on a frame that is being taken
    // apart.
    tmrSelChange->setEnabled(false);
    tmrStartTime->setEnabled(false);
    // The field is cleared before the playlist (and its items) goes.
    std::unique_ptr<TPlaylist> playlist = std::move(FPlaylist);
    // Callbacks that arrive while the items are being destroyed find FPlaylist null, and
    // UpdateTree, UpdateStartTimes and ItemAt then return at once.
    playlist.reset();
    // The delegate is a member and is destroyed before the list, which as a child widget lives
    // until the QWidget base is destroyed. The list must not keep it until then.
    if (FLV) FLV->setItemDelegate(nullptr);
}

void TPlaylistFr::WireList() {
    connect(FSelection, &QItemSelectionModel::currentChanged, this, [this] { FLVFocusChanged(); });
    connect(FLV, &QAbstractItemView::clicked, this, [this](const QModelIndex& AIndex) {
        FLVClick();
        // The release of a double click is no second click in an action column.
        if (!FReleaseOfDoubleClick) FLVColumnClick(AIndex.column());
    });
    connect(FLV, &QAbstractItemView::doubleClicked, this, [this] { FLVDblClick(); });
    connect(FLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        if (!FLV) return;
        QMenu* menu = FLVGetPopupMenu(APos, QGuiApplication::keyboardModifiers());
        if (menu && !menu->isEmpty()) menu->popup(FLV->viewport()->mapToGlobal(APos));
    });
    auto* header = static_cast<TPlaylistHeader*>(FLV->header());
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, header](const QPoint& APos) { pmPlaylistHeader->popup(header->mapToGlobal(APos)); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int ASection) { FLVHeaderClick(ASection, Qt::LeftButton); });
    // A drag of a column edge sends many of these signals. They are gathered in a flag, and
    // OnRelease turns them into one FLVColumnResize. Widths set by the program, with no button
    // down, are passed over.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (FHeaderPressed) FHeaderResized = true;
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (FHeaderPressed) FLVHeaderDragged();
    });
    header->OnPress = [this] {
        FHeaderPressed = true;
        FHeaderResized = false;
    };
    header->OnRelease = [this] {
        FHeaderPressed = false;
        if (FHeaderResized) {
            FHeaderResized = false;
            FLVColumnResize();
        }
    };
    connect(pmPlaylistHeader, &QMenu::aboutToShow, this, [this] { pmPlaylistHeaderPopup(); });
    connect(Columns1, &QAction::triggered, this, [this] { Columns1Click(); });
    // Two filters are needed: mouse and paint events go to the viewport, key events to the list
    // itself.
    FLV->viewport()->installEventFilter(this);
    FLV->installEventFilter(this);
}

// Sees the events of the list, its viewport and the search box before they do; a result of true
// keeps the event from the widget. Drag handling comes first, so an event it takes reaches none of
// the mouse branches below.
bool TPlaylistFr::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (FLV && AWatched == FLV->viewport()) {
        if (DragEvent(AEvent)) return true;
        if (AEvent->type() == QEvent::Paint) {
            fr_playlist::CountPaint(); // looks of rows kept from an earlier paint are stale
        } else if (AEvent->type() == QEvent::MouseButtonPress) {
            // FLVMouseDown: the operator's press ends a pause of the selection notification.
            PauseSelChange = false;
            FReleaseOfDoubleClick = FDoubleClickPressed = false;
        } else if (AEvent->type() == QEvent::MouseButtonDblClick) {
            FDoubleClickPressed = true;
        } else if (AEvent->type() == QEvent::MouseButtonRelease) {
            const auto* e = static_cast<QMouseEvent*>(AEvent);
            // A double click arrives as press, release, double click, release. The press clears
            // both flags, the double click sets FDoubleClickPressed, and the last release passes
            // it on here. The filter runs before the list handles the release, so the flag is
            // ready when the clicked signal asks for it.
            FReleaseOfDoubleClick = FDoubleClickPressed;
            FDoubleClickPressed = false;
            FLVMouseUp(e->button(), e->modifiers());
        }
    } else if (FLV && AWatched == FLV &&
               (AEvent->type() == QEvent::KeyPress || AEvent->type() == QEvent::ShortcutOverride ||
                AEvent->type() == QEvent::KeyRelease)) {
        auto* e = static_cast<QKeyEvent*>(AEvent);
        hv_controls::NoteKeyRelease(e);
        const bool held = hv_controls::IsRepeatedKey(e);
        if (AEvent->type() == QEvent::ShortcutOverride) {
            if (RowMenuShortcut(e)) {
                // A held key fires its entry once: taken here, its repeats come as presses
                // and end below. Otherwise the entries take their enabling for the focused
                // row before the shortcut is looked for.
                if (held) {
                    e->accept();
                    return true;
                }
                PlaylistMenuPopup();
            }
        } else if (AEvent->type() == QEvent::KeyPress) {
            if (held && RowMenuShortcut(e)) return true;
            // A key that FLVKeyDown reports as handled ends here; any other goes on to the list's
            // own key handling.
            if (FLVKeyDown(e->key(), e->modifiers(), held)) return true;
        }
    } else if (edSearch && AWatched == edSearch) {
        if (AEvent->type() == QEvent::KeyPress) return edSearchKeyDown(static_cast<QKeyEvent*>(AEvent)->key());
        if (AEvent->type() == QEvent::FocusIn)
            // edSearchEnter: the whole text selected once the focus has settled.
            QMetaObject::invokeMethod(edSearch, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPlaylistFr::changeEvent(QEvent* AEvent) {
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange) Repaint();
}

// ---- Init ------------------------------------------------------------------------------

void TPlaylistFr::Init(TPlayback* APlayback) {
    TranslateFrame();
    if (const TProfile* profile = com_settings::CurrentProfile())
        hv_utils::SetFormFont(this, hv_utils::FontFromDesc(profile->WindowFont), false);
    if (FLV) com_settings::ResetMainColumn(FLV);
    FPlayback = APlayback;
    FPlaylist->SetPlayback(APlayback);
    // The rows are brought in step first, so that listeners told later find a model that matches
    // the playlist. Several changes before the timer fires end in one notification.
    FPlaylist->OnPlaylistChange = [this] {
        UpdateTree(false);
        StartSelChangeTimer();
    };
    FPlaylist->OnTrackInfoUpdated = [this](quint32 AIndex) { RepaintRow(qint32(AIndex)); };
    FPlaylist->OnTracksInfoLoaded = [this](TPlaylist*) {
        UpdateStartTimes();
        SetShowNonExistent(FShowNonExistent);
    };
    FPlaylist->OnCurrentTrackChanged = [this](TPlaylist*) { Repaint(); };
    FPlaylist->OnPlaylistUpdated = [this] { Repaint(); };
    const TProfile* profile = com_settings::CurrentProfile();
    const int spacing = profile ? profile->PlaylistItemSpacing : 8;
    // Without a profile the spacing is 8: a font height of 16 then gives rows of 24 where ScaleDPI
    // leaves the 8 as it is. The layout that follows is needed because the view remembers row
    // heights.
    FItemHeight = QFontMetrics(FListFont).height() + hv_utils::ScaleDPI(spacing);
    if (FLV) FLV->doItemsLayout();
    const TPlayerIni* player = com_settings::PlayerIni();
    if (player && player->SearchAlwaysVisible) ShowSearchPane();
}

// ---- Registry --------------------------------------------------------------------------

TPlaylistFr* TPlaylistFr::GetFrame(const TPlaylist* APlaylist) {
    // Frames of another class cast to null and are passed over. A playlist without a frame ends in
    // the exception, never in a null result, so callers need no null test but must expect the
    // throw.
    for (IPlaylistFrame* f : IPlaylistFrame::AllFrames())
        if (auto* frame = dynamic_cast<TPlaylistFr*>(f); frame && frame->Playlist() == APlaylist) return frame;
    throw EPlaylistFrameNotFound(QStringLiteral("Playlist frame not found (%1).")
                                     .arg(quintptr(APlaylist), 16, 16, QLatin1Char('0'))
                                     .toUpper()
                                     .toStdString());
}

void TPlaylistFr::ProcessAllFrames(const TProcessFrameCallback& ACallback) {
    if (!ACallback) return;
    // A callback may create or free frames: the list is taken as it is now.
    const QList<IPlaylistFrame*> frames = IPlaylistFrame::AllFrames();
    for (IPlaylistFrame* f : frames)
        if (auto* frame = dynamic_cast<TPlaylistFr*>(f); frame && IPlaylistFrame::AllFrames().contains(f)) ACallback(frame);
}

bool TPlaylistFr::ActiveControlIsPlaylist() { return ActiveFrame() != nullptr; }

TPlaylistFr* TPlaylistFr::ActiveFrame() {
    // Only the list itself counts as active: with the focus in the search box the cast gives null,
    // and ActiveControlIsPlaylist is false.
    auto* list = qobject_cast<TVirtualTreePlaylist*>(QApplication::focusWidget());
    return list ? qobject_cast<TPlaylistFr*>(list->parentWidget()) : nullptr;
}

bool TPlaylistFr::PlaylistClipboardEmpty() { return fr_playlist::PlaylistClipboard().empty(); }

// ---- Rows and items --------------------------------------------------------------------

TPlaylistItem* TPlaylistFr::ItemAt(qint32 ARow) const {
    // Both counts are tested because the playlist can change before UpdateTree has adjusted the
    // model. With 5 items and still 3 rows, row 4 gives null. The -1 that FocusedRow and
    // PrelistenGetInitialIndex use for "none" is accepted too.
    if (!FPlaylist || ARow < 0 || ARow >= FPlaylist->Count() || ARow >= FModel->rowCount()) return nullptr;
    return FPlaylist->Items(ARow);
}

QModelIndex TPlaylistFr::FindNodeByIndex(qint32 AIndex, const QModelIndex& AStart) const {
    if (AIndex < 0) return {};
    // The row is addressed directly, without a search; AStart merely rules out rows above it.
    // Start row 5 and index 3 give an invalid index.
    if (AStart.isValid() && AStart.row() > AIndex) return {};
    return FModel->index(AIndex, 0);
}

QModelIndex TPlaylistFr::FindNodeByPlaylistItem(const TPlaylistItem* AItem) const {
    if (!AItem || !FPlaylist) return {};
    return FModel->index(FPlaylist->IndexOf(AItem), 0);
}

void TPlaylistFr::UpdateTree(bool AForce) {
    if (!FPlaylist) return;
    QScrollBar* bar = FLV ? FLV->verticalScrollBar() : nullptr;
    // The scroll position is read before the rows change and put back at the end, with painting
    // off in between so that the list does not visibly jump.
    const int offset = bar ? bar->value() : 0;
    if (FLV) FLV->setUpdatesEnabled(false);
    const qint32 count = FPlaylist->Count();
    if (count != FModel->rowCount() || AForce) {
        // (From the ranges: listing the selected rows looks at every cell of a large selection.)
        const QItemSelection selected = FSelection->selection();
        // A single selected row is remembered by number, not by item: after an insertion above it,
        // the same row number is selected again and holds another item. With rows 2 to 5 selected,
        // keep is -1 and nothing is selected anew.
        const qint32 keep = selected.size() == 1 && selected.first().top() == selected.first().bottom() ? selected.first().top() : -1;
        FModel->Reset(count);
        if (keep >= 0 && keep < count) {
            const QModelIndex index = FModel->index(keep, 0);
            FSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    } else {
        // Cells are computed when painted: the rows in view are all that need telling (a
        // change over every row makes the list measure every row).
        const QModelIndex top = FLV ? FLV->indexAt(QPoint(0, 0)) : QModelIndex();
        if (top.isValid()) {
            // When the rows end above the lower edge of the viewport there is no index at that
            // point, so the last row is taken.
            const QModelIndex bottom = FLV->indexAt(QPoint(0, FLV->viewport()->height() - 1));
            FModel->RowsChanged(top.row(), bottom.isValid() ? bottom.row() : count - 1);
        } else {
            FModel->AllRowsChanged();
        }
    }
    if (FLV) {
        FLV->doItemsLayout();
        // Set after the layout, which gives the scroll bar its new range. If the list became
        // shorter, the bar limits the old value to its end.
        bar->setValue(offset);
        FLV->setUpdatesEnabled(true);
    }
    UpdateStartTimes();
    UpdateDuplicateDisplay();
}

void TPlaylistFr::Repaint() {
    if (FLV) FLV->viewport()->update();
}

void TPlaylistFr::RepaintRow(qint32 ARow) { FModel->RowChanged(ARow); }

// ---- Start times -----------------------------------------------------------------------

void TPlaylistFr::UpdateStartTimes() {
    if (!FPlayback || !FPlaylist) return;
    if (FPlayback->GetCurrentPlaylistP() == FPlaylist.get()) {
        const TPlaybackState state = FPlayback->GetPlaybackState();
        if (state == psPlay || state == psPause) {
            // While this playlist plays or is paused, the calculation is left to the player and
            // the items are not touched here.
            FPlayback->UpdateStartTime(nullptr, -1, false);
            return;
        }
    }
    // Continuous start times (the list stopped) count from now at the selected row, as their
    // timer does every second; a refresh in between (the rows' information loaded) keeps them.
    if (tmrStartTime && tmrStartTime->enabled()) {
        tmrStartTimeTimer();
        return;
    }
    // -1 means no time. Rows are cleared down to the first one with a TempStartTime, and the
    // player calculates from there. If that is row 3, rows 0 to 3 are cleared here and the later
    // ones are left to the call. Without such a row the whole list ends up with no start times.
    for (qint32 i = 0; i < FPlaylist->Count(); ++i) {
        TPlaylistItem* item = FPlaylist->Items(i);
        item->KeepStartTime = false;
        item->StartTime = -1;
        if (item->TempStartTime != -1) {
            FPlayback->UpdateStartTime(FPlaylist.get(), i, true);
            return;
        }
    }
}

void TPlaylistFr::tmrStartTimeTimer() {
    if (!FPlayback || !FPlaylist) return;
    if (FPlayback->GetCurrentPlaylistP() == FPlaylist.get()) {
        const TPlaybackState state = FPlayback->GetPlaybackState();
        // The timer stays enabled, so counting goes on with the first tick after playback has
        // ended.
        if (state == psPlay || state == psPause) return;
    }
    FPlayback->ResetStartTime(FPlaylist.get(), true);
    const QList<qint32> selected = SelectedRows();
    // Counts from the topmost selected row, or from row 0 when nothing is selected.
    FPlayback->UpdateStartTime(FPlaylist.get(), selected.isEmpty() ? 0 : selected.first(), true);
}

// ---- Selection -------------------------------------------------------------------------

qint32 TPlaylistFr::FocusedRow() const {
    // The focused row need not be a selected one: the selection can be cleared or extended without
    // moving it.
    const QModelIndex current = FSelection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QList<qint32> TPlaylistFr::SelectedRows() const {
    QList<qint32> rows;
    const QItemSelection selection = FSelection->selection();
    // Ranges come in no fixed order and may share rows, hence the sort and the removal of
    // duplicates: 5-6, 2-2 and 5-5 give 2, 5, 6. Callers rely on the ascending order when they
    // take first() as the topmost row.
    for (const QItemSelectionRange& range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r) rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

qint32 TPlaylistFr::SelectedCount() const { return qint32(SelectedRows().size()); }

void TPlaylistFr::ClearSelection() { FSelection->clearSelection(); }

void TPlaylistFr::SelectAll() {
    // An empty model would make the last row -1 below.
    if (FModel->rowCount() == 0) return;
    const QItemSelection all(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, kColumnCount - 1));
    FSelection->select(all, QItemSelectionModel::Select);
}

void TPlaylistFr::SelectIndex(qint32 AIndex, bool AFocus) {
    const QModelIndex index = FindNodeByIndex(AIndex);
    if (!index.isValid()) return;
    // Adds the row to the selection; whoever wants it alone clears the selection first, as
    // PrelistenGetNextTrack does. NoUpdate below moves the focus without changing what is
    // selected.
    FSelection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (AFocus) FSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TPlaylistFr::ScrollToRow(qint32 ARow) {
    const QModelIndex index = FindNodeByIndex(ARow);
    if (FLV && index.isValid()) FLV->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TPlaylistFr::SetCurrentTrack() {
    // Acts only when the player already has this playlist as its current one, and then on the
    // topmost selected row if that item is playable.
    if (!FPlayback || FPlayback->GetCurrentPlaylistP() != FPlaylist.get()) return;
    const QList<qint32> selected = SelectedRows();
    if (selected.isEmpty()) return;
    TPlaylistItem* item = ItemAt(selected.first());
    if (item && item->Playable()) FPlaylist->SetCurrentTrack(item);
}

void TPlaylistFr::ProcessSelected(const std::function<void(qint32 AIndex)>& ACallback, bool ARestoreSelection,
                                  bool ANoPlaylistUpdate) {
    // The row numbers are copied first and handled from the bottom up, so a callback may delete
    // its row: with 2, 5 and 7 selected, deleting 7 leaves 2 and 5 where they were.
    const QList<qint32> indices = SelectedRows();
    const qint32 first = indices.isEmpty() ? -1 : indices.first();
    if (!ANoPlaylistUpdate) FPlaylist->BeginUpdate();
    try {
        if (ACallback)
            for (auto it = indices.crbegin(); it != indices.crend(); ++it) ACallback(*it);
    } catch (...) {
        // BeginUpdate must be matched by EndUpdate even when a callback throws; the exception then
        // goes on to the caller, and the selection is not restored.
        if (!ANoPlaylistUpdate) FPlaylist->EndUpdate();
        throw;
    }
    if (!ANoPlaylistUpdate) FPlaylist->EndUpdate();
    // Restores by number: after rows 2, 5 and 7 are deleted, row 2 is selected and holds the
    // former row 3. If that row no longer exists, SelectIndex does nothing.
    if (ARestoreSelection && first >= 0) SelectIndex(first, true);
}

void TPlaylistFr::FLVFocusChanged() { StartSelChangeTimer(); }

void TPlaylistFr::StartSelChangeTimer() {
    // A pause keeps the timer from being started but does not stop one already running. The next
    // mouse press in the list ends the pause.
    if (!PauseSelChange) tmrSelChange->setEnabled(true);
}

void TPlaylistFr::tmrSelChangeTimer() {
    // Switched off before the callback, so a start made from within OnSelectionChange stays in
    // force.
    tmrSelChange->setEnabled(false);
    if (OnSelectionChange) OnSelectionChange(this);
}

// ---- Pre-listen stepping ---------------------------------------------------------------

qint32 TPlaylistFr::PrelistenGetInitialIndex() {
    const QList<qint32> selected = SelectedRows();
    return selected.isEmpty() ? -1 : selected.first();
}

QString TPlaylistFr::PrelistenGetNextTrack(qint32 ACurIndex) {
    // Both tests come before the selection is touched: stepping past the last row returns an empty
    // string and leaves the selection as it was. Otherwise the step also selects and focuses the
    // row.
    const QModelIndex index = FindNodeByIndex(ACurIndex);
    TPlaylistItem* item = ItemAt(ACurIndex);
    if (!index.isValid() || !item) return QString();
    FSelection->clearSelection();
    SelectIndex(ACurIndex, true);
    return item->FN;
}

// ---- Options and core mode -------------------------------------------------------------

void TPlaylistFr::SetAllowDragTracks(bool AValue) {
    FAllowDragTracks = AValue;
    if (FLV) FLV->InternalDrag = AValue;
}

void TPlaylistFr::SetAllowLayoutModify(bool AValue) {
    FAllowLayoutModify = AValue;
    if (!FLV) return;
    QHeaderView* header = FLV->header();
    header->setSectionsMovable(AValue);
    // Fixed stops the operator from resizing columns; the program can still set their widths.
    header->setSectionResizeMode(AValue ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TPlaylistFr::EnterCoreMode() {
    if (FLV) {
        // The frame owns the delegate, so it is detached before the list is deleted. Methods that
        // can still be called test FLV for null from here on.
        FLV->setItemDelegate(nullptr);
        delete FLV;
        FLV = nullptr;
    }
    if (pnSearch) {
        delete pnSearch;
        pnSearch = nullptr;
        edSearch = nullptr;
        btSearchDown = nullptr;
        btSearchUp = nullptr;
        lbPlaylistSearch = nullptr;
        btStopSearch = nullptr;
    }
}

// ---- Mouse -----------------------------------------------------------------------------

void TPlaylistFr::FLVClick() {
    if (FLV && FLV->isVisible() && FLV->focusPolicy() != Qt::NoFocus) FLV->setFocus(Qt::MouseFocusReason);
}

void TPlaylistFr::FLVMouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AModifiers) {
    // Alt with a left click starts pre-listening. It acts on the release, which the event filter
    // passes on before the list itself handles it.
    if (AButton == Qt::LeftButton && AModifiers.testFlag(Qt::AltModifier)) mPrelistenClick();
}

void TPlaylistFr::FLVDblClick() {
    // The single click in an action column already acted.
    switch (FLastColumnClickIdx) {
    case colInsertStop:
    case colPrelisten:
    case colDelete:
    case colPlay:
        return;
    default:
        break;
    }
    // A comment opens its editor.
    if (const TPlaylistItem* item = ItemAt(PrelistenGetInitialIndex()); item && hv_utils::IsCommentEntry(item->FN)) {
        mRenameFileClick();
        return;
    }
    if (OnDblClick) OnDblClick(this);
}

QMenu* TPlaylistFr::FLVGetPopupMenu(const QPoint& APos, Qt::KeyboardModifiers AModifiers) const {
    // Off the rows, and with Shift held on a row, the header menu is chosen; the conditional
    // covers the whole "or" expression. Without a list no point is on a row, so the header menu
    // results as well.
    const bool onRow = FLV && FLV->indexAt(APos).isValid();
    return !onRow || AModifiers.testFlag(Qt::ShiftModifier) ? pmPlaylistHeader : PlaylistMenu;
}

// ---- Commands the other units provide ---------------------------------------------------

void TPlaylistFr::EditSelected() {
    // Does nothing until a unit has installed the command.
    if (const auto& edit = fr_playlist::Commands().EditSelected) edit(this);
}
