/*
 * Searches the music library or one folder and lists the matching tracks for dragging or adding to
 * a playlist. Typing, tag changes and field choices restart a short timer that ends in DoSearch,
 * while header clicks and source choices call DoSearch at once; it builds one SQL query and hands
 * the rows to the model. The model keeps only ids and paths and loads a track's details when a
 * cell first asks for them. For a folder, a worker thread reads the files, its result is posted
 * back to the frame and written to a temporary table, and DoSearch then runs again on that table.
 * Init must follow construction, because searches from the timer are dropped until it has
 * finished.
 */
#include "fr_search.h"

#include "HvControlTypes.h"
#include "HvTagsList.h"
#include "HvVirtualTrees.h"
#include "TagEdit.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_listcolors.h"
#include "cv_mainplayer.h"
#include "cv_search.h"
#include "cv_taglist.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "frames_services.h"
#include "frm_playlistcolumns.h"
#include "funcs_bass.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "hv_vtutils.h"
#include "mainwindowhandle.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "thrd_CuemarkLauncher.h"
#include "timer.h"
#include "ui_service.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>

// The scan's way back to its frame: the frame clears it when it goes, so a late scan posts to
// nobody.
struct TSearchScanSink {
    // Held by the worker while it checks Frame and posts to it, and by the frame's destructor
    // while it clears the pointer, so the frame cannot vanish between the check and the post.
    std::mutex Lock;
    TSearchFr* Frame = nullptr;
};

namespace fr_search {
namespace {

// The position in the table is the column number used by CellText, the header and FSortColumn, so
// a column can't be moved here without changing those too.
struct TColumnDef {
    const char* Caption;
    // Goes into the ORDER BY as it stands. An empty key means that the column cannot order the
    // result.
    const char* SortKey;
    // In unscaled pixels; the constructor passes it through ScaleDPI.
    int Width;
    bool Visible;
};
// Widths and visibility of the frame's design.
const TColumnDef kColumns[kColumnCount] = {
    {"Artist", "artist", 120, true},       {"Title", "title", 120, true},       {"Duration", "len2", 60, true},
    {"Filename", "`T`.`fn`", 100, true},   {"Playcount", "playcount", 30, true}, {"Last Played", "lastplayed", 60, true},
    {"Year", "year", 50, true},            {"Genre", "genre", 80, true},        {"Album", "album", 120, true},
    {"Comment", "comment", 120, true},     {"Intro", "intro", 50, false},       {"Outro", "outro", 50, false},
    {"Prelisten", "", 24, true},           {"BPM", "bpm", 40, true},            {"Date Added", "dateadded", 60, true},
    {"Tags", "", 100, false},
};

// The order is shared with kFieldSortColumn and with the targets in SetFieldFilter. All three must
// change together, or the text would filter one field while the button names another.
const char* const kFieldCaptions[kFieldCount] = {"Title",   "Artist", "Album",    "Year",         "Genre", "Comment",
                                                 "Duration", "Filename", "Artist/Title", "Intro", "BPM",
                                                 "Artist/Title/Filename"};
// The column that orders the result once a field is picked in the menu. Field 7 (Filename) gives
// column 3; the fields with an artist in them give column 1, the title.
const int kFieldSortColumn[kFieldCount] = {1, 1, 8, 6, 7, 9, 2, 3, 1, 10, 13, 1};

// Used by index: 0 to 3 for the buttons and the source menu, 4 and 5 for the status line, 6 as the
// spoken prefix of the source button. Init looks up the translations as s0, s1 and so on, so the
// order is tied to the language file.
const char* const kTexts[7] = {"Select field", "(All)", "(none)", "Folder...", "Reading folder...", "tracks", "Search source"};

// The constructor adds a frame and the destructor removes it, so the pointers in the list stay
// valid on the thread that owns the frames.
QList<TSearchFr*>& FrameList() {
    static QList<TSearchFr*> frames;
    return frames;
}
// Kept outside the frames so that one created later takes the same height. 0 means that no height
// was set.
int& ItemHeight() {
    static int h = 0;
    return h;
}

// Gives "temp_" and 20 letters from A to Z (bounded(26) yields 0 to 25). Each frame draws its own
// name, so two frames searching different folders on one connection don't fill the same table.
QString RandomTableName() {
    QString s = QStringLiteral("temp_");
    for (int i = 0; i < 20; ++i) s += QChar(u'A' + QRandomGenerator::global()->bounded(26));
    return s;
}

// Decides whether OrderClause leaves out the collation. Without system settings the answer is
// false, which keeps the collation in.
bool MySQLStorage() {
    const TSystemIni* sys = com_settings::SystemIni();
    return sys && sys->AdditionalInfoStorage == aiMySQL;
}

TProfile* Prof() { return com_settings::CurrentProfile(); }

// Paints the Tags column as chips.
class TSearchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style first draws the empty cell with its background and selection, then the chips go on
    // top. Other columns take the standard path.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
        if (AIndex.column() != colTags) return QStyledItemDelegate::paint(APainter, AOption, AIndex);
        QStyleOptionViewItem o = AOption;
        initStyleOption(&o, AIndex);
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, APainter, o.widget);
        // The raw tag string comes through UserRole, because the model returns nothing for this
        // column under DisplayRole.
        const QString tags = AIndex.data(Qt::UserRole).toString();
        if (tags.isEmpty()) return;
        APainter->save();
        TCVTags::PaintTagsCell(*APainter, AOption.rect.adjusted(1, 1, -1, -1), AOption.font, tags, fr_playlist::TrackTagList());
        APainter->restore();
    }
};

} // namespace

// A column outside the table gives the same empty key as a column that can't be sorted, so callers
// need no range check of their own.
QString ColumnSortKey(int AColumn) {
    return AColumn >= 0 && AColumn < kColumnCount ? QString::fromLatin1(kColumns[AColumn].SortKey) : QString();
}

int FieldSortColumn(int AField) { return AField >= 0 && AField < kFieldCount ? kFieldSortColumn[AField] : -1; }

// Column 0, direction -1, not MySQL: the key is "artist" and the result is "ORDER BY artist
// COLLATE NOCASEACC DESC". Any direction other than -1 sorts ascending. NOCASEACC is not one of
// SQLite's built-in collations, so the connection has to have it registered before such a query
// runs.
QString OrderClause(int ASortColumn, int ASortDir, bool AMySQL) {
    const QString key = ColumnSortKey(ASortColumn);
    if (key.isEmpty()) return QString();
    QString s = QStringLiteral("ORDER BY %1 ").arg(key);
    if (!AMySQL) s += QStringLiteral(" COLLATE NOCASEACC ");
    return s + (ASortDir == -1 ? QStringLiteral("DESC") : QStringLiteral("ASC"));
}

