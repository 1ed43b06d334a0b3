// The progress window's jobs on real folders and files (a temporary SQLite library for the
// copied track parameters) and the input boxes, driven through their real dialogs.
#include "frm_myinputquery.h"
#include "frm_progress.h"
#include "tool_dialogs.h"
#include "widget_kit.h"

#include "com_settings.h"
#include "db_sqlite.h"
#include "frames_services.h"
#include "test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

namespace {

using testkit::AnswerModal;

class ToolJobsTest : public testkit::WidgetTest {
protected:
    ToolJobsTest() {
        com_settings::CreateGlobalSettings();
        tool_dialogs::InstallToolDialogs();
    }
    ~ToolJobsTest() override { frames_services::ResetServices(); }
    QString Make(const QString& ARel, const QByteArray& AData = "x") {
        const QString fn = dir.filePath(ARel);
        QDir().mkpath(QFileInfo(fn).path());
        EXPECT_TRUE(testutil::writeFile(fn, AData));
        return fn;
    }
    static void PressEscape(QWidget* W) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(W, &e);
    }
    QTemporaryDir dir;
};

// A scan hands only the playable files, hidden ones too, in folder then logical name order;
// a link back to a parent folder is not followed again.
TEST_F(ToolJobsTest, ScanListsPlayableFilesOnceInOrder) {
    const QString root = dir.filePath("music");
    Make("music/b10.mp3");
    Make("music/b2.MP3");
    Make("music/notes.txt");
    Make("music/Sub/c.wav");
    Make("music/.hidden/d.flac");
    ASSERT_TRUE(QFile::link(root, root + "/Sub/loop"));
    QStringList files;
    ASSERT_TRUE(frames_services::Services().ScanFolderWithProgress(root, "Please wait...", files));
    EXPECT_EQ(files, (QStringList{root + "/b2.MP3", root + "/b10.mp3", root + "/.hidden/d.flac", root + "/Sub/c.wav"}));
    // An unreadable or missing folder adds nothing, without a message.
    QStringList none{"kept"};
    EXPECT_TRUE(frames_services::Services().ScanFolderWithProgress(dir.filePath("missing"), "x", none));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(Service.messages().empty());
}

// A job that runs until cancelled: Escape terminates it, the window closes and the callback
// never sees a list; the elapsed time reads minutes and seconds, then hours.
TEST_F(ToolJobsTest, EscapeCancelsTheJob) {
    class TWaitJob : public THvThread {
    public:
        explicit TWaitJob(TProgressFrm* W) : FWindow(W) {}

    protected:
        void Execute() override {
            while (!Terminated()) QThread::msleep(1);
            QMetaObject::invokeMethod(FWindow, [w = FWindow] { w->JobDone(false); }, Qt::QueuedConnection);
        }
        TProgressFrm* FWindow;
    };
    TProgressFrm w;
    bool called = false;
    w.Callback = [&](QStringList) { called = true; };
    w.List = std::make_unique<QStringList>(QStringList{"a.mp3"});
    w.Thrd = std::make_unique<TWaitJob>(&w);
    w.Thrd->Start();
    AnswerModal("ProgressFrm", {}, {}, [](QWidget* W) { PressEscape(W); });
    w.exec();
    // Escape terminated the job, which closed the window without handing the list over.
    EXPECT_FALSE(called);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Thrd, nullptr);

    TProgressFrm t;
    t.StartTime -= 59 * 60 * 1000 + 59 * 1000;
    t.SetSubTitle("x");
    EXPECT_EQ(t.lbElapsed->text(), "Elapsed: 59:59");
    t.StartTime -= 1000;
    t.SetSubTitle("x");
    EXPECT_EQ(t.lbElapsed->text(), "Elapsed: 1:00:00");
}

