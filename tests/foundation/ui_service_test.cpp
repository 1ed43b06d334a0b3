#include "hv_utils.h"
#include "job_hooks.h"
#include "ui_service.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <thread>

using namespace ui;

TEST(UiService, ButtonsAndDefaultResults) {
    struct Case {
        int flags;
        std::vector<int> buttons;
        int def;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES}, // no third button
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageBoxButtons(c.flags), c.buttons) << c.flags;
        EXPECT_EQ(defaultMessageBoxResult(c.flags), c.def) << c.flags;
    }
}

TEST(UiService, ScriptedAnswersAndRecords) {
    ScriptedService s;
    ScopedService scope(s);
    s.answerMessage(IDNO);
    EXPECT_EQ(hv_utils::MyMessageBox("Save?", "Corvanta", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(hv_utils::MyMessageBox("Again?", "Corvanta", MB_YESNO | MB_DEFBUTTON2), IDNO); // queue empty: default
    hv_utils::ErrorMessageBox("Copy failed");
    const auto m = s.messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[2].caption, "Error");
    EXPECT_EQ(m[2].flags, MB_OK | MB_ICONERROR);

    QString folder = "/start";
    EXPECT_FALSE(service().selectFolder(folder, "Pick"));
    s.answerFolder(QString("/chosen"));
    EXPECT_TRUE(service().selectFolder(folder, "Pick"));
    EXPECT_EQ(folder, "/chosen");
    EXPECT_EQ(s.folderRequests(), (std::vector<QString>{"/start", "/start"}));
}

TEST(UiService, MessageBoxFromWorkerThreadIsQueuedToMainThread) {
    ScriptedService s;
    ScopedService scope(s);
    int result = 0;
    std::thread worker([&] { result = hv_utils::MyMessageBox("From worker", "Note", MB_OK); });
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(s.messages().empty()); // not shown yet
    QCoreApplication::processEvents();
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_EQ(s.messages()[0].text, "From worker");
}

TEST(UiService, WidgetMessageBoxReturnsPressedButtonCode) {
    // Presses "No" on the real box once it is up (offscreen platform).
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::No)->click();
    });
    WidgetService w;
    EXPECT_EQ(w.messageBox("Proceed?", "Corvanta", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(WidgetService::toQtFilters("Audio files|*.mp3;*.wav|All files|*.*"),
              QStringList({"Audio files (*.mp3 *.wav)", "All files (*)"}));
}

// Help: the box's topic opens and the box stays open for the next answer, in the scripted
// service and on the real box; without MB_HELP a scripted Help opens nothing.
TEST(UiService, HelpButtonOpensTopicAndKeepsBoxOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("help"));
    QFile page(dir.filePath("help/pfl.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const QString topic = dir.filePath("help.chm") + "::/pfl.htm";
    ScriptedService s;
    ScopedService scope(s);
    s.answerMessage(IDHELP);
    s.answerMessage(IDNO);
    EXPECT_EQ(hv_utils::MyMessageBox("Device?", "Preview device", MB_YESNO | MB_HELP, topic), IDNO);
    EXPECT_EQ(s.openedUrls(), std::vector<QString>{page.fileName()});
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_EQ(s.messages()[0].helpTopic, topic);
    s.answerMessage(IDHELP);
    EXPECT_EQ(hv_utils::MyMessageBox("Plain", "Note", MB_OK, topic), IDOK);
    EXPECT_EQ(s.openedUrls().size(), 1u);

    // The real box: Help opens the topic (through the scripted service's openUrl), then OK.
    int helps = 0;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->button(QMessageBox::Help)->click();
                helps = int(s.openedUrls().size());
                box->button(QMessageBox::Ok)->click();
            }
    });
    WidgetService w;
    EXPECT_EQ(w.messageBox("Device?", "Preview device", MB_OK | MB_ICONWARNING | MB_HELP, topic), IDOK);
    EXPECT_EQ(helps, 2);
}

TEST(UiService, ScriptedFontDialog) {
    ScriptedService s;
    ScopedService scope(s);
    QFont f("DejaVu Sans", 10);
    EXPECT_FALSE(service().fontDialog(f)); // no answer: cancelled
    s.answerFont(QFont("DejaVu Serif", 14));
    EXPECT_TRUE(service().fontDialog(f));
    EXPECT_EQ(f.family(), "DejaVu Serif");
    ASSERT_EQ(s.fontRequests().size(), 2u);
    EXPECT_EQ(s.fontRequests()[1].family(), "DejaVu Sans");
}

// What the program's close does to the boxes and dialogs open (closeModalWindows): each exec()
// returns unanswered, as cancelled: a box without Cancel gives neither Yes nor No, a box whose
// one answer is OK gives OK, a dialog that refuses Cancel and its close box goes all the same,
// a folder picker chooses nothing. The close box of a box with OK and Help closes it with OK.
// Once the program is closing no box or picker of the service shows: the same results at once.
TEST(UiService, BoxesAndDialogsCloseUnansweredWithTheProgram) {
    // A dialog that only a login may close.
    class Locked : public QDialog {
    public:
        void reject() override {}
        void closeEvent(QCloseEvent* e) override { e->ignore(); }
    };
    WidgetService w;
    struct Case {
        const char* name;
        std::function<int()> open;
        int result;
        bool closeBox = false; // the box's close box instead of the program's close
        bool service = true;   // shown by the service (else a dialog of its own)
    };
    const Case cases[] = {
        {"Yes, No", [&] { return w.messageBox("Sure?", "Corvanta", MB_YESNO | MB_ICONQUESTION); }, IDCANCEL},
        {"Abort, Retry, Ignore", [&] { return w.messageBox("Copy error", "Copy error", MB_ABORTRETRYIGNORE); }, IDCANCEL},
        {"OK, Help", [&] { return w.messageBox("Device?", "Preview device", MB_OK | MB_HELP); }, IDOK},
        {"OK, Help: close box", [&] { return w.messageBox("Device?", "Preview device", MB_OK | MB_HELP); }, IDOK, true},
        {"dialog refusing Cancel", [] { return Locked().exec(); }, QDialog::Rejected, false, false},
        {"folder picker",
         [&] {
             QString folder = QDir::tempPath();
             return int(w.selectFolder(folder, "Pick"));
         },
         0},
    };
    for (const bool closing : {false, true}) {
        program_closing::SetClosing(closing);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (closing ? ", program closing" : ""));
            // Closes the box once it is up (a box left open by the close box too, so that a
            // failure cannot hold the test).
            int shown = 0;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box) return;
                if (++shown == 1 && c.closeBox) box->close();
                else closeModalWindows();
            });
            poll.start(5);
            EXPECT_EQ(c.open(), c.result);
            EXPECT_EQ(shown, closing && c.service ? 0 : 1);
        }
    }
    program_closing::SetClosing(false);
}
