// The settings dialog in the running main window: Ctrl+Shift+O opens it on General and OK
// runs the opener's steps; a restart asked for by OK ends the helper, saves the profile,
// starts the guard with the restart request and closes the window once the opener is done;
// keys pressed in the hot-keys window run none of the window's commands.
#include "settings_window_fixture.h"

#include "HvButton.h"
#include "HvHotKey.h"
#include "cv_settingsbackup.h"
#include "com_settings_profile.h"
#include "frm_hotkey.h"
#include "frm_settings.h"
#include "settings_card.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

namespace {

// Answers boxes from the script but really starts processes.
class TStartingService : public ui::ScriptedService {
public:
    QString startProcess(const ui::ProcessRequest& ARequest, qint64* AProcessId) override {
        ui::ScriptedService::startProcess(ARequest, AProcessId);
        return ui::WidgetService().startProcess(ARequest, AProcessId);
    }
};

using settingstest::SettingsWindowTest;

} // namespace

TEST_F(SettingsWindowTest, CtrlShiftOOpensGeneralAndOkRunsTheOpenersSteps) {
    Start();
    com_settings::PlayerIni()->AskOnExit = false;
    bool shown = false;
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("chAskOnclose"), true}}, QStringLiteral("Button1"),
                         [&shown](QWidget* W) {
                             auto* d = qobject_cast<TfrmSettings*>(W);
                             ASSERT_TRUE(d);
                             shown = true;
                             EXPECT_EQ(d->EntryIndex(d->TreeView1->currentItem()), 0);
                             EXPECT_EQ(d->pcSettings->currentIndex(), 0);
                             EXPECT_EQ(d->windowTitle(), QStringLiteral("Settings"));
                         });
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown);
    // Stored, and the opener saved the settings and the profile.
    TPlayerIni fresh;
    fresh.Read(path(QStringLiteral("player.ini")));
    EXPECT_TRUE(fresh.AskOnExit);
    EXPECT_TRUE(exists(QStringLiteral("system.ini")));
    EXPECT_TRUE(exists(QStringLiteral("Profile/Default.prf")));
    EXPECT_TRUE(texts(rtError).isEmpty()) << texts(rtError).join('\n').toStdString();
}

TEST_F(SettingsWindowTest, RestartStartsTheGuardAndClosesTheWindowAfterTheOpener) {
    Start();
    const QString guardOut = path(QStringLiteral("guard.txt"));
    qputenv("FAKE_GUARD_OUT", guardOut.toLocal8Bit());
    com_settings::SystemIni()->GuardProgramPath = QStringLiteral(CV_FAKE_GUARD);
    // As the program wires it.
    cv_settingsbackup::SetGuardProgramPathFunc([] { return dm_player::GuardProgramPath(); });
    TStartingService starting;
    ui::ScopedService scope(starting);
    starting.answerMessage(ui::IDYES);
    // The watchdog takes effect after a restart.
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("chWatchdog"), true}}, QStringLiteral("Button1"));
    form->OpenSettingsWindow(0, 0);
    // The opener's steps ran (the profile saved) while the window still stands.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dm_player::CloseReason(), 1);
    ASSERT_EQ(starting.messages().size(), 1u);
    EXPECT_EQ(starting.messages()[0].caption, QStringLiteral("Restart required"));
    ASSERT_EQ(starting.processes().size(), 1u);
    EXPECT_EQ(starting.processes()[0].program, QStringLiteral(CV_FAKE_GUARD));
    EXPECT_TRUE(exists(QStringLiteral("Profile/Default.prf")));
    // The guard got exactly the restart request.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(guardOut).size() && waited.elapsed() < 30000) QThread::msleep(10);
    QFile f(guardOut);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("--restart\n%1\n%2\n").arg(QCoreApplication::applicationPid()).arg(QCoreApplication::applicationFilePath()));
    // Then the window closes.
    for (int i = 0; i < 100 && form->isVisible(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    qunsetenv("FAKE_GUARD_OUT");
    cv_settingsbackup::SetGuardProgramPathFunc(nullptr);
}

TEST_F(SettingsWindowTest, KeysCapturedInTheHotKeysWindowRunNoCommand) {
    Start();
    auto* repeat = form->findChild<THvButton*>(QStringLiteral("btRepeat"));
    ASSERT_TRUE(repeat);
    form->activateWindow();
    // R is the window's repeat key...
    const bool before = repeat->Down();
    QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
    QTest::keyClick(target, Qt::Key_R);
    ASSERT_NE(repeat->Down(), before);
    // ... but captured in the hot-keys window (opened from the menu) it only becomes a key.
    form->Action("N48")->trigger();
    TfrmHK* w = frm_hotkey::HotKeysWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), form.get());
    testkit::Click(w->HotKeys[3], QPoint(5, 5));
    QTest::keyClick(w->HotKeys[3], Qt::Key_R);
    EXPECT_NE(repeat->Down(), before);
    EXPECT_EQ(form->Profile()->HotKeys()->GetItem(3)->Value, 82);
    EXPECT_EQ(form->Profile()->HotKeys()->GetItem(5)->Value, 0);
    w->close();
}
