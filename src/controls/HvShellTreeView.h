// THvShellTreeView: a tree of folders under a virtual root, listed afresh on every expansion
// and never on the main thread.
// What a caller relies on:
// - InitTree(Path) rebuilds the tree: the desktop node, then at top level the roots (Home,
//   Desktop, the file system "/" and the mounted volumes, or the roots set with SetRoots),
//   and opens Path level by level (at most 21 steps), selecting the node whose path equals it;
// - a node is matched on the way when its path equals the target or the target continues with
//   "/" after it (ignoring case; the longest match wins, the exact case among equals);
// - every unlisted folder shows one child "..."; expanding lists it afresh ("ShEnum", one
//   listing at a time in the process), collapsing keeps only "..."; folders come first, then
//   the files whose extension is in the unit-wide filter (empty: folders only), in logical
//   order of their paths; hidden dot entries are not listed; a failed listing keeps what it
//   found; a result for a node that is gone or was listed again is dropped;
// - icons come for rows within two screens of the top row, one every 10 ms, the MIME type
//   found by extension off the main thread ("ShellTreeThrd"), the icon made on it;
// - SelectedPath is the selected node's path, SelectedFolder that path when it is a folder,
//   else its folder part with the trailing "/";
// - destroying the tree never waits for its threads: they are ended and freed in the
//   background, and nothing they send reaches the tree afterwards.
#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class TShellWorker;
struct TShellTreeLink;

// A top-level entry of the tree.
struct TShellRoot {
    QString DisplayName;
    QString Path;
};

// The data of one node.
struct TShellItem {
    QString DisplayName;
    QString Path;
    QByteArray RawPath; // the path as the file system has it (names need not be UTF-8)
    bool IsFolder = false;
    bool IsRoot = false; // the desktop node
    bool Placeholder = false;
    bool IconKnown = false;
    QIcon Icon;
    quint64 Serial = 0;  // unique in the process
    quint64 Listing = 0; // request id of the listing running for it, 0 none
    TShellItem* Parent = nullptr;
    std::vector<std::unique_ptr<TShellItem>> Children;
};

// The unit-wide extension filter: lower-case extensions without the dot whose files are listed
// beside folders (empty: folders only).
void SetShellExtFilter(const QStringList& AExtensions);
QStringList ShellExtFilter();

// The top-level roots of every tree made afterwards (empty: the system's).
void SetShellRoots(const QList<TShellRoot>& ARoots);
// The system's roots: Home, Desktop, the file system and the mounted volumes.
QList<TShellRoot> SystemShellRoots();

// Called on the listing thread before a folder is listed (tests hold a listing with it);
// empty: none.
void SetShellListHook(std::function<void(const QString& APath)> AHook);
// Listing threads that exist (a destroyed tree's one lives until it has ended).
int ShellEnumThreadsAlive();

// Resolves a symbolic link or a desktop entry of Type=Link with a file URL to its target
// (never longer than 1000 ms, no user interface). False for anything else (also Windows
// ".lnk" shortcuts) and for a target that does not exist.
bool ResolveShellLink(const QString& AFileName, QString& ATarget);

// Orders two listed entries: folders first, then CompareLogical on the paths.
bool CompareShellEntries(bool AFolderA, const QString& APathA, bool AFolderB, const QString& APathB);

class THvShellTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit THvShellTreeModel(QObject* AParent = nullptr);
    ~THvShellTreeModel() override;

    QModelIndex index(int Row, int Column, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    TShellItem* Item(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(const TShellItem* AItem) const;
    TShellItem* Root() { return &FRoot; }
    // The live item with the serial, or none.
    TShellItem* Find(quint64 ASerial) const;

    void Clear();
    TShellItem* Append(TShellItem* AParent, std::unique_ptr<TShellItem> AItem);
    void AppendMany(TShellItem* AParent, std::vector<std::unique_ptr<TShellItem>> AItems);
    void RemoveChildren(TShellItem* AParent, int AFirst, int ACount);
    void ItemChanged(TShellItem* AItem);
    int ItemHeight = 21;

private:
    void Forget(TShellItem* AItem);
    TShellItem FRoot; // invisible: its children are the top-level nodes
    QHash<quint64, TShellItem*> FLive;
};

class THvShellTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit THvShellTreeView(QWidget* AParent = nullptr);
    ~THvShellTreeView() override;

    void InitTree(const QString& APath);
    // Lists the tree again from the start, walking back to the selected path (or the path the
    // tree was started on).
    void Refresh();
    QString SelectedPath() const;
    QString SelectedFolder() const;
    QString GetSelectedPath() const { return SelectedPath(); }
    QString GetSelectedFolder() const { return SelectedFolder(); }
    int ItemHeight() const { return FModel->ItemHeight; }
    void SetItemHeight(int AValue);
    // The roots of this tree (empty: the unit's or the system's).
    void SetRoots(const QList<TShellRoot>& ARoots) { FRoots = ARoots; }

    // Expansion: false for no node and while the node is being listed; otherwise the node's
    // children become the placeholder and its listing starts.
    bool CanExpand(const QModelIndex& ANode);
    void Collapse(const QModelIndex& ANode);
    void ResetChildren(TShellItem* AItem);

    THvShellTreeModel* Model() const { return FModel; }
    // True while a listing, a step of the path walk or an icon is under way.
    bool Busy() const;
    // Steps taken on the way to the path of InitTree.
    int PathInitCnt = 0;
    // Ends the tree's threads' work without destroying it (tests of late results).
    void Shutdown();

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    friend struct TShellTreeLink;
    void StartEnum(TShellItem* AItem);
    void EnumResult(quint64 ASerial, quint64 ARequest, std::vector<std::unique_ptr<TShellItem>> AItems);
    void AddChildren(TShellItem* ANode, std::vector<std::unique_ptr<TShellItem>> AItems);
    void PathStep();
    void SignalIcons();
    void NextIcon();
    void IconResult(quint64 ASerial, const QString& AIconName, bool AFolder);

    THvShellTreeModel* FModel;
    std::shared_ptr<TShellTreeLink> FLink;
    TShellWorker* FEnumThrd = nullptr;
    TShellWorker* FUpdateThrd = nullptr;
    QList<TShellRoot> FRoots;
    QString FPath;
    quint64 FNextExpandNode = 0; // serial of the node to expand next on the way to FPath
    int FListings = 0;       // listings asked for and not yet answered
    int FStepsPending = 0;   // queued path steps
    bool FIconBusy = false;  // an icon job or its 10 ms pause is under way
    bool FIconWanted = false;
    quint64 FRequests = 0;
};