// Writes the text into the one parameter that belongs to the field and leaves the others as Init
// set them. With no field chosen (-1) the text is ignored.
void SetFieldFilter(TLibraryBuildQueryParams& P, int AField, const QString& AText) {
    QString* const targets[kFieldCount] = {&P.Title,    &P.Artist, &P.Album,       &P.Year,  &P.Genre, &P.Comment,
                                           &P.Duration, &P.Filename, &P.ArtistTitle, &P.Intro, &P.BPM,
                                           &P.ArtistTitleFilename};
    if (AField >= 0 && AField < kFieldCount) *targets[AField] = AText;
}

// The plus sign says that the limit may have cut the list: 1000 rows with a limit of 1000 give
// "1000+ tracks", 37 rows give "37 tracks". A limit of 0 stands for no limit and never adds the
// plus.
QString StatusText(int ARows, int ALimit, const QString& ATracksWord) {
    const bool plus = ALimit != 0 && ARows >= ALimit;
    return QStringLiteral("%1%2 %3").arg(ARows).arg(plus ? QStringLiteral("+") : QString(), ATracksWord);
}

} // namespace fr_search

using namespace fr_search;

// ---- The result model ----------------------------------------------------------------------------

TSearchResultModel::TSearchResultModel(QObject* AParent) : QAbstractTableModel(AParent) {
    for (int i = 0; i < kColumnCount; ++i) FCaptions[i] = QString::fromLatin1(kColumns[i].Caption);
}

int TSearchResultModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(FRows.size()); }
int TSearchResultModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : kColumnCount; }

// Stores only the id and path of each track, so even a long result appears without reading any
// track details. The reset drops the loaded entries, and with them every reference that Entry has
// returned.
void TSearchResultModel::SetRows(const QList<TLibraryTrack>& ATracks) {
    beginResetModel();
    FRows.clear();
    FRows.reserve(size_t(ATracks.size()));
    for (const TLibraryTrack& t : ATracks) FRows.push_back(TSearchRow{t.TrackId, t.FN, nullptr, false});
    FLoaded = 0;
    endResetModel();
}

void TSearchResultModel::Clear() { SetRows({}); }

// Loads the row on its first request and keeps it, although the method is const. The row must
// exist. The returned reference holds until the next SetRows or Clear.
const TPlaylistEntry& TSearchResultModel::Entry(int ARow) const {
    TSearchRow& r = FRows[size_t(ARow)];
    if (!r.Entry) {
        r.Entry = std::make_unique<TPlaylistEntry>();
        TPlaylistEntry& e = *r.Entry;
        e.Reset();
        e.Filename = r.FN;
        qint32 got = 0;
        try {
            got = TagEdit::ReadTrackInfoById(r.TrackId, e, TagEdit::rfAddInfo | TagEdit::rfKeepEntry | TagEdit::rfFromDatabase);
        } catch (const std::exception&) {
            // A failed read counts as one that found nothing: the duration is then taken from the
            // file and the names, if still blank, from the file name.
            got = 0;
        }
        // Set again after the read so that the entry keeps the path found by the search, whatever
        // the read left there.
        e.Filename = r.FN;
        // Asking for the length by file is the fallback, used only when the read reports no cached
        // duration.
        if (!(got & TagEdit::rrCachedDuration)) e.Duration = qint32(funcs_bass::GetTrackDuration(r.FN, r.TrackId));
        // Both must be blank for the file name to be used; a track with only a title keeps it and
        // shows an empty artist.
        if (e.Artist.trimmed().isEmpty() && e.Title.trimmed().isEmpty()) {
            hv_utils::ArtistTitleFromFileName(r.FN, e.Artist, e.Title);
            r.NameFromFile = true;
        }
        ++FLoaded;
    }
    return *r.Entry;
}

// The one source of cell text for the display and for screen readers. Any call loads the row
// through Entry, so running it over all rows would read every track.
QString TSearchResultModel::CellText(int ARow, int AColumn) const {
    const TPlaylistEntry& e = Entry(ARow);
    switch (AColumn) {
    case 0: return e.Artist;
    case 1: return e.Title;
    case 2: {
        // The length that will be played, not the file's: a duration of 200000 with CueOut 180000
        // and CueIn 5000 gives 175000. A negative CueOut means none is set, and then the full
        // duration counts.
        qint64 len = e.CueOut >= 0 ? e.CueOut : e.Duration;
        if (e.CueIn > 0) len -= e.CueIn;
        return fr_playlist::FormatListTime(len, true);
    }
    case 3: {
        const TProfile* p = Prof();
        // Without a profile this is 0, which shows the full path, as does any value other than 1
        // and 2.
        const int kind = p ? p->FnPlaylistColType : 0;
        if (kind == 1) return hv_utils::ExtractFileName(e.Filename) + QStringLiteral("  (") + hv_utils::ExtractFilePath(e.Filename) + u')';
        if (kind == 2) return hv_utils::ExtractFileName(e.Filename);
        return e.Filename;
    }
    case 4: return QString::number(e.PlayCount);
    case 5: return hv_utils::DateTimeStrToLocal(e.DateLastPlayed);
    case 6: return e.Year;
    case 7: return e.Genre;
    case 8: return e.Album;
    case 9: return e.Comment;
    // A negative intro or outro means not set and stays blank, while 0 is shown as a time.
    case 10: return e.Intro < 0 ? QString() : fr_playlist::FormatListTime(e.Intro, false);
    case 11: return e.Outro < 0 ? QString() : fr_playlist::FormatListTime(e.Outro, false);
    case 13: return e.BPM;
    case 14: return hv_utils::DateTimeStrToLocal(e.DateAdded);
    // Tags are stored with tabs between them; the tabs become commas for reading. The delegate
    // needs the tabbed form and gets it from UserRole.
    case 15: return QString(e.TagsList).replace(u'\t', QStringLiteral(", "));
    default: return QString();
    }
}

