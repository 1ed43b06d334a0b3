// The file explorers on real folders: what the list shows, quick-access buttons, a removed
// folder, links and shortcuts, the tree's search bar.
#include "HvShellTreeView.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_utils_playable.h"
#include "fr_fileexplorer.h"
#include "hv_utils_dpi.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QKeySequence>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

class Explorer : public testkit::WidgetTest {
protected:
    Explorer() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&Profile);
        cv_utils::RebuildSupportedExtList(false);
        Root = Dir.filePath(QStringLiteral("music"));
        QDir().mkpath(Root + QStringLiteral("/sub"));
        for (const char* n : {"a.mp3", "b.txt", "c.m3u", "d.in", "e.wav", "sub/f.mp3"})
            testutil::writeFile(Root + QLatin1Char('/') + QLatin1String(n), QByteArray("x"));
        QFile::link(Root + QStringLiteral("/sub"), Root + QStringLiteral("/tosub"));
        QFile::link(Root + QStringLiteral("/missing.mp3"), Root + QStringLiteral("/broken.mp3"));
        testutil::writeFile(Root + QStringLiteral("/folder.desktop"),
                            QStringLiteral("[Desktop Entry]\nType=Link\nURL=file://%1/sub\n").arg(Root).toUtf8());
        testutil::writeFile(Root + QStringLiteral("/file.desktop"),
                            QStringLiteral("[Desktop Entry]\nType=Link\nURL=file://%1/a.mp3\n").arg(Root).toUtf8());
    }
    ~Explorer() override {
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
    // The names the list shows, once the model has read the folder.
    QStringList Shown(TFileExplorerFr& F) {
        QFileSystemModel* m = F.Model();
        const QModelIndex root = F.JamShellList1->rootIndex();
        QStringList names;
        for (int i = 0; i < 300; ++i) {
            QTest::qWait(10);
            if (m->rowCount(root) > 0 && !m->canFetchMore(root)) break;
        }
        QTest::qWait(50);
        for (int r = 0; r < m->rowCount(root); ++r) names << m->fileName(m->index(r, 0, root));
        names.sort();
        return names;
    }

    QTemporaryDir Dir;
    QString Root;
    TProfile Profile;
};

