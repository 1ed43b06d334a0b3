// The settings dialog in the running main window: Ctrl+Shift+O opens it on General and OK
// runs the opener's steps; a restart asked for by OK ends the helper, saves the profile,
// starts the guard with the restart request and closes the window once the opener is done;
// keys pressed in the hot-keys window run none of the window's commands.
#include "settings_window_fixture.h"

#include "HvButton.h"
#include "broadcast_main.h"
#include "cast/encoder.h"
#include "fr_settings_broadcast.h"
#include "icecast_server.h"
#include "stream_fixture.h"
#include "HvHotKey.h"
#include "cv_settingsbackup.h"
#include "com_settings_profile.h"
#include "frm_hotkey.h"
#include "frm_settings.h"
#include "settings_card.h"
#include "test_util.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <csignal>
#include <mutex>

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
    com_settings::SystemIni()->GuardProgramPath = testutil::builtPath(CV_FAKE_GUARD);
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
    EXPECT_EQ(starting.processes()[0].program, testutil::builtPath(CV_FAKE_GUARD));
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

// "Broadcasting enabled" in the running window's settings dialog, on a private icecast2 fed by
// a tone. Unticked and OK: every output goes off air as the window's button takes it (the
// mount gone within 3 s, the encoder program ended, the button up, no question); ticked and
// OK: back with the tone. With broadcasting off, ticking the box and then an output sends
// nothing and reports no error before OK, and the status column says what the server shows
// before and after. An output the server refuses shows "error" in red, the refusal its hint.
TEST_F(SettingsWindowTest, BroadcastingSwitchedInTheDialogOnIcecast) {
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    Start();
    TPlayerIni* p = com_settings::PlayerIni();
    bctest::ToneSource tone;
    std::mutex linesLock;
    QStringList lines;
    const auto errorLines = [&](const QString& AText) {
        std::lock_guard g(linesLock);
        return lines.filter(AText);
    };
    broadcast_main::InitBroadcast(
        p,
        [&](const QString& S) {
            std::lock_guard g(linesLock);
            lines << S;
        },
        path(QString()), path(QString()), [] { return false; }, dm->WndHandle());
    struct TFinal {
        bctest::ToneSource& Tone;
        ~TFinal() {
            Tone.stop();
            broadcast_main::FinalizeBroadcast();
        }
    } final{tone};
    broadcast_main::SetSourceChannel(tone.channel(), 0);
    tone.start();
    const auto addOutput = [&](const QString& AMount, const std::string& APassword) {
        TBroadcastLock lock;
        TBroadcastOutput* o = p->BOutputs()->Add();
        o->bEnabled = true;
        o->sServer = QStringLiteral("127.0.0.1:%1%2").arg(ice.port()).arg(AMount);
        o->sPassword = QString::fromStdString(APassword);
        o->ReconnectMS = 2000;
        return o;
    };
    TBroadcastOutput* o = addOutput(QStringLiteral("/switch"), ice.sourcePassword());
    const auto mounted = [&] { return ice.adminGet("/admin/listmounts").find("/switch") != std::string::npos; };
    const auto card = [](QWidget* W) { return static_cast<settingsui::TBroadcastCard*>(qobject_cast<TfrmSettings*>(W)->Card(7)); };
    p->bEnableBroadcast = true;
    p->BroadcastOffConfirm = true; // the button would ask; the dialog's OK does not
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(bctest::waitUntil(mounted, 20000)) << ice.errorLog();

    // Unticked, OK.
    int encoder = 0;
    {
        TBroadcastLock lock;
        encoder = platform::sound::cast::encodePid(o->hEncoder);
    }
    ASSERT_GT(encoder, 0);
    Service.clearRecords();
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("cbBroadcast"), false}}, QStringLiteral("Button1"));
    form->OpenSettingsWindow(9, 0);
    QElapsedTimer off;
    off.start();
    EXPECT_TRUE(bctest::waitUntil([&] { return !mounted(); }, 10000)) << "the mount stayed";
    EXPECT_LT(off.elapsed(), 3000);
    EXPECT_TRUE(bctest::waitUntil([&] { return ::kill(encoder, 0) != 0; }, 5000)) << "the encoder program is left";
    EXPECT_FALSE(p->bEnableBroadcast);
    EXPECT_FALSE(form->tbBroadcastOn()->isChecked());
    EXPECT_TRUE(texts(rtSystem).contains(QStringLiteral("Broadcasting turned off")));
    EXPECT_TRUE(Service.messages().empty());

    // Ticked, OK: the mount is back with the tone.
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("cbBroadcast"), true}}, QStringLiteral("Button1"));
    form->OpenSettingsWindow(9, 0);
    ASSERT_TRUE(bctest::waitUntil(mounted, 20000)) << ice.errorLog();
    EXPECT_GT(bctest::toneWindows(bctest::decodeWithFfmpeg(QString::fromStdString(ice.url("/switch")), 3), 440), 0.8);

    // Broadcasting off, the output off; in the dialog the box ticked, then the output.
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("cbBroadcast"), false}}, QStringLiteral("Button1"));
    form->OpenSettingsWindow(9, 0);
    ASSERT_TRUE(bctest::waitUntil([&] { return !mounted(); }, 10000));
    {
        TBroadcastLock lock;
        o->bEnabled = false;
    }
    testkit::AnswerModal(QStringLiteral("frmSettings"), {{QStringLiteral("cbBroadcast"), true}}, QStringLiteral("Button1"),
                         [&](QWidget* W) {
                             settingsui::TBroadcastCard* c = card(W);
                             c->lvEncoders->topLevelItem(0)->setCheckState(0, Qt::Checked);
                             bool seen = false;
                             bctest::waitUntil(
                                 [&] {
                                     seen = seen || mounted();
                                     return false;
                                 },
                                 4000);
                             c->tmrStatusCheckerTimer();
                             EXPECT_FALSE(seen) << "a source reached the server before OK";
                             EXPECT_EQ(c->lvEncoders->topLevelItem(0)->text(2), QStringLiteral("off"));
                             EXPECT_TRUE(errorLines(QStringLiteral("[E40]")).isEmpty());
                         });
    form->OpenSettingsWindow(9, 0);
    EXPECT_TRUE(bctest::waitUntil(mounted, 20000)) << "OK did not start the ticked output";
    testkit::AnswerModal(QStringLiteral("frmSettings"), {}, QStringLiteral("Button3"), [&](QWidget* W) {
        settingsui::TBroadcastCard* c = card(W);
        EXPECT_TRUE(bctest::waitUntil(
            [&] {
                c->tmrStatusCheckerTimer();
                return c->lvEncoders->topLevelItem(0)->text(2) == QLatin1String("active");
            },
            10000));
    });
    form->OpenSettingsWindow(9, 0);
    EXPECT_TRUE(errorLines(QStringLiteral("Cannot start broadcasting")).isEmpty()) << lines.join('\n').toStdString();

    // A refused password.
    addOutput(QStringLiteral("/refused"), "not-the-password");
    broadcast_main::StartOutput(1);
    testkit::AnswerModal(QStringLiteral("frmSettings"), {}, QStringLiteral("Button3"), [&](QWidget* W) {
        settingsui::TBroadcastCard* c = card(W);
        QTreeWidgetItem* row = c->lvEncoders->topLevelItem(1);
        EXPECT_TRUE(bctest::waitUntil(
            [&] {
                c->tmrStatusCheckerTimer();
                return row->text(2) == QLatin1String("error");
            },
            15000));
        EXPECT_TRUE(row->toolTip(2).startsWith(QStringLiteral("[E49] Cannot start broadcasting (output 2)")))
            << row->toolTip(2).toStdString();
        EXPECT_EQ(row->foreground(2).color(), QColor(Qt::red));
    });
    form->OpenSettingsWindow(9, 0);
}