QVariant TSearchResultModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid() || AIndex.row() >= int(FRows.size())) return {};
    const int row = AIndex.row(), col = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole:
        // Tags are drawn as chips and Prelisten as an icon, so text here would appear as well as
        // them.
        return col == colTags || col == colPrelisten ? QVariant() : QVariant(CellText(row, col));
    case Qt::AccessibleTextRole:
        // The two columns without display text still need something to be spoken: the tags as a
        // comma list, the Prelisten cell as its caption.
        return col == colPrelisten ? FCaptions[colPrelisten] : CellText(row, col);
    case Qt::UserRole:
        return col == colTags ? Entry(row).TagsList : QVariant();
    case Qt::ToolTipRole:
        return col == 5 ? QVariant(Entry(row).LastPlayedHistory) : QVariant();
    case Qt::DecorationRole:
        if (col == colPrelisten) {
            // Looked up once: a theme lookup reads the icon folders, and every painted row asks.
            if (FPlayIcon.isNull())
                FPlayIcon = QIcon::fromTheme(QStringLiteral("media-playback-start"), QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
            return FPlayIcon;
        }
        return {};
    case Qt::BackgroundRole:
        // Even rows take the shade and odd rows the base colour, each only where it differs from
        // the list's own colour. Otherwise no brush is returned and the view's background shows
        // through.
        if (row % 2 == 0 && FEven.isValid() && FEven != FListColor) return FEven;
        if (row % 2 == 1 && FBase.isValid() && FBase != FListColor) return FBase;
        return {};
    default:
        return {};
    }
}

QVariant TSearchResultModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= kColumnCount) return {};
    if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole) return FCaptions[ASection];
    return {};
}

Qt::ItemFlags TSearchResultModel::flags(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList TSearchResultModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// The view passes an index for each selected cell, so one row arrives several times and is kept
// once. Sorting puts the files in list order, whatever order they were selected in. Only the
// stored path is needed, so dragging loads no track details.
QMimeData* TSearchResultModel::mimeData(const QModelIndexList& AIndexes) const {
    QList<int> rows;
    for (const QModelIndex& i : AIndexes)
        if (i.isValid() && !rows.contains(i.row())) rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<QUrl> urls;
    for (int r : rows) urls << QUrl::fromLocalFile(FRows[size_t(r)].FN);
    auto* m = new QMimeData;
    m->setUrls(urls);
    return m;
}

// The column is not checked and must lie within the table. The signal makes a visible header
// redraw with the new text.
void TSearchResultModel::SetCaption(int AColumn, const QString& ACaption) {
    FCaptions[AColumn] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}

// Takes the colour of the odd rows and derives the even rows' shade from it. White (255) times
// 0.95 gives 242; a dark grey of 32 times 1.2 gives 38. Pure black stays 0, so it gives no
// stripes.
void TSearchResultModel::SetBaseColor(const QColor& AColor) {
    FBase = AColor;
    // The luminance function takes a colour with red in the lowest byte and blue in the third,
    // hence the shifts.
    const bool dark = hv_utils::GetColorLuminance(hv_utils::TColorValue(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16))) < 100;
    const double f = dark ? 1.2 : 0.95;
    // A dark colour can still have one strong channel: a blue of 255 times 1.2 would be 306 and is
    // held at 255.
    auto ch = [f](int c) { return std::min(255, int(c * f)); };
    FEven = QColor(ch(AColor.red()), ch(AColor.green()), ch(AColor.blue()));
    // Skipped for an empty list, where the last row would be -1 and the index invalid.
    if (!FRows.empty()) emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, kColumnCount - 1), {Qt::BackgroundRole});
}

// ---- The frame -------------------------------------------------------------------------------------

const QList<TSearchFr*>& TSearchFr::Frames() { return FrameList(); }

// Applies the height to the open frames and stores it for later ones. 0 or less takes the rule out
// of the style sheet again.
void TSearchFr::SetItemHeight(int AHeight) {
    ItemHeight() = AHeight;
    for (TSearchFr* f : FrameList()) {
        // A uniform-height list asks its first row's size hint; the delegate's height wins.
        cv_listcolors::SetSheetPart(f->FLV, "rows", AHeight > 0 ? QStringLiteral("QTreeView::item { height: %1px; }").arg(AHeight) : QString());
    }
}

