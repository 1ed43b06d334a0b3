// The folder tree over temporary folder trees: the path walk, matching among similar names,
// expansion and collapse, the extension filter, late results of a destroyed tree, icons near
// the top, bad folders and ResolveShellLink.
#include "HvShellTreeView.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

using namespace testkit;

namespace {

// Runs the event loop until the tree is idle (listings, walk steps and icons done).
bool Settle(THvShellTreeView& T, int AMaxMs = 20000) {
    // The limit keeps a tree that never becomes idle from hanging the run: the result is then
    // false, and the ASSERT_TRUE around the call ends the test.
    QDeadlineTimer d(AMaxMs);
    // The idle state must hold over a few rounds, as posted results land one by one.
    int quiet = 0;
    while (!d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (T.Busy()) {
            quiet = 0;
            // The pause leaves processor time to the listing threads instead of spinning through
            // the event loop.
            QThread::usleep(500);
            continue;
        }
        // Only idle rounds in a row count: after three idle rounds and a busy one, five more are
        // needed.
        if (++quiet >= 5) return true;
    }
    return false;
}

void MakeDirs(const QString& ABase, const QStringList& ARel) {
    // ASSERT_TRUE returns from this helper only. A folder that cannot be made is recorded as a
    // failure, but the calling test goes on.
    for (const QString& r : ARel) ASSERT_TRUE(QDir().mkpath(ABase + QLatin1Char('/') + r));
}

// The child of a node with the text (invalid when none).
QModelIndex Child(THvShellTreeView& T, const QModelIndex& AParent, const QString& AText) {
    // Only rows already in the model are searched, so the parent must have been listed first. An
    // unlisted folder holds just the "..." row and gives an invalid index.
    auto* m = T.Model();
    for (int i = 0; i < m->rowCount(AParent); ++i) {
        const QModelIndex c = m->index(i, 0, AParent);
        if (c.data().toString() == AText) return c;
    }
    return QModelIndex();
}

QStringList Texts(THvShellTreeView& T, const QModelIndex& AParent) {
    QStringList out;
    // The texts come in row order, so comparing the list checks the sorting as well as the
    // content.
    for (int i = 0; i < T.Model()->rowCount(AParent); ++i) out << T.Model()->index(i, 0, AParent).data().toString();
    return out;
}

// Gives each test a visible tree over its own Root folder on disk. The extension filter and the
// listing hook are set through free functions and not on a tree, so they would reach the next test
// if the destructor did not reset them.
class ShellTree : public WidgetTest {
protected:
    ShellTree() {
        Root = Dir.path() + QStringLiteral("/Root");
        QDir().mkpath(Root);
        Tree = std::make_unique<THvShellTreeView>();
        Tree->SetRoots({{QStringLiteral("Root"), Root}});
        // Room for ten rows of 21 pixels and 4 more, 214 in all. The icon test depends on this
        // height, as it decides which rows are near the visible part.
        Tree->resize(300, 21 * 10 + 4);
        Tree->show();
        SetShellExtFilter({});
    }
    ~ShellTree() override {
        // The tree goes while its folders still exist: Dir is a member and removes them only after
        // this body has run.
        Tree.reset();
        SetShellExtFilter({});
        SetShellListHook(nullptr);
    }
    // Looked up anew at each call, because a QModelIndex is not meant to be kept while the model
    // changes.
    QModelIndex RootNode() { return Child(*Tree, QModelIndex(), QStringLiteral("Root")); }
    QTemporaryDir Dir;
    QString Root;
    std::unique_ptr<THvShellTreeView> Tree;
};

} // namespace

