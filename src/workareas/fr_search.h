// The library search frame: a search box, the searched field, the source (one library, all
// libraries or a folder), a tag filter and a virtual result list of sixteen columns.
//
// - Typing, a tag change and a field choice restart the search timer (SearchDelay); a header
//   click and a source choice search at once. The query is the library's LibraryBuildQuery
//   with every outside value bound, plus an ORDER BY from the fixed column table and the
//   SearchMaxResults limit.
// - Rows read their track only when the view asks for them (painted rows).
// - Folder mode: TSearchLoadFolderThrd lists the folder's playable files off the main thread;
//   the list is handed over by a queued call (a superseded scan's list is dropped) and put
//   into the frame's temporary table, which the same query searches.
// - Results go to the active playlist (Insert, Num+, Num-, double click), to the pre-listen
//   window (the frame steps it through the rows) and to the track editor, which steps through
//   the file rows by bus messages.
// Main thread only; every frame is in one program-wide list.
#pragma once
#include "BaseType.h"
#include "cv_zones.h"
#include "db_sqlite.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TSearchLoadFolderThrd;
class TTagsList;
class TVirtualTreeSearch;
class QFileSystemWatcher;
namespace platform {
class Timer;
namespace bus {
class Endpoint;
}
class MessageWindow;
} // namespace platform

namespace fr_search {

inline constexpr int kFieldCount = 12;
inline constexpr int kColumnCount = 16;
inline constexpr int colPrelisten = 12;
inline constexpr int colTags = 15;

// The sort key of a column ("" for Prelisten, Tags and indexes out of range).
QString ColumnSortKey(int AColumn);
// The column a field sorts by.
int FieldSortColumn(int AField);
// "ORDER BY <key>  COLLATE NOCASEACC ASC" (the collation only off MySQL); empty without a key.
QString OrderClause(int ASortColumn, int ASortDir, bool AMySQL);
// Puts AText into the filter of field AField.
void SetFieldFilter(TLibraryBuildQueryParams& AParams, int AField, const QString& AText);
// "999 tracks" / "1000+ tracks" (the plus when a limit is set and reached).
QString StatusText(int ARows, int ALimit, const QString& ATracksWord);

} // namespace fr_search

// One result row: the track read when first shown.
struct TSearchRow {
    qint64 TrackId = -1;
    QString FN;
    std::unique_ptr<TPlaylistEntry> Entry;
    bool NameFromFile = false; // artist and title came from the file name
};

class TSearchResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSearchResultModel(QObject* AParent = nullptr);
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    void SetRows(const QList<TLibraryTrack>& ATracks);
    void Clear();
    const TSearchRow& Row(int ARow) const { return FRows[size_t(ARow)]; }
    // The row's track, read on first use.
    const TPlaylistEntry& Entry(int ARow) const;
    int LoadedRows() const { return FLoaded; }
    void SetCaption(int AColumn, const QString& ACaption);
    QString Caption(int AColumn) const { return FCaptions[AColumn]; }
    void SetBaseColor(const QColor& AColor);
    // The list's own colour: rows of that colour are not painted by the model.
    void SetListColor(const QColor& AColor) { FListColor = AColor; }
    QString CellText(int ARow, int AColumn) const;

private:
    mutable std::vector<TSearchRow> FRows;
    mutable int FLoaded = 0;
    mutable QIcon FPlayIcon;
    QString FCaptions[fr_search::kColumnCount];
    QColor FBase, FEven, FListColor;
};

class TSearchFr : public QWidget, public IZoneSearchFrame, public IPrelistenTrackEnum {
    Q_OBJECT
public:
    explicit TSearchFr(QWidget* AOwner = nullptr);
    ~TSearchFr() override;

    // The frames that exist, in creation order.
    static const QList<TSearchFr*>& Frames();
    // The default row height of every frame's result list (0 or less: the font's).
    static void SetItemHeight(int AHeight);

    void Init(bool NoTr = false);
    void UpdateColors();

    // ---- IZoneSearchFrame -------------------------------------------------------------
    int SearchFieldIndex() const override { return FCurField; }
    void SetSearchFieldIndex(int AValue) override { SetFieldIdx(AValue); }
    int SearchSortDir() const override { return FSearchSortDir; }
    void SetSearchSortDir(int AValue) override;
    int LibraryId() const override { return FCurLibrary.Id; }
    void SetLibraryId(int AValue) override;
    QString FolderModeFolder() const override { return FFolder; }
    void SetFolderModeFolder(const QString& AFolder) override { SetFolder(AFolder); }
    QTreeView* ResultList() const override;