TSearchFr::TSearchFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("SearchFr"));
    setProperty("hvFrame", true);
    FrameList().append(this);
    // Ids used throughout the frame: -2 is the whole library, -1 is no library, and other values
    // come from the library list. A folder search also keeps -1 here.
    FCurLibrary.Id = -1;
    FTempTableName = RandomTableName();
    for (int i = 0; i < 7; ++i) FTexts[i] = QString::fromLatin1(kTexts[i]);
    for (int i = 0; i < kFieldCount; ++i) FFieldCaptions[i] = QString::fromLatin1(kFieldCaptions[i]);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setAccessibleName(QStringLiteral("Search text"));
    // Escape, Down and Page Down in the box are handled in eventFilter.
    edSearch->installEventFilter(this);
    btStop = new QToolButton(this);
    btStop->setObjectName(QStringLiteral("btStop"));
    // The style's own picture where the desktop has no icon theme (a button without a glyph).
    btStop->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_LineEditClearButton)));
    btStop->setToolTip(QStringLiteral("Stop search"));
    btStop->setAccessibleName(QStringLiteral("Stop search"));
    lbSearchIn = new QLabel(QStringLiteral("Search in"), this);
    lbSearchIn->setObjectName(QStringLiteral("lbSearchIn"));
    btField = new QPushButton(this);
    btField->setObjectName(QStringLiteral("btField"));
    btField->setAccessibleName(QStringLiteral("Search in"));
    btSource = new QPushButton(this);
    btSource->setObjectName(QStringLiteral("btSource"));
    btSource->setAccessibleName(QStringLiteral("Search source"));
    top->addWidget(edSearch, 1);
    top->addWidget(btStop);
    top->addWidget(lbSearchIn);
    top->addWidget(btField);
    top->addWidget(btSource);
    TagsList = new TTagsList(this);
    TagsList->setObjectName(QStringLiteral("TagsList"));
    TagsList->ShowIncludeExclude = true;
    TagsList->setMinimumHeight(hv_utils::ScaleDPI(22));
    FLV = new TVirtualTreeSearch(this);
    FLV->setObjectName(QStringLiteral("FLV"));
    FLV->setAccessibleName(QStringLiteral("Search results"));
    FModel = new TSearchResultModel(this);
    FLV->setModel(FModel);
    FLV->setItemDelegate(new TSearchDelegate(FLV));
    FLV->setRootIsDecorated(false);
    // The view measures one row and uses that height for the rest. Asking each row for its size
    // would make the model load the track behind it.
    FLV->setUniformRowHeights(true);
    FLV->setAllColumnsShowFocus(true);
    FLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLV->setDragEnabled(true);
    FLV->setDragDropMode(QAbstractItemView::DragOnly);
    FLV->setDefaultDropAction(Qt::CopyAction);
    FLV->setContextMenuPolicy(Qt::CustomContextMenu);
    FLV->installEventFilter(this);
    QHeaderView* header = FLV->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setStretchLastSection(false);
    // The header has sections only once the model is set, so this must come after setModel.
    for (int i = 0; i < kColumnCount; ++i) {
        header->resizeSection(i, hv_utils::ScaleDPI(kColumns[i].Width));
        header->setSectionHidden(i, !kColumns[i].Visible);
    }
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addLayout(top);
    v->addWidget(TagsList);
    v->addWidget(FLV, 1);
    v->addWidget(lbStatus);
    // Giving focus to the frame puts the cursor into the search box.
    setFocusProxy(edSearch);
    setTabOrder(edSearch, btField);
    setTabOrder(btField, btSource);
    setTabOrder(btSource, FLV);

    pmField = new QMenu(this);
    pmField->setObjectName(QStringLiteral("pmField"));
    for (int i = 0; i < kFieldCount; ++i) {
        QAction* a = pmField->addAction(FFieldCaptions[i]);
        // Init finds the caption for each translated action through this index.
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] {
            SetFieldIdx(i);
            // Picking a field also changes the sort column but keeps the direction: choosing Album
            // (field 2) sorts by column 8.
            FSortColumn = FieldSortColumn(i);
            FLV->header()->setSortIndicator(FSortColumn, FSearchSortDir == -1 ? Qt::DescendingOrder : Qt::AscendingOrder);
            ScheduleSearch();
        });
    }
    pmSource = new QMenu(this);
    pmSource->setObjectName(QStringLiteral("pmSource"));
    pmRow = new QMenu(this);
    pmRow->setObjectName(QStringLiteral("pmRow"));
    // An action with a key is added to the frame as well as to the menu, because a widget shortcut
    // works only through a widget that holds the action.
    auto add = [this](QMenu* AMenu, const char* AName, const QString& AText, const QKeySequence& AKey, auto AFunc) {
        auto* a = new QAction(AText, this);
        a->setObjectName(QLatin1String(AName));
        if (!AKey.isEmpty()) {
            a->setShortcut(AKey);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        AMenu->addAction(a);
        connect(a, &QAction::triggered, this, AFunc);
        return a;
    };
    // The keys named in this caption and the next are handled by eventFilter while the list has
    // the focus; no shortcut is registered for them.
    add(pmRow, "miAdd", QStringLiteral("Add selected track (Num+, Ins)"), {}, [this] { AddSelected(0); });
    add(pmRow, "miAddEnd", QStringLiteral("Add selected track to the end of playlist (Num-)"), {}, [this] { AddSelected(1); });
    pmRow->addSeparator();
    add(pmRow, "miPrelisten", QStringLiteral("Prelisten..."), QKeySequence(Qt::ALT | Qt::Key_R), [this] { Prelisten(); });
    add(pmRow, "miCuemark", QStringLiteral("Cuemark..."), {}, [this] { EditInCuemark(); });
    pmHeader = new QMenu(this);
    pmHeader->setObjectName(QStringLiteral("pmHeader"));
    miSort = pmHeader->addMenu(QStringLiteral("Sort"));
    miSort->setObjectName(QStringLiteral("miSort"));
    add(pmHeader, "miColumns", QStringLiteral("Columns..."), {}, [this] { ShowColumns(); });

    // Stopping first makes the repeating timer fire once per ScheduleSearch.
    FSearchTimer = new platform::Timer(300, [this] {
        FSearchTimer->stop();
        if (FInitialized) DoSearch();
    }, this);
    // Shows how many files the worker has counted so far, for as long as a scan is running.
    FFolderTimer = new platform::Timer(200, [this] {
        if (FFolderLoad)
            lbStatus->setText(QStringLiteral("%1 %2 %3").arg(FTexts[4]).arg(FFolderLoad->Count()).arg(FTexts[5]));
    }, this);
    FWatcher = new QFileSystemWatcher(this);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // With -1 here DoSearch doesn't refill the table from the old file list. The reset also
        // clears FFolderReady, so the scheduled search starts a new scan.
        FTempConnectId = -1;
        ResetFolderState();
        ScheduleSearch();
    });
    FSink = std::make_shared<TSearchScanSink>();
    FSink->Frame = this;

    connect(edSearch, &QLineEdit::textChanged, this, [this] { ScheduleSearch(); });
    connect(btStop, &QToolButton::clicked, this, [this] { StopSearchClick(); });
    connect(btField, &QPushButton::clicked, this, [this] { hv_utils::PopupMenuUnderControl(btField, pmField); });
    // The menu is rebuilt on each opening, so libraries added or renamed since then appear.
    connect(btSource, &QPushButton::clicked, this, [this] {
        BuildSourceMenu();
        hv_utils::PopupMenuUnderControl(btSource, pmSource);
    });
    TagsList->OnTagsChanged = [this](QObject*) { ScheduleSearch(); };
    // Clears the tag filter and schedules the search itself, without relying on the tag list to
    // report the change.
    TagsList->OnDelButtonClick = [this](QObject*) {
        TagsList->SetTagsString(QString());
        ScheduleSearch();
    };
    connect(header, &QHeaderView::sectionClicked, this, [this](int c) { HeaderClick(c); });
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint&) {
        const TSystemIni* sys = com_settings::SystemIni();
        miSort->menuAction()->setVisible(sys && sys->ScreenReaderMode);
        hv_vtutils::FillColumnsMenu(FLV, miSort, [this](QAction* a) { HeaderClick(a->data().toInt()); }, this);
        miSort->menuAction()->setVisible(sys && sys->ScreenReaderMode);
        pmHeader->popup(QCursor::pos());
    });
    connect(FLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowRowMenu(p); });
    connect(FLV, &QAbstractItemView::doubleClicked, this, [this] { DoubleClick(); });
    // A click with Alt held prelistens from any column. Prelisten works on the topmost selected
    // row, which need not be the clicked one when several are selected.
    connect(FLV, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == colPrelisten || QApplication::keyboardModifiers().testFlag(Qt::AltModifier)) Prelisten();
    });
    // The track editor's step requests come to the frame's own bus endpoint.
    FWindow = new platform::MessageWindow([this](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
        if (AMsg == platform::msg::WM_STEP_TRACK_REQUEST) CuemarkStep(qintptr(AWParam), ALParam);
        return 0;
    }, this);
    FEndpoint = std::make_unique<platform::bus::Endpoint>(*FWindow, QSet<quint32>{platform::msg::WM_STEP_TRACK_REQUEST});
    QString why;
    // Without an endpoint the frame goes on working; BusId then returns 0 and no step requests
    // arrive.
    if (!FEndpoint->openAny(&why)) {
        qWarning("The track editor cannot reach the search frame: %s", qUtf8Printable(why));
        FEndpoint.reset();
    }
    if (ItemHeight() > 0) SetItemHeight(ItemHeight());
}

