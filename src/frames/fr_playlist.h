// The playlist frame: one TPlaylist shown as a flat virtual list (FLV over a TPlaylistModel)
// and kept in step with it. The frame owns its playlist; the player that plays it is given
// by Init. Every playlist tab, auxiliary player and container editor holds one; all live
// frames are in IPlaylistFrame::AllFrames(), in creation order.
//
// The list never holds texts: every cell's text, hint, icon, colours and font are computed
// from the row's item when it is painted or read (row i shows item i). Selection and focus
// live in the frame's own QItemSelectionModel, so they outlive the view (EnterCoreMode drops
// the view and the search pane; the model, the selection and every operation stay).
//
// The implementation is split by topic: the frame as a whole (fr_playlist.cpp), columns and
// cell texts (fr_playlist_columns.cpp), look, row colours and marks (fr_playlist_look.cpp),
// sorting and the in-list search (fr_playlist_search.cpp), the row icon sets
// (fr_playlist_icons.cpp), the row menu (fr_playlist_menu.cpp), the segue editor
// (fr_playlist_segue.cpp), the printout (fr_playlist_print.cpp). Everything runs on the main
// thread.
#pragma once
#include "BaseType.h"
#include "audio_playback.h"
#include "cv_mainplayer.h"
#include "cv_taglist.h"
#include "hv_colors.h"

#include <QFont>
#include <QHash>
#include <QModelIndex>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Ui {
class TPlaylistFr;
}
namespace platform {
class MessageWindow;
class Timer;
}
namespace platform::bus {
class Endpoint;
struct CopyData;
}
namespace platform::copydata {
struct TSegueMarks;
}
class QAction;
class QKeyEvent;
class QItemSelectionModel;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPainter;
class QToolButton;
class TPlayback;
class TPlaylistDelegate;
class TProgFrm;
class TPlaylistModel;
class TVirtualTreePlaylist;
namespace fr_playlist {
class TLowerCaseMatcher;
}

// GetFrame for a playlist that no frame shows ("Playlist frame not found (<address>).").
class EPlaylistFrameNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPlaylistFr;
using TProcessFrameCallback = std::function<void(TPlaylistFr* AFrame)>;

namespace fr_playlist {
// The defaults of the row commands below: the track editor for the first selected row
// (TPlaylistFr::Cuemark1Click) and a new lyrics window (frm_lyrics::ShowLyrics).
void EditInTrackEditor(TPlaylistFr* AFrame);
void ShowLyricsWindow(TPlaylistFr* AFrame, const QString& ALyrics);
} // namespace fr_playlist

// The row commands that the editing, popup-menu and outside-program units provide; the
// frame's column clicks, Alt + release and IPlaylistFrame call them. Empty ones do nothing.
struct TPlaylistFrCommands {
    std::function<void(TPlaylistFr*)> Prelisten;                                    // "Prelisten" (mPrelisten)
    std::function<void(TPlaylistFr*)> EditSelected = &fr_playlist::EditInTrackEditor; // the track-editing program
    // The modeless lyrics window with a playable item's lyrics.
    std::function<void(TPlaylistFr*, const QString& ALyrics)> ShowLyrics = &fr_playlist::ShowLyricsWindow;
};

namespace fr_playlist {

// The unit's command hooks (one set for every frame).
TPlaylistFrCommands& Commands();
// Clones copied or cut from any frame, in playlist order; owned here.
std::vector<std::unique_ptr<TPlaylistItem>>& PlaylistClipboard();
// The track-tag names with their colours, sorted by name (tags are painted with them).
const TCVTrackTags& TrackTagList();
// Replaces TrackTagList by the definitions of the data folder's "tagslist.lst" (none when the
// file is missing).
void LoadTrackTagList();
// Whether a visual style is in force (set by the style code; none by default): the grid
// lines then take the palette's panel colour.
void SetVisualStyleActive(std::function<bool()> AActive);
bool VisualStyleActive();

// The folder every item of APlaylist lies in or below ("" when they share none).
QString GetCommonFolder(const TPlaylist& APlaylist);

// Cell time texts: "mm:ss" under an hour, "h:mm:ss" from one; with ADashes, "––:––" for 0
// or less. Integer division at each step.
QString FormatListTime(qint64 AMs, bool ADashes);

// The printed page of APlaylist from the print template's text, one entry a line: the head,
// each item's block (its title macros and "%index", "%starttime", "%lastplayed",
// "%tracktitle" filled, values HTML-escaped, the ends trimmed), the tail. False with AError
// when the template lacks a marker.
bool BuildPrintPage(const QString& ATemplate, const TPlaylist& APlaylist, QStringList& ALines, QString& AError);
// The print template and the page it becomes (data folder).
QString PrintTemplateFileName();
QString PrintPageFileName();

} // namespace fr_playlist