// Copying numbered gives "001. " ... with the sources' track parameters; an existing target
// asks Abort/Retry/Ignore: Retry after the obstacle is gone copies it, Ignore goes on, Abort
// stops. An empty list closes at once.
TEST_F(ToolJobsTest, CopyNumberedWithParametersAndErrors) {
    TdmSQLite::ResetConnectionDefinitions();
    auto db = std::make_unique<TdmSQLite>();
    db->Connect(dir.filePath("tracks.db"));
    ASSERT_TRUE(db->PingResult());
    dmSQLite = db.get();
    const QStringList files{Make("src/a.mp3", "A"), Make("src/b.mp3", "B"), Make("src/c.mp3", "C")};
    TPlaylistEntry params;
    params.Rating = 4;
    ASSERT_TRUE(db->SetTrackParams(db->GetTrackId(files[1], true), params));
    const QString target = dir.filePath("out");
    QDir().mkpath(target);
    frm_progress::CopyFilesWithProgress("Copying...", files, target, true);
    EXPECT_EQ(QDir(target).entryList(QDir::Files), (QStringList{"001. a.mp3", "002. b.mp3", "003. c.mp3"}));
    EXPECT_EQ(testutil::readFile(target + "/002. b.mp3"), QByteArray("B"));
    TPlaylistEntry copied;
    bool valid = false;
    ASSERT_TRUE(db->GetTrackParams(db->GetTrackId(target + "/002. b.mp3", false), copied, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(copied.Rating, 4);
    EXPECT_TRUE(Service.messages().empty());

    // Unnumbered onto existing names: the first box is answered Retry once the obstacle has
    // been removed (so the same file is copied), the second Ignore, the third Abort.
    const QString plain = dir.filePath("plain");
    QDir().mkpath(plain);
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) Make(QStringLiteral("plain/") + n, "old");
    QFile::remove(plain + "/c.mp3");
    struct TRemover : ui::ScriptedService {
        QString Obstacle;
        int messageBox(const QString& T, const QString& C, int F, const QString& H) override {
            const int n = int(messages().size());
            const int r = ui::ScriptedService::messageBox(T, C, F, H);
            if (n == 0) QFile::remove(Obstacle);
            return r;
        }
    } remover;
    remover.Obstacle = plain + "/a.mp3";
    ui::ScopedService scope(remover);
    remover.answerMessage(ui::IDRETRY);
    remover.answerMessage(ui::IDIGNORE);
    frm_progress::CopyFilesWithProgress("Copying...", files, plain, false);
    const auto m = remover.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Copy error. File: " + files[0] + "\r\nError: The file exists.");
    EXPECT_EQ(m[0].caption, "Copy error");
    EXPECT_EQ(m[0].flags, ui::MB_ABORTRETRYIGNORE | ui::MB_ICONERROR);
    EXPECT_EQ(testutil::readFile(plain + "/a.mp3"), QByteArray("A")); // retried
    EXPECT_EQ(testutil::readFile(plain + "/b.mp3"), QByteArray("old")); // ignored
    EXPECT_EQ(testutil::readFile(plain + "/c.mp3"), QByteArray("C"));
    remover.clearRecords();
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) QFile::remove(plain + "/" + n);
    Make("plain/a.mp3", "old");
    remover.answerMessage(ui::IDABORT);
    frm_progress::CopyFilesWithProgress("Copying...", files, plain, false);
    EXPECT_EQ(remover.messages().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(plain + "/b.mp3"));

    frm_progress::CopyFilesWithProgress("Copying...", {}, plain, true);
    dmSQLite = nullptr;
    db.reset();
    TdmSQLite::ResetConnectionDefinitions();
}

// Closing the window while a long file is copied calls the copy off at once: the window's wait
// for its job ends within a moment (not when the last byte is written), and no part of the file
// is left in the target.
TEST_F(ToolJobsTest, ClosingStopsALongCopyAtOnce) {
    const QString big = dir.filePath("src/long.wav");
    QDir().mkpath(dir.filePath("src"));
    {
        QFile f(big); // 4 GB that take no room: the copy writes them all
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(4) << 30));
    }
    const QString target = dir.filePath("out");
    QDir().mkpath(target);
    qint64 closeMs = -1;
    bool begun = false;
    AnswerModal("ProgressFrm", {}, {}, [&](QWidget* W) {
        QElapsedTimer t;
        t.start();
        while (!begun && t.elapsed() < 30000) {
            begun = QFileInfo(target + "/long.wav").size() > 0;
            QThread::msleep(2);
        }
        t.restart();
        W->close();
        closeMs = t.elapsed();
    });
    frm_progress::CopyFilesWithProgress("Copying...", {big}, target, false);
    ASSERT_TRUE(begun) << "the copy did not begin";
    EXPECT_GE(closeMs, 0);
    EXPECT_LT(closeMs, 1000) << "the close waited for the whole file";
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(Service.messages().empty());
}

// The input boxes: OK gives the edited text, Cancel the default (MyInputBox) or false with the
// value unchanged (MyInputQuery); the prompt is the edit's accessible name.
TEST_F(ToolJobsTest, InputBoxes) {
    auto& s = frames_services::Services();
    QString accessible;
    AnswerModal("RenameFrm", {{"edString", "Morning show"}}, "OK",
                [&](QWidget* W) { accessible = W->findChild<QLineEdit*>("edString")->accessibleName(); });
    QString v = "old";
    EXPECT_TRUE(s.MyInputQuery("New tab", "Enter name", v));
    EXPECT_EQ(v, "Morning show");
    EXPECT_EQ(accessible, "Enter name");
    AnswerModal("RenameFrm", {{"edString", "changed"}}, "Cancel");
    EXPECT_FALSE(s.MyInputQuery("New tab", "Enter name", v));
    EXPECT_EQ(v, "Morning show");
    AnswerModal("RenameFrm", {{"edString", "changed"}}, "Cancel");
    EXPECT_EQ(s.MyInputBox("Rename", QString(), "default"), "default");
    QString caption;
    AnswerModal("RenameFrm", {}, "OK", [&](QWidget* W) { caption = W->windowTitle(); });
    EXPECT_EQ(s.MyInputBox("Rename", QString(), "kept"), "kept");
    EXPECT_EQ(caption, "Rename");
}

} // namespace
