// The tool windows of the settings folder opened from the running main window: Ctrl+Y, Ctrl+T,
// the "Stream Archive" button, a click on the recording panel, "Render playlist to a file..."
// the event log's "Columns...", and the statistics item, button and panel; the stream-archive openers refuse without the settings
// right and open nothing.
#include "window_fixture.h"

#include "HvButton.h"
#include "frm_mixdown.h"
#include "frm_settings.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "frm_streamarchive.h"
#include "plmain_onair.h"
#include "zebStatusBar.h"

#include <QAction>
#include <QTest>

namespace {

class ToolWindowsTest : public windowtest::WindowTest {
protected:
    void SetUp() override {
        windowtest::WindowTest::SetUp();
        frm_settings::InstallSettingsDialog();
    }
    void TearDown() override {
        if (TSongRequestFrm* w = frm_songrequest::SongRequestsWindow()) delete w;
        if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
        if (TBroadStatsFrm* w = frm_stats::BroadStatsFrm()) delete w;
        frm_settings::UninstallSettingsDialog();
        windowtest::WindowTest::TearDown();
    }
    static void CloseArchivePanel() {
        if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
    }
};

} // namespace

TEST_F(ToolWindowsTest, EveryOpenerOpensItsWindowAndTheArchiveOnesNeedTheSettingsRight) {
    Start();
    LogIn(AllButAdmin());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NE(frm_songrequest::SongRequestsWindow(), nullptr);
    delete frm_songrequest::SongRequestsWindow();

    auto* button = form->findChild<THvSpeedButton*>(QStringLiteral("btStreamArchive"));
    ASSERT_TRUE(button);
    TzebStatusPanel* panel = form->StatusBar1()->Panels()[1];
    const std::function<void()> archiveOpeners[] = {
        [&] {
            form->activateWindow();
            QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
        },
        [&] { button->click(); },
        [&] { panel->OnClick(panel); },
    };
    for (const auto& open : archiveOpeners) {
        LogIn(AllButAdmin());
        Service.clearRecords();
        open();
        EXPECT_NE(frm_streamarchive_ui::StreamArchiveWindow(), nullptr);
        EXPECT_TRUE(Service.messages().empty());
        CloseArchivePanel();
        LogIn(AllButAdmin() & ~TUACPerms(ucSettings));
        open();
        EXPECT_EQ(frm_streamarchive_ui::StreamArchiveWindow(), nullptr);
        EXPECT_EQ(Service.messages().size(), 1u);
    }

    // The statistics window: the menu item, the toolbar button and a double click on the
    // listeners panel; the main window is its parent.
    auto* stats = form->findChild<THvSpeedButton*>(QStringLiteral("btn1"));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->text(), QStringLiteral("Broadcasting stats"));
    TzebStatusPanel* listeners = form->StatusBar1()->Panels()[2];
    const std::function<void()> statsOpeners[] = {
        [&] { form->Action("Broadcastingstatistics1")->trigger(); },
        [&] { stats->click(); },
        [&] { listeners->OnDblClick(listeners); },
    };
    EXPECT_EQ(form->Action("Broadcastingstatistics1")->text(), QStringLiteral("Broadcasting statistics..."));
    for (const auto& open : statsOpeners) {
        open();
        ASSERT_NE(frm_stats::BroadStatsFrm(), nullptr);
        EXPECT_EQ(frm_stats::BroadStatsFrm()->parentWidget(), form.get());
        EXPECT_TRUE(frm_stats::BroadStatsFrm()->isVisible());
        delete frm_stats::BroadStatsFrm();
    }

    LogIn(AllButAdmin());
    testkit::AnswerModal(QStringLiteral("MixdownFrm"), {}, QStringLiteral("Close"));
    form->Action("Mixdownplaylist1")->trigger();
    EXPECT_FALSE(testkit::ModalAnswersPending());
    testkit::AnswerModal(QStringLiteral("ReportColumnsFrm"), {}, QStringLiteral("Cancel"));
    form->OnAir()->Columns1Click();
    EXPECT_FALSE(testkit::ModalAnswersPending());
}