TEST_F(ShellTree, InitTreeOpensThePathLevelByLevel) {
    MakeDirs(Root, {QStringLiteral("A/B/C/D"), QStringLiteral("A/X"), QStringLiteral("Z")});
    testutil::writeFile(Root + QStringLiteral("/A/B/C/file.mp3"), "x");
    // InitTree only starts the walk; levels arrive through the event loop, so nothing can be
    // checked before Settle returns.
    Tree->InitTree(Root + QStringLiteral("/A/B/C"));
    ASSERT_TRUE(Settle(*Tree));
    EXPECT_EQ(Texts(*Tree, QModelIndex()), (QStringList{QStringLiteral("Desktop"), QStringLiteral("Root")}));
    EXPECT_EQ(Tree->SelectedPath(), Root + QStringLiteral("/A/B/C"));
    EXPECT_EQ(Tree->SelectedFolder(), Root + QStringLiteral("/A/B/C"));
    const QModelIndex a = Child(*Tree, RootNode(), QStringLiteral("A"));
    ASSERT_TRUE(a.isValid());
    EXPECT_TRUE(Tree->isExpanded(a));
    // Opening A lists all its subfolders and not just B, which leads to the target.
    EXPECT_EQ(Texts(*Tree, a), (QStringList{QStringLiteral("B"), QStringLiteral("X")}));
    // Unlisted folders show the placeholder; C itself was opened.
    EXPECT_EQ(Texts(*Tree, Child(*Tree, a, QStringLiteral("X"))), QStringList{QStringLiteral("...")});
    const QModelIndex c = Tree->currentIndex();
    EXPECT_EQ(Texts(*Tree, c), QStringList{QStringLiteral("D")}); // the file is not listed: empty filter
    EXPECT_EQ(Tree->ItemHeight(), 21);
}

TEST_F(ShellTree, WalkStopsWithoutMatchAndAfter21Steps) {
    MakeDirs(Root, {QStringLiteral("A")});
    Tree->InitTree(Root + QStringLiteral("/Missing/deeper"));
    ASSERT_TRUE(Settle(*Tree));
    // Root is on the way but "Missing" is not in it. A walk that ends early selects nothing, not
    // even the last folder it reached.
    EXPECT_TRUE(Tree->SelectedPath().isEmpty());

    QString deep = Root;
    // The target L24 lies 25 levels below Root, more than the 21 steps allowed.
    for (int i = 0; i < 25; ++i) deep += QStringLiteral("/L%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    Tree->InitTree(deep);
    ASSERT_TRUE(Settle(*Tree));
    EXPECT_TRUE(Tree->SelectedPath().isEmpty());
    EXPECT_EQ(Tree->PathInitCnt, 21);
    // Root and L0..L19 were opened: 21 expansions.
    QModelIndex n = RootNode();
    int opened = 0;
    // Each expanded node adds one and moves on to its child. Root makes it 1 and L19 makes it 21;
    // L20 is listed but not expanded, which ends the loop.
    while (n.isValid() && Tree->isExpanded(n)) {
        n = Child(*Tree, n, QStringLiteral("L%1").arg(opened++));
    }
    EXPECT_EQ(opened, 21);
}

TEST_F(ShellTree, MatchingAmongSimilarNames) {
    // "Music" is a prefix of "Music2", so a match on the start of the path alone could open the
    // wrong folder. The last row needs an exact-case match to win over one that ignores case.
    struct {
        QStringList siblings;
        QString target, opened;
    } cases[] = {
        {{QStringLiteral("Music"), QStringLiteral("Music2")}, QStringLiteral("Music2/x"), QStringLiteral("Music2")},
        {{QStringLiteral("Music"), QStringLiteral("Music2")}, QStringLiteral("Music/x"), QStringLiteral("Music")},
        {{QStringLiteral("music"), QStringLiteral("Music")}, QStringLiteral("Music/x"), QStringLiteral("Music")},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Both listing orders: the siblings made in one order and in the other.
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(c.target.toStdString() + (reversed ? " reversed" : ""));
            // Each pass gets its own folder, case0 to case5, so siblings of one pass never mix
            // with those of another. From the second pass on, the walk also has to find a folder
            // made after Root was first listed.
            const QString base = Root + QStringLiteral("/case%1").arg(n++);
            QStringList sib = c.siblings;
            if (reversed) std::reverse(sib.begin(), sib.end());
            for (const QString& s : sib) MakeDirs(base, {s + QStringLiteral("/x")});
            Tree->InitTree(base + QLatin1Char('/') + c.target);
            ASSERT_TRUE(Settle(*Tree));
            EXPECT_EQ(Tree->SelectedPath(), base + QLatin1Char('/') + c.opened + QStringLiteral("/x"));
        }
    }
}

