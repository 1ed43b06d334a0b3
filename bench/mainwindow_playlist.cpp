// bench-main: widgets
// The main window's playlist commands on big lists (offscreen, the playlist frame on the pages,
// the data module on the memory device, in this process):
// - BM_TabSwitch10k: showing another tab whose list holds 10,000 items (its submenus rebuilt,
//   the statistics reset and recomputed).
// - BM_CopyToTab5000 / BM_MoveToTab5000: 5,000 selected rows to another playlist tab.
// - BM_UpdateTrackFromCuemark: 20 changed files looked up in five lists of 10,000 items.
// - BM_InsertTempPlaylist1000: a temporary list of 1,000 lines inserted as the recorder's
//   message asks.
// - BM_ColumnSync20Tabs: one list's column layout copied to 19 other playlist tabs.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "HvVirtualTrees.h"
#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_report.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "plmain.h"
#include "thrd_CuemarkLauncher.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"
#include "timer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Times playlist commands of a real main window whose tabs hold thousands of made-up file entries.
// Each benchmark builds a PlaylistWindow with the tabs it needs, fills their lists through fill()
// with paths from entries(), and then calls the window's command in the timed loop. Refilling
// between passes is done with the timer paused. Most benchmarks end by checking the resulting list
// or page, outside the timing, and report an error if the command had no effect. Settings, frame
// factory and report handler are process-wide, so the destructor resets them before the next
// benchmark.
struct PlaylistWindow {
    QTemporaryDir dir;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
    QString root;

    // The tab count reaches the window through a profile file: a local profile gets exactly ATabs
    // tabs, is saved, and is loaded once the window is open. The frame factory has to be installed
    // before that, because the pages are created with it.
    explicit PlaylistWindow(int ATabs) {
        root = dir.path() + QLatin1Char('/');
        benchwindow::UseMemoryDeviceSettings(root);
        plmain::InstallPlaylistFramePages();
        QDir().mkpath(root + QStringLiteral("Profile"));
        const QString profile = root + QStringLiteral("Profile/Lists.prf");
        TProfileStd p;
        p.PlaylistTabs()->Clear();
        for (int t = 0; t < ATabs; ++t) p.PlaylistTabs()->Add()->Caption = QStringLiteral("List %1").arg(t);
        p.Save(profile, false);
        benchwindow::OpenWindow(dm, form);
        QCoreApplication::processEvents();
        form->LoadProfile(profile);
        QCoreApplication::processEvents();
    }
    // The order matters: the form is unregistered from dm_player before it is deleted, so nothing
    // can fetch a dead window there, and it is deleted between the data module's Deinit and
    // Destroy. The temporary folder is a member and is removed only after this body has run.
    ~PlaylistWindow() {
        dm->Deinit();
        dm_player::SetMainForm(nullptr);
        form.reset();
        dm->Destroy();
        dm.reset();
        plmain::SetPlaylistFrameFactory({});
        cv_report::SetReportHandler({});
        com_settings::UnitFinal();
    }
    // AIndex must name a page that holds a playlist frame: for another frame type the cast gives
    // null, and the callers here use the result unchecked.
    TPlaylistFr* frame(int AIndex) const { return dynamic_cast<TPlaylistFr*>(form->PageFrame(AIndex)); }
    // The entries of a list of AItems files (not read here).
    QStringList entries(int AList, int AItems) const {
        QStringList out;
        out.reserve(AItems);
        // The path depends only on the root, the list number and the row, so a second call gives
        // the same names: entries(2, 10000).at(500) is "Music/2/Track 500.mp3" under the root, as
        // in the list filled earlier.
        for (int i = 0; i < AItems; ++i) out << QStringLiteral("%1Music/%2/Track %3.mp3").arg(root).arg(AList).arg(i);
        return out;
    }
    // Replaces the whole list instead of appending, so it can be repeated before each pass;
    // callers pass {} to leave a list empty.
    void fill(int AIndex, const QStringList& AEntries) {
        TPlaylist* list = frame(AIndex)->Playlist();
        list->ClearPlaylist(cfAll);
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        params.PlaylistDirectInput = true;
        (void)list->InsertTracks(AEntries.join(QLatin1Char('\n')), params);
        frame(AIndex)->UpdateTree(true);
    }
};

