/*
 * Shows the file system in two frames, a list of one folder and a tree, and passes chosen files to
 * the active playlist, the pre-listen window or the cue-mark launcher. Both frames share the
 * helpers above them: AddableFile decides what may be passed on, and LinkedFolder finds the folder
 * behind a link. In the list frame every change of folder ends in ShowFolder, which keeps FFolder,
 * FDrives, the model's root, the box and the watcher in step. In the tree frame Dir is the folder
 * to start from and FN the path last pressed with the mouse. The registered creators construct a
 * frame first and then call Init.
 */
#include "fr_fileexplorer.h"

#include "HvControlTypes.h"
#include "HvShellTreeView.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_listcolors.h"
#include "cv_mainplayer.h"
#include "cv_uac.h"
#include "cv_utils_playable.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "frames_services.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "thrd_CuemarkLauncher.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace fr_fileexplorer {

// The supported extensions come without a dot, so "mp3" becomes "*.mp3". Desktop entries are
// listed because one that leads to a folder can be opened from the list.
QStringList ExplorerNameFilters() {
    QStringList f;
    for (const QString& ext : cv_utils::SupportedExtList()) f << QStringLiteral("*.") + ext;
    f << QStringLiteral("*.m3u") << QStringLiteral("*.m3u8") << QStringLiteral("*.in") << QStringLiteral("*.desktop");
    return f;
}

// "/music/jazz/" loses its last slash and gives "jazz". "/" is kept by the length test, has no
// last part, and so is its own caption.
QString QuickAccessCaption(const QString& AFolder) {
    QString s = AFolder;
    while (s.size() > 1 && s.endsWith(u'/')) s.chop(1);
    const QString last = QFileInfo(s).fileName();
    return last.isEmpty() ? AFolder : last;
}

QString AddableFile(const QString& APath) {
    // A shortcut (desktop entry) adds nothing: one to a folder opens that folder instead. A
    // symbolic link is what it points to; a broken one adds nothing.
    const QFileInfo fi(APath);
    // Tested before existence, because a desktop entry is itself an existing file and would pass
    // the next test.
    if (fi.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0) return QString();
    // Both questions follow a symbolic link, so a broken link does not exist and a link to a
    // folder counts as a folder. An empty path ends here too.
    if (!fi.exists() || fi.isDir()) return QString();
    return APath;
}

void InstallFileExplorers() {
    cv_zones::Creators().FileExplorer = [](QWidget* APage) -> QWidget* {
        auto* f = new TFileExplorerFr(APage);
        f->Init();
        return f;
    };
    cv_zones::Creators().FileExplorerTree = [](QWidget* APage) -> QWidget* {
        auto* f = new TFileExplorerTreeFr(APage);
        f->Init();
        return f;
    };
}

} // namespace fr_fileexplorer

using namespace fr_fileexplorer;

namespace {

TProfile* ExplorerProfile() { return com_settings::CurrentProfile(); }

// A shortcut or link whose target is a folder: that folder; else empty.
QString LinkedFolder(const QString& APath) {
    const QFileInfo fi(APath);
    // The link's own path is returned, not its target, so going up from it leads back to the
    // folder that holds the link.
    if (fi.isSymLink() && fi.isDir()) return APath;
    if (fi.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) != 0) return QString();
    QString target;
    // An entry that cannot be resolved, or whose target is not a folder, gives an empty result.
    if (!ResolveShellLink(APath, target)) return QString();
    return QFileInfo(target).isDir() ? target : QString();
}

// The list's file-system model; a drag carries only the entries the frame accepts (those of
// the folder it shows).
class TExplorerModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    // Decides which entries a drag may carry; when it is not set, all pass.
    std::function<bool(const QModelIndex&)> Accept;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override {
        QModelIndexList shown;
        for (const QModelIndex& i : AIndexes)
            if (!Accept || Accept(i)) shown << i;
        // Without mime data the view starts no drag at all.
        return shown.isEmpty() ? nullptr : QFileSystemModel::mimeData(shown);
    }
};

