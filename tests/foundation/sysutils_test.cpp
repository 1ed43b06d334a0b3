// File, folder, process and system services on real files and real processes.
#include "buildinfo.h"
#include "clock.h"
#include "hv_utils.h"
#include "test_util.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

using namespace hv_utils;

namespace {

// True once `path` exists; polls generously so a loaded machine does not fail the test.
bool waitForFile(const QString& path, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path)) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

class FakePower : public ISystemPower {
public:
    bool PowerOff() override { return ++powerOffs, true; }
    bool Restart() override { return ++restarts, true; }
    bool KeepAwake(bool on) override {
        awake = on;
        ++keepAwakeCalls;
        return true;
    }
    std::atomic<int> powerOffs{0}, restarts{0}, keepAwakeCalls{0};
    std::atomic<bool> awake{false};
};

class Files : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return m_dir.filePath(rel); }
    void write(const QString& rel, const QByteArray& data = "x") { ASSERT_TRUE(testutil::writeFile(path(rel), data)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Files, SizeAndModifiedTime) {
    write("five.bin", "12345");
    EXPECT_EQ(GetFileSize(path("five.bin")), 5);
    EXPECT_EQ(GetFileSize(path("missing")), 0);
    EXPECT_EQ(GetFileSize(""), 0);
    EXPECT_EQ(GetFileModifiedTime(path("missing")), 0);
    EXPECT_EQ(GetFileModifiedTime(""), 0);
    const double now = platform::toTDateTime(QDateTime::currentDateTime());
    EXPECT_NEAR(GetFileModifiedTime(path("five.bin")), now, 1.0 / 24); // within the hour
}

TEST_F(Files, ListFilesInOrderWithoutFollowingLinks) {
    write("b.mp3");
    write("a.mp3");
    write("c.txt");
    write(".hidden.mp3");
    write("sub/d.mp3");
    write("sub/deeper/e.mp3");
    QTemporaryDir outside;
    ASSERT_TRUE(testutil::writeFile(outside.filePath("f.mp3"), "x"));
    ASSERT_TRUE(QFile::link(outside.path(), path("linkdir")));
    ASSERT_TRUE(QFile::link(m_dir.path(), path("sub/loop"))); // a loop back to the top

    const TFileFilter mp3 = [](const QFileInfo& fi) { return fi.suffix() == "mp3"; };
    const QString base = QDir(m_dir.path()).absolutePath() + "/";
    EXPECT_EQ(ListFiles(m_dir.path(), false, mp3), QStringList({base + ".hidden.mp3", base + "a.mp3", base + "b.mp3"}));
    EXPECT_EQ(ListFiles(m_dir.path(), true, mp3),
              QStringList({base + ".hidden.mp3", base + "a.mp3", base + "b.mp3", base + "sub/d.mp3",
                           base + "sub/deeper/e.mp3"}));
    EXPECT_EQ(ListFiles(m_dir.path(), false).size(), 4); // no filter: every file
    EXPECT_TRUE(ListFiles(path("missing"), true).isEmpty());
    EXPECT_TRUE(ListFiles("", true).isEmpty());
}

TEST_F(Files, DeleteDirectoryNeverFollowsLinksOut) {
    QTemporaryDir outside;
    ASSERT_TRUE(testutil::writeFile(outside.filePath("keep/precious.txt"), "keep"));
    write("victim/a.txt");
    write("victim/sub/b.txt");
    write("victim/.hidden");
    ASSERT_TRUE(QFile::link(outside.path(), path("victim/sub/linkdir")));
    ASSERT_TRUE(QFile::link(outside.filePath("keep/precious.txt"), path("victim/linkfile")));

    EXPECT_TRUE(DeleteDirectory(path("victim")));
    EXPECT_FALSE(QFileInfo::exists(path("victim")));
    EXPECT_EQ(testutil::readFile(outside.filePath("keep/precious.txt")), "keep");

    // The folder given as a link: the link goes, the folder it points to stays.
    ASSERT_TRUE(QFile::link(outside.path(), path("folderlink")));
    EXPECT_TRUE(DeleteDirectory(path("folderlink")));
    EXPECT_FALSE(QFileInfo(path("folderlink")).isSymLink());
    EXPECT_EQ(testutil::readFile(outside.filePath("keep/precious.txt")), "keep");

    EXPECT_TRUE(DeleteDirectory(path("never-existed")));
    EXPECT_FALSE(DeleteDirectory(""));
}

TEST_F(Files, CopyDirectory) {
    write("src/a.txt", "new a");
    write("src/sub/b.txt", "new b");
    write("dst/a.txt", "old a");
    ASSERT_TRUE(QFile::link(path("src"), path("src/sub/loop")));

    // Overwrite off: existing target files stay as they are and count as done.
    EXPECT_TRUE(CopyDirectory(path("src"), path("dst"), false, true));
    EXPECT_EQ(testutil::readFile(path("dst/a.txt")), "old a");
    EXPECT_EQ(testutil::readFile(path("dst/sub/b.txt")), "new b");
    EXPECT_FALSE(QFileInfo::exists(path("dst/sub/loop"))); // links to folders are not followed

    // Overwrite on replaces even a read-only target file.
    QFile::setPermissions(path("dst/a.txt"), QFileDevice::ReadOwner);
    EXPECT_TRUE(CopyDirectory(path("src"), path("dst"), true, false));
    EXPECT_EQ(testutil::readFile(path("dst/a.txt")), "new a");

    EXPECT_TRUE(CopyDirectory(path("missing"), path("dst2"), true, true));
    EXPECT_FALSE(QFileInfo::exists(path("dst2")));

    // A target entry that is a folder where a file should go: the copy fails.
    write("bad/b.txt/blocker");
    write("src2/b.txt", "b");
    write("src2/z.txt", "z"); // a later entry that succeeds must not hide the failure
    EXPECT_FALSE(CopyDirectory(path("src2"), path("bad"), true, false));
    EXPECT_EQ(testutil::readFile(path("bad/z.txt")), "z");
    try {
        CopyDirectory(path("src2"), path("bad"), true, true);
        ADD_FAILURE() << "no exception";
    } catch (const EDirCopyException& e) {
        const QString expected = QStringLiteral("Cannot copy \"%1\" to \"%2\"")
                                     .arg(path("src2") + "/b.txt", path("bad") + "/b.txt");
        EXPECT_TRUE(e.Message().startsWith("Code ")) << e.what();
        EXPECT_TRUE(e.Message().endsWith(expected)) << e.what();
    }
    // A target that cannot be created.
    write("afile");
    EXPECT_FALSE(CopyDirectory(path("src2"), path("afile/inside"), true, false));
    EXPECT_THROW(CopyDirectory(path("src2"), path("afile/inside"), true, true), EDirCopyException);
}

// Links in the source are not followed and links in the target are never written through,
// with overwrite on or off.
TEST_F(Files, CopyDirectoryNeverFollowsOrWritesThroughLinks) {
    QTemporaryDir outside;
    const QString secret = outside.filePath("secret.txt");
    ASSERT_TRUE(testutil::writeFile(secret, "outside"));
    ASSERT_TRUE(testutil::writeFile(outside.filePath("dir/x.txt"), "outside x"));
    write("src/a.txt", "new a");
    write("src/sub/b.txt", "new b");
    write("src/c.txt", "new c");
    ASSERT_TRUE(QFile::link(secret, path("src/leak.txt")));          // a source link to a file outside
    ASSERT_TRUE(QFile::link(outside.filePath("dir"), path("src/ext"))); // a source link to a folder outside
    struct Case {
        const char* name;
        bool overwrite;
    };
    for (const Case& c : {Case{"off", false}, Case{"on", true}}) {
        const QString dst = path(QStringLiteral("dst-%1").arg(QLatin1String(c.name)));
        ASSERT_TRUE(QDir().mkpath(dst));
        ASSERT_TRUE(QFile::link(secret, dst + "/a.txt"));                 // at a file's name
        ASSERT_TRUE(QFile::link(outside.filePath("dir"), dst + "/sub"));  // where a folder goes
        ASSERT_TRUE(QFile::link(outside.filePath("nothing"), dst + "/c.txt")); // dangling
        EXPECT_FALSE(CopyDirectory(path("src"), dst, c.overwrite, false)) << c.name; // the linked folder fails
        EXPECT_EQ(testutil::readFile(secret), "outside") << c.name;
        EXPECT_EQ(testutil::readFile(outside.filePath("dir/x.txt")), "outside x") << c.name;
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("dir/b.txt"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("nothing"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dst + "/leak.txt")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dst + "/ext")) << c.name;
        // Overwrite on replaces the links at file names by the copies; off keeps them.
        EXPECT_EQ(QFileInfo(dst + "/a.txt").isSymLink(), !c.overwrite) << c.name;
        if (c.overwrite) {
            EXPECT_EQ(testutil::readFile(dst + "/a.txt"), "new a");
            EXPECT_EQ(testutil::readFile(dst + "/c.txt"), "new c");
        }
        EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".cvcopy").size(), 0);
        try {
            CopyDirectory(path("src"), dst, c.overwrite, true);
            ADD_FAILURE() << "no exception";
        } catch (const EDirCopyException& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Code %1.").arg(ELOOP))) << e.what();
        }
    }
}

