// bench-main: widgets
// The main window's controls that run on its main thread often (offscreen window, its data
// module on the memory device, in this process):
// - BM_CheckJingles: the quick-jingle buttons, hints and menu items refreshed for ten MP3
//   jingles of 5 s (made by ffmpeg); it runs before every jingle start.
// - BM_VolPosChange: the volume slider moved (alternately 500 and 600) and applied to the seven
//   outputs with the status bar's word.
// - BM_SlidersTick: one 50 ms gain-label refresh; the ducking unchanged (arg 0) or changing
//   every tick, so the label's text and colour change (arg 1).
// - BM_KeyThroughFilter: one key press (J: no hot key and no key of the list's row menu, so
//   nothing but the list's own type-ahead runs after the decision)
//   sent to the focused playlist, through the window's key filter, which builds its picture of
//   the focus, the pages and the hot-key table for every key: 9 tabs in the playlist area, two
//   of them cart walls.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "HvTrack.h"
#include "audio_main.h"
#include "audio_playback_player.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "dm_player.h"
#include "plmain.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>

namespace {

using benchwindow::InProcessWindow;

void BM_CheckJingles(benchmark::State& state) {
    InProcessWindow w;
    auto* p = dynamic_cast<TProfileStd*>(w.form->Profile());
    if (!p) {
        state.SkipWithError("no profile");
        return;
    }
    TStringArr* jingles = p->Jingles();
    jingles->Clear();
    for (int i = 0; i < 10; ++i) {
        const QString fn = w.dir.filePath(QStringLiteral("Jingle %1.mp3").arg(i + 1));
        QProcess f;
        f.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=5").arg(440 + 40 * i),
                                           "-ac", "2", "-ar", "44100", "-b:a", "128k", fn});
        if (!f.waitForFinished(60000) || f.exitCode() != 0) {
            state.SkipWithError("ffmpeg could not make the jingles");
            return;
        }
        jingles->Add()->Value = fn;
    }
    p->ToolbarJingleButtons = true;
    for (auto _ : state) w.form->CheckJingles();
    if (!w.form->Action("jin10")->isEnabled()) state.SkipWithError("the jingles were not found");
}
BENCHMARK(BM_CheckJingles)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_VolPosChange(benchmark::State& state) {
    InProcessWindow w;
    if (dm_player::Audio()->GetOutputs().size() != 7) {
        state.SkipWithError("not seven outputs");
        return;
    }
    THvTrack* vol = w.form->tbVol();
    int i = 0;
    for (auto _ : state) vol->SetPosition(++i % 2 ? 500 : 600);
    if (dm_player::Audio()->GetOutputs()[6].Volume != (vol->Position() + 1) / 10) state.SkipWithError("not applied");
    QCoreApplication::processEvents();
}
BENCHMARK(BM_VolPosChange)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_SlidersTick(benchmark::State& state) {
    InProcessWindow w;
    w.form->tmrSliders()->setEnabled(false);
    TPlayback* player = dm_player::MainPlayback();
    const bool changing = state.range(0) == 1;
    int i = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            player->SetStreamMicAtt(++i % 2 ? -20 : 0);
            state.ResumeTiming();
        }
        w.form->tmrSlidersTimer();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SlidersTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_KeyThroughFilter(benchmark::State& state) {
    plmain::InstallPlaylistFramePages();
    {
        InProcessWindow w;
        w.LoadTabs(QStringLiteral("Nine"), [](TPlaylistTabs* ATabs) {
            for (int t = 0; t < 9; ++t) {
                TPlaylistTab* tab = ATabs->Add();
                tab->Caption = QStringLiteral("Tab %1").arg(t);
                tab->TabType = t == 3 || t == 6 ? 2 : 0; // two cart walls
            }
        });
        QWidget* list = w.form->findChild<QAbstractItemView*>(QStringLiteral("FLV"));
        if (list) list->setFocus();
        if (w.form->PageCount() != 9 || !list || w.form->focusWidget() != list || !w.form->LoginStepDone) {
            state.SkipWithError("no 9 tabs, no focused list or the start-up unfinished");
        } else {
            for (auto _ : state) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
                QCoreApplication::sendEvent(list, &press);
            }
        }
    }
    plmain::SetPlaylistFrameFactory({});
}
BENCHMARK(BM_KeyThroughFilter)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

} // namespace