// Null when there is no playback control, no playlist is chosen (-1), or the active frame is of
// another kind.
TPlaylistFr* ActivePlaylistFrame() {
    TPlaybackControl* pc = dm_player::PlaybackControl();
    if (!pc || pc->GetPlaylistIdx() == -1) return nullptr;
    return dynamic_cast<TPlaylistFr*>(pc->GetPlaylistFr());
}

void InsertFile(const QString& AFile) {
    // An empty path is AddableFile's answer for nothing to add, so callers can pass its result
    // straight in.
    if (AFile.isEmpty()) return;
    TPlaylistFr* f = ActivePlaylistFrame();
    if (!f || !UAC::HasPerm(ucEditPlaylist, true)) return;
    f->InsertAfterSelected(AFile, QString());
}

// The owner is also the context of each connection, so a function that captured the frame is no
// longer called once the frame is destroyed.
QMenu* ExplorerMenu(QWidget* AOwner, const std::function<void()>& AAdd, const std::function<void()>& ARefresh,
                    const std::function<void()>& APrelisten, const std::function<void()>& ACuemark) {
    auto* m = new QMenu(AOwner);
    m->setObjectName(QStringLiteral("PopupMenu"));
    auto add = [m, AOwner](const char* AName, const QString& AText, const std::function<void()>& AFunc) {
        QAction* a = m->addAction(AText);
        a->setObjectName(QLatin1String(AName));
        QObject::connect(a, &QAction::triggered, AOwner, AFunc);
        return a;
    };
    add("miExplorerAdd", QStringLiteral("Add to playlist (Ins)"), AAdd);
    add("miExplorerRefresh", QStringLiteral("Refresh"), ARefresh);
    m->addSeparator();
    add("miExplorerPrelisten", QStringLiteral("Prelisten"), APrelisten);
    add("miExplorerCuemark", QStringLiteral("Cuemark..."), ACuemark);
    return m;
}

void PrelistenFile(const QString& AFile) {
    if (!AFile.isEmpty()) frames_services::Services().ShowPrelistenWindow(AFile, nullptr);
}

void CuemarkFile(const QString& AFile) {
    if (!AFile.isEmpty()) thrd_CuemarkLauncher::LaunchCuemark(AFile, quint64(dm_player::MainWindowBusId()));
}

} // namespace

// ---- The list explorer ---------------------------------------------------------------------------

