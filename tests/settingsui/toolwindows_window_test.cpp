// The tool windows of the settings folder opened from the running main window: Ctrl+Y, Ctrl+T,
// the "Stream Archive" button, a click on the recording panel, "Render playlist to a file...",
// the event log's "Columns...", and the statistics item, button and panel; the stream-archive
// openers refuse without the settings right and open nothing. Ctrl+Q's queue window over the
// main player's queue.
#include "window_fixture.h"

#include "HvButton.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings_datafolder.h"
#include "cv_mainplayer.h"
#include "fr_playbackqueue.h"
#include "frm_playbackqueue.h"
#include "frm_mixdown.h"
#include "frm_settings.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "frm_streamarchive.h"
#include "plmain_onair.h"
#include "zebStatusBar.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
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
        if (TPlaybackQueueFrm* w = frm_playbackqueue::PlaybackQueueWindow()) delete w;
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

// Ctrl+Q opens the queue window over the main window; it shows the main player's queue beside a
// QUEUE tab's frame; closed, it goes with its place saved in the profile's position file, and
// the tab still shows what is added to the queue; reopened, it is where it was.
TEST_F(ToolWindowsTest, QueueWindowOpensWithCtrlQAndClosingItLeavesTheQueueTabsListening) {
    Start();
    LogIn(AllButAdmin());
    TPlaylist* list = form->PageFrame(0)->Playlist();
    for (int i = 0; i < 3; ++i) {
        TPlaylistItem* it = list->AddTrack(QStringLiteral("/m/q%1.mp3").arg(i), TPlaylistAddParams());
        it->TrackTitle = QStringLiteral("Queued %1").arg(i);
        it->T.Duration = 60000;
    }
    TPlaybackQueue* queue = dm_player::MainPlayback()->PlaybackQueue();
    // The profile's folder (the position file lies beside the profile file, which the test never saved).
    ASSERT_TRUE(QDir().mkpath(QFileInfo(com_settings::CurrentProfileFN()).absolutePath()));
    QWidget page;
    auto* tab = new TPlaybackQueueFr(&page);
    tab->Init();
    const auto openWithCtrlQ = [&] {
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        return frm_playbackqueue::PlaybackQueueWindow();
    };

    TPlaybackQueueFrm* w = openWithCtrlQ();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Playback queue"));
    EXPECT_EQ(w->parentWidget(), form.get());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(openWithCtrlQ(), w) << "one window";
    queue->Add(list, list->Items(0));
    EXPECT_EQ(w->PlaybackQueueFr1()->Model()->rowCount(), 1);
    EXPECT_EQ(tab->Model()->rowCount(), 1);
    w->move(60, 70);
    w->resize(520, 280);
    w->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(frm_playbackqueue::PlaybackQueueWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    queue->Add(list, list->Items(2));
    ASSERT_EQ(tab->Model()->rowCount(), 2);
    EXPECT_EQ(tab->Model()->index(1, 1).data().toString(), QStringLiteral("Queued 2"));
    EXPECT_EQ(tab->lbTotalDuration->text(), QStringLiteral("02:00"));
    const QString posFile = com_settings::GetNotesPosFileName(com_settings::CurrentProfileFN());
    ASSERT_TRUE(posFile.endsWith(QStringLiteral(".notespos"))) << posFile.toStdString();
    QSettings ini(posFile, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("CV.PlaybackQueue/W")).toInt(), 520);
    EXPECT_EQ(ini.value(QStringLiteral("CV.PlaybackQueue/H")).toInt(), 280);

    w = openWithCtrlQ();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(520, 280));
    EXPECT_EQ(w->PlaybackQueueFr1()->Model()->rowCount(), 2);
    queue->Clear();
    EXPECT_EQ(w->PlaybackQueueFr1()->Model()->rowCount(), 0);
    EXPECT_EQ(tab->Model()->rowCount(), 0);
}
