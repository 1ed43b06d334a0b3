#include "hv_utils.h"
#include "ui_service.h"

#include <QApplication>
#include <QAbstractButton>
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