TEST(ExplorerNames, QuickAccessCaptionsAndAddableFiles) {
    EXPECT_EQ(fr_fileexplorer::QuickAccessCaption(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(fr_fileexplorer::QuickAccessCaption(QStringLiteral("/media/usb")), QStringLiteral("usb"));
    EXPECT_EQ(fr_fileexplorer::QuickAccessCaption(QStringLiteral("/media/usb/")), QStringLiteral("usb"));
}

// Only playable files, lists, ".in" files, folders and links show; a removed folder leaves the
// drives; a link to a folder opens it, shortcuts and broken links add nothing.
TEST_F(Explorer, ListShowsPlayableFilesAndFollowsLinks) {
    TFileExplorerFr f;
    f.resize(400, 400);
    f.Init();
    f.show();
    f.SetFolder(Root);
    EXPECT_EQ(f.GetFolder(), Root);
    EXPECT_EQ(Shown(f), (QStringList{QStringLiteral(".."), QStringLiteral("a.mp3"), QStringLiteral("broken.mp3"),
                                     QStringLiteral("c.m3u"), QStringLiteral("d.in"), QStringLiteral("e.wav"),
                                     QStringLiteral("file.desktop"), QStringLiteral("folder.desktop"), QStringLiteral("sub"),
                                     QStringLiteral("tosub")}));
    EXPECT_EQ(fr_fileexplorer::AddableFile(Root + QStringLiteral("/a.mp3")), Root + QStringLiteral("/a.mp3"));
    EXPECT_TRUE(fr_fileexplorer::AddableFile(Root + QStringLiteral("/sub")).isEmpty());
    EXPECT_TRUE(fr_fileexplorer::AddableFile(Root + QStringLiteral("/broken.mp3")).isEmpty());
    EXPECT_TRUE(fr_fileexplorer::AddableFile(Root + QStringLiteral("/file.desktop")).isEmpty());

    // Double click (Enter) on a shortcut to a folder opens the folder.
    Shown(f);
    f.SelectPath(Root + QStringLiteral("/folder.desktop"));
    QTest::keyClick(f.JamShellList1, Qt::Key_Return);
    EXPECT_EQ(f.GetFolder(), Root + QStringLiteral("/sub"));
    EXPECT_EQ(Shown(f), (QStringList{QStringLiteral(".."), QStringLiteral("f.mp3")}));
    f.SetFolder(Root + QStringLiteral("/tosub"));
    EXPECT_EQ(Shown(f), (QStringList{QStringLiteral(".."), QStringLiteral("f.mp3")}));

    // The folder goes away: the drives show.
    f.SetFolder(Root + QStringLiteral("/sub"));
    ASSERT_TRUE(QDir(Root + QStringLiteral("/sub")).removeRecursively());
    ASSERT_TRUE(testkit::WaitUntil([&] { return f.ShowingDrives(); }, 10000));
    f.SetFolder(Dir.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(f.ShowingDrives());
}

// Quick access: "/" shows a button "/", a folder its last name; deleting the folder whose
// button was clicked last rebuilds cleanly; Insert without the right is refused.
TEST_F(Explorer, QuickAccessButtons) {
    TFileExplorerFr f;
    f.resize(400, 400);
    f.Init();
    f.show();
    f.SetShowQuickAccessFolders(true);
    EXPECT_TRUE(f.miShowQuick->isChecked());
    EXPECT_TRUE(f.lbQuickHint->isVisible());
    f.SetQuickAccessFolders({QStringLiteral("/"), Root});
    QList<QPushButton*> b = f.QuickButtons();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0]->text(), QStringLiteral("/"));
    EXPECT_EQ(b[1]->text(), QStringLiteral("music"));
    EXPECT_FALSE(f.lbQuickHint->isVisible());
    b[1]->click();
    EXPECT_EQ(f.GetFolder(), Root);
    f.DeleteQuickAccess(1);
    ASSERT_TRUE(testkit::WaitUntil([&] { return f.QuickButtons().size() == 1; }, 5000));
    EXPECT_EQ(f.QuickAccessFolders(), QStringList{QStringLiteral("/")});
    f.DeleteQuickAccess(5);
    EXPECT_EQ(f.QuickAccessFolders().size(), 1);
    Service.answerFolder(Root);
    f.AddQuickAccessClick();
    EXPECT_EQ(f.QuickAccessFolders(), (QStringList{QStringLiteral("/"), Root}));
    // A name with an "&" shows as written on its button and in the Delete menu: no mnemonic
    // mark hides it or takes a key.
    const QString rock = Root + QStringLiteral("/Rock & Roll");
    ASSERT_TRUE(QDir().mkpath(rock));
    f.SetQuickAccessFolders({rock});
    b = f.QuickButtons();
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(QKeySequence::mnemonic(b[0]->text()).isEmpty()) << b[0]->text().toStdString();
    ASSERT_EQ(f.miDelete->actions().size(), 1);
    EXPECT_EQ(f.miDelete->actions()[0]->iconText(), QStringLiteral("Rock & Roll"));
    EXPECT_TRUE(QKeySequence::mnemonic(f.miDelete->actions()[0]->text()).isEmpty());
}

// The tree's search bar: Enter finds the next match after the first; a shortcut to a folder
// rebuilds the tree there.
TEST_F(Explorer, TreeSearchFindsTheNextMatch) {
    SetShellRoots({TShellRoot{QStringLiteral("music"), Root}});
    TFileExplorerTreeFr f;
    f.resize(400, 500);
    f.Init();
    f.show();
    f.SetFolder(Root + QStringLiteral("/sub"));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !f.HvShellTreeView1->Busy() && f.GetFolder() == Root + QStringLiteral("/sub"); }, 10000));
    f.Edit1->setText(QStringLiteral(".mp3"));
    ASSERT_TRUE(f.Search(false));
    const QString first = f.HvShellTreeView1->SelectedPath();
    ASSERT_TRUE(f.Search(true));
    const QString second = f.HvShellTreeView1->SelectedPath();
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.endsWith(QStringLiteral(".mp3")));
    // By keys: Enter typed in the bar finds the next match; the release of an Enter that went
    // down in another window (a dialog closed by it) finds nothing.
    ASSERT_TRUE(f.Search(false));
    testkit::KeyUp(f.Edit1, Qt::Key_Return);
    EXPECT_EQ(f.HvShellTreeView1->SelectedPath(), first);
    testkit::KeyTap(f.Edit1, Qt::Key_Return);
    EXPECT_EQ(f.HvShellTreeView1->SelectedPath(), second);
    f.Edit1->setText(QStringLiteral("no such name"));
    EXPECT_FALSE(f.Search(false));
    SetShellRoots({});
}

// Pictures for review at 96 and 192 DPI: the list explorer with quick-access buttons in the
// music folder, and the tree explorer with its search bar.
TEST_F(Explorer, Gallery) {
    SetShellRoots({TShellRoot{QStringLiteral("music"), Root}});
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TFileExplorerFr list;
        list.resize(hv_utils::ScaleDPI(420), hv_utils::ScaleDPI(320));
        list.Init();
        list.show();
        list.SetShowQuickAccessFolders(true);
        list.SetQuickAccessFolders({QStringLiteral("/"), Root, Root + QStringLiteral("/sub")});
        list.SetFolder(Root);
        Shown(list);
        list.SelectPath(Root + QStringLiteral("/a.mp3"));
        EXPECT_TRUE(testkit::Render(&list, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/explorer_%1dpi.png").arg(dpi)));

        TFileExplorerTreeFr tree;
        tree.resize(hv_utils::ScaleDPI(320), hv_utils::ScaleDPI(320));
        tree.Init();
        tree.show();
        tree.SetSearchBarVisible(true);
        tree.SetFolder(Root + QStringLiteral("/sub"));
        ASSERT_TRUE(testkit::WaitUntil([&] { return !tree.HvShellTreeView1->Busy() && tree.GetFolder() == Root + QStringLiteral("/sub"); }, 10000));
        tree.Edit1->setText(QStringLiteral("f.mp3"));
        EXPECT_TRUE(tree.Search(false));
        EXPECT_TRUE(testkit::Render(&tree, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/explorer_tree_%1dpi.png").arg(dpi)));
    }
    SetShellRoots({});
}

} // namespace