// The sink is cleared first, so a worker that finishes from here on finds no frame. Calls it has
// already queued are dropped by Qt together with the object.
TSearchFr::~TSearchFr() {
    {
        std::lock_guard<std::mutex> lock(FSink->Lock);
        FSink->Frame = nullptr;
    }
    ResetFolderState();
    FrameList().removeAll(this);
}

quint32 TSearchFr::BusId() const { return FEndpoint && FEndpoint->isOpen() ? FEndpoint->id() : 0; }

QTreeView* TSearchFr::ResultList() const { return FLV; }

QString TSearchFr::FieldCaption(int AField) const {
    return AField >= 0 && AField < kFieldCount ? FFieldCaptions[AField] : QString();
}

// Builds on the finished constructor: reads the translations, then sets captions, colours, field
// and sort order from them. NoTr keeps the built-in English texts.
void TSearchFr::Init(bool NoTr) {
    BuildSourceMenu();
    if (!NoTr) {
        const QString langFile = com_settings::GetLangFileName();
        if (QFileInfo::exists(langFile)) {
            const THvMemIniFile ini(langFile);
            if (!ini.ReadError()) {
                // Field keys start at i1, while the column and text keys start at c0 and s0. A
                // missing key keeps the present caption, which is passed as the default.
                for (int i = 0; i < kFieldCount; ++i)
                    FFieldCaptions[i] = ini.ReadString(QStringLiteral("FindIndexes"), QStringLiteral("i%1").arg(i + 1), FFieldCaptions[i]);
                for (int i = 0; i < kColumnCount; ++i)
                    FModel->SetCaption(i, ini.ReadString(QStringLiteral("FindListColumns"), QStringLiteral("c%1").arg(i), FModel->Caption(i)));
                for (int i = 0; i < 7; ++i)
                    FTexts[i] = ini.ReadString(QStringLiteral("SearchFrame"), QStringLiteral("s%1").arg(i), FTexts[i]);
            }
        }
        // The two combined captions are put together from the translated single ones, replacing
        // whatever was read for them. This also runs without a language file.
        FFieldCaptions[8] = QStringLiteral("%1/%2").arg(FFieldCaptions[1], FFieldCaptions[0]);
        FFieldCaptions[11] = QStringLiteral("%1/%2/%3").arg(FFieldCaptions[1], FFieldCaptions[0], FFieldCaptions[7]);
        for (QAction* a : pmField->actions()) a->setText(FFieldCaptions[a->data().toInt()]);
        com_settings::TranslateForm(this, QStringLiteral("SearchFrame"), false);
    }
    UpdateSourceCaption();
    UpdateColors();
    // A field chosen before Init is kept.
    if (FCurField < 0) SetFieldIdx(0);
    SetSearchSortDir(1);
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && sys->ScreenReaderMode) btStop->setAccessibleName(QStringLiteral("Cancel"));
    try {
        TagsList->SetTagsFN(com_settings::GetTagsListFileName());
    } catch (const std::exception&) {
        // No data folder yet: the filter stays without definitions.
    }
    // Drops a search that the steps above may have scheduled, for example by setting up the tag
    // list.
    FSearchTimer->stop();
    btField->setStyleSheet(QStringLiteral("text-align: left;"));
    btSource->setStyleSheet(QStringLiteral("text-align: left;"));
    // Written again because the field captions may have been translated after the button last got
    // its text.
    UpdateFieldCaption();
    FInitialized = true;
}

void TSearchFr::UpdateColors() {
    // The results draw in the window's font. Every other row is a shade of the list's own
    // colour (lighter on a dark list, darker on a light one).
    const TProfile* p = Prof();
    const cv_listcolors::TListColors c = cv_listcolors::ProfileListColors(p, p ? p->WindowFont.Color : clNone);
    cv_listcolors::Apply(FLV, c);
    cv_listcolors::Apply(edSearch, c);
    cv_listcolors::SetFrameColor(FLV, p ? p->FrameColor : clNone);
    // Set before the base colour, because SetBaseColor announces changed backgrounds and the
    // answer to that compares with this colour.
    FModel->SetListColor(c.Back);
    FModel->SetBaseColor(fr_playlist::VisualStyleActive() ? QApplication::style()->standardPalette().color(QPalette::Base) : c.Back);
}

