// The window's browse pages put files into the shown playlist from the keyboard: the list file
// explorer acts only on entries of the folder its box shows, whatever the list held before;
// the search frame's first result is added by Down and Insert from the search box.
#include "playlist_cmd_fixture.h"

#include "TagEdit.h"
#include "db_sqlite.h"
#include "fr_fileexplorer.h"
#include "fr_search.h"
#include "frames_services.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using windowtest::PlaylistCmdTest;

class BrowseKeysTest : public PlaylistCmdTest {
protected:
    void TearDown() override {
        frames_services::ResetServices();
        PlaylistCmdTest::TearDown();
    }
    // Waits until the list has read the folder it shows.
    static void WaitForRows(TFileExplorerFr* F, int AAtLeast) {
        const QModelIndex root = F->JamShellList1->rootIndex();
        ASSERT_TRUE(testkit::WaitUntil([&] { return F->Model()->rowCount(root) >= AAtLeast; }, 20000));
    }
};

// Folder A (still loading 5,000 files, or with a file written into its parent meanwhile) with
// a row selected, then folder B typed into the box with Enter: the list's root is B and no row
// is current; a row left from A is neither added, pre-listened nor dragged; a file of B is.
// A box naming a deleted folder, a file or a relative path shows the drives and adds nothing.
TEST_F(BrowseKeysTest, ExplorerActsOnlyOnTheFolderInItsBox) {
    StartWithTabs({0});
    QTest::qWait(20); // the profile load's continuation sets the explorer's folder
    Show(0);
    form->FileExplorer1Click(0);
    ASSERT_EQ(form->findChildren<TFileExplorerFr*>().size(), 1);
    TFileExplorerFr* f = form->findChild<TFileExplorerFr*>();
    TPlaylistFr* list = Frame(0);
    const QString a = path(QStringLiteral("A")), b = path(QStringLiteral("B"));
    QDir().mkpath(a);
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(testutil::writeFile(a + QStringLiteral("/f%1.mp3").arg(i, 4, 10, QLatin1Char('0')), "x"));
    const QString fromA = a + QStringLiteral("/f0000.mp3");
    QStringList prelistened;
    frames_services::Services().ShowPrelistenWindow = [&](const QString& AFile, IPrelistenTrackEnum*) { prelistened << AFile; };
    const auto typeFolder = [&](const QString& AText) {
        QLineEdit* box = f->JamShellCombo1->lineEdit();
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, AText);
        QTest::keyClick(box, Qt::Key_Return);
    };
    const auto insert = [&] {
        f->JamShellList1->setFocus();
        QTest::keyClick(f->JamShellList1, Qt::Key_Insert);
    };
    const auto selectRow = [&](const QString& APath) {
        f->JamShellList1->selectionModel()->setCurrentIndex(f->Model()->index(APath),
                                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    for (const bool parentChanges : {false, true}) {
        SCOPED_TRACE(parentChanges ? "a file written into A's parent" : "A still loading");
        Fill(list, {});
        prelistened.clear();
        QDir(b).removeRecursively();
        typeFolder(a);
        ASSERT_EQ(f->Model()->filePath(f->JamShellList1->rootIndex()), a);
        selectRow(fromA);
        ASSERT_EQ(f->SelectedPath(), fromA);
        QDir().mkpath(b);
        ASSERT_TRUE(testutil::writeFile(b + QStringLiteral("/b.mp3"), "x"));
        if (parentChanges) {
            ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("new.txt")), "x"));
            QTest::qWait(50);
        }
        typeFolder(b);
        EXPECT_EQ(f->GetFolder(), b);
        EXPECT_EQ(f->JamShellCombo1->currentText(), b);
        EXPECT_EQ(f->Model()->filePath(f->JamShellList1->rootIndex()), b);
        EXPECT_FALSE(f->JamShellList1->currentIndex().isValid());
        EXPECT_TRUE(f->JamShellList1->selectionModel()->selectedIndexes().isEmpty());

        // A row of A, made current and selected again: nothing takes it.
        selectRow(fromA);
        insert();
        f->Prelisten();
        std::unique_ptr<QMimeData> drag(f->Model()->mimeData({f->Model()->index(fromA)}));
        EXPECT_EQ(drag, nullptr);
        EXPECT_TRUE(Entries(list).isEmpty());
        EXPECT_TRUE(prelistened.isEmpty());

        // The file of B: added, pre-listened and dragged.
        WaitForRows(f, 2);
        selectRow(b + QStringLiteral("/b.mp3"));
        insert();
        f->Prelisten();
        drag.reset(f->Model()->mimeData({f->Model()->index(b + QStringLiteral("/b.mp3"))}));
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(b + QStringLiteral("/b.mp3"))});
        EXPECT_EQ(Entries(list), QStringList{b + QStringLiteral("/b.mp3")});
        EXPECT_EQ(prelistened, QStringList{b + QStringLiteral("/b.mp3")});
    }

    // Boxes that name no folder: the drives, nothing current, nothing added.
    const QString gone = path(QStringLiteral("gone"));
    QDir().mkpath(gone);
    typeFolder(gone);
    ASSERT_EQ(f->GetFolder(), gone);
    QDir(gone).removeRecursively();
    for (const QString& bad : {gone, b + QStringLiteral("/b.mp3"), QStringLiteral("B"), QStringLiteral("./B"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        typeFolder(b);
        WaitForRows(f, 2);
        selectRow(b + QStringLiteral("/b.mp3"));
        Fill(list, {});
        typeFolder(bad);
        EXPECT_TRUE(f->ShowingDrives());
        EXPECT_FALSE(f->JamShellList1->currentIndex().isValid());
        selectRow(b + QStringLiteral("/b.mp3"));
        insert();
        EXPECT_TRUE(Entries(list).isEmpty());
    }
}

class SearchKeysTest : public BrowseKeysTest {
protected:
    void TearDown() override {
        if (dmSQLite) dmSQLite->Disconnect();
        TagEdit::Shutdown();
        TdmSQLite::ResetConnectionDefinitions();
        BrowseKeysTest::TearDown();
    }
    // A library "Main" of the titles given (their tags in the tag cache); its id.
    qint32 Library(const QStringList& ATitles) {
        TDatabaseParams params;
        params.DBPath = path(QStringLiteral("tracks.db"));
        params.UsrDir = path(QString());
        TagEdit::InitDatabase(aiSQLite, params);
        TagEdit::InstallServices();
        qint32 id = -1;
        EXPECT_TRUE(dmSQLite->LibraryCreate(QStringLiteral("Main"), id));
        QDir().mkpath(path(QStringLiteral("lib")));
        for (const QString& title : ATitles) {
            const QString fn = path(QStringLiteral("lib/") + title + QStringLiteral(".mp3"));
            EXPECT_TRUE(testutil::writeFile(fn, "x"));
            const qint64 t = dmSQLite->GetTrackId(fn, true);
            TPlaylistEntry e;
            e.Title = title;
            e.Duration = 180000;
            dmSQLite->CacheSet(fn, t, e, crTag);
            dmSQLite->CacheSet(fn, t, e, crLength);
            dmSQLite->LibraryAddTrack(id, t, fn);
        }
        return id;
    }
};

// F2, "love" in the search box, Down, Insert: the first result goes into the shown playlist;
// a new search, Down, Down, Insert: the second.
TEST_F(SearchKeysTest, DownFromTheSearchBoxSelectsTheFirstResult) {
    StartWithTabs({0});
    Show(0);
    ASSERT_TRUE(Activate());
    const qint32 lib = Library({QStringLiteral("Alpha Love"), QStringLiteral("Beta"), QStringLiteral("Gamma Love")});
    ASSERT_EQ(form->findChildren<TSearchFr*>().size(), 1);
    TSearchFr* s = form->findChild<TSearchFr*>();
    s->SetLibraryId(lib);
    s->SetFieldIdx(0);
    TPlaylistFr* list = Frame(0);
    Fill(list, {});
    struct {
        int downs;
        const char* added;
    } const cases[] = {{1, "Alpha Love"}, {2, "Gamma Love"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.downs);
        form->Action("Search1")->trigger();
        ASSERT_EQ(QApplication::focusWidget(), s->edSearch);
        s->edSearch->clear();
        QTest::keyClicks(s->edSearch, QStringLiteral("love"));
        clock.advance(1000);
        ASSERT_EQ(s->TotalTracks(), 2);
        const qsizetype before = Entries(list).size();
        for (int i = 0; i < c.downs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), s->ResultList());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
        ASSERT_EQ(Entries(list).size(), before + 1);
        EXPECT_TRUE(Entries(list).contains(path(QStringLiteral("lib/%1.mp3").arg(QLatin1String(c.added)))))
            << Entries(list).join(u',').toStdString();
    }
}

} // namespace
