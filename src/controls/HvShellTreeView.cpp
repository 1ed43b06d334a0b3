/*
 * Shows folders in a tree while worker threads do the listing and the lookup of icon names.
 * Expanding a node posts a job to the listing worker, whose items come back through the main
 * thread's queue and are put into the model. Jobs carry copied values, a node's serial and a
 * shared link to the tree, not pointers to nodes, so a late result can be recognised and dropped.
 * Each listing result also triggers one step towards the remembered path, which expands the next
 * node and so asks for the next listing. Icons follow a separate chain, one item at a time,
 * started by painting or expansion.
 */
#include "HvShellTreeView.h"

#include "hv_thread.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// The tree as its threads see it: cleared when the tree goes, checked on the main thread
// before a result is handed over.
struct TShellTreeLink {
    // Posted jobs share ownership of the link, so it can still be read after the view itself is
    // destroyed.
    THvShellTreeView* Tree = nullptr;
};

namespace {

// Guards Filter(), which is written by SetShellExtFilter and copied out by ShellExtFilter; callers
// get a copy, so the lock is not held while they use it.
std::mutex& FilterLock() {
    static std::mutex m;
    return m;
}
QStringList& Filter() {
    static QStringList f;
    return f;
}
QList<TShellRoot>& UnitRoots() {
    static QList<TShellRoot> r;
    return r;
}
// One listing at a time in the process.
std::mutex& EnumLock() {
    // Shared by the listing workers of all trees. A job holds it while it lists and sorts, so a
    // list hook that blocks also holds up the other trees.
    static std::mutex m;
    return m;
}
// Atomic because both the main thread and the listing workers draw serials from it. It starts at
// 1, which leaves 0 free to mean "no node" in FNextExpandNode.
std::atomic<quint64> NextSerial{1};
std::function<void(const QString&)>& ListHook() {
    static std::function<void(const QString&)> h;
    return h;
}
std::atomic<int> EnumThreadsAlive{0};

} // namespace

// A worker that runs posted jobs in order until it is told to end.
class TShellWorker : public THvThread {
public:
    using TJob = std::function<void(TShellWorker&)>;
    TShellWorker(const char* AName, bool AIsEnum) : FName(AName), FIsEnum(AIsEnum) {
        if (FIsEnum) ++EnumThreadsAlive;
    }
    ~TShellWorker() override {
        if (FIsEnum) --EnumThreadsAlive;
    }
    void Post(TJob AJob) {
        {
            std::lock_guard<std::mutex> g(FLock);
            FJobs.push_back(std::move(AJob));
        }
        FWake.notify_one();
    }

protected:
    // Takes one job at a time and runs it with the lock released, so Post does not have to wait
    // for a long listing. Termination comes before waiting jobs: those still queued are not run.
    void Execute() override {
        NameThreadForDebugging(FName);
        for (;;) {
            TJob job;
            {
                std::unique_lock<std::mutex> g(FLock);
                // The condition is tested before sleeping and after each wake-up, so a job posted
                // before the wait began is not missed and a spurious wake-up does no harm.
                FWake.wait(g, [&] { return Terminated() || !FJobs.empty(); });
                if (Terminated()) return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            job(*this);
        }
    }
    void TerminatedSet() override {
        // Taking the lock keeps the notification from falling between the worker's test of the
        // condition and its sleep, where it would be lost and the thread would sleep on.
        std::lock_guard<std::mutex> g(FLock);
        FWake.notify_all();
    }

private:
    // Only the pointer is kept, so the name must outlive the worker; the view passes string
    // literals.
    const char* FName;
    bool FIsEnum;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TJob> FJobs;
};

namespace {

using TItems = std::vector<std::unique_ptr<TShellItem>>;

// Builds a detached item, also on a worker thread. Its Parent stays null and the model does not
// know its serial until AppendMany takes it in.
std::unique_ptr<TShellItem> NewItem(const QString& AName, const QByteArray& ARaw, bool AFolder) {
    auto it = std::make_unique<TShellItem>();
    it->DisplayName = AName;
    it->RawPath = ARaw;
    it->Path = QFile::decodeName(ARaw);
    it->IsFolder = AFolder;
    it->Serial = NextSerial++;
    return it;
}

// Lists a folder: folders and files of the filter's extensions, no dot entries. A failure
// keeps what was found.
void ListFolder(const QByteArray& ARaw, const QStringList& AFilter, const TShellWorker& W, TItems& AOut) {
    // A folder that cannot be opened gives an empty listing, which the tree shows like an empty
    // folder.
    DIR* d = opendir(ARaw.constData());
    if (!d) return;
    const int fd = dirfd(d);
    // Avoids a doubled slash under the root: "/" and "etc" give "/etc", while "/usr" and "lib"
    // give "/usr/lib".
    const QByteArray base = ARaw.endsWith('/') ? ARaw : ARaw + '/';
    while (!W.Terminated()) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) break;
        const char* name = e->d_name;
        if (name[0] == '.') continue;
        bool dir = false, reg = false;
        if (e->d_type == DT_DIR) {
            dir = true;
        } else if (e->d_type == DT_REG) {
            reg = true;
        } else {
            struct stat st;
            // Reached for symbolic links and for file systems that report no entry type. The zero
            // flag follows links, so a link to a folder is listed as a folder.
            if (fstatat(fd, name, &st, 0) != 0) continue; // broken link, gone
            dir = S_ISDIR(st.st_mode);
            reg = S_ISREG(st.st_mode);
        }
        const QByteArray nm(name);
        if (!dir) {
            if (!reg || AFilter.isEmpty()) continue;
            // The extension starts after the last dot and is lower-cased to match the stored
            // filter: "song.MP3" is tested as "mp3" and "a.tar.gz" as "gz". A name without a dot
            // is left out.
            const qsizetype dot = nm.lastIndexOf('.');
            if (dot < 0) continue;
            const QString ext = QFile::decodeName(nm.mid(dot + 1)).left(20).toLower();
            if (!AFilter.contains(ext)) continue;
        }
        AOut.push_back(NewItem(QFile::decodeName(nm), base + nm, dir));
    }
    closedir(d);
}

} // namespace

