// The scheduler's event start and commands: "getfile /newest" and "getrandomplaylist" over a
// folder of 10 000 files (beside "ls -t" picking the newest file of the same folder) and a tree
// rebuild of 2 000 events in groups into a minimal frame; the start of the last of 2 000
// events, which puts a sox-made file into the list of a playing player rendered offline.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"
#include "cv_mainplayer.h"
#include "offlinerenderer.h"
#include "sound.h"

namespace {

// Times scheduler work with Google Benchmark; the fixtures are built ahead of the timed loops, so
// creating files, events and audio does not count. Commands run against a temporary folder of
// empty files that vanishes with its owner. Settings and the event list are global to the process:
// the settings must exist before scheduler code runs, and a benchmark that adds events ends with
// Finalize. The last benchmark also wires a player, playlist and scheduler services together from
// local objects, so it must detach them again before they are destroyed.
struct TFolder {
    QTemporaryDir dir;
    explicit TFolder(const char* ext) {
        for (int i = 0; i < 10000; ++i) {
            // The number is padded to five digits, so 42 with "wav" gives file00042.wav and all
            // names have the same length.
            QFile f(dir.filePath(QStringLiteral("file%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(ext))));
            // Opening for writing is enough to create an empty file; the QFile destructor closes
            // it at the end of the turn, so 10,000 descriptors do not pile up.
            f.open(QIODevice::WriteOnly);
        }
    }
};

void Settings() {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static initialiser makes sure the global settings are created only once per
    // process.
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        return true;
    }();
    (void)once;
}

void BM_GetfileNewest10000(benchmark::State& state) {
    Settings();
    TFolder folder("wav");
    const QString cmd = QStringLiteral("getfile ") + folder.dir.path() + QStringLiteral(" x /newest");
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::ProcessGetfileCommand(cmd));
}
BENCHMARK(BM_GetfileNewest10000)->Unit(benchmark::kMillisecond);

void BM_LsNewest10000(benchmark::State& state) {
    TFolder folder("wav");
    for (auto _ : state) {
        // A new process per iteration, so the time includes starting ls as well as its sorting and
        // output.
        QProcess p;
        p.start(QStringLiteral("ls"), {QStringLiteral("-t"), folder.dir.path()});
        p.waitForFinished();
        // With -t the newest name comes first, so one line is the whole answer.
        benchmark::DoNotOptimize(p.readLine());
    }
}
BENCHMARK(BM_LsNewest10000)->Unit(benchmark::kMillisecond);

void BM_GetfileRandom10000(benchmark::State& state) {
    Settings();
    TFolder folder("wav");
    // Same command as above without "/newest", over an equal folder, so the two timings differ
    // only by that switch.
    const QString cmd = QStringLiteral("getfile ") + folder.dir.path() + QStringLiteral(" x");
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::ProcessGetfileCommand(cmd));
}
BENCHMARK(BM_GetfileRandom10000)->Unit(benchmark::kMillisecond);

void BM_GetRandomPlaylist10000(benchmark::State& state) {
    Settings();
    TFolder folder("m3u8");
    auto q = std::make_unique<TSchedule>();
    // The raw pointer is taken before the move, because q is null afterwards and the event list
    // then owns the event.
    TSchedule* p = q.get();
    cv_scheduler::Events().Add(std::move(q));
    const QString cmd = QStringLiteral("getrandomplaylist ") + folder.dir.path();
    // IndexOf runs inside the loop, so finding the event's position is part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::GetRandomPlaylist(cmd, cv_scheduler::Events().IndexOf(p)));
    cv_scheduler::Finalize();
}
BENCHMARK(BM_GetRandomPlaylist10000)->Unit(benchmark::kMillisecond);


// A frame that keeps nothing but the node count.
struct TCountingFrame : cv_scheduler::IScheduleFrameView {
    QStringList minimized{QStringLiteral("group 3")};
    std::vector<int> nodes;
    bool SkipListUpdate() const override { return false; }
    void CancelSkipListUpdate() override {}
    bool ShowGroups() const override { return true; }
    QStringList& MinimizedGroups() override { return minimized; }
    bool FilterShown() const override { return true; }
    bool DayChecked(int d) const override { return d == 1; }
    bool FilterEnabledOnly() const override { return false; }
    int ScrollOffset() const override { return 0; }
    void SetScrollOffset(int) override {}
    void BeginTreeUpdate() override {}
    void EndTreeUpdate() override {}
    TSchedule* FirstSelectedEvent() const override { return nullptr; }
    // Clearing here restarts the count whenever the tree is cleared, while the vector keeps its
    // capacity, so later rebuilds push without allocating again.
    void ClearTree() override { nodes.clear(); }
    TNode AddGroupNode(const QString&) override {
        nodes.push_back(0);
        // Every node gets the same non-null handle. That is enough here, since the methods that
        // take a node ignore it.
        return &nodes;
    }
    TNode AddEventNode(TNode, TSchedule*, TColor) override {
        nodes.push_back(1);
        return &nodes;
    }
    void SelectNode(TNode) override {}
    void SetExpanded(TNode, bool) override {}
    void SortTree() override {}
    void UpdateRunIn() override {}
    void RepaintTree() override {}
};

void BM_TreeRebuild2000(benchmark::State& state) {
    Settings();
    for (int i = 0; i < 2000; ++i) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Event %1").arg(i);
        q->FileName = i % 7 == 0 ? QStringLiteral("setvol 50") : QStringLiteral("/music/jingle%1.mp3").arg(i);
        // Every fifth event has no group. The other 1,600 share 32 group names, 50 events each;
        // event 43, for example, gets "Group 3[#red]".
        q->GroupName = i % 5 == 0 ? QString() : QStringLiteral("Group %1[#red]").arg(i % 40);
        cv_scheduler::Events().Add(std::move(q));
    }
    TCountingFrame frame;
    for (auto _ : state) {
        cv_scheduler::RebuildScheduleTree(frame);
        cv_scheduler::UpdateItemImages();
    }
    // Reports what the vector holds after the last rebuild, group and event nodes together.
    state.counters["nodes"] = double(frame.nodes.size());
    cv_scheduler::Finalize();
}
BENCHMARK(BM_TreeRebuild2000)->Unit(benchmark::kMillisecond);