TEST_F(ShellTree, ExpandCollapseAndFilter) {
    MakeDirs(Root, {QStringLiteral("F/sub1")});
    // The names cover both spellings of the extension, a foreign one, a hidden file and numbers
    // whose order differs from plain text order.
    for (const char* f : {"Track 10.mp3", "track 2.MP3", "notes.txt", ".hidden.mp3"})
        testutil::writeFile(Root + QStringLiteral("/F/") + QLatin1String(f), "x");
    MakeDirs(Root, {QStringLiteral("F/.hiddendir")});
    Tree->InitTree(Root + QStringLiteral("/F"));
    ASSERT_TRUE(Settle(*Tree));
    QModelIndex f = Tree->currentIndex();
    ASSERT_TRUE(f.isValid());
    // With an empty filter no files appear, and the hidden folder is left out as well.
    EXPECT_EQ(Texts(*Tree, f), QStringList{QStringLiteral("sub1")});

    // Collapsing keeps only the placeholder; re-expanding lists afresh.
    Tree->collapse(f);
    EXPECT_EQ(Texts(*Tree, f), QStringList{QStringLiteral("...")});
    // The new folder and the filter both come while F is collapsed, so only a fresh listing can
    // show them.
    MakeDirs(Root, {QStringLiteral("F/sub0")});
    SetShellExtFilter({QStringLiteral("mp3")});
    Tree->expand(f);
    // While the listing runs a second expansion does nothing.
    EXPECT_FALSE(Tree->CanExpand(f));
    ASSERT_TRUE(Settle(*Tree));
    // Folders come first, then files by number and without regard to case: 2 before 10, although
    // plain text order would put "Track 10.mp3" first. The hidden entries stay out with a filter
    // too.
    EXPECT_EQ(Texts(*Tree, f), (QStringList{QStringLiteral("sub0"), QStringLiteral("sub1"), QStringLiteral("track 2.MP3"),
                                            QStringLiteral("Track 10.mp3")}));
    Tree->setCurrentIndex(Child(*Tree, f, QStringLiteral("Track 10.mp3")));
    // For a selected file the result is its folder with a slash at the end; for a selected folder,
    // as in the first test, it is the path without one.
    EXPECT_EQ(Tree->SelectedFolder(), Root + QStringLiteral("/F/"));
}