// Normalises each entry to the form ListFolder compares with: " .MP3 " is stored as "mp3", and
// blank entries are dropped. StartEnum copies the filter into its job, so a change affects only
// listings started afterwards.
void SetShellExtFilter(const QStringList& AExtensions) {
    std::lock_guard<std::mutex> g(FilterLock());
    Filter().clear();
    for (const QString& e : AExtensions) {
        QString x = e.trimmed().toLower();
        if (x.startsWith(QLatin1Char('.'))) x.remove(0, 1);
        if (!x.isEmpty()) Filter() << x;
    }
}

QStringList ShellExtFilter() {
    std::lock_guard<std::mutex> g(FilterLock());
    return Filter();
}

void SetShellRoots(const QList<TShellRoot>& ARoots) { UnitRoots() = ARoots; }

void SetShellListHook(std::function<void(const QString& APath)> AHook) { ListHook() = std::move(AHook); }

int ShellEnumThreadsAlive() { return EnumThreadsAlive.load(); }

QList<TShellRoot> SystemShellRoots() {
    QList<TShellRoot> r;
    r.append({QStringLiteral("Home"), QDir::homePath()});
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Left out when the desktop folder is the home folder itself, which would otherwise appear
    // twice.
    if (!desk.isEmpty() && desk != QDir::homePath()) r.append({QStringLiteral("Desktop"), desk});
    r.append({QStringLiteral("File System"), QStringLiteral("/")});
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        // The root volume is skipped because "File System" already stands for it.
        if (!s.isValid() || !s.isReady() || s.isRoot()) continue;
        const QByteArray fs = s.fileSystemType();
        const QByteArray dev = s.device();
        // Real volumes only: a device file behind them, or a network share.
        if (!dev.startsWith("/dev/") && fs != "nfs" && fs != "nfs4" && fs != "cifs" && fs != "smb3" && !fs.startsWith("fuse"))
            continue;
        if (s.rootPath().startsWith(QLatin1String("/boot")) || s.rootPath().startsWith(QLatin1String("/snap"))) continue;
        // The label is the volume's name, else the last part of its mount path, else the whole
        // path. An unnamed volume at /media/usb is shown as "usb".
        const QString label = s.name().isEmpty() ? QFileInfo(s.rootPath()).fileName() : s.name();
        r.append({label.isEmpty() ? s.rootPath() : label, s.rootPath()});
    }
    return r;
}

