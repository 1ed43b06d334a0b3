// bench-main: widgets
// The main window's layout work (offscreen, its data module on the memory device, in this
// process):
// - BM_UpdateVisibleControlsUAC: the controls that show a right follow the user's rights,
//   with 20 playlist tabs (20 playlist frames).
// - BM_WindowResize: a new window width, alternately 1200 and 1280 pixels. Arg 0: the
//   window's reaction alone (the track row split again, the left panel fitted); arg 1: the
//   whole resize with Qt's layout of the window and that reaction.
// - BM_SetTopPanelMode: the top panel switched between Full and Minimal.
// - BM_LoadLogo: the logo read from a 2,000 x 2,000 PNG (made by ffmpeg) and scaled into
//   its panel.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "com_settings_profile.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "plmain.h"
#include "plmain_playlistframe.h"
#include "plmain_listpage.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

using benchwindow::InProcessWindow;

void BM_UpdateVisibleControlsUAC(benchmark::State& state) {
    plmain::InstallPlaylistFramePages();
    {
        InProcessWindow w;
        w.LoadTabs(QStringLiteral("Twenty"), [](TPlaylistTabs* ATabs) {
            for (int t = 0; t < 20; ++t) ATabs->Add()->Caption = QStringLiteral("List %1").arg(t);
        });
        int frames = 0;
        TPlaylistFr::ProcessAllFrames([&frames](TPlaylistFr*) { ++frames; });
        // A user with every right but the administrator's, so that each right is looked up.
        TUACUser* u = UAC::Users()->Add();
        u->Username = QStringLiteral("Ann");
        u->Password = QStringLiteral("pw");
        u->Permissions = AllUACPerms() & ~TUACPerms(ucAdmin);
        if (frames < 20 || !UAC::Login(QStringLiteral("Ann"), QStringLiteral("pw"))) {
            state.SkipWithError("no 20 playlist frames or no login");
        } else {
            for (auto _ : state) w.form->UpdateVisibleControlsUAC();
            state.counters["frames"] = frames;
        }
    }
    plmain::SetPlaylistFrameFactory({});
}
BENCHMARK(BM_UpdateVisibleControlsUAC)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_WindowResize(benchmark::State& state) {
    InProcessWindow w;
    const bool whole = state.range(0) == 1;
    w.form->resize(1280, 800);
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const int width = ++i % 2 ? 1200 : 1280;
        if (whole) {
            w.form->resize(width, 800);
            QCoreApplication::processEvents();
        } else {
            state.PauseTiming();
            w.form->resize(width, 800);
            QCoreApplication::processEvents();
            w.form->FLastAutoPanelSizeWidth = -1; // as for a width not split for yet
            state.ResumeTiming();
            w.form->AutoSizeTrackPanels();
            w.form->FitLeftPanel();
        }
    }
    if (w.form->width() != (i % 2 ? 1200 : 1280)) state.SkipWithError("the window kept its width");
}
BENCHMARK(BM_WindowResize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_SetTopPanelMode(benchmark::State& state) {
    InProcessWindow w;
    int i = 0;
    for (auto _ : state) w.form->SetTopPanelMode(++i % 2 ? -1 : 0);
}
BENCHMARK(BM_SetTopPanelMode)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_LoadLogo(benchmark::State& state) {
    InProcessWindow w;
    const QString fn = w.dir.filePath(QStringLiteral("logo.png"));
    QProcess f;
    f.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=2000x2000:rate=1", "-frames:v", "1", fn});
    if (!f.waitForFinished(60000) || f.exitCode() != 0) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    w.form->Profile()->CustomLogoPath = fn;
    for (auto _ : state) w.form->LoadLogo();
    if (w.form->Profile()->CustomLogoPath != fn) state.SkipWithError("the picture was not read");
}
BENCHMARK(BM_LoadLogo)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace
