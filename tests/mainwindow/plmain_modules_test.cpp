// The companion programs started from the main window: their argument lists, their rights,
// their paths (settings or the program folder), and one real start of a program that writes
// what it received.
#include "window_fixture.h"

#include "HvButton.h"
#include "cv_uac.h"
#include "fr_notepad.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTextEdit>

namespace {

// A program that writes each argument on a line of "<itself>.args" (whole or not at all).
const QByteArray kArgsWriter = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n";

class ModulesTest : public windowtest::WindowTest {
protected:
    // A companion program in the program folder (or at APath).
    QString Program(const QString& APath) {
        EXPECT_TRUE(testutil::writeFile(APath, kArgsWriter));
        QFile::setPermissions(APath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return APath;
    }
    QString Id() const { return QString::number(dm_player::MainWindowBusId()); }
};

// Each launcher: its shortcut, its right and the arguments the program gets. A profile path
// with blanks stays one argument.
TEST_F(ModulesTest, LaunchersStartTheirProgramWithItsArguments) {
    Start();
    const QString profile = path(QStringLiteral("My Profiles/On air.prf"));
    com_settings::SetCurrentProfileFN(profile);
    const QString library = Program(path(QStringLiteral("lib dir/library")));
    com_settings::SystemIni()->MusicLibraryPath = library;
    const QString viewer = Program(path(QStringLiteral("ReportGenerator")));
    const QString plgen = Program(path(QStringLiteral("Quorrin")));
    const QString ads = Program(path(QStringLiteral("Spotwell")));
    struct Row {
        const char* action;
        const char* keys;
        TUACPerms right; // none: every user
        QString program;
        QStringList arguments;
    } const rows[] = {
        {"aModuleMusicLibrary", "Ctrl+B", ucLibrary, library, {"-playerwnd=" + Id(), "-profile=" + profile}},
        {"aModulePlgen", "Ctrl+G", ucPlGen, plgen, {"-plwnd=" + Id()}},
        {"aModuleReportGen", "", {}, viewer, {"-profile=" + profile, "--handle=" + Id()}},
        {"aModuleAds", "Ctrl+H", ucAds, ads, {"-player=" + Id()}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        QAction* a = form->Action(r.action);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->shortcut(), QKeySequence(QLatin1String(r.keys)));
        // With the right.
        LogIn(AllButAdmin());
        Service.clearRecords();
        a->trigger();
        ASSERT_EQ(Service.processes().size(), 1u);
        EXPECT_EQ(Service.processes()[0].program, r.program);
        EXPECT_EQ(Service.processes()[0].arguments, r.arguments);
        EXPECT_TRUE(Service.messages().empty());
        // Without it: the refusal and nothing started; the report viewer needs no right.
        LogIn(AllButAdmin() & ~r.right);
        Service.clearRecords();
        a->trigger();
        EXPECT_EQ(Service.processes().size(), r.right ? 0u : 1u);
        EXPECT_EQ(Service.messages().size(), r.right ? 1u : 0u);
    }
    // The toolbar's module buttons run the same actions.
    for (const char* b : {"tbPlGen", "tbLibrary", "tbAds", "tbReportGen"}) EXPECT_TRUE(form->findChild<THvSpeedButton*>(QLatin1String(b))) << b;
    // Quorrin is the first item of the Playlist menu.
    EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("Playlist1"))->actions().value(0), form->Action("aModulePlgen"));
}

// A missing program, a folder or a path setting naming nothing: nothing starts, nothing shows.
// Ctrl+H in a notepad's editor belongs to the editor.
TEST_F(ModulesTest, NothingStarts) {
    Start();
    LogIn(AllButAdmin());
    const auto started = [&](const char* AAction) {
        Service.clearRecords();
        form->Action(AAction)->trigger();
        EXPECT_TRUE(Service.messages().empty()) << AAction;
        return Service.processes().size();
    };
    // No program files in the program folder.
    for (const char* a : {"aModuleMusicLibrary", "aModulePlgen", "aModuleReportGen", "aModuleAds"}) EXPECT_EQ(started(a), 0u) << a;
    // A folder, a missing file.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder"))));
    com_settings::SystemIni()->MusicLibraryPath = path(QStringLiteral("folder"));
    com_settings::SystemIni()->ReportViewerPath = path(QStringLiteral("gone"));
    EXPECT_EQ(started("aModuleMusicLibrary"), 0u);
    EXPECT_EQ(started("aModuleReportGen"), 0u);
    // The ad scheduler from a notepad's editor, then from elsewhere.
    Program(path(QStringLiteral("Spotwell")));
    auto* notes = new TNotepadFr(form.get());
    notes->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    notes->RichEdit1->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == notes->RichEdit1; }, 5000));
    EXPECT_EQ(started("aModuleAds"), 0u);
    form->setFocus(Qt::OtherFocusReason);
    notes->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !qobject_cast<QTextEdit*>(QApplication::focusWidget()); }, 5000));
    EXPECT_EQ(started("aModuleAds"), 1u);
    delete notes;
}

// A real start: the program gets its arguments as they are, the profile path with its blanks
// as one.
TEST_F(ModulesTest, RealProgramGetsItsArguments) {
    Start();
    ui::WidgetService real;
    ui::ScopedService scope(real);
    const QString profile = path(QStringLiteral("My Profiles/On air.prf"));
    com_settings::SetCurrentProfileFN(profile);
    const QString viewer = Program(path(QStringLiteral("Report viewer/viewer")));
    com_settings::SystemIni()->ReportViewerPath = viewer;
    form->Action("aModuleReportGen")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(viewer + QStringLiteral(".args")); }, 30000));
    EXPECT_EQ(QString::fromUtf8(testutil::readFile(viewer + QStringLiteral(".args"))),
              QStringLiteral("-profile=%1\n--handle=%2\n").arg(profile, Id()));
}

} // namespace