TFileExplorerFr::TFileExplorerFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("FileExplorerFr"));
    setProperty("hvFrame", true);
    pnQuick = new QWidget(this);
    pnQuick->setObjectName(QStringLiteral("pnQuick"));
    auto* q = new QHBoxLayout(pnQuick);
    q->setContentsMargins(0, 0, 0, 0);
    pnQuickB = new QWidget(pnQuick);
    pnQuickB->setObjectName(QStringLiteral("pnQuickB"));
    auto* grid = new QGridLayout(pnQuickB);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(hv_utils::ScaleDPI(2));
    lbQuickHint = new QLabel(QStringLiteral("Use the \"...\" button to add quick access folders"), pnQuickB);
    lbQuickHint->setObjectName(QStringLiteral("lbQuickHint"));
    btQuickMore = new QToolButton(pnQuick);
    btQuickMore->setObjectName(QStringLiteral("btQuickMore"));
    btQuickMore->setText(QStringLiteral("..."));
    btQuickMore->setAccessibleName(QStringLiteral("Quick access folders"));
    q->addWidget(pnQuickB, 1);
    q->addWidget(btQuickMore, 0, Qt::AlignTop);
    pmQuick = new QMenu(this);
    pmQuick->setObjectName(QStringLiteral("pmQuick"));
    connect(pmQuick->addAction(QStringLiteral("Add...")), &QAction::triggered, this, [this] { AddQuickAccessClick(); });
    miDelete = pmQuick->addMenu(QStringLiteral("Delete"));
    miDelete->setObjectName(QStringLiteral("miDelete"));
    connect(btQuickMore, &QToolButton::clicked, this, [this] { hv_utils::PopupMenuUnderControl(btQuickMore, pmQuick); });
    // Stays hidden until SetShowQuickAccessFolders(true).
    pnQuick->hide();

    JamShellCombo1 = new QComboBox(this);
    JamShellCombo1->setObjectName(QStringLiteral("JamShellCombo1"));
    JamShellCombo1->setEditable(true);
    JamShellCombo1->setInsertPolicy(QComboBox::NoInsert);
    JamShellCombo1->setAccessibleName(QStringLiteral("Folder"));
    JamShellCombo1->lineEdit()->setAccessibleName(QStringLiteral("Folder"));
    auto* model = new TExplorerModel(this);
    // Limits drags to rows of the folder on show, by the same test SelectedPath uses.
    model->Accept = [this](const QModelIndex& AIndex) { return InShownFolder(AIndex); };
    FModel = model;
    // NoDot without NoDotDot leaves the ".." row in the list as a way up. AllDirs lists folders
    // whatever the name filters say, so the filters only thin out files.
    FModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDot | QDir::System);
    // Files that do not match are hidden instead of shown greyed.
    FModel->setNameFilterDisables(false);
    FModel->setReadOnly(true);
    JamShellList1 = new QTreeView(this);
    JamShellList1->setObjectName(QStringLiteral("JamShellList1"));
    JamShellList1->setAccessibleName(QStringLiteral("Files"));
    JamShellList1->setModel(FModel);
    JamShellList1->setRootIsDecorated(false);
    // The tree view serves as a flat list: a folder is opened by making it the root, not by
    // expanding it.
    JamShellList1->setItemsExpandable(false);
    JamShellList1->setHeaderHidden(true);
    JamShellList1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JamShellList1->setDragEnabled(true);
    JamShellList1->setDragDropMode(QAbstractItemView::DragOnly);
    JamShellList1->setContextMenuPolicy(Qt::CustomContextMenu);
    JamShellList1->installEventFilter(this);
    // Leaves only column 0, the name.
    for (int c = 1; c < FModel->columnCount(); ++c) JamShellList1->setColumnHidden(c, true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(hv_utils::ScaleDPI(2));
    v->addWidget(pnQuick);
    v->addWidget(JamShellCombo1);
    v->addWidget(JamShellList1, 1);
    setFocusProxy(JamShellList1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    miShowQuick = PopupMenu->addAction(QStringLiteral("Show quick access folders"));
    miShowQuick->setObjectName(QStringLiteral("Showquickaccessfolders1"));
    miShowQuick->setCheckable(true);
    connect(miShowQuick, &QAction::triggered, this, [this](bool AOn) { SetShowQuickAccessFolders(AOn); });
    PopupMenu->addSeparator();
    QMenu* common = ExplorerMenu(this, [this] { AddToPlaylist(); }, [this] { Refresh(); }, [this] { Prelisten(); },
                                 [this] { Cuemark(); });
    // The actions still belong to the menu that ExplorerMenu made; PopupMenu only shows them as
    // well. That menu must therefore live as long as the frame, which its parent ensures.
    for (QAction* a : common->actions()) PopupMenu->addAction(a);
    connect(JamShellList1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(JamShellList1->viewport()->mapToGlobal(p)); });
    connect(JamShellList1, &QAbstractItemView::doubleClicked, this, [this] { DoubleClick(); });
    connect(JamShellCombo1, &QComboBox::activated, this, [this] { SetFolder(JamShellCombo1->currentText()); });
    connect(JamShellCombo1->lineEdit(), &QLineEdit::returnPressed, this, [this] { SetFolder(JamShellCombo1->currentText()); });
    // A folder that goes away leaves the drives.
    FWatcher = new QFileSystemWatcher(this);
    // The signal also comes for ordinary changes inside a watched folder, so the handler acts only
    // when the shown folder is really gone.
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!FFolder.isEmpty() && !QFileInfo(FFolder).isDir()) ShowFolder(QString());
    });
}

TFileExplorerFr::~TFileExplorerFr() = default;

void TFileExplorerFr::Init() {
    com_settings::TranslateForm(PopupMenu, QStringLiteral("Form1.MenuItems"), false);
    FModel->setNameFilters(ExplorerNameFilters());
    UpdateColors();
    // An empty FFolder can mean that the drives are shown or that nothing has been shown yet;
    // FDrives tells the two apart. A folder set before Init stays.
    if (FFolder.isEmpty() && !FDrives) ShowFolder(QString());
}

