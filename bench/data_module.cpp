// The data module's hot paths: a million command lines through the executor (mixed numbers,
// counting stand-ins, an empty after-command hook), one queue-check step over a 20 000-item
// list whose items all carry an expiry (it runs every 600 ms on the main thread), and the
// resume point with its resume playlist (every 20 s with the watchdog option): the main
// thread's part, and the writer thread's time to the disk.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "dm_services.h"
#include "headless_frame.h"
#include "m3u_playlist.h"
#include "sound.h"

namespace {

struct EmptyForm : IPlayerForm {
    bool GetMicButtonState() override { return false; }
    void SetMicButtonState(bool) override {}
    void AfterExecCmd(const QString&, qint32, QString&) override {}
    void SchedulerStateChanged() override {}
    void DoSaveProfile(const QString&, TScheduleSaveOptions, bool) override {}
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

// Settings, a profile, the module without a sound set-up and counting stand-ins.
struct Module {
    TProfile profile;
    EmptyForm form;
    std::unique_ptr<TdmPlayer> dm;
    qint64 calls = 0;
    Module() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        dm_services::ResetServices();
        auto& c = dm_services::Services().Commands;
        c.GetRandomPlaylist = [this](const QString&, qint32) { ++calls; return QString(); };
        c.ProcessWeatherCommand = [this](const QString&) { ++calls; };
        c.ProcessSeriesCommand = [this](const QString&) { ++calls; };
        c.ProcessSendCommand = [this](const QString&) { ++calls; };
        c.SetGroupEnabled = [this](const QString&, bool) { ++calls; };
        c.SetEventEnabled = [this](const QString&, bool) { ++calls; };
        c.RunEventByName = [this](const QString&) { ++calls; };
        c.ProcessDSPCommand = [this](const QString&) { ++calls; };
        c.ProcessAutoIntroCommand = [this](const QString&) { ++calls; };
        c.ProcessEqPresetCommand = [this](const QString&) { ++calls; };
        auto& b = dm_services::Services().Broadcast;
        b.SetArchiveMode = [this](bool) { ++calls; };
        b.StopCommandRecorder = [this] { ++calls; };
        b.StartCommandRecorder = [this](const QString&, qint32) { ++calls; };
        dm = std::make_unique<TdmPlayer>();
        dm_player::SetMainForm(&form);
    }
    void Free() {
        if (!dm) return;
        dm_player::SetMainForm(nullptr);
        dm->Deinit();
        dm->Destroy();
        dm.reset();
    }
    ~Module() {
        Free();
        dm_services::ResetServices();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
};

QStringList mixedLines(int count) {
    const QStringList samples = {
        "getrandomplaylist /lists", "weather Berlin", "series Morning", "send com1 hello", "enablegroup news",
        "disablegroup sport", "enableevent a,b", "runevent Top", "dsp eq on", "autointro rule1", "eqpreset Rock",
        "streamarchive off", "streamarchive 3600 /rec/show.mp3", "profile Morning", "setvol 50", "x", "",
        "'series Evening'", "disableevent A", "set foo",
    };
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) lines.append(samples[i % samples.size()]);
    return lines;
}

void BM_ExecCmdMillion(benchmark::State& state) {
    Module m;
    const QStringList lines = mixedLines(1000000);
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QString& line : lines) sum += m.dm->ExecCmd(line, -1, TCmdOrigin::Scheduler).Code;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["standin_calls"] = double(m.calls);
}
BENCHMARK(BM_ExecCmdMillion)->Unit(benchmark::kMillisecond);