TEST_F(ShellTree, BadFolders) {
    MakeDirs(Root, {QStringLiteral("Gone/a"), QStringLiteral("Locked/a"), QStringLiteral("Loop")});
    // The link inside Loop points back to Loop, so following it without a limit would never end.
    ASSERT_EQ(symlink((Root + QStringLiteral("/Loop")).toLocal8Bit().constData(),
                      (Root + QStringLiteral("/Loop/again")).toLocal8Bit().constData()),
              0);
    // The bytes ff and fe cannot occur in UTF-8. The folder is made with mkdir because a QString
    // could not carry this name unchanged.
    const QByteArray odd = QFile::encodeName(Root) + "/bad\xff\xfename";
    ASSERT_EQ(mkdir(odd.constData(), 0755), 0);
    ASSERT_EQ(mkdir((odd + "/inside").constData(), 0755), 0);
    Tree->InitTree(Root);
    ASSERT_TRUE(Settle(*Tree));
    const QModelIndex r = RootNode();
    // Gone, Locked, Loop and the odd name: a name that does not decode must not drop out of the
    // listing.
    ASSERT_EQ(Tree->Model()->rowCount(r), 4);

    // Removed between listing and expansion: lists empty.
    QDir(Root + QStringLiteral("/Gone")).removeRecursively();
    const QModelIndex gone = Child(*Tree, r, QStringLiteral("Gone"));
    Tree->expand(gone);
    ASSERT_TRUE(Settle(*Tree));
    EXPECT_EQ(Tree->Model()->rowCount(gone), 0);

    // The link loop lists once per expansion, never by itself.
    QModelIndex loop = Child(*Tree, r, QStringLiteral("Loop"));
    Tree->expand(loop);
    ASSERT_TRUE(Settle(*Tree));
    const QModelIndex again = Child(*Tree, loop, QStringLiteral("again"));
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(Texts(*Tree, again), QStringList{QStringLiteral("...")});

    // A name that is not UTF-8 is listed and opens.
    QModelIndex bad;
    // The row is found by its first letters only, as the text shown for the undecodable bytes is
    // not relied on.
    for (int i = 0; i < Tree->Model()->rowCount(r); ++i)
        if (Tree->Model()->index(i, 0, r).data().toString().startsWith(QStringLiteral("bad")))
            bad = Tree->Model()->index(i, 0, r);
    ASSERT_TRUE(bad.isValid());
    Tree->expand(bad);
    ASSERT_TRUE(Settle(*Tree));
    EXPECT_EQ(Texts(*Tree, bad), QStringList{QStringLiteral("inside")});

    // Without read permission (not for root, who reads everything): empty, no error.
    if (geteuid() != 0) {
        QFile::setPermissions(Root + QStringLiteral("/Locked"), QFileDevice::Permissions());
        const QModelIndex locked = Child(*Tree, r, QStringLiteral("Locked"));
        Tree->expand(locked);
        ASSERT_TRUE(Settle(*Tree));
        // Locked contains a folder "a", so zero rows can only come from the refused read.
        EXPECT_EQ(Tree->Model()->rowCount(locked), 0);
        // The rights are given back so that the temporary folder can be removed with its content.
        QFile::setPermissions(Root + QStringLiteral("/Locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    }
    EXPECT_EQ(Service.messages().size(), 0u);
    // The odd name cannot be removed through QDir (it does not survive decoding).
    rmdir((odd + "/inside").constData());
    rmdir(odd.constData());
}

TEST_F(ShellTree, DestroyedWhileListingNeitherBlocksNorReceives) {
    // 10 000 subfolders (in memory where the system has /dev/shm: removing them from a busy
    // disk takes seconds), and a listing held on its thread until the tree is gone.
    QTemporaryDir shm(QStringLiteral("/dev/shm/cv-shelltree-XXXXXX"));
    const QString big = (shm.isValid() ? shm.path() : Root) + QStringLiteral("/Big");
    // The second root is the parent of Big, so the walk has a starting point for it. Without
    // /dev/shm that parent is Root itself and both entries lead to the same folder.
    Tree->SetRoots({{QStringLiteral("Root"), Root}, {QStringLiteral("Shm"), QFileInfo(big).absolutePath()}});
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(mkdir(QFile::encodeName(big + QStringLiteral("/d%1").arg(i)).constData(), 0755), 0);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    // Other folders pass straight through, so the walk can reach Big. The hook refers to local
    // variables, which is why the test later waits for the thread to end before it returns.
    SetShellListHook([&](const QString& P) {
        if (!P.endsWith(QStringLiteral("/Big"))) return;
        std::unique_lock<std::mutex> g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    });
    // Taken while the tree is alive, so a lower count later means that a listing thread of this
    // tree has ended.
    const int before = ShellEnumThreadsAlive();
    Tree->InitTree(big);
    {
        QDeadlineTimer d(20000);
        for (;;) {
            // The walk needs events to get as far as Big. They are processed before the mutex is
            // taken, so the hook is free to set its flag meanwhile.
            QCoreApplication::processEvents();
            std::lock_guard<std::mutex> g(m);
            if (entered || d.hasExpired()) break;
        }
    }
    ASSERT_TRUE(entered);
    Tree.reset(); // returns although its listing thread is held
    {
        // The flag changes under the mutex, so the waiting thread cannot miss it between testing
        // the condition and going to sleep.
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    QDeadlineTimer d(20000);
    // The thread must be gone before the mutex and the flags leave scope, and before the hook is
    // removed.
    while (ShellEnumThreadsAlive() >= before && !d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(1000);
    }
    EXPECT_LT(ShellEnumThreadsAlive(), before);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(); // late results go nowhere

    // A second tree destroyed while the 10 000 folders are listed for real.
    SetShellListHook(nullptr);
    auto t2 = std::make_unique<THvShellTreeView>();
    t2->SetRoots({{QStringLiteral("Shm"), QFileInfo(big).absolutePath()}});
    t2->InitTree(big);
    // A fixed number of rounds and no Settle: the tree is to be destroyed in the middle of its
    // work, wherever that is.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    t2.reset();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(testutil::runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), big}));
}

TEST_F(ShellTree, IconsNearTheTopOnly) {
    QStringList many;
    // The zero-padded names N000 to N099 sort by number, so row i is always the folder Ni.
    for (int i = 0; i < 100; ++i) many << QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'));
    MakeDirs(Root, many);
    Tree->InitTree(Root);
    ASSERT_TRUE(Settle(*Tree));
    const QModelIndex r = RootNode();
    Tree->expand(r);
    ASSERT_TRUE(Settle(*Tree));
    Tree->scrollToTop();
    // Painting comes before Settle, so that icons asked for while painting are also waited for.
    ProcessPaints();
    ASSERT_TRUE(Settle(*Tree));
    auto hasIcon = [&](int row) { return !Tree->Model()->index(row, 0, r).data(Qt::DecorationRole).isNull(); };
    EXPECT_TRUE(hasIcon(0));
    EXPECT_TRUE(hasIcon(10));
    EXPECT_FALSE(hasIcon(60)); // three screens below
    EXPECT_FALSE(hasIcon(99));

    // With row 99 at the bottom of a view about ten rows high, row 92 is visible too and must get
    // its icon.
    Tree->scrollTo(Tree->Model()->index(99, 0, r), QAbstractItemView::PositionAtBottom);
    ProcessPaints();
    ASSERT_TRUE(Settle(*Tree));
    EXPECT_TRUE(hasIcon(99));
    EXPECT_TRUE(hasIcon(92));
}

TEST(ShellLink, Resolve) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString file = d + QStringLiteral("/song.mp3"), folder = d + QStringLiteral("/Music");
    testutil::writeFile(file, "x");
    QDir().mkpath(folder);
    // The helper creates the link and returns its path, so each row of the table makes its own
    // files. The target need not exist, which the broken link uses.
    auto link = [&](const QString& target, const QString& name) {
        const QString l = d + QLatin1Char('/') + name;
        EXPECT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(l).constData()), 0);
        return l;
    };
    // The content is a QByteArray because the shortcut row holds zero bytes; a plain C string
    // would end at the first one.
    auto entry = [&](const QString& name, const QByteArray& text) {
        const QString l = d + QLatin1Char('/') + name;
        testutil::writeFile(l, text);
        return l;
    };
    // Only two kinds resolve: a symbolic link whose target exists, and a desktop entry of type
    // Link with a file address. The application row has the same address as the good entry, so its
    // type alone makes it fail.
    struct {
        const char* name;
        QString link;
        bool ok;
        QString target;
    } cases[] = {
        {"link to a file", link(file, QStringLiteral("l1")), true, file},
        {"link to a folder", link(folder, QStringLiteral("l2")), true, folder},
        {"broken link", link(d + QStringLiteral("/nothing"), QStringLiteral("l3")), false, QString()},
        {"regular file", file, false, QString()},
        {"windows shortcut", entry(QStringLiteral("old.lnk"), QByteArray("L\0\0\0", 4)), false, QString()},
        {"desktop entry", entry(QStringLiteral("m.desktop"), "[Desktop Entry]\nType=Link\nName=M\nURL=file://" + QFile::encodeName(folder) + "\n"), true, folder},
        {"desktop entry, web", entry(QStringLiteral("w.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org/\n"), false, QString()},
        {"desktop entry, application", entry(QStringLiteral("a.desktop"), "[Desktop Entry]\nType=Application\nURL=file://" + QFile::encodeName(folder) + "\n"), false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString t;
        EXPECT_EQ(ResolveShellLink(c.link, t), c.ok);
        // The output text is checked only on success; what it holds after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(t, c.target);
        }
    }
}