void TFileExplorerFr::UpdateColors() {
    // The list and the folder box draw in the window's font.
    const TProfile* p = ExplorerProfile();
    const cv_listcolors::TListColors c = cv_listcolors::ListColors(p, p ? p->WindowFont.Color : clNone);
    cv_listcolors::Apply(JamShellList1, c);
    cv_listcolors::Apply(JamShellCombo1, c);
    cv_listcolors::SetFrameColor(JamShellList1, p ? p->FrameColor : clNone);
}

QString TFileExplorerFr::GetFolder() const { return FFolder; }

// Whatever does not lead to an existing folder shows the drives: empty text, a relative path, a
// file, or a folder that has gone. A link or desktop entry to a folder opens that folder.
void TFileExplorerFr::SetFolder(const QString& AValue) {
    const QString link = LinkedFolder(AValue);
    // Turns "/music/jazz/.." into "/music" and drops a trailing slash. FFolder is later compared
    // as text with the paths the model returns, so an uncleaned path would make InShownFolder
    // refuse every row.
    const QString folder = QDir::cleanPath(link.isEmpty() ? AValue : link);
    // Only an absolute path names a folder: a relative one would depend on the program's
    // working folder.
    ShowFolder(!AValue.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir() ? folder : QString());
}

void TFileExplorerFr::ShowFolder(const QString& AFolder) {
    // The former folder and its parent must not go on reporting once another folder is shown.
    if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
    // Nothing of the folder shown before stays current or selected.
    if (AFolder != FFolder || AFolder.isEmpty() != FDrives) JamShellList1->selectionModel()->clear();
    // Both fields are set before the model moves, so InShownFolder refuses entries until the
    // list's root matches the new folder.
    FFolder = AFolder;
    FDrives = AFolder.isEmpty();
    if (FDrives) {
        // "This PC": the roots of the file system.
        FModel->setRootPath(QString());
        JamShellList1->setRootIndex(FModel->index(QString()));
        JamShellCombo1->setEditText(QString());
        // The drives view has no folder to lose, so nothing is watched.
        return;
    }
    JamShellList1->setRootIndex(FModel->setRootPath(AFolder));
    // The model answers with its former root when its cache takes the folder for one that does
    // not exist: it reads afresh, as Refresh does.
    if (FModel->filePath(JamShellList1->rootIndex()) != AFolder) {
        FModel->setRootPath(QString());
        JamShellList1->setRootIndex(FModel->setRootPath(AFolder));
    }
    JamShellCombo1->setEditText(AFolder);
    FWatcher->addPath(AFolder);
    // Removing or renaming a folder is a change in its parent, so that is watched too. The parent
    // of "/" is "/" itself, which needs no second watch.
    const QString parent = QFileInfo(AFolder).absolutePath();
    if (parent != AFolder) FWatcher->addPath(parent);
}

bool TFileExplorerFr::InShownFolder(const QModelIndex& AIndex) const {
    // The list's root is the folder in the box (none: the drives) and the entry one of its rows.
    const QModelIndex root = JamShellList1->rootIndex();
    // For the drives the root is an invalid index whose path is empty, just as FFolder is, so one
    // test serves both views. It keeps entries of a former folder from being added, opened or
    // dragged.
    return AIndex.isValid() && AIndex.model() == FModel && FModel->filePath(root) == FFolder &&
           AIndex.parent() == root;
}

void TFileExplorerFr::Refresh() {
    if (FFolder.isEmpty()) return ShowFolder(QString());
    // A new model root reads the folder afresh.
    const QString folder = FFolder;
    // Setting the root path the model already has returns without reading anything; the detour
    // over the empty path makes the next call a real change.
    FModel->setRootPath(QString());
    // A folder that has vanished in the meantime leads to the drives.
    ShowFolder(QFileInfo(folder).isDir() ? folder : QString());
}