class TPlaylistFr : public QWidget, public IPlaylistFrame, public IPrelistenTrackEnum {
    Q_OBJECT
public:
    // Column indexes.
    enum TColumn {
        colNumber = 0,
        colTrackTitle = 1,
        colDuration = 2,
        colArtist = 3,
        colTitle = 4,
        colAlbum = 5,
        colFileName = 9,
        colStartTime = 10,
        colIntro = 11,
        colOutro = 12,
        colBPM = 13,
        colRating = 14,
        colPlaycount = 15,
        colLastPlayed = 16,
        colListeners = 17,
        colInsertStop = 18,
        colPrelisten = 19,
        colDelete = 20,
        colTags = 21,
        colCustom1 = 22,
        colBroadcastTitle = 27,
        colCustomMix = 28,
        colPlay = 29,
        colLevel = 30,
        colFileType = 31,
        colLyrics = 37,
        kColumnCount = 38
    };
    // Icons of the row icon sets, in their order.
    enum TRowIcon {
        icoTrack,
        icoTrackPlayed,
        icoScheduled,
        icoScheduledPlayed,
        icoPrelisten,
        icoDelete,
        icoPlay,
        icoAddStop,
        icoComment,
        icoClock,
        kRowIconCount
    };

    explicit TPlaylistFr(QWidget* AOwner = nullptr);
    ~TPlaylistFr() override;

    // ---- The frame as a whole ----------------------------------------------------------
    // Binds the frame to its player: translation, font and main column, the player, the five
    // playlist notifications, the row height, the search pane when it always shows. A
    // repeated call runs every step again.
    void Init(TPlayback* APlayback);
    TPlayback* Playback() const { return FPlayback; }
    TPlaylistModel* Model() const { return FModel; }
    QItemSelectionModel* Selection() const { return FSelection; }

    // The row of AIndex (column 0), found from AStart on (from the first row when invalid);
    // invalid for -1 or when there is none.
    QModelIndex FindNodeByIndex(qint32 AIndex, const QModelIndex& AStart = QModelIndex()) const;
    // The row that shows AItem; invalid for nullptr or when none does.
    QModelIndex FindNodeByPlaylistItem(const TPlaylistItem* AItem) const;
    // When this playlist is its player's current one, the first selected row's item becomes
    // the current track if it is playable.
    void SetCurrentTrack();
    void SelectAll();
    // Selects the row of AIndex (others stay selected) and focuses it when AFocus.
    void SelectIndex(qint32 AIndex, bool AFocus);
    bool AllowDragTracks() const { return FAllowDragTracks; }
    void SetAllowDragTracks(bool AValue);
    bool AllowLayoutModify() const { return FAllowLayoutModify; }
    void SetAllowLayoutModify(bool AValue);
    // Drops the list and the search pane; the playlist, the model and the selection stay.
    void EnterCoreMode();

    // Rows and items in step: different counts (or AForce) reset the model, keeping a single
    // selected row and the scroll offset; equal counts repaint every row in place (selected
    // positions stay). Then the start times and the duplicate marks are refreshed.
    void UpdateTree(bool AForce);
    // The expected start times: from the current track while the player plays this list,
    // else from the first item with a fixed start time (none: all cleared).
    void UpdateStartTimes();
    // Calls ACallback for every selected index, highest first, inside one playlist update
    // unless ANoPlaylistUpdate (closed also when a callback raises); with ARestoreSelection
    // the first selected index is selected and focused again afterwards.
    void ProcessSelected(const std::function<void(qint32 AIndex)>& ACallback, bool ARestoreSelection,
                         bool ANoPlaylistUpdate);
    // Arms the 50 ms selection notification unless paused (a running one is not restarted).
    void StartSelChangeTimer();
    // While true, focus changes start no selection notification.
    bool PauseSelChange = false;
    // The list of an auxiliary player.
    bool FIsAux = false;