// Any value is stored, but only 1 and -1 move the arrow in the header. No search is started.
void TSearchFr::SetSearchSortDir(int AValue) {
    FSearchSortDir = AValue;
    if (AValue == 1 || AValue == -1)
        FLV->header()->setSortIndicator(FSortColumn, AValue == -1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Selects the source without searching; the caller runs DoSearch. An id that is no longer in the
// list ends as -1, for which DoSearch shows an empty list.
void TSearchFr::SetLibraryId(int AValue) {
    FWatcher->removePaths(FWatcher->directories());
    if (AValue == -2) {
        // The folder is emptied before the reset, because ResetFolderState creates the temporary
        // table again as long as a folder is set.
        FFolder.clear();
        FTempConnectId = -1;
        ResetFolderState();
        FCurLibrary.Id = -2;
    } else {
        QList<TLibraryListItem> libs;
        if (dmSQLite) dmSQLite->LibraryGetList(libs);
        FLibraryList = libs;
        FFolder.clear();
        ResetFolderState();
        FCurLibrary = TLibraryListItem{-1, QString()};
        for (const TLibraryListItem& l : FLibraryList)
            if (l.Id == AValue) FCurLibrary = l;
    }
    UpdateSourceCaption();
}

// An index outside the fields becomes -1: the button then asks for a field and the search text is
// not used.
void TSearchFr::SetFieldIdx(int AValue) {
    FCurField = AValue >= 0 && AValue < kFieldCount ? AValue : -1;
    UpdateFieldCaption();
}

void TSearchFr::UpdateFieldCaption() {
    QString s = QLatin1Char(' ') + (FCurField >= 0 ? FFieldCaptions[FCurField] : FTexts[0]);
    const TSystemIni* sys = com_settings::SystemIni();
    // In screen reader mode the label's text is put in front, so the button alone tells what it is
    // for.
    if (sys && sys->ScreenReaderMode) s = lbSearchIn->text() + s;
    btField->setText(s);
}

// A folder takes precedence over the library id. For "/music/rock/" cleanPath drops the last
// slash, so that fileName gives "rock" and not an empty string. The full path goes into the
// tooltip.
void TSearchFr::UpdateSourceCaption() {
    QString s;
    if (!FFolder.isEmpty())
        s = com_settings::LangStrings[70] + QLatin1Char(' ') + QFileInfo(QDir::cleanPath(FFolder)).fileName();
    else if (FCurLibrary.Id == -2)
        s = FTexts[1];
    else if (FCurLibrary.Id == -1)
        s = com_settings::LangStrings[71];
    else
        s = FCurLibrary.Name;
    s = QLatin1Char(' ') + s;
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && sys->ScreenReaderMode) s = FTexts[6] + s;
    btSource->setText(s);
    btSource->setToolTip(FFolder);
}

void TSearchFr::BuildSourceMenu() {
    pmSource->clear();
    QAction* all = pmSource->addAction(FTexts[1]);
    connect(all, &QAction::triggered, this, [this] {
        FWatcher->removePaths(FWatcher->directories());
        FFolder.clear();
        FTempConnectId = -1;
        ResetFolderState();
        FCurLibrary.Id = -2;
        UpdateSourceCaption();
        DoSearch();
    });
    pmSource->addSeparator();
    FLibraryList.clear();
    if (dmSQLite) dmSQLite->LibraryGetList(FLibraryList);
    if (FLibraryList.isEmpty()) {
        pmSource->addAction(FTexts[2])->setEnabled(false);
    } else {
        for (int i = 0; i < FLibraryList.size(); ++i) {
            // An ampersand in a library's name would otherwise be taken as the mark of a menu
            // shortcut.
            QAction* a = pmSource->addAction(hv_utils::EscapeAmpersands(FLibraryList[i].Name));
            a->setData(i);
            // The id is captured and not the position, because SetLibraryId reads the list again
            // and positions may shift.
            const qint32 id = FLibraryList[i].Id;
            connect(a, &QAction::triggered, this, [this, id] {
                // The folder has to go first: SetFolder sets the library id to -1 and would undo
                // the choice if called second.
                SetFolder(QString());
                SetLibraryId(id);
                DoSearch();
            });
        }
    }
    pmSource->addSeparator();
    connect(pmSource->addAction(FTexts[3]), &QAction::triggered, this, [this] {
        // A copy, so that cancelling the dialog leaves the current folder as it was.
        QString folder = FFolder;
        if (!hv_utils::SelectFolder(folder)) return;
        SetFolder(folder);
        DoSearch();
    });
}

// Makes the folder the only source: the library id becomes -1 and the watcher moves to the new
// path. An empty path just leaves folder mode. The caller starts the search.
void TSearchFr::SetFolder(const QString& AValue) {
    FFolder = AValue;
    FTempConnectId = -1;
    FCurLibrary.Id = -1;
    UpdateSourceCaption();
    ResetFolderState();
    if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
    if (!AValue.isEmpty()) FWatcher->addPath(AValue);
}

// Brings the folder search back to "not scanned". It is called on each change of source, before
// every scan and from the destructor, so it has to work with no scan running and with no database.
void TSearchFr::ResetFolderState() {
    FFolderTimer->stop();
    if (FFolderLoad) {
        FFolderLoad->Terminate();
        // The thread is handed over to be freed in the background, so the pointer must be dropped
        // here and not used again.
        hv_utils::FreeThreadInBackground(FFolderLoad, 0);
        FFolderLoad = nullptr;
    }
    // A result already queued by the old scan carries the old number, and FolderLoaded then turns
    // it away.
    ++FFolderSerial;
    FFolderItems.clear();
    FFolderReady = false;
    if (dmSQLite && !FFolder.isEmpty()) dmSQLite->LibraryCreateTempTable(FTempTableName);
    FLastInsertedCount = 0;
}

void TSearchFr::StartFolderScan() {
    ResetFolderState();
    // Read after the reset, which raises the number; read earlier, the scan's own result would be
    // refused as outdated.
    const quint64 serial = FFolderSerial;
    // The worker may outlive the frame, so it holds only a weak reference. The callback touches no
    // members itself but queues a call that runs on the frame's thread.
    std::weak_ptr<TSearchScanSink> sink = FSink;
    FFolderLoad = new TSearchLoadFolderThrd(FFolder, [sink, serial](std::shared_ptr<QList<TLibraryTrack>> AList) {
        const std::shared_ptr<TSearchScanSink> s = sink.lock();
        if (!s) return;
        std::lock_guard<std::mutex> lock(s->Lock);
        if (TSearchFr* f = s->Frame)
            QMetaObject::invokeMethod(f, [f, serial, AList] { f->FolderLoaded(serial, AList); }, Qt::QueuedConnection);
    });
    FFolderLoad->Start();
    FFolderTimer->start();
    // Shows a count of 0 until the timer's first tick.
    lbStatus->setText(QStringLiteral("%1 %2 %3").arg(FTexts[4]).arg(0).arg(FTexts[5]));
}

// Returns 1 when the list was taken and 0 when it belongs to an earlier scan or no scan is
// expected.
int TSearchFr::FolderLoaded(quint64 ASerial, std::shared_ptr<QList<TLibraryTrack>> AList) {
    if (ASerial != FFolderSerial || !FFolderLoad || !AList) return 0;
    FFolderItems = std::move(*AList);
    hv_utils::FreeThreadInBackground(FFolderLoad, 0);
    // Must be null before DoSearch below, which does not query while a scan is pending.
    FFolderLoad = nullptr;
    FFolderTimer->stop();
    FFolderReady = true;
    // The table and its count have to be in place before DoSearch, which compares that count with
    // the table and scans again if they differ.
    FillTempTable();
    DoSearch();
    return 1;
}

// Writes the scanned files into the temporary table. It also serves to refill the table from the
// kept list when the database connection has changed, which spares a new scan.
void TSearchFr::FillTempTable() {
    if (!dmSQLite) return;
    // Remembers which connection holds the table, for the check at the start of DoSearch.
    FTempConnectId = dmSQLite->ConnectId();
    FLastInsertedCount = 0;
    if (!dmSQLite->LibraryCreateTempTable(FTempTableName))
        hv_utils::MyMessageBox(QStringLiteral("An error occurred while processing the file list from a folder (1)"),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    // An empty folder is a valid result: the table stays empty and the count stays 0.
    if (FFolderItems.isEmpty()) return;
    if (!dmSQLite->LibraryTempTableInsert(FTempTableName, FFolderItems))
        hv_utils::MyMessageBox(QStringLiteral("An error occurred while processing the file list from a folder (2)"),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    else
        FLastInsertedCount = dmSQLite->LibraryCheckCache(FTempTableName);
}

// Each call restarts the wait, so three quick keystrokes with a delay of 300 lead to one search,
// 300 ms after the last. A delay of 0 or less becomes 1.
void TSearchFr::ScheduleSearch() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    FSearchTimer->stop();
    FSearchTimer->setInterval(std::max(1, ini ? ini->SearchDelay : 300));
    FSearchTimer->start();
}

void TSearchFr::DoSearch() {
    // A direct call replaces the waiting one; otherwise the same search would run a second time
    // when the timer fires.
    FSearchTimer->stop();
    // 1. The folder's table was filled on a connection that is gone: fill it again.
    if (!FFolder.isEmpty() && dmSQLite && FTempConnectId != -1 && FTempConnectId != dmSQLite->ConnectId()) FillTempTable();
    // 2.
    FModel->Clear();
    FTotalTracks = 0;
    // 3.
    bool rebuild = false;
    if (FFolder.isEmpty()) {
        // Without a folder there is something to query only if a library, or all of them, is
        // chosen.
        rebuild = FCurLibrary.Id != -1;
    } else if (!FFolderLoad) {
        // A folder is scanned on its first search, and again when the table's count no longer
        // matches the one noted after filling. The search ends here in that case, and FolderLoaded
        // calls DoSearch again when the files are in.
        if (!FFolderReady || (dmSQLite && dmSQLite->LibraryCheckCache(FTempTableName) != FLastInsertedCount))
            StartFolderScan();
        else
            rebuild = true;
    }
    if (!rebuild || !dmSQLite) {
        // During a scan the status line shows its progress and must stay.
        if (!FFolderLoad) lbStatus->clear();
        return;
    }
    // 4.
    FQueryBuildParams.Init();
    // In folder mode no library is named, and the temporary table supplies the tracks.
    FQueryBuildParams.LibraryId = FFolder.isEmpty() ? FCurLibrary.Id : -1;
    FQueryBuildParams.TempTableName = FTempTableName;
    SetFieldFilter(FQueryBuildParams, FCurField, edSearch->text());
    // One tag string serves as filter or as exclusion, depending on the switch in the tag list.
    const QString tags = TagsList->GetTagsString();
    (TagsList->Exclude() ? FQueryBuildParams.ExcludeTagsString : FQueryBuildParams.TagsString) = tags;
    // 5.
    FSearchQuery = dmSQLite->LibraryBuildQuery(FQueryBuildParams) + QLatin1Char(' ') +
                   OrderClause(FLV->header()->isSortIndicatorShown() ? FSortColumn : -1, FSearchSortDir, MySQLStorage());
    const TPlayerIni* ini = com_settings::PlayerIni();
    const int limit = ini ? ini->SearchMaxResults : 1000;
    // A limit of 0 or less leaves the query without LIMIT. The clause goes on last, after ORDER
    // BY, so that the cut is made in the sorted list.
    if (limit > 0) FSearchQuery = QStringLiteral("%1 LIMIT %2").arg(FSearchQuery).arg(limit);
    // 6.
    QList<TLibraryTrack> found;
    qint64 total = 0;
    dmSQLite->LibrarySelect(FSearchQuery, found, FQueryBuildParams, total);
    FModel->SetRows(found);
    // 7.
    FTotalTracks = int(found.size());
    // A negative limit is raised to 0 for the text: with -1, a list of 5 rows would count as
    // having reached the limit and show "5+".
    lbStatus->setText(StatusText(FTotalTracks, std::max(0, limit), FTexts[5]));
}

// A click on the current sort column turns the direction round, and a new column starts ascending.
// Columns without a sort key, such as Tags, can be chosen too; the query then has no ORDER BY.
void TSearchFr::HeaderClick(int AColumn) {
    if (AColumn == FSortColumn) {
        FSearchSortDir = FSearchSortDir == 1 ? -1 : 1;
    } else {
        FSearchSortDir = 1;
        FSortColumn = AColumn;
    }
    // The header may move its arrow by itself on a click, so it is set to the frame's own state,
    // from which the query is built.
    FLV->header()->setSortIndicator(FSortColumn, FSearchSortDir == -1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    DoSearch();
}

void TSearchFr::StopSearchClick() {
    edSearch->clear();
    // Clearing an empty box sends no textChanged, so the search is scheduled here as well.
    ScheduleSearch();
    if (edSearch->isVisible()) edSearch->setFocus(Qt::OtherFocusReason);
}

// The selection model gives no promise about order, so the rows are sorted. Callers rely on this
// when they take the first as the topmost.
QList<int> TSearchFr::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : FLV->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TSearchFr::SelectedFiles() const {
    QStringList files;
    for (int r : SelectedRows()) files << FModel->Row(r).FN;
    return files;
}

// The source button, the stop button and the tag list are not counted, so the add commands do
// nothing while one of them has the focus.
bool TSearchFr::FocusInFrame() const {
    const QWidget* w = QApplication::focusWidget();
    return w == edSearch || w == btField || w == FLV || (w && FLV->isAncestorOf(w));
}

// True only when there is a playback control with a current playlist; AddSelected relies on this
// before it uses the control.
bool TSearchFr::CanAdd() const {
    const TPlaybackControl* pc = dm_player::PlaybackControl();
    return pc && pc->GetPlaylistIdx() != -1;
}

// Mode 0 inserts after the playlist's selection, and any other mode adds at the end. AFirstOnly is
// the double click's form: it skips the focus check and takes only the topmost selected file.
void TSearchFr::AddSelected(int AMode, bool AFirstOnly) {
    if (!UAC::HasPerm(ucEditPlaylist, true) || !CanAdd()) return;
    if (!AFirstOnly && !FocusInFrame()) return;
    QStringList files = SelectedFiles();
    if (files.isEmpty()) return;
    if (AFirstOnly) files = files.mid(0, 1);
    // Gives null when the current playlist frame is absent or of another type, and then nothing is
    // added.
    auto* frame = dynamic_cast<TPlaylistFr*>(dm_player::PlaybackControl()->GetPlaylistFr());
    if (!frame) return;
    if (AMode == 0)
        frame->InsertAfterSelected(files, QString());
    else
        frame->InsertAtPos(files, -1);
}

void TSearchFr::DoubleClick() {
    if (!UAC::HasPerm(ucEditPlaylist, false) || SelectedRows().isEmpty() || !CanAdd()) return;
    const TProfile* p = Prof();
    // Without a profile a double click adds the track. Values other than 0 and 1 do nothing.
    const int fn = p ? p->OtherListsDoubleClickFunction : 1;
    if (fn == 0)
        Prelisten();
    else if (fn == 1)
        AddSelected(0, true);
}

void TSearchFr::Prelisten() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return;
    frames_services::Services().ShowPrelistenWindow(FModel->Row(rows.first()).FN, this);
}

void TSearchFr::EditInCuemark() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return;
    // The frame's bus id goes along so that the editor can send its step requests back here, where
    // CuemarkStep answers them.
    thrd_CuemarkLauncher::LaunchCuemark(FModel->Row(rows.first()).FN, BusId());
}

// The answer is worked out from the topmost selected row, or -1 when none is selected. A row of 0
// or more becomes the new selection, so the next request starts from there; a negative one leaves
// the selection alone.
int TSearchFr::CuemarkStep(qintptr AWParam, qintptr ALParam) {
    const QList<int> rows = SelectedRows();
    const int row = thrd_CuemarkLauncher::AnswerStepRequest(AWParam, ALParam, BusId(), rows.isEmpty() ? -1 : rows.first(),
                                                            FModel->rowCount(), [this](qint32 R) { return FModel->Row(R).FN; });
    if (row >= 0) SelectOnly(row);
    return row;
}

// Replaces the whole selection and brings the row into view. The row must exist.
void TSearchFr::SelectOnly(int ARow) {
    const QModelIndex i = FModel->index(ARow, 0);
    FLV->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FLV->scrollTo(i);
}

qint32 TSearchFr::PrelistenGetInitialIndex() {
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

// Returns the file at exactly the given index and selects its row; the caller does the stepping.
// An index before the first or past the last row gives an empty string and leaves the selection
// unchanged.
QString TSearchFr::PrelistenGetNextTrack(qint32 ACurIndex) {
    if (ACurIndex < 0 || ACurIndex >= FModel->rowCount()) return QString();
    SelectOnly(ACurIndex);
    return FModel->Row(ACurIndex).FN;
}

void TSearchFr::ShowColumns() { TColumnsFrm::ShowForm(FLV); }

// Opens the header's menu on empty space or with Shift held, and the track menu otherwise. The
// position is in viewport coordinates, as indexAt expects.
void TSearchFr::ShowRowMenu(const QPoint& APos) {
    const QModelIndex i = FLV->indexAt(APos);
    const QPoint global = FLV->viewport()->mapToGlobal(APos);
    if (!i.isValid() || QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) {
        const TSystemIni* sys = com_settings::SystemIni();
        hv_vtutils::FillColumnsMenu(FLV, miSort, [this](QAction* a) { HeaderClick(a->data().toInt()); }, this);
        miSort->menuAction()->setVisible(sys && sys->ScreenReaderMode);
        pmHeader->popup(global);
        return;
    }
    pmRow->popup(global);
}

// Keeps the buttons as high as the search box, whose preferred height can change with the font.
void TSearchFr::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    const int h = edSearch->sizeHint().height();
    for (QWidget* w : {static_cast<QWidget*>(btStop), static_cast<QWidget*>(btField), static_cast<QWidget*>(btSource)})
        w->setFixedHeight(h);
}

bool TSearchFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        if (AObject == edSearch && k->key() == Qt::Key_Escape) {
            StopSearchClick();
            return true;
        }
        // Down from the search box goes into the results (the first row when none is current).
        // The list makes its first row current, unselected, as it takes the focus: what was
        // current is looked at before.
        if (AObject == edSearch && (k->key() == Qt::Key_Down || k->key() == Qt::Key_PageDown) && FModel->rowCount() > 0) {
            const bool hadCurrent = FLV->currentIndex().isValid();
            FLV->setFocus(Qt::TabFocusReason);
            if (!hadCurrent) SelectOnly(0);
            return true;
        }
        if (AObject == FLV) {
            // Plus and minus count only on the keypad; on the main keys they go on to the list
            // like other characters.
            const bool keypad = k->modifiers().testFlag(Qt::KeypadModifier);
            if (k->key() == Qt::Key_Insert || (keypad && k->key() == Qt::Key_Plus)) {
                AddSelected(0);
                return true;
            }
            if (keypad && k->key() == Qt::Key_Minus) {
                AddSelected(1);
                return true;
            }
            if (k->key() == Qt::Key_Menu) {
                // The keyboard has no pointer position, so the middle of the current row is used
                // and ShowRowMenu finds that row again.
                ShowRowMenu(FLV->visualRect(FLV->currentIndex()).center());
                return true;
            }
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}

// ---- Program wiring ----------------------------------------------------------------------------------

namespace fr_search {

void InstallSearchFrames() {
    // Runs Init straight after construction, so a new tab can search as soon as it is shown.
    cv_zones::Creators().Search = [](QWidget* APage) -> QWidget* {
        auto* f = new TSearchFr(APage);
        f->Init();
        return f;
    };
    // The result lists are dragged onto playlists (their selected files in list order).
    auto previous = frames_services::Services().DragSourceEntries;
    // Wraps the handler that was there before, so lists of other frames can still be dragged. The
    // open frames are looked up at each drag, which means that closed ones are no longer asked.
    frames_services::Services().DragSourceEntries = [previous](QObject* ASource) -> QStringList {
        for (TSearchFr* f : TSearchFr::Frames())
            if (ASource == f->ResultList()) return f->SelectedFiles();
        return previous ? previous(ASource) : QStringList();
    };
}

} // namespace fr_search