    // ---- IPrelistenTrackEnum ----------------------------------------------------------
    QString PrelistenGetNextTrack(qint32 ACurIndex) override;
    qint32 PrelistenGetInitialIndex() override;

    void SetFolder(const QString& AValue);
    void SetFieldIdx(int AValue);
    QString Folder() const { return FFolder; }

    // Restarts the search timer (SearchDelay).
    void ScheduleSearch();
    // Runs the search now.
    void DoSearch();
    // The track-editor step request (direction in AWParam, the requester's endpoint in
    // ALParam); the row found, -1 when none (the requester then gets WM_STEP_TRACK_NONE).
    int CuemarkStep(qintptr AWParam, qintptr ALParam);
    // The frame's bus endpoint id (0 when it has none).
    quint32 BusId() const;

    // Mode 0 after the playlist's selection, 1 at its end; AFirstOnly for a double click.
    void AddSelected(int AMode, bool AFirstOnly = false);
    void DoubleClick();
    void Prelisten();
    void EditInCuemark();
    void ShowColumns();
    // The menus (built at Init; the source menu again at each press).
    void BuildSourceMenu();
    void StopSearchClick();
    void HeaderClick(int AColumn);

    // The file names of the selected rows in list order.
    QStringList SelectedFiles() const;
    QList<int> SelectedRows() const;

    QLineEdit* edSearch = nullptr;
    QToolButton* btStop = nullptr;
    QLabel* lbSearchIn = nullptr;
    QPushButton* btField = nullptr;
    QPushButton* btSource = nullptr;
    TTagsList* TagsList = nullptr;
    TVirtualTreeSearch* FLV = nullptr;
    QLabel* lbStatus = nullptr;
    QMenu* pmField = nullptr;
    QMenu* pmSource = nullptr;
    QMenu* pmRow = nullptr;
    QMenu* pmHeader = nullptr;
    QMenu* miSort = nullptr;
    TSearchResultModel* Model() const { return FModel; }
    int TotalTracks() const { return FTotalTracks; }
    QString SearchQuery() const { return FSearchQuery; }
    const TLibraryBuildQueryParams& QueryParams() const { return FQueryBuildParams; }
    QString TempTableName() const { return FTempTableName; }
    bool Scanning() const { return FFolderLoad != nullptr; }
    int FolderItemCount() const { return int(FFolderItems.size()); }
    QString FieldCaption(int AField) const;
    QString Text(int AIdx) const { return FTexts[AIdx]; }

    // The scan's hand-over (queued from its thread): 1 when the list was taken.
    int FolderLoaded(quint64 ASerial, std::shared_ptr<QList<TLibraryTrack>> AList);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void UpdateSourceCaption();
    void UpdateFieldCaption();
    void ResetFolderState();
    void StartFolderScan();
    void FillTempTable();
    void ShowRowMenu(const QPoint& APos);
    bool CanAdd() const;
    void SelectOnly(int ARow);
    bool FocusInFrame() const;

    qint32 FTempConnectId = -1;
    int FSearchSortDir = 1;
    QString FFolder;
    QList<TLibraryListItem> FLibraryList;
    TLibraryListItem FCurLibrary;
    int FTotalTracks = 0;
    QString FSearchQuery;
    int FCurField = -1;
    TSearchLoadFolderThrd* FFolderLoad = nullptr;
    quint64 FFolderSerial = 0;
    QList<TLibraryTrack> FFolderItems;
    qint32 FLastInsertedCount = 0;
    bool FFolderReady = false; // the last scan's list is in FFolderItems (it may be empty)
    int FSortColumn = 1;       // the header's sort column
    QString FTempTableName;
    TLibraryBuildQueryParams FQueryBuildParams;
    bool FInitialized = false;
    QString FTexts[7];
    QString FFieldCaptions[fr_search::kFieldCount];
    TSearchResultModel* FModel = nullptr;
    platform::Timer* FSearchTimer = nullptr;
    platform::Timer* FFolderTimer = nullptr;
    QFileSystemWatcher* FWatcher = nullptr;
    platform::MessageWindow* FWindow = nullptr;
    std::unique_ptr<platform::bus::Endpoint> FEndpoint;
    std::shared_ptr<struct TSearchScanSink> FSink;
};

namespace fr_search {
// The creators of SEARCH tabs and the drag entries of the result lists; the column chooser.
void InstallSearchFrames();
} // namespace fr_search