TEST(PathUtils, CanonicalizeAndSpecialFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"/a/b/../c/", "/a/c/"},
        {"a//b", "a/b"},
        {"/..", "/"},
        {"/../../x", "/x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CanonicalizePath(in), out) << in;
    EXPECT_TRUE(GetSpecialFolderPath(QStandardPaths::TempLocation).endsWith('/'));
}

TEST_F(Files, CopyToMemoryStream) {
    EXPECT_EQ(CopyToMemoryStream(nullptr), nullptr);
    QByteArray data(3 * 1024 * 1024 + 17, '\0');
    char* bytes = data.data();
    for (qsizetype i = 0; i < data.size(); ++i) bytes[i] = char(i * 31);
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    source.seek(1000); // copied from the beginning all the same
    const auto copy = CopyToMemoryStream(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data(), data);
    EXPECT_EQ(copy->pos(), data.size());
}

TEST_F(Files, DeleteToRecycleBin) {
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("xdg")));
    QDir().mkpath(path("xdg"));
    write("gone.txt", "bye");
    EXPECT_EQ(DeleteToRecycleBin(path("gone.txt")), 0);
    EXPECT_FALSE(QFileInfo::exists(path("gone.txt")));
    EXPECT_EQ(ListFiles(path("xdg"), true, [](const QFileInfo& fi) { return fi.fileName() == "gone.txt"; }).size(), 1);
    EXPECT_EQ(DeleteToRecycleBin(path("gone.txt")), ENOENT);
    EXPECT_EQ(DeleteToRecycleBin(""), ENOENT);
    if (savedHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedHome);
}