void BM_TabSwitch10k(benchmark::State& state) {
    PlaylistWindow w(3);
    for (int t = 0; t < 3; ++t) w.fill(t, w.entries(t, 10000));
    int shown = 0;
    for (auto _ : state) {
        // Goes 0, 1, 2, 1, 2 and so on, so each pass really changes the page; showing the page
        // already active would measure nothing.
        shown = shown == 1 ? 2 : 1;
        w.form->SetActivePageIndex(shown);
    }
    if (w.form->ActivePageIndex() != shown) state.SkipWithError("the tab was not shown");
}
BENCHMARK(BM_TabSwitch10k)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

void MoveOrCopy(benchmark::State& state, bool ACopy) {
    PlaylistWindow w(2);
    w.form->SetActivePageIndex(0);
    TPlaylistFr* src = w.frame(0);
    const QStringList rows = w.entries(0, 5000);
    for (auto _ : state) {
        state.PauseTiming();
        // Both lists are restored for each pass: a move empties the source, and copies would pile
        // up in the target, 10,000 rows after the second pass.
        w.fill(0, rows);
        w.fill(1, {});
        src->SelectAll();
        state.ResumeTiming();
        w.form->MoveSelectedToTab(1, ACopy);
    }
    if (w.frame(1)->Playlist()->Count() != 5000 || src->Playlist()->Count() != (ACopy ? 5000 : 0))
        state.SkipWithError("the rows did not arrive");
}
void BM_CopyToTab5000(benchmark::State& state) { MoveOrCopy(state, true); }
void BM_MoveToTab5000(benchmark::State& state) { MoveOrCopy(state, false); }
BENCHMARK(BM_CopyToTab5000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_MoveToTab5000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_UpdateTrackFromCuemark(benchmark::State& state) {
    PlaylistWindow w(5);
    for (int t = 0; t < 5; ++t) w.fill(t, w.entries(t, 10000));
    const QStringList all = w.entries(2, 10000);
    for (auto _ : state) {
        // Picks rows 0, 500, up to 9,500 of list 2. Paths contain the list number, so the other
        // four lists hold no match. The upper-case names differ from the stored ones, so a hit
        // needs a comparison that ignores case. Queuing the names is part of the measured time.
        for (int i = 0; i < 20; ++i) thrd_CuemarkLauncher::AddUpdatedFile(all.at(i * 500).toUpper());
        w.form->UpdateTrackFromCuemark();
    }
    if (w.frame(2)->Playlist()->Items(500)->InfoLoaded) state.SkipWithError("a changed file was not marked");
}
BENCHMARK(BM_UpdateTrackFromCuemark)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

void BM_InsertTempPlaylist1000(benchmark::State& state) {
    PlaylistWindow w(1);
    QByteArray text = "#EXTM3U\n";
    // The 9 only shapes the paths; the window has a single tab.
    for (const QString& e : w.entries(9, 1000)) text += e.toUtf8() + '\n';
    const QString fn = com_settings::GetLBTempFileName();
    QDir().mkpath(QFileInfo(fn).absolutePath());
    QFile f(fn);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        state.SkipWithError("cannot write the list");
        return;
    }
    // Closing flushes the buffered text to disk before the window's command reads the file. It is
    // written once for all passes.
    f.close();
    for (auto _ : state) {
        state.PauseTiming();
        w.fill(0, {});
        state.ResumeTiming();
        w.form->InsertTempPlaylistMsg(1, 1);
    }
    // The #EXTM3U header line is no entry, so 1,000 items are expected and not 1,001.
    if (w.frame(0)->Playlist()->Count() != 1000) state.SkipWithError("the list was not inserted");
}
BENCHMARK(BM_InsertTempPlaylist1000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

void BM_ColumnSync20Tabs(benchmark::State& state) {
    PlaylistWindow w(20);
    // Nothing alters the columns between passes, so each pass after the first copies the same
    // layout again.
    for (auto _ : state) w.form->SyncPlaylistColumns(w.frame(0)->FLV);
}
BENCHMARK(BM_ColumnSync20Tabs)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

} // namespace