QString TFileExplorerFr::SelectedPath() const {
    const QModelIndex i = JamShellList1->currentIndex();
    // The current row need not be selected, for instance after its selection was cleared, so both
    // are required. Empty means there is nothing to act on.
    return InShownFolder(i) && JamShellList1->selectionModel()->isSelected(i) ? FModel->filePath(i) : QString();
}

// Makes the entry current and selected, the two things SelectedPath asks for.
void TFileExplorerFr::SelectPath(const QString& APath) {
    const QModelIndex i = FModel->index(APath);
    JamShellList1->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFileExplorerFr::SetShowQuickAccessFolders(bool AValue) {
    FShowQuickAccessFolders = AValue;
    pnQuick->setVisible(AValue);
    {
        // Brings the menu's check mark into line when the value comes from code, without sending
        // the action's signals.
        QSignalBlocker block(miShowQuick);
        miShowQuick->setChecked(AValue);
    }
    // The number of buttons per row depends on the panel's width, so the rows are laid out again
    // when it is shown.
    if (AValue) RebuildQuickAccess();
}

void TFileExplorerFr::SetQuickAccessFolders(const QStringList& AFolders) {
    FQuickAccessFolders = AFolders;
    RebuildQuickAccess();
}

// Looks only at direct children, so a button that has been given no parent is no longer counted.
QList<QPushButton*> TFileExplorerFr::QuickButtons() const {
    return pnQuickB->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void TFileExplorerFr::RebuildQuickAccess() {
    auto* grid = static_cast<QGridLayout*>(pnQuickB->layout());
    for (QPushButton* b : QuickButtons()) {
        grid->removeWidget(b);
        // Deletion waits for the event loop, because the rebuild may have been started by one of
        // these buttons. Clearing the parent takes the button out of the panel at once, though the
        // object still exists for a while.
        b->deleteLater();
        b->setParent(nullptr);
    }
    grid->removeWidget(lbQuickHint);
    miDelete->clear();
    // At a scale of 1 a panel 400 wide gives 5 buttons per row. The minimum of 1 covers a panel
    // narrower than one button and keeps the division and remainder below from using 0.
    const int perRow = std::max(1, pnQuickB->width() / hv_utils::ScaleDPI(80));
    for (int i = 0; i < FQuickAccessFolders.size(); ++i) {
        const QString folder = FQuickAccessFolders[i];
        const QString caption = QuickAccessCaption(folder);
        // A single ampersand in a button text marks a shortcut key, so a folder named "R&B" would
        // lose it without the escape. The accessible name takes the plain caption.
        auto* b = new QPushButton(hv_utils::EscapeAmpersands(caption), pnQuickB);
        b->setObjectName(QStringLiteral("qa%1").arg(i));
        b->setToolTip(folder);
        b->setAccessibleName(caption);
        b->setProperty("tag", i);
        // At a scale of 1 a caption 100 wide gives 112, which stays; one of 20 gives 32 and is
        // raised to 75; one of 200 gives 212 and is cut to 150, with the full path in the tool
        // tip.
        const int w = QFontMetrics(b->font()).horizontalAdvance(caption) + hv_utils::ScaleDPI(12);
        b->setFixedWidth(std::clamp(w, hv_utils::ScaleDPI(75), hv_utils::ScaleDPI(150)));
        // The button holds the folder's text, not its index, so a click does not depend on the
        // list's present order.
        connect(b, &QPushButton::clicked, this, [this, folder] { SetFolder(folder); });
        grid->addWidget(b, i / perRow, i % perRow);
        QAction* d = miDelete->addAction(hv_utils::EscapeAmpersands(caption));
        // The index is right only as long as the list is unchanged, so a change to
        // FQuickAccessFolders has to be followed by a rebuild.
        connect(d, &QAction::triggered, this, [this, i] { DeleteQuickAccess(i); });
    }
    lbQuickHint->setVisible(FQuickAccessFolders.isEmpty());
    if (FQuickAccessFolders.isEmpty()) grid->addWidget(lbQuickHint, 0, 0);
    miDelete->setEnabled(!FQuickAccessFolders.isEmpty());
}

// Starts from the folder on show; a cancelled choice changes nothing. A folder already in the list
// is not looked for, so adding it again gives a second button.
void TFileExplorerFr::AddQuickAccessClick() {
    QString folder = FFolder;
    if (!hv_utils::SelectFolder(folder)) return;
    FQuickAccessFolders << folder;
    RebuildQuickAccess();
}

void TFileExplorerFr::DeleteQuickAccess(int AIndex) {
    // The rebuild comes a moment later, so an old menu entry may still deliver an index past the
    // end.
    if (AIndex < 0 || AIndex >= FQuickAccessFolders.size()) return;
    FQuickAccessFolders.removeAt(AIndex);
    // The buttons are rebuilt after the menu (and a button's own click) has returned.
    QTimer::singleShot(0, this, [this] { RebuildQuickAccess(); });
}

// Adds single files only. A desktop entry adds nothing here, and opening its folder is left to
// DoubleClick.
void TFileExplorerFr::AddToPlaylist() {
    const QString path = SelectedPath();
    if (path.isEmpty() || QFileInfo(path).isDir()) return;
    InsertFile(AddableFile(path));
}

void TFileExplorerFr::DoubleClick() {
    const QString path = SelectedPath();
    if (path.isEmpty()) return;
    // A folder, or a link to one, is opened whatever the double-click setting says; the setting
    // applies to files.
    const QString folder = QFileInfo(path).isDir() ? path : LinkedFolder(path);
    if (!folder.isEmpty()) return SetFolder(folder);
    const QString file = AddableFile(path);
    if (file.isEmpty()) return;
    const TProfile* p = ExplorerProfile();
    // 0 opens the pre-listen window and 1 adds to the playlist; other values do nothing. Without a
    // profile the file is added.
    const int fn = p ? p->OtherListsDoubleClickFunction : 1;
    if (fn == 0)
        PrelistenFile(file);
    else if (fn == 1)
        InsertFile(file);
}

// With nothing selected the empty path passes through AddableFile unchanged, and PrelistenFile
// ignores it. Cuemark works the same way.
void TFileExplorerFr::Prelisten() { PrelistenFile(AddableFile(SelectedPath())); }
void TFileExplorerFr::Cuemark() { CuemarkFile(AddableFile(SelectedPath())); }

bool TFileExplorerFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == JamShellList1 && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // The keypad flag is masked out so that Insert on the number pad counts too. With Shift,
        // Ctrl or Alt the key goes on to the list.
        if (k->key() == Qt::Key_Insert && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            AddToPlaylist();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            DoubleClick();
            return true;
        }
        if (k->key() == Qt::Key_Backspace && !FFolder.isEmpty()) {
            // From "/music" this leads to "/". There the parent equals the folder itself, so the
            // next Backspace shows the drives, where the key is no longer taken.
            const QString up = QFileInfo(FFolder).absolutePath();
            SetFolder(up == FFolder ? QString() : up);
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}

// ---- The tree explorer -----------------------------------------------------------------------------

TFileExplorerTreeFr::TFileExplorerTreeFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("FileExplorerTreeFr"));
    setProperty("hvFrame", true);
    HvShellTreeView1 = new THvShellTreeView(this);
    HvShellTreeView1->setObjectName(QStringLiteral("HvShellTreeView1"));
    HvShellTreeView1->setAccessibleName(QStringLiteral("Folders and files"));
    HvShellTreeView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    HvShellTreeView1->setDragEnabled(true);
    HvShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    HvShellTreeView1->installEventFilter(this);
    // Keys arrive at the view but mouse presses at its viewport, so eventFilter has to sit on
    // both.
    HvShellTreeView1->viewport()->installEventFilter(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Search in the tree"));
    Edit1->setPlaceholderText(QStringLiteral("Search"));
    Edit1->installEventFilter(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(hv_utils::ScaleDPI(2));
    v->addWidget(HvShellTreeView1, 1);
    v->addWidget(Edit1);
    setFocusProxy(HvShellTreeView1);
    PopupMenu = ExplorerMenu(this, [this] { AddToPlaylist(); }, [this] { Refresh(); }, [this] { Prelisten(); },
                             [this] { Cuemark(); });
    PopupMenu->addSeparator();
    miSearchBar = PopupMenu->addAction(QStringLiteral("Show search bar"));
    miSearchBar->setObjectName(QStringLiteral("Showsearchbar1"));
    miSearchBar->setCheckable(true);
    miSearchBar->setVisible(false);
    connect(miSearchBar, &QAction::triggered, this, [this](bool AOn) { SetSearchBarVisible(AOn); });
    connect(HvShellTreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(HvShellTreeView1->viewport()->mapToGlobal(p)); });
    connect(HvShellTreeView1, &QAbstractItemView::doubleClicked, this, [this] { DoubleClick(); });
}

TFileExplorerTreeFr::~TFileExplorerTreeFr() = default;

void TFileExplorerTreeFr::Init() {
    com_settings::TranslateForm(PopupMenu, QStringLiteral("Form1.MenuItems"), false);
    UpdateColors();
    const TProfile* p = ExplorerProfile();
    // Without a profile the bar is shown.
    SetSearchBarVisible(!p || p->ExplorerSearchBar);
    QStringList exts = cv_utils::SupportedExtList();
    // Bare extensions here, not the "*." patterns that the list's model takes.
    exts << QStringLiteral("m3u") << QStringLiteral("m3u8") << QStringLiteral("in") << QStringLiteral("desktop");
    SetShellExtFilter(exts);
}

void TFileExplorerTreeFr::UpdateColors() {
    // The tree draws in the main font; the search bar always takes the lists colour.
    const TProfile* p = ExplorerProfile();
    const TColor font = p ? p->MainFont.Color : clNone;
    cv_listcolors::Apply(HvShellTreeView1, cv_listcolors::ListColors(p, font));
    cv_listcolors::Apply(Edit1, cv_listcolors::ProfileListColors(p, font));
}

void TFileExplorerTreeFr::SetSearchBarVisible(bool AValue) {
    Edit1->setVisible(AValue);
    {
        QSignalBlocker block(miSearchBar);
        miSearchBar->setChecked(AValue);
    }
    // Kept in the profile, where Init reads it for the next tree frame.
    if (TProfile* p = ExplorerProfile()) p->ExplorerSearchBar = AValue;
}

QString TFileExplorerTreeFr::GetFolder() const { return HvShellTreeView1->SelectedPath(); }

void TFileExplorerTreeFr::SetFolder(const QString& AValue) {
    // Stored unchecked; UpdateTree and Refresh test it each time, so a folder that appears later
    // is used from then on.
    Dir = AValue;
    UpdateTree();
}

void TFileExplorerTreeFr::UpdateTree() {
    const TProfile* p = ExplorerProfile();
    if (p) {
        const QFont f = hv_utils::FontFromDesc(p->MainFont);
        HvShellTreeView1->setFont(f);
        // The row height follows the font: at a scale of 1 a font 16 high gives rows of 21.
        HvShellTreeView1->SetItemHeight(QFontMetrics(f).height() + hv_utils::ScaleDPI(5));
    }
    // An empty or missing folder is passed on as an empty path.
    HvShellTreeView1->InitTree(!Dir.isEmpty() && QFileInfo(Dir).isDir() ? Dir : QString());
}

void TFileExplorerTreeFr::Refresh() {
    // The selected path is read before the tree is set up again. It goes before Dir, which serves
    // only when nothing is selected.
    const QString sel = HvShellTreeView1->SelectedPath();
    HvShellTreeView1->InitTree(sel.isEmpty() ? (QFileInfo(Dir).isDir() ? Dir : QString()) : sel);
}

void TFileExplorerTreeFr::AddToPlaylist() {
    const QString path = HvShellTreeView1->SelectedPath();
    // The playlist is asked for first, so without an active one even a desktop entry to a folder
    // is not opened.
    if (path.isEmpty() || !ActivePlaylistFrame() || QFileInfo(path).isDir()) return;
    // Only desktop entries can give a folder here, since a symbolic link to a folder already
    // counted as one above. The tree starts again at the target, and Dir follows so that later
    // updates stay there.
    if (const QString folder = LinkedFolder(path); !folder.isEmpty()) {
        Dir = folder;
        HvShellTreeView1->InitTree(folder);
        return;
    }
    const QString file = AddableFile(path);
    if (file.isEmpty()) return;
    InsertFile(file);
}

// Uses the same setting values as the list explorer, but leaves telling folders from files to the
// two methods it calls.
void TFileExplorerTreeFr::DoubleClick() {
    const TProfile* p = ExplorerProfile();
    const int fn = p ? p->OtherListsDoubleClickFunction : 1;
    if (fn == 0)
        Prelisten();
    else if (fn == 1)
        AddToPlaylist();
}

// FN, once set by a mouse press on an entry, goes before the selection; the selection serves while
// FN is empty. Folders and desktop entries are filtered out by AddableFile.
void TFileExplorerTreeFr::Prelisten() { PrelistenFile(AddableFile(FN.isEmpty() ? HvShellTreeView1->SelectedPath() : FN)); }
void TFileExplorerTreeFr::Cuemark() { CuemarkFile(AddableFile(FN.isEmpty() ? HvShellTreeView1->SelectedPath() : FN)); }

// Looks for the text, ignoring case, in the captions of the rows now reachable in the tree,
// selects the first match and scrolls to it. With ANext it starts behind the current row,
// otherwise at the top.
bool TFileExplorerTreeFr::Search(bool ANext) {
    const QString text = Edit1->text();
    if (text.isEmpty()) return false;
    THvShellTreeModel* m = HvShellTreeView1->Model();
    // The visible nodes in display order.
    QList<QModelIndex> nodes;
    // Each node is added before its children, and children only when it is expanded, which gives
    // the order on screen. Entries under a collapsed folder are therefore not found.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& AParent) {
        for (int r = 0; r < m->rowCount(AParent); ++r) {
            const QModelIndex i = m->index(r, 0, AParent);
            nodes << i;
            if (HvShellTreeView1->isExpanded(i)) walk(i);
        }
    };
    walk(QModelIndex());
    int start = 0;
    if (ANext) {
        const QModelIndex cur = HvShellTreeView1->currentIndex();
        // With the current row at position 4 the search starts at 5. From the last row there is
        // nothing left and the result is false, with no wrap to the top. A current row that is not
        // in the list leaves the start at 0.
        for (int k = 0; k < nodes.size(); ++k)
            if (nodes[k] == cur) start = k + 1;
    }
    for (int k = start; k < nodes.size(); ++k) {
        const QString t = m->data(nodes[k], Qt::DisplayRole).toString();
        // Rows that read "..." are passed over, so a search for a dot does not stop at them.
        if (t == QStringLiteral("...")) continue;
        if (t.contains(text, Qt::CaseInsensitive)) {
            HvShellTreeView1->selectionModel()->setCurrentIndex(nodes[k], QItemSelectionModel::ClearAndSelect);
            HvShellTreeView1->scrollTo(nodes[k]);
            return true;
        }
    }
    return false;
}

bool TFileExplorerTreeFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == Edit1) {
        const QEvent::Type t = AEvent->type();
        if (t == QEvent::KeyPress || t == QEvent::ShortcutOverride || t == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(AEvent);
            // The search waits for the key's release, when the box already holds the typed
            // character. Enter goes on to the next match; other tracked keys search from the top.
            if (FSearchKeys.Track(k) && t == QEvent::KeyRelease)
                Search(k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter);
        } else if (AEvent->type() == QEvent::MouseButtonPress) {
            // A mouse press in the box empties it for a new search; the event still goes on to the
            // box.
            Edit1->clear();
        }
    } else if (AObject == HvShellTreeView1->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        const QModelIndex i = HvShellTreeView1->indexAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint());
        // A press beside the entries leaves FN as it was. The event is not consumed, so the tree
        // still selects and drags as usual.
        if (TShellItem* item = i.isValid() ? HvShellTreeView1->Model()->Item(i) : nullptr) FN = item->Path;
    } else if (AObject == HvShellTreeView1 && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        if (k->key() == Qt::Key_Insert && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            AddToPlaylist();
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}