// Must stay a strict ordering, as std::stable_sort requires: two entries that compare equal give
// false both ways round.
bool CompareShellEntries(bool AFolderA, const QString& APathA, bool AFolderB, const QString& APathB) {
    if (AFolderA != AFolderB) return AFolderA;
    return hv_utils::CompareLogical(APathA, APathB) < 0;
}

// ---- Model -----------------------------------------------------------------------------------

THvShellTreeModel::THvShellTreeModel(QObject* AParent) : QAbstractItemModel(AParent) {}

THvShellTreeModel::~THvShellTreeModel() = default;

TShellItem* THvShellTreeModel::Item(const QModelIndex& AIndex) const {
    // The index carries the bare item pointer, so an index kept past the removal of its item must
    // not be passed here.
    return AIndex.isValid() ? static_cast<TShellItem*>(AIndex.internalPointer()) : nullptr;
}

// Finds the row by searching the siblings, so the cost grows with the size of the folder. The
// invisible root gives an invalid index, which is how Qt names the top level; this lets AppendMany
// and RemoveChildren work on Root() too.
QModelIndex THvShellTreeModel::IndexOf(const TShellItem* AItem) const {
    if (!AItem || AItem == &FRoot || !AItem->Parent) return QModelIndex();
    const auto& sib = AItem->Parent->Children;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == AItem) return createIndex(int(i), 0, const_cast<TShellItem*>(AItem));
    return QModelIndex();
}

// Turns a serial brought back by a worker into an item. Null means the node was removed in the
// meantime, and the callers then leave the model alone.
TShellItem* THvShellTreeModel::Find(quint64 ASerial) const { return FLive.value(ASerial, nullptr); }

QModelIndex THvShellTreeModel::index(int Row, int Column, const QModelIndex& AParent) const {
    const TShellItem* p = AParent.isValid() ? Item(AParent) : &FRoot;
    if (Column != 0 || Row < 0 || size_t(Row) >= p->Children.size()) return QModelIndex();
    return createIndex(Row, 0, p->Children[size_t(Row)].get());
}

QModelIndex THvShellTreeModel::parent(const QModelIndex& AIndex) const {
    const TShellItem* it = Item(AIndex);
    // Top-level items do have FRoot as Parent, but must report no parent, since FRoot has no index
    // of its own.
    if (!it || !it->Parent || it->Parent == &FRoot) return QModelIndex();
    return IndexOf(it->Parent);
}

int THvShellTreeModel::rowCount(const QModelIndex& AParent) const {
    if (AParent.column() > 0) return 0;
    const TShellItem* p = AParent.isValid() ? Item(AParent) : &FRoot;
    return int(p->Children.size());
}

int THvShellTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant THvShellTreeModel::data(const QModelIndex& AIndex, int ARole) const {
    const TShellItem* it = Item(AIndex);
    if (!it) return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return it->Placeholder ? QStringLiteral("...") : it->DisplayName;
    case Qt::DecorationRole:
        return it->IconKnown ? QVariant(it->Icon) : QVariant();
    case Qt::SizeHintRole:
        return ItemHeight > 0 ? QVariant(QSize(-1, ItemHeight)) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags THvShellTreeModel::flags(const QModelIndex& AIndex) const {
    const TShellItem* it = Item(AIndex);
    if (!it) return Qt::NoItemFlags;
    // The "..." row cannot be selected or dragged, as it stands for no path.
    if (it->Placeholder) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Has to run before the items are freed, or FLive would keep pointers to deleted items and Find
// would return them.
void THvShellTreeModel::Forget(TShellItem* AItem) {
    FLive.remove(AItem->Serial);
    for (auto& c : AItem->Children) Forget(c.get());
}

void THvShellTreeModel::Clear() {
    beginResetModel();
    for (auto& c : FRoot.Children) Forget(c.get());
    FRoot.Children.clear();
    endResetModel();
}

TShellItem* THvShellTreeModel::Append(TShellItem* AParent, std::unique_ptr<TShellItem> AItem) {
    TItems one;
    one.push_back(std::move(AItem));
    // The pointer stays good after the moves below, because only the owning unique_ptr changes
    // place, not the item.
    TShellItem* raw = one.front().get();
    AppendMany(AParent, std::move(one));
    return raw;
}

void THvShellTreeModel::AppendMany(TShellItem* AParent, std::vector<std::unique_ptr<TShellItem>> AItems) {
    if (AItems.empty()) return;
    const int first = int(AParent->Children.size());
    // Qt wants the first and last row, both inclusive: three items added after one existing child
    // are rows 1 to 3.
    beginInsertRows(IndexOf(AParent), first, first + int(AItems.size()) - 1);
    AParent->Children.reserve(AParent->Children.size() + AItems.size());
    for (auto& it : AItems) {
        it->Parent = AParent;
        FLive.insert(it->Serial, it.get());
        // Registers one level of children, enough for the placeholder that a listed folder brings
        // along. Items with deeper subtrees would need this to recurse, or Find would miss the
        // lower levels.
        for (auto& c : it->Children) {
            c->Parent = it.get();
            FLive.insert(c->Serial, c.get());
        }
        AParent->Children.push_back(std::move(it));
    }
    endInsertRows();
}

void THvShellTreeModel::RemoveChildren(TShellItem* AParent, int AFirst, int ACount) {
    // An empty or out-of-range request is ignored, so ResetChildren may call this for a node
    // without children.
    if (ACount <= 0 || AFirst < 0 || size_t(AFirst + ACount) > AParent->Children.size()) return;
    beginRemoveRows(IndexOf(AParent), AFirst, AFirst + ACount - 1);
    for (int i = AFirst; i < AFirst + ACount; ++i) Forget(AParent->Children[size_t(i)].get());
    AParent->Children.erase(AParent->Children.begin() + AFirst, AParent->Children.begin() + AFirst + ACount);
    endRemoveRows();
}

void THvShellTreeModel::ItemChanged(TShellItem* AItem) {
    const QModelIndex i = IndexOf(AItem);
    if (i.isValid()) emit dataChanged(i, i);
}

// ---- View ------------------------------------------------------------------------------------

THvShellTreeView::THvShellTreeView(QWidget* AParent)
    : QTreeView(AParent), FModel(new THvShellTreeModel(this)), FLink(std::make_shared<TShellTreeLink>()) {
    FLink->Tree = this;
    setModel(FModel);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    FEnumThrd = new TShellWorker("ShEnum", true);
    FUpdateThrd = new TShellWorker("ShellTreeThrd", false);
    FEnumThrd->Start();
    FUpdateThrd->Start();
    // Expansion by the user and expand() in PathStep both arrive here, so listing starts in one
    // place.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& I) { CanExpand(I); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& I) { Collapse(I); });
}

THvShellTreeView::~THvShellTreeView() { Shutdown(); }

void THvShellTreeView::Shutdown() {
    // Nothing the threads still send reaches this tree; they end and are freed elsewhere.
    FLink->Tree = nullptr;
    if (FEnumThrd) hv_utils::FreeThreadInBackground(FEnumThrd, 0);
    if (FUpdateThrd) hv_utils::FreeThreadInBackground(FUpdateThrd, 0);
    // With the pointers cleared, StartEnum and SignalIcons post nothing more, and the destructor's
    // second call after an explicit Shutdown finds no thread to free.
    FEnumThrd = FUpdateThrd = nullptr;
}

void THvShellTreeView::SetItemHeight(int AValue) {
    FModel->ItemHeight = AValue;
    FModel->layoutChanged();
}

bool THvShellTreeView::Busy() const { return FListings > 0 || FStepsPending > 0 || FIconBusy; }

void THvShellTreeView::InitTree(const QString& APath) {
    PathInitCnt = 0;
    setUpdatesEnabled(false);
    // Clearing also forgets the old serials, so results of listings still running find no node and
    // add nothing to the new tree.
    FModel->Clear();
    FPath = QDir::cleanPath(APath);
    if (APath.isEmpty()) FPath.clear();
    auto desk = std::make_unique<TShellItem>();
    desk->DisplayName = QStringLiteral("Desktop");
    desk->IsRoot = true;
    desk->IsFolder = true;
    desk->Serial = NextSerial++;
    TShellItem* d = FModel->Append(FModel->Root(), std::move(desk));
    FNextExpandNode = 0;
    // The listing belongs to the desktop node, but AddChildren puts its items beside that node at
    // top level.
    StartEnum(d);
    setUpdatesEnabled(true);
}

void THvShellTreeView::Refresh() {
    // Read before InitTree clears the model, which takes the selection with it.
    const QString selected = SelectedPath();
    InitTree(selected.isEmpty() ? FPath : selected);
}

QString THvShellTreeView::SelectedPath() const {
    const TShellItem* it = FModel->Item(currentIndex());
    return it && !it->Placeholder ? it->Path : QString();
}

QString THvShellTreeView::SelectedFolder() const {
    const QString p = SelectedPath();
    if (p.isEmpty() || QFileInfo(p).isDir()) return p;
    // For a file "/music/a.mp3" the result is "/music/".
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : p.left(slash + 1);
}

bool THvShellTreeView::CanExpand(const QModelIndex& ANode) {
    TShellItem* it = FModel->Item(ANode);
    // Refusing a node that is already being listed keeps a repeated expansion from starting a
    // second listing for it.
    if (!it || it->Placeholder || it->Listing) return false;
    // Taken before the reset below, so the answer tells whether the node had children when the
    // call came, not what the new listing will find.
    const bool result = !it->Children.empty();
    if (it->IsRoot) return result; // the desktop's own listing is the top level
    ResetChildren(it);
    StartEnum(it);
    SignalIcons();
    return result;
}

void THvShellTreeView::Collapse(const QModelIndex& ANode) {
    TShellItem* it = FModel->Item(ANode);
    if (it && !it->IsRoot && !it->Placeholder) ResetChildren(it);
}

void THvShellTreeView::ResetChildren(TShellItem* AItem) {
    if (!AItem) return;
    // Already in the unlisted state, so the rows are left alone and the view gets no needless
    // change signals.
    if (AItem->Children.size() == 1 && AItem->Children.front()->Placeholder) return;
    FModel->RemoveChildren(AItem, 0, int(AItem->Children.size()));
    auto ph = std::make_unique<TShellItem>();
    ph->Placeholder = true;
    ph->Serial = NextSerial++;
    FModel->Append(AItem, std::move(ph));
}

void THvShellTreeView::StartEnum(TShellItem* AItem) {
    if (!AItem || AItem->Listing || !FEnumThrd) return;
    // The request number ties the answer to this listing; EnumResult accepts it only while the
    // node still carries the same number.
    AItem->Listing = ++FRequests;
    ++FListings;
    const quint64 serial = AItem->Serial, req = AItem->Listing;
    const bool root = AItem->IsRoot;
    // The values are copied here, before the job is posted, because the worker must not touch the
    // item, which may be removed while the listing runs.
    const QByteArray raw = AItem->RawPath;
    // The tree's own roots come first, then the unit's. If both are empty, the worker asks the
    // system, keeping the volume query off the main thread.
    QList<TShellRoot> roots = FRoots.isEmpty() ? UnitRoots() : FRoots;
    const QStringList filter = ShellExtFilter();
    std::shared_ptr<TShellTreeLink> link = FLink;
    FEnumThrd->Post([=](TShellWorker& W) {
        // Held by a shared pointer because a std::function must be copyable, and a vector of
        // unique_ptr is not.
        auto items = std::make_shared<TItems>();
        {
            std::unique_lock<std::mutex> g(EnumLock());
            // Waiting for the lock can take as long as another tree's listing, so termination is
            // tested again before any work begins.
            if (W.Terminated()) return;
            if (root) {
                const QList<TShellRoot> r = roots.isEmpty() ? SystemShellRoots() : roots;
                for (const TShellRoot& x : r) {
                    // Roots that are not existing folders are left out without notice.
                    if (!QFileInfo(x.Path).isDir()) continue;
                    auto it = NewItem(x.DisplayName, QFile::encodeName(x.Path), true);
                    items->push_back(std::move(it));
                }
            } else {
                if (ListHook()) ListHook()(QFile::decodeName(raw));
                ListFolder(raw, filter, W, *items);
                std::stable_sort(items->begin(), items->end(), [](const auto& a, const auto& b) {
                    return CompareShellEntries(a->IsFolder, a->Path, b->IsFolder, b->Path);
                });
            }
        }
        if (W.Terminated()) return;
        // Folders show the placeholder until they are listed.
        for (auto& it : *items)
            if (it->IsFolder) {
                auto ph = std::make_unique<TShellItem>();
                ph->Placeholder = true;
                ph->Serial = NextSerial++;
                ph->Parent = it.get();
                it->Children.push_back(std::move(ph));
            }
        hv_utils::QueueInMainThread([link, serial, req, items] {
            if (link->Tree) link->Tree->EnumResult(serial, req, std::move(*items));
        });
    });
}

namespace {
// How well a node's path leads to the target: 0 not at all, else longer and exact-case first.
int MatchScore(const QString& APath, const QString& ATarget) {
    // For the target "/home/user/Music", "/" scores 3, "/home" 11 and "/HOME" 10, while "/ho"
    // scores 0 because the target goes on with "m" and not with a slash. Doubling the length lets
    // exact case decide only between paths of equal length.
    if (APath.isEmpty()) return 0;
    const qsizetype n = APath.size();
    if (ATarget.size() < n) return 0;
    if (!ATarget.startsWith(APath, Qt::CaseInsensitive)) return 0;
    if (ATarget.size() > n && !APath.endsWith(QLatin1Char('/')) && ATarget[n] != QLatin1Char('/')) return 0;
    const bool exact = ATarget.startsWith(APath, Qt::CaseSensitive);
    return int(n) * 2 + (exact ? 1 : 0);
}
} // namespace

void THvShellTreeView::EnumResult(quint64 ASerial, quint64 ARequest, std::vector<std::unique_ptr<TShellItem>> AItems) {
    // Counted down even when the result is dropped, or Busy would stay true.
    --FListings;
    TShellItem* node = FModel->Find(ASerial);
    if (node && node->Listing == ARequest) {
        node->Listing = 0;
        // Counted now, because the vector is moved away in the next call.
        const int added = int(AItems.size());
        AddChildren(node, std::move(AItems));
        if (FModel->ItemHeight > 0) {
            const QModelIndex target = FModel->IndexOf(node);
            // With a viewport of 420 and rows of 21, 20 rows fit. If 25 items were added, the node
            // goes to the top to show as many as possible; with 20 or fewer, scrolling to the last
            // child is enough.
            if (viewport()->height() / FModel->ItemHeight < added) {
                scrollTo(target, QAbstractItemView::PositionAtTop);
            } else if (!node->IsRoot && !node->Children.empty()) {
                scrollTo(FModel->IndexOf(node->Children.back().get()));
            }
        }
    }
    // The next step on the way to the remembered path.
    ++FStepsPending;
    // Queued, so the step runs after this result has been fully handled. FStepsPending keeps Busy
    // true in the gap between the end of this listing and the start of the next.
    QMetaObject::invokeMethod(
        this,
        [this] {
            --FStepsPending;
            PathStep();
        },
        Qt::QueuedConnection);
}

void THvShellTreeView::AddChildren(TShellItem* ANode, std::vector<std::unique_ptr<TShellItem>> AItems) {
    setUpdatesEnabled(false);
    FNextExpandNode = 0;
    int best = 0;
    if (!FPath.isEmpty())
        for (const auto& it : AItems) {
            const int s = MatchScore(it->Path, FPath);
            // Among equal scores the later item wins. The choice must be made before AppendMany
            // takes the items, and the serial is kept instead of a pointer, since the node may be
            // gone when the step runs.
            if (s > 0 && s >= best) {
                best = s;
                FNextExpandNode = it->Serial;
            }
        }
    // The desktop's listing is the top level, after the desktop node.
    TShellItem* parent = ANode->IsRoot ? FModel->Root() : ANode;
    FModel->AppendMany(parent, std::move(AItems));
    // The placeholder goes only after the new rows are in, so a folder with entries does not
    // become childless in between. For the desktop's listing the first top-level row is the
    // desktop node, which stays.
    if (!parent->Children.empty() && parent->Children.front()->Placeholder) FModel->RemoveChildren(parent, 0, 1);
    setUpdatesEnabled(true);
}

void THvShellTreeView::PathStep() {
    // The count is tested before it is raised, so values 0 to 20 let 21 steps through.
    if (FPath.isEmpty() || PathInitCnt > 20) return;
    ++PathInitCnt;
    TShellItem* n = FNextExpandNode ? FModel->Find(FNextExpandNode) : nullptr;
    if (!n) {
        // Nothing leads further, so the target is dropped; otherwise a later expansion by the user
        // would take up the walk again.
        FPath.clear();
        return;
    }
    const QModelIndex idx = FModel->IndexOf(n);
    // Qt emits no expanded signal for a node that is already open, so its listing has to be asked
    // for directly.
    if (isExpanded(idx))
        CanExpand(idx);
    else
        expand(idx); // lists it (expanded signal)
    SignalIcons();
    // The target is opened as well as selected. Clearing FPath ends the walk, and the result of
    // this last listing then picks no next node.
    if (n->Path.compare(FPath, Qt::CaseInsensitive) == 0) {
        setCurrentIndex(idx);
        FPath.clear();
    }
}

// ---- Icons -----------------------------------------------------------------------------------

void THvShellTreeView::paintEvent(QPaintEvent* AEvent) {
    QTreeView::paintEvent(AEvent);
    // Each paint asks again, so rows brought into view by scrolling get their icons too.
    SignalIcons();
}

void THvShellTreeView::SignalIcons() {
    FIconWanted = true;
    // One chain runs at a time. While it does, a further call starts nothing, as NextIcon looks at
    // the visible rows afresh on every round.
    if (FIconBusy || !FUpdateThrd) return;
    FIconBusy = true;
    QTimer::singleShot(0, this, [this] { NextIcon(); });
}

void THvShellTreeView::NextIcon() {
    FIconWanted = false;
    TShellItem* pick = nullptr;
    if (FModel->ItemHeight > 0 && FUpdateThrd) {
        QModelIndex idx = indexAt(QPoint(1, 1));
        if (!idx.isValid()) idx = FModel->index(0, 0);
        // A viewport of 420 with rows of 21 gives 40, so the loop looks at up to 41 rows from the
        // top one down and takes the first without an icon.
        const int rows = qRound(2.0 * viewport()->height() / FModel->ItemHeight);
        for (int i = 0; i <= rows && idx.isValid(); ++i, idx = indexBelow(idx)) {
            TShellItem* it = FModel->Item(idx);
            if (it && !it->Placeholder && !it->IconKnown) {
                pick = it;
                break;
            }
        }
    }
    if (!pick) {
        // The chain ends here, and the next paint or expansion may start a new one.
        FIconBusy = false;
        return;
    }
    const quint64 serial = pick->Serial;
    const QString path = pick->Path;
    const bool folder = pick->IsFolder;
    std::shared_ptr<TShellTreeLink> link = FLink;
    FUpdateThrd->Post([=](TShellWorker& W) {
        // Files by their extension only: no disk access.
        QString name;
        if (!folder) {
            static QMimeDatabase db;
            const QMimeType t = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
            // Sends the specific name first and the generic one second, for instance "audio-mpeg"
            // and "audio-x-generic"; IconResult takes the first that the theme has.
            name = t.iconName() + QLatin1Char('\n') + t.genericIconName();
        }
        if (W.Terminated()) return;
        hv_utils::QueueInMainThread([link, serial, name, folder] {
            if (link->Tree) link->Tree->IconResult(serial, name, folder);
        });
    });
}

void THvShellTreeView::IconResult(quint64 ASerial, const QString& AIconName, bool AFolder) {
    // If the node is gone, only the icon is skipped. The timer at the end still has to run, or
    // FIconBusy would stay set and no more icons would be fetched.
    TShellItem* it = FModel->Find(ASerial);
    if (it && !it->IconKnown) {
        QIcon icon;
        if (AFolder) {
            icon = QIcon::fromTheme(QStringLiteral("folder"));
        } else {
            for (const QString& n : AIconName.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                icon = QIcon::fromTheme(n);
                if (!icon.isNull()) break;
            }
        }
        if (icon.isNull())
            icon = style()->standardIcon(AFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        it->Icon = icon;
        // Set for the fallback icon too; otherwise NextIcon would pick the same item again and
        // again and not reach the rows below it.
        it->IconKnown = true;
        FModel->ItemChanged(it);
    }
    // One item every 10 ms.
    QTimer::singleShot(10, this, [this] { NextIcon(); });
}