// One step covers a window of 7500 items; three steps the whole list. Nothing has expired, so
// every item of the window is compared and the list stays as it is.
void BM_SchedulerCheckQueueStep(benchmark::State& state) {
    namespace snd = platform::sound;
    Module m;
    const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagDecode);
    {
        TPlayback player(mixer, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player.FileTypes = m.profile.FileTypes();
        player.PlayerSettings = com_settings::PlayerIni();
        player.ProfileSettings = &m.profile;
        TPlaylist list;
        list.SetPlayback(&player);
        player.SetCurrentPlaylist(&list);
        m.dm->UsePlayback(&player);
        list.BeginUpdate();
        TPlaylistAddParams params;
        for (int i = 0; i < 20000; ++i) {
            TPlaylistItem* it = list.AddTrack(QStringLiteral("/music/track%1.mp3").arg(i), params);
            it->InfoLoaded = true;
            it->Scheduled = true;
            it->Expires = com_settings::NowTZ() + 1.0; // tomorrow
            it->ExpireAction = i % 2;
        }
        list.EndUpdate();
        for (auto _ : state) m.dm->SchedulerCheckQueue();
        state.SetItemsProcessed(state.iterations() * 20000 / 3);
        // The module (its transport control holds the player) goes before the player.
        m.Free();
    }
    snd::freeChannel(mixer);
}
BENCHMARK(BM_SchedulerCheckQueueStep)->Unit(benchmark::kMicrosecond);

// The resume point with the watchdog option: the point file and its ".bak", then the playing
// list beside the profile with its companion (every 20 s on the main thread), for a list of
// 2 000 items and of 100 000.
void BM_ResumePointWrite(benchmark::State& state) {
    namespace snd = platform::sound;
    QTemporaryDir data;
    Module m;
    com_settings::SetUserDir(data.path() + QLatin1Char('/'));
    com_settings::InitPathNames();
    com_settings::SetCurrentProfileFN(data.filePath(QStringLiteral("Profile/Default.prf")));
    com_settings::SystemIni()->IsWatchdog = true;
    dm_services::Services().Library.SavePlaylistFrame = [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) {
        return std::optional(m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags));
    };
    const qint32 count = qint32(state.range(0));
    const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagDecode);
    {
        TPlayback player(mixer, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player.FileTypes = m.profile.FileTypes();
        player.PlayerSettings = com_settings::PlayerIni();
        player.ProfileSettings = &m.profile;
        TPlaylist list;
        list.SetPlayback(&player);
        player.SetCurrentPlaylist(&list);
        THeadlessPlaylistFrame frame(&list);
        m.dm->UsePlayback(&player);
        list.BeginUpdate();
        TPlaylistAddParams params;
        for (qint32 i = 0; i < count; ++i) {
            TPlaylistItem* it = list.AddTrack(QStringLiteral("/music/Artist %1/Track %2.mp3").arg(i % 200).arg(i), params);
            it->InfoLoaded = true;
            it->T.Duration = 180000 + i;
            it->Scheduled = i % 7 == 0;
        }
        list.EndUpdate();
        list.SetCurrentTrack(list.Items(count / 2));
        // The time is the main thread's (what it takes of the list and hands to the writer);
        // the writer's time to the disk is the counter "written_ms".
        double writtenMs = 0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            m.dm->SetPlaylistResumePoint(false);
            const auto t1 = std::chrono::steady_clock::now();
            dm_player::WaitResumePointWritten();
            writtenMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }
        state.counters["written_ms"] = writtenMs / double(state.iterations());
        state.SetItemsProcessed(state.iterations() * count);
        const QString m3u = data.filePath(QStringLiteral("Profile/Default_0.m3u"));
        state.counters["list_bytes"] = double(QFileInfo(m3u).size());
        state.counters["companion_bytes"] = double(QFileInfo(m3u + QStringLiteral(".state")).size());
        if (!QFileInfo::exists(m3u + QStringLiteral(".state"))) state.SkipWithError("no resume playlist written");
        m.Free();
    }
    snd::freeChannel(mixer);
    com_settings::SetCurrentProfileFN(QString());
    com_settings::SetUserDir(QString());
}
BENCHMARK(BM_ResumePointWrite)->Arg(2000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
