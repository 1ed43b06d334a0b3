// The file explorers of the work zones and of the main window's Explorer page:
// - TFileExplorerFr: a folder box over a file list (Qt's file-system model: only playable files,
//   lists, ".in" files, folders and links show), with a panel of quick-access folder buttons;
// - TFileExplorerTreeFr: one shell tree of folders and files (THvShellTreeView) with a search bar.
// Both put files into the active playlist (Insert, the menu, double click by
// OtherListsDoubleClickFunction), pre-listen them and open them in the track editor. Links count
// as their targets: a link to a folder opens it, one to a file adds nothing.
// Main thread only.
#pragma once
#include "HvControlTypes.h"
#include "cv_zones.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QFileSystemModel;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;
class THvShellTreeView;

namespace fr_fileexplorer {
// "*.mp3;*.wav;...;*.m3u;*.m3u8;*.in" as name patterns (links are listed by the model anyway).
QStringList ExplorerNameFilters();
// The caption of a quick-access button: the folder's last path element, the whole path when
// that is empty ("/").
QString QuickAccessCaption(const QString& AFolder);
// The file an explorer adds for a path: a symbolic link counts as its target; folders,
// shortcuts (desktop entries of Type=Link) and broken links add nothing.
QString AddableFile(const QString& APath);
// The creators of FILE tabs.
void InstallFileExplorers();
} // namespace fr_fileexplorer

class TFileExplorerFr : public QWidget, public IZoneExplorerFrame {
    Q_OBJECT
public:
    explicit TFileExplorerFr(QWidget* AOwner = nullptr);
    ~TFileExplorerFr() override;

    void Init();
    void UpdateColors();

    // ---- IZoneExplorerFrame ----------------------------------------------------------
    bool IsTreeExplorer() const override { return false; }
    QString Folder() const override { return GetFolder(); }
    void SetFolder(const QString& AValue) override;
    bool ShowQuickAccessFolders() const override { return FShowQuickAccessFolders; }
    void SetShowQuickAccessFolders(bool AValue) override;
    QStringList QuickAccessFolders() const override { return FQuickAccessFolders; }
    void SetQuickAccessFolders(const QStringList& AFolders) override;
    void Refresh() override;

    QString GetFolder() const;
    // The selected entry's path ("" when none, or when it is not an entry of the folder shown).
    QString SelectedPath() const;
    // True for a row of the folder the box shows (Insert, double click, drag and pre-listen act
    // on no other).
    bool InShownFolder(const QModelIndex& AIndex) const;
    void SelectPath(const QString& APath);
    // True when the list shows the drives (no folder).
    bool ShowingDrives() const { return FDrives; }

    void AddToPlaylist();
    void DoubleClick();
    void Prelisten();
    void Cuemark();
    void AddQuickAccessClick();
    void DeleteQuickAccess(int AIndex);
    void RebuildQuickAccess();

    QComboBox* JamShellCombo1 = nullptr;
    QTreeView* JamShellList1 = nullptr;
    QWidget* pnQuick = nullptr;
    QWidget* pnQuickB = nullptr;
    QLabel* lbQuickHint = nullptr;
    QToolButton* btQuickMore = nullptr;
    QMenu* pmQuick = nullptr;
    QMenu* miDelete = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* miShowQuick = nullptr;
    QList<QPushButton*> QuickButtons() const;
    QFileSystemModel* Model() const { return FModel; }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void ShowFolder(const QString& AFolder);

    QFileSystemModel* FModel = nullptr;
    QFileSystemWatcher* FWatcher = nullptr;
    QStringList FQuickAccessFolders;
    bool FShowQuickAccessFolders = false;
    bool FDrives = false;
    QString FFolder;
};

class TFileExplorerTreeFr : public QWidget, public IZoneExplorerFrame {
    Q_OBJECT
public:
    explicit TFileExplorerTreeFr(QWidget* AOwner = nullptr);
    ~TFileExplorerTreeFr() override;

    void Init();
    void UpdateColors();
    void UpdateTree();

    // ---- IZoneExplorerFrame ----------------------------------------------------------
    bool IsTreeExplorer() const override { return true; }
    QString Folder() const override { return GetFolder(); }
    void SetFolder(const QString& AValue) override;
    bool ShowQuickAccessFolders() const override { return false; }
    void SetShowQuickAccessFolders(bool) override {}
    QStringList QuickAccessFolders() const override { return {}; }
    void SetQuickAccessFolders(const QStringList&) override {}
    void Refresh() override;

    QString GetFolder() const;
    void AddToPlaylist();
    void DoubleClick();
    void Prelisten();
    void Cuemark();
    // The search bar: the first node (from the top, or after the selection when ANext) whose
    // text holds the edit's text; true when one was found.
    bool Search(bool ANext);
    void SetSearchBarVisible(bool AValue);

    THvShellTreeView* HvShellTreeView1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* miSearchBar = nullptr;
    QString FN;  // the node under the mouse at the last press
    QString Dir; // the folder to show
    hv_controls::TKeysDown FSearchKeys; // the search bar searches at the release of its own keys

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;
};