// The whole start of a due event (the id step over the list included) that inserts one file
// after the playing one; the inserted row is taken out again outside the timing.
void BM_StartEvent2000(benchmark::State& state) {
    namespace snd = platform::sound;
    QTemporaryDir dir;
    platform::SimulatedClock clock(QDateTime(QDate(2025, 6, 2), QTime(12, 0)));
    clock.install();
    Settings();
    com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
    const QString a = dir.filePath(QStringLiteral("a.wav")), x = dir.filePath(QStringLiteral("x.wav"));
    // Two 30-second stereo tones at 48,000 Hz, the mixer's rate. QProcess::execute returns a
    // negative code when sox cannot be started, so a missing program is caught here too.
    for (const QString& f : {a, x})
        if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", f, "synth", "30", "sine", "440"}) != 0) {
            state.SkipWithError("sox could not make the audio file");
            return;
        }
    TProfile profile;
    com_settings::SetCurrentProfile(&profile);
    TPlayerSettings settings;
    // The mixer is created outside the inner block and freed after it, so the renderer and the
    // player that use it are destroyed first.
    const snd::Handle mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    {
        snd::OfflineRenderer render(mix, 480);
        TPlayback player(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player.FileTypes = profile.FileTypes();
        player.PlayerSettings = &settings;
        player.ProfileSettings = &profile;
        // Declared after the player, so it is destroyed before the player it points to.
        TPlaylist pl;
        pl.SetPlayback(&player);
        player.SetCurrentPlaylist(&pl);
        TPlaybackControl control;
        control.SetMainPlayback(&player);
        cv_scheduler::TPlainSchedulerState schedState;
        cv_scheduler::SetSchedulerState(&schedState);
        cv_scheduler::ResetEventStart();
        auto& s = cv_scheduler::StartServices();
        // This callback and the next capture locals by reference, so they must not be called once
        // this block has ended.
        s.MainPlayback = [&] { return &player; };
        s.Control = [&] { return &control; };
        s.MicOn = [] { return false; };
        cv_scheduler::InstallEventStart();
        for (int i = 0; i < 2000; ++i) {
            auto q = std::make_unique<TSchedule>();
            q->TaskName = QStringLiteral("Event %1").arg(i);
            q->FileName = x;
            q->Enqueue = false;
            q->DelPrev = false;
            cv_scheduler::Events().Add(std::move(q));
        }
        TPlaylistAddParams params;
        pl.AddTrack(a, params);
        pl.SetCurrentTrack(pl.Items(0));
        player.Play(-1, false);
        render.render(4800);
        for (auto _ : state) {
            // Index 1999 is the last of the 2,000 events. Any result but 1 marks the run as failed
            // and leaves the loop, and the teardown below still runs.
            if (cv_scheduler::StartEvent(1999, false) != 1) {
                state.SkipWithError("the event inserted nothing");
                break;
            }
            // Untimed: rows are deleted from the end until only the playing one is left, so the
            // next start again meets a one-row list.
            state.PauseTiming();
            while (pl.Count() > 1) pl.DelTrack(pl.Count() - 1);
            render.render(480);
            state.ResumeTiming();
        }
        // 1 if the player was still playing after the last start, which shows that the starts were
        // measured against a playing player.
        state.counters["playing"] = player.GetPlaybackState() == psPlay ? 1 : 0;
        player.Stop(0);
        render.render(4800);
        cv_scheduler::Finalize();
        cv_scheduler::ResetEventStart();
        // schedState is local to this block, so the scheduler's pointer to it is cleared while it
        // still exists.
        cv_scheduler::SetSchedulerState(nullptr);
    }
    snd::freeChannel(mix);
    platform::SimulatedClock::deliverPosted();
    // The profile is local too, and the global pointer must not outlive it.
    com_settings::SetCurrentProfile(nullptr);
}
BENCHMARK(BM_StartEvent2000)->Unit(benchmark::kMillisecond);

} // namespace
