#include "hv_utils.h"
#include "ui_service.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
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
