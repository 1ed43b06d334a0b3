// bench-main: widgets
// The main window's on-air part (offscreen, its data module on the memory device, in this
// process):
// - BM_HeartbeatTick: one run of the 100 ms heartbeat without the once-a-second refresh (its
//   periodic jobs fall on their ticks as in the program).
// - BM_UpdateTimeLabels: the once-a-second refresh with 2,000 items after the current one,
//   1,000 scheduler events and three scheduler frames (their run-in texts).
// - BM_AfterPlay: the window's answer to the after-play notification of an item.
// - BM_TrackRowRepaint: the control panel (times, now-playing, last and next bars) painted
//   into an image.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "cv_mainplayer.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "dm_player.h"
#include "fr_scheduler.h"
#include "plmain.h"
#include "plmain_heartbeat.h"
#include "plmain_onair.h"
#include "NowPlayingBar.h"
#include "timer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

struct OnAirWindow {
    QTemporaryDir dir;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
    std::vector<std::unique_ptr<TSchedulerFr>> schedulerFrames;

    OnAirWindow() {
        const QString root = dir.path() + QLatin1Char('/');
        benchwindow::UseMemoryDeviceSettings(root);
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        form = std::make_unique<TForm1>();
        dm_player::SetMainForm(form.get());
        form->resize(1000, 700);
        form->FormCreate();
        form->show();
        form->Show();
        form->FinishStartup();
        form->IdleTimer()->setEnabled(false);
        QCoreApplication::processEvents();
        // 2,002 items, the second current: 2,000 follow it.
        TPlaylist* list = form->PageFrame(0)->Playlist();
        for (int i = 0; i < 2002; ++i) {
            TPlaylistItem* it = list->AddTrack(root + QStringLiteral("Music/%1.mp3").arg(i), TPlaylistAddParams());
            it->InfoLoaded = true;
            it->T.Duration = 180000;
            it->TrackTitle = QStringLiteral("Artist %1 - Title %1").arg(i);
        }
        list->SetCurrentTrack(list->Items(1));
        dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
        for (int i = 0; i < 1000; ++i) {
            auto* e = new TSchedule;
            e->TaskName = QStringLiteral("Event %1").arg(i);
            e->EnabledEvent = false;
            cv_scheduler::Events().Add(e);
        }
        for (int i = 0; i < 3; ++i) schedulerFrames.push_back(std::make_unique<TSchedulerFr>(nullptr));
    }
    ~OnAirWindow() {
        schedulerFrames.clear();
        cv_scheduler::Events().Clear();
        benchwindow::CloseWindow(dm, form);
    }
};

void BM_HeartbeatTick(benchmark::State& state) {
    OnAirWindow w;
    plmain::TMainHeartbeat* hb = w.form->Heartbeat();
    hb->Jobs.TimeLabels = nullptr;
    for (auto _ : state) hb->Tick();
}
BENCHMARK(BM_HeartbeatTick)->Unit(benchmark::kMicrosecond)->Iterations(6000);

void BM_UpdateTimeLabels(benchmark::State& state) {
    OnAirWindow w;
    plmain::TMainHeartbeat* hb = w.form->Heartbeat();
    for (auto _ : state) hb->UpdateTimeLabels();
}
BENCHMARK(BM_UpdateTimeLabels)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_AfterPlay(benchmark::State& state) {
    OnAirWindow w;
    TPlaybackControl* c = dm_player::PlaybackControl();
    for (auto _ : state) w.form->OnAir()->DoPlaybackEvent(c, plnAfterPlay);
}
BENCHMARK(BM_AfterPlay)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TrackRowRepaint(benchmark::State& state) {
    OnAirWindow w;
    w.form->OnAir()->NPBar->SetTitle(QStringLiteral("Artist - A title long enough to need its box"));
    QWidget* panel = w.form->pnControl();
    QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&img);
        panel->render(&p);
    }
}
BENCHMARK(BM_TrackRowRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