    // The first frame (creation order) of APlaylist; raises EPlaylistFrameNotFound.
    static TPlaylistFr* GetFrame(const TPlaylist* APlaylist);
    static void ProcessAllFrames(const TProcessFrameCallback& ACallback);
    // The focused widget is the list of a playlist frame.
    static bool ActiveControlIsPlaylist();
    static TPlaylistFr* ActiveFrame();
    static bool PlaylistClipboardEmpty();

    // List handlers.
    void FLVClick();
    // Alt + left release pre-listens.
    void FLVMouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AModifiers);
    // A double click acts (OnDblClick) unless the click before it was in an action column.
    void FLVDblClick();
    // The header's menu with no row at the point or with Shift held, else the row menu.
    QMenu* FLVGetPopupMenu(const QPoint& APos, Qt::KeyboardModifiers AModifiers) const;

    // ---- IPlaylistFrame ----------------------------------------------------------------
    TPlaylist* Playlist() const override { return FPlaylist.get(); }
    qint32 FocusedRow() const override;
    QList<qint32> SelectedRows() const override;
    qint32 SelectedCount() const override;
    void ClearSelection() override;
    void SelectRow(qint32 ARow, bool AFocus) override { SelectIndex(ARow, AFocus); }
    void ScrollToRow(qint32 ARow) override;
    void SetCurrentFromSelection() override { SetCurrentTrack(); }
    void PreListen() override { mPrelistenClick(); }
    void EditSelected() override;
    qint32 LoadFromPlaylist(const QString& AFileName, bool AShuffle) override;
    QString LastLoadedPlaylist() const override { return FLastLoadedPlaylist; }

    // ---- Playlist files (fr_playlist_m3u.cpp) ---------------------------------------------
    // Writes the playlist as the list file AFN (flags m3u_playlist::sp...) and returns "";
    // with an empty AFN writes nothing and returns the list's text. A failed write is
    // reported as an error line; AOk (when given) tells whether the save succeeded.
    QString SavePlaylist(const QString& AFN, qint32 AFlags, bool* AOk = nullptr);
    // Replaces the playlist by the list file or folder AFN (with ADirectInput, AFN is the
    // list text itself). The file is read before anything is cleared: false, and the rows
    // stay as they were, when it cannot be read.
    bool LoadFromPlaylist(const QString& AFN, TPlaylistStateLoadFlags AFlags, bool AReport, bool AShuffle,
                          bool ADirectInput);

    // ---- Editing (fr_playlist_edit.cpp) ---------------------------------------------------
    // Each asks ucEditPlaylist (with its message) and is one undo step unless said otherwise.
    // Clones of the selected rows, in list order, to the clipboard (no undo step).
    void EditCopy();
    void Cut();
    // Fresh clones of the clipboard after the first selected row (appended when none or the
    // last); the first selected row is kept selected.
    void Paste();
    void DeleteSelected();
    // Deletes the selected rows and moves their files to the trash; no undo step, no right
    // asked (the caller's).
    void DeleteSelectedAndFiles();
    // After "Are you sure?" when the player asks for it.
    void DeleteAll();
    void CropSelected();
    void Undo();
    // Inserts the entries as they are after the first selected row (appended when none) and
    // selects the first one; no right asked. A non-empty ABroadcastTitle is given to each.
    void InsertAfterSelected(const QStringList& AFiles, const QString& ABroadcastTitle);
    void InsertAfterSelected(const QString& AFN, const QString& ABroadcastTitle);
    // Inserts the entries at APos (-1: appended), each folder as its playable files in scan
    // order; no right asked, the selection stays.
    void InsertAtPos(const QStringList& AList, qint32 APos);
    // ... at the row under the point of the list's viewport (appended below the rows).
    void InsertAtPos(const QStringList& AList, const QPoint& APos);
    void InsertAtPos(const QString& AFN, qint32 APos);
    void Packintocontainer1Click();
    // The first selected container or list row replaced by its files (no undo step).
    void Expandcontainer1Click();
    void Expandplaylist1Click();
    // The list's keys; true when the key was used. A held key (AHeld: a repeated press) only
    // moves: Delete and the rating keys fire once per press.
    bool FLVKeyDown(int AKey, Qt::KeyboardModifiers AModifiers, bool AHeld = false);
    // Moves the selected rows by the distance from ASource to ATarget, the selection with
    // them; nothing when a row would leave the list.
    void MoveSelection(qint32 ASource, qint32 ATarget);
    // ---- The row menu (fr_playlist_menu.cpp) ---------------------------------------------
    // The entries' visibility and enabling for the focused row and the player's state.
    void PlaylistMenuPopup();
    // The entry whose shortcut the key is (the entries with keys work in the list too), or
    // nullptr.
    QAction* RowMenuShortcut(const QKeyEvent* AEvent) const;
    // "Tools": the rating of a single selected row checked, "Set File Type" rebuilt.
    void miTools1Click();
    // Rating ARating (0: not set) / file type of index AType (below 2: "Music") written into
    // the selected rows' files (resolved track-list sources; unchosen ones skipped).
    void miRating0Click(qint32 ARating);
    void SetFileTypeSubitemClick(qint32 AType);
    // Edits a special item, or renames the first selected row's file.
    void mRenameFileClick();
    void Opencontainingfolder1Click();
    void Addtoplaybackqueue1Click();
    void Removefromplaybackqueue1Click();
    // The track editor for the first selected row's resolved file, the main window notified.
    void Cuemark1Click();
    // "Convert file...": the converter dialog, then the progress window over the selected
    // rows' files, started (no right asked). The progress window (frees itself), nullptr when
    // the dialog was cancelled.
    TProgFrm* mConvertClick();
    // The playlist printed through its template and shown in the print dialog (the main
    // window's Export/Print).
    void PrintPlaylist();
    // "Calculate start time...": the start-time dialog; once, the first selected row gets the
    // time and the rows after it their expected starts; continuously, tmrStartTime does it.
    // The timer's state is stored in the profile's ContinuousStartTime.
    void Setstarttime1Click();

    // ---- The segue editor (fr_playlist_segue.cpp) ------------------------------------------
    // "Segue Editor" (two tracks) and "Segue Editor 3" (AThree): the editor started for the
    // first selected row and the next playable ones, with this frame's endpoint to answer.
    void Segueeditor1Click(bool AThree);
    // The parameter text and the three names for the current selection; AParams stays empty
    // when no playable item follows the first selected one.
    void GetSegueParams(QString& AParams, QString& AFileName0, QString& AFileName1, QString& AFileName2);
    // "Remove Custom Crossfade": the selected rows' marks and level unset (no undo step).
    void RemoveCustomCrossfade1Click();
    // The marks record applied to every run of its tracks in the list.
    void ApplySegueMarks(const platform::copydata::TSegueMarks& AMarks);
    // The messages of the segue editor (WM_COPYDATA, WM_SEGUE_STEP, WM_PRELISTEN_MUTE).
    qintptr WMCopyData(quintptr AWParam, const platform::bus::CopyData& AData);
    qintptr WMSegueStep(quintptr AWParam, qintptr ALParam);
    qintptr WMSeguePrelisten(quintptr AWParam, qintptr ALParam);
    // The frame's endpoint on the bus, opened at the first segue start (0: not open).
    quint32 SegueEndpointId() const;
    // The menu entry of that object name (nullptr when none).
    QAction* MenuAction(const QString& AName) const;

    // ---- Drag and drop (fr_playlist_dnd.cpp) ------------------------------------------------
    // Rows may be dragged out from AColumn (with the right to edit).
    bool FLVDragAllowed(qint32 AColumn) const;
    // A drag of ASource (a control of this program, nullptr for another program) over the list.
    bool FLVDragOver(QObject* ASource, const QMimeData* AData) const;
    // The drop of ASource's entries (or of another program's local files) at the viewport
    // point APos: inserted at the row there, appended below the rows. Every drop copies.
    void FLVDragDrop(QObject* ASource, const QMimeData* AData, const QPoint& APos);
    // Files dropped from the desktop: playable files, folders and lists, in scan order.
    void DropFiles(const QStringList& AFiles, const QPoint& APos);

    // Ctrl + keypad digit or minus: the rating's menu entry, then "Rating set to ...".
    void RatingKey(qint32 ARating);

    // ---- IPrelistenTrackEnum -----------------------------------------------------------
    qint32 PrelistenGetInitialIndex() override;
    QString PrelistenGetNextTrack(qint32 ACurIndex) override;

    // ---- Columns and cell texts --------------------------------------------------------
    QString FLVGetText(qint32 ARow, qint32 AColumn) const;
    // The cell's hint for a column of AColumnWidth pixels (empty: none).
    QString FLVGetHint(qint32 ARow, qint32 AColumn, int AColumnWidth) const;
    // Icon of the cell (TRowIcon), -1 for none.
    qint32 FLVGetImageIndex(qint32 ARow, qint32 AColumn) const;
    // A click in a cell of the column.
    void FLVColumnClick(qint32 AColumn);
    void FLVColumnResize();
    void FLVHeaderDragged();
    // "Columns...": the column chooser, under ucPlaylistLayout.
    void Columns1Click();
    void ShowColumnEditor();
    void TranslateFrame();
    void UpdateCustomFieldColumns();
    // The lyrics of the focused row's item, when it is playable and has some.
    void ShowItemLyrics();
    // Row commands (see TPlaylistFrCommands).
    void InsertStop1Click();
    void mPrelistenClick();
    void mDeleteClick();
    qint32 LastColumnClickIdx() const { return FLastColumnClickIdx; }
    // The first visible column by display position: it carries the status icon.
    qint32 MainColumn() const;
    // The Rating of the row's item (0 when none), and as text for a screen reader.
    qint32 RatingOf(qint32 ARow) const;
    QString RatingText(qint32 ARow) const;

    // ---- Look, row colours and marks ---------------------------------------------------
    // Applies the current profile's look (fonts, grid, colours, header, icons, selection).
    void UpdateProfileSettings();
    // Default row height of every frame, then UpdateTree(true).
    static void SetItemHeight(int AHeight);
    int ItemHeight() const { return FItemHeight; }
    bool ShowDuplicates() const { return FShowDuplicates; }
    void SetShowDuplicates(bool AValue);
    bool ShowNonExistent() const { return FShowNonExistent; }
    void SetShowNonExistent(bool AValue);
    void UpdateDuplicateDisplay();
    // Five stars, ARating / 2 of them in AColor over grey, or the number when they do not fit.
    static void DrawRating(QPainter& ACanvas, const QRect& ARect, const QFont& AFont, qint32 ARating,
                           const QColor& AColor);
    QPixmap RowIcon(qint32 AIcon) const;
    // The icon set in use (0 or 1) and its size.
    int IconSet() const { return FIconSet; }
    int IconSize() const { return FIconSize; }
    bool SelectionSystem() const { return FCurrentStyleSystem; }
    TColor FocusedSelectionColor() const { return FFocusedSelectionColor; }
    TColor UnfocusedSelectionColor() const { return FUnfocusedSelectionColor; }

    // ---- Sorting and search ------------------------------------------------------------
    // A header click with the button (sorting by the column, queued after the click).
    void FLVHeaderClick(qint32 AColumn, Qt::MouseButton AButton);
    void DoSortPlaylist();
    static qint32 CompareItems(qint32 AColumn, const TPlaylistItem* A, const TPlaylistItem* B);
    qint32 SortColumn() const { return FSortColumn; }
    // 1 ascending, -1 descending.
    qint32 SortDirection() const { return FSortDirection; }
    void pmPlaylistHeaderPopup();
    void OnSortMenuClick(QObject* ASender);
    void ShowSearchPane();
    void HideSearchPane();
    // 0 a new search from the top, 1 upwards, 2 downwards.
    void DoSearch(int ADirection);
    bool ItemMatchesSearch(const TPlaylistItem* AItem, bool AForce) const;
    qint32 SearchPos() const { return FSearchPos; }

    // ---- Components (object names as language files address them) ---------------------
    TVirtualTreePlaylist* FLV = nullptr;
    QWidget* pnSearch = nullptr;
    QLineEdit* edSearch = nullptr;
    QToolButton* btSearchDown = nullptr;
    QToolButton* btSearchUp = nullptr;
    QLabel* lbPlaylistSearch = nullptr;
    QToolButton* btStopSearch = nullptr;
    QMenu* PlaylistMenu = nullptr;
    QMenu* pmPlaylistHeader = nullptr;
    QMenu* Sort1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Columns1 = nullptr;
    platform::Timer* tmrSelChange = nullptr;
    platform::Timer* tmrStartTime = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    friend class TPlaylistDelegate;
    // What painting needs of one row, computed once per row and paint.
    struct TRowLook;

    TPlaylistItem* ItemAt(qint32 ARow) const;
    void InitColumns();
    void WireList();
    void WireSearchPane();
    // Drag and drop on the list (fr_playlist_dnd.cpp); DragEvent handles the viewport's drag
    // events (true when it did).
    void WireDrag();
    void BuildPlaylistMenu();
    // The file a row stands for: a track-list source's chosen track, else its name.
    QString ResolvedFile(const TPlaylistItem* AItem) const;
    // Writes AChange into the additional information of every selected row's file.
    void ChangeSelectedTrackInfo(const std::function<void(TPlaylistEntry&)>& AChange);
    bool DragEvent(QEvent* AEvent);
    void Repaint();
    void RepaintRow(qint32 ARow);
    void tmrSelChangeTimer();
    void tmrStartTimeTimer();
    void FLVFocusChanged();
    void UpdateIcons();
    void edSearchChange();
    bool edSearchKeyDown(int AKey);
    void StyleChanged();
    // Painting (fr_playlist_look.cpp).
    TRowLook RowLook(qint32 ARow, bool ASelected, bool AHot) const;
    void PaintCell(QPainter& APainter, const QRect& ACell, qint32 ARow, qint32 AColumn, bool ASelected, bool AHot) const;
    // The queue positions (1-based, in queue order) of the item, from a map rebuilt when the
    // queue changed.
    const QList<qint32>* QueuePositions(const TPlaylistItem* AItem) const;

    std::unique_ptr<Ui::TPlaylistFr> FUi;
    std::unique_ptr<TPlaylist> FPlaylist;
    TPlayback* FPlayback = nullptr;
    qint32 FSearchPos = -1;
    qint32 FDirCallbackPos = 0;
    bool FShowNonExistent = false;
    bool FShowDuplicates = false;
    bool FAllowLayoutModify = true;
    bool FAllowDragTracks = false;
    bool FCurrentStyleSystem = true;
    qint32 FLastColumnClickIdx = -1;
    QString FLastLoadedPlaylist;

    TPlaylistModel* FModel = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    std::unique_ptr<TPlaylistDelegate> FDelegate;
    int FItemHeight = 20;
    qint32 FSortColumn = -1;
    qint32 FSortDirection = 1;
    // Header tracking: a resize between press and release raises one OnColumnsChange.
    bool FHeaderPressed = false;
    bool FHeaderResized = false;
    // A double click's second press, and its release (which clicks no action column).
    bool FDoubleClickPressed = false;
    bool FReleaseOfDoubleClick = false;

    // The look in force (UpdateProfileSettings).
    QFont FListFont;
    TColor FTextColor = clWindowText;
    TColor FListBg = clWhite;
    bool FGridVert = false;
    bool FGridHorz = false;
    TColor FGridColor = TColor(0xF3F3F3);
    TColor FFocusedSelectionColor = clHighlight;
    TColor FUnfocusedSelectionColor = clGray;
    int FIconSet = 1;
    int FIconSize = 16;
    std::array<QPixmap, kRowIconCount> FIcons;

    // The segue editor's way in: a message window and its endpoint, opened on first use.
    bool OpenSegueEndpoint();
    std::unique_ptr<platform::MessageWindow> FSegueWindow;
    std::unique_ptr<platform::bus::Endpoint> FSegueEndpoint;

    // Queue positions by item, for the queue state FQueueOf/FQueueChange.
    mutable const void* FQueueOf = nullptr;
    mutable quint64 FQueueChange = ~quint64(0);
    mutable qint32 FQueueCount = -1;
    mutable QHash<const TPlaylistItem*, QList<qint32>> FQueueMap;
    // The search box's text and its matcher (made again when the text changed).
    mutable QString FSearchText;
    mutable std::unique_ptr<fr_playlist::TLowerCaseMatcher> FSearchMatcher;
    mutable bool FSearchNeedsLength = false; // the needle can reach into a row's length text
};