TEST_F(Files, StartProgramRunsWithoutShell) {
    // Blanks start nothing.
    EXPECT_EQ(StartProgram("   "), "");
    EXPECT_EQ(StartProgram(""), "");
    // Missing or unrunnable programs give the system's error text.
    EXPECT_EQ(StartProgram("no-such-program-cv --x"), "No such file or directory (2)");
    EXPECT_EQ(StartProgram(path("nothing/here")), "No such file or directory (2)");
    EXPECT_EQ(StartProgram(m_dir.path()), "Permission denied (13)");

    // Arguments are passed as they stand: no shell expands "$(...)" or runs after ";".
    qint64 pid = 0;
    const QString odd = path("$(echo z);x");
    EXPECT_EQ(StartProgram(QStringLiteral("touch \"%1\" \"%2\"").arg(odd, path("with blank")), &pid), "");
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(waitForFile(odd));
    EXPECT_TRUE(waitForFile(path("with blank")));
    EXPECT_FALSE(QFileInfo::exists(path("z")));

    StartProgramThrd(QStringLiteral("touch \"%1\"").arg(path("from-thread")));
    EXPECT_TRUE(waitForFile(path("from-thread")));
}

// A word quoted for a command text comes back whole from the split, whatever it holds, beside
// other words and beside another quoted word; a word that needs no quotes is left as it stands.
TEST(CommandWords, AnyWordComesBackWholeFromTheLine) {
    const QString words[] = {
        "plain", "bad station", "say \"hi\"", "\"", "\"\"", "\"\"\"", "\"lead", "trail\"", "\" a \"", "it's",
        "Ñandú Радио 電台", "&%#,;", "tab\there", "new\nline", "  ", "x\"\"\"y", "C:\\Program Files\\x\\",
        "/tmp/x/bad station/it's \"q\"/Plugins/lame.exe", "-out=/srv/a \"b\".m3u8",
    };
    for (const QString& w : words) {
        for (const bool always : {false, true}) {
            SCOPED_TRACE(w.toStdString() + (always ? " (always quoted)" : ""));
            const QString q = QuoteCommandWord(w, always);
            EXPECT_EQ(SplitCommandLine(q), QStringList{w});
            EXPECT_EQ(SplitCommandLine("prog " + q + " tail"), (QStringList{"prog", w, "tail"}));
            EXPECT_EQ(SplitCommandLine(q + " " + q), (QStringList{w, w}));
            EXPECT_EQ(SplitCommandLine("\t" + q + "  -x  "), (QStringList{w, "-x"}));
        }
    }
    EXPECT_EQ(QuoteCommandWord("plain"), "plain");
    EXPECT_EQ(QuoteCommandWord("it's"), "it's");
    EXPECT_EQ(QuoteCommandWord("&%#,;"), "&%#,;");
    EXPECT_EQ(QuoteCommandWord("plain", true), "\"plain\"");
    EXPECT_EQ(QuoteCommandWord("bad station"), "\"bad station\"");
    EXPECT_EQ(QuoteCommandWord("a\"b"), "\"a\"\"\"b\"");
    // Lines as users write them split as they always did.
    struct Line {
        const char* text;
        QStringList words;
    } lines[] = {
        {"\"C:\\Program Files\\lame.exe\" -b 128 -", {"C:\\Program Files\\lame.exe", "-b", "128", "-"}},
        {"  lame   \"a b\"   -  ", {"lame", "a b", "-"}},
        {"sox -t raw -r {SampleRate} - -t mp3 -", {"sox", "-t", "raw", "-r", "{SampleRate}", "-", "-t", "mp3", "-"}},
        {"x \"\" y", {"x", "y"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"/opt/my enc/enc\" \"--title=it's\"", {"/opt/my enc/enc", "--title=it's"}},
        {"", {}},
    };
    for (const Line& l : lines) EXPECT_EQ(SplitCommandLine(l.text), l.words) << l.text;
}

// A program whose path holds blanks, double quotes, an apostrophe and other letters starts from
// its quoted path, and gets such file names as single arguments.
TEST_F(Files, StartProgramRunsAProgramOfAnyName) {
    const QString folder = path("bad station/say \"hi\"/it's Ñandú &%#,;");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString prog = folder + "/my \"tool\"";
    ASSERT_TRUE(testutil::writeFile(prog, "#!/bin/sh\n{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$@\"; } > \"$0.args\"\n"));
    ASSERT_TRUE(QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString arg = folder + "/a \"b\" it's.wav";
    EXPECT_EQ(StartProgram(QuoteCommandWord(prog) + " -x " + QuoteCommandWord(arg)), "");
    ASSERT_TRUE(waitForFile(prog + ".args"));
    QByteArray got;
    for (int i = 0; i < 200 && !got.endsWith(".wav\n"); ++i, QThread::msleep(20)) got = testutil::readFile(prog + ".args");
    EXPECT_EQ(QString::fromUtf8(got), prog + "\n-x\n" + arg + "\n");
}

TEST(SystemUtils, RunAsAdminNeedsPkexec) {
    if (!QStandardPaths::findExecutable("pkexec").isEmpty()) GTEST_SKIP() << "pkexec present: would ask for rights";
    EXPECT_FALSE(RunAsAdmin("true", ""));
}

TEST(SystemUtils, PowerGoesThroughTheInstalledControl) {
    FakePower fake;
    SetSystemPower(&fake);
    EnablePrivilege("SeShutdownPrivilege");
    EXPECT_TRUE(PowerOffComputer());
    EXPECT_TRUE(RestartComputer());
    EXPECT_EQ(fake.powerOffs, 1);
    EXPECT_EQ(fake.restarts, 1);
    SetSystemPower(nullptr);
}

TEST(SystemUtils, TickCountAndVersion) {
    class StillClock : public platform::Clock {
    public:
        qint64 monotonicMs() const override { return 123456789012LL; }
        QDateTime localNow() const override { return {}; }
    } still;
    platform::Clock::setInstance(&still);
    EXPECT_EQ(TickCount64(), 123456789012LL);
    platform::Clock::setInstance(nullptr);
    const qint64 a = TickCount64();
    EXPECT_GE(TickCount64(), a);

    EXPECT_FALSE(GetAppVersion().isEmpty());
    EXPECT_EQ(GetAppVersion("corvanta"), platform::versionText());
}

TEST(SystemUtilsDeathTest, ExitWatchdogEndsTheProcessWithCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartExitWatchdog(50);
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1)); // a hung shutdown
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemUtils, KeepAwakeHoldsUntilStopped) {
    FakePower fake;
    SetSystemPower(&fake);
    StartNoSleep(60); // holds at once, not only after the first hour
    QElapsedTimer t;
    t.start();
    while (!fake.awake && t.elapsed() < 20000) QThread::msleep(5);
    EXPECT_TRUE(fake.awake);
    StartNoSleep(1); // a second start replaces the first thread
    StopNoSleep();   // returns once the thread has ended and released the block
    EXPECT_FALSE(fake.awake);
    const int calls = fake.keepAwakeCalls;
    StopNoSleep(); // nothing running: no-op
    EXPECT_EQ(fake.keepAwakeCalls, calls);
    SetSystemPower(nullptr);
}
