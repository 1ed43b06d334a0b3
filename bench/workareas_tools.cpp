// The tool windows' jobs: a folder scan of 10,000 files and a numbered copy of 1,000 small files
// behind the progress window (with the longest time the main thread went without serving its
// event loop meanwhile), a preset menu of 500 files, and the pre-listen window from its opening
// to the first block of a local MP3 on output 2 (the sound layer's memory device). `find` and
// `cp` do the same file work in the same run for comparison.
// bench-main: widgets
#include "audio_playback.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_preset.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "frm_prelisten.h"
#include "frm_progress.h"
#include "memory_audio.h"
#include "sound.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace snd = platform::sound;

namespace {

// Each case prepares its files in its own temporary directory before the timed loop, runs one job
// of the program inside it, and reports further figures as counters afterwards. The scan and copy
// cases wrap the job in LongestMainGap, then give the same files to an external program through
// RunTool. The pre-listen case depends on order: directories, profile and output are settled
// before the player is created, and the player is taken down before the profile pointer is
// cleared. InitSettings is shared, so settings started by one case stay in place for the next.
void InitSettings() {
    // The comma expression runs UnitInit and yields true. As the initialiser of a static it runs
    // once per process, however many cases call this function or how often the library repeats a
    // case.
    static const bool once = (com_settings::UnitInit(), true);
    (void)once;
}

// Longest gap between two turns of the main thread's event loop while AWork runs.
qint64 LongestMainGap(const std::function<void()>& AWork) {
    // Works only as a probe of the calling thread: the timer fires when AWork itself turns the
    // event loop. Ticks at 5, 10 and 62 ms give gaps of 5, 5 and 52, so the result is 52. A fully
    // responsive job still reports about 5, the timer's own interval.
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    tick.start();
    AWork();
    tick.stop();
    // The stretch after the last tick counts too. If AWork never turns the loop, no tick fires and
    // this is the whole running time.
    return std::max(longest, since.elapsed());
}

// AFiles small files with AExt under AFolder, in folders of 100.
QStringList MakeFiles(const QString& AFolder, int AFiles, const QString& AExt) {
    QStringList out;
    for (int i = 0; i < AFiles; ++i) {
        // File 250 becomes "d002/track 00250.mp3"; the zero padding keeps names in numeric order
        // when sorted as text.
        const QString sub = AFolder + QStringLiteral("/d%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        // The folder is made when its first file comes up, at 0, 100, 200 and so on. mkpath also
        // creates missing parents, which the copy case needs for its "src" folder.
        if (i % 100 == 0) QDir().mkpath(sub);
        const QString fn = sub + QStringLiteral("/track %1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(AExt);
        QFile f(fn);
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(1024, 'x'));
        out << fn;
    }
    return out;
}

// Returns wall time in milliseconds, process start included, and waits at most two minutes. It
// carries no exit status.
double RunTool(const QString& AProgram, const QStringList& AArgs) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    // Discarding the output keeps the 10,000 paths printed by find from being collected in this
    // process.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(AProgram, AArgs);
    p.waitForFinished(120000);
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_ScanFolderOfTenThousandFiles(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    MakeFiles(dir.path(), 10000, QStringLiteral("mp3"));
    qint64 longest = 0;
    int found = 0;
    for (auto _ : state) {
        longest = std::max(longest, LongestMainGap([&] {
            frm_progress::ScanFolderWithProgress(QStringLiteral("Scan"), dir.path(),
                                                 [&](QStringList AList) { found = int(AList.size()); });
        }));
    }
    state.counters["files"] = found;
    state.counters["main_thread_longest_ms"] = double(longest);
    // Runs once, after the loop and so outside the timed region, on a tree the scans have already
    // read.
    state.counters["find_ms"] = RunTool(QStringLiteral("find"), {dir.path(), QStringLiteral("-type"), QStringLiteral("f"),
                                                                 QStringLiteral("-name"), QStringLiteral("*.mp3")});
}
// Wall time is the measure, because CPU time would leave out the periods in which the main thread
// merely waits.
BENCHMARK(BM_ScanFolderOfTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopyThousandFilesNumbered(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    const QStringList files = MakeFiles(dir.filePath(QStringLiteral("src")), 1000, QStringLiteral("mp3"));
    qint64 longest = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round gets a new folder, copy0, copy1 and copy2, so no round meets the files of an
        // earlier one.
        const QString target = dir.filePath(QStringLiteral("copy%1").arg(round++));
        QDir().mkpath(target);
        longest = std::max(longest, LongestMainGap([&] {
            frm_progress::CopyFilesWithProgress(QStringLiteral("Copy"), files, target, true);
        }));
    }
    state.counters["main_thread_longest_ms"] = double(longest);
    const QString cpTarget = dir.filePath(QStringLiteral("cp"));
    QDir().mkpath(cpTarget);
    // The target is appended to a copy of the list, since cp takes its last argument as the
    // destination; with many sources that must be an existing directory, hence the mkpath above.
    state.counters["cp_ms"] = RunTool(QStringLiteral("cp"), QStringList(files) << cpTarget);
}
BENCHMARK(BM_CopyThousandFilesNumbered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PresetMenuOfFiveHundred(benchmark::State& state) {
    QTemporaryDir dir;
    for (int i = 0; i < 500; ++i) {
        QFile f(dir.filePath(QStringLiteral("Preset %1.cmp").arg(i)));
        if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
    // The menus are declared before the manager that receives their addresses, so they are
    // destroyed after it.
    QMenu load, del;
    TPresetManager m(dir.path() + QLatin1Char('/'), &load, &del, nullptr, [](const QString&) {}, QStringLiteral("cmp"));
    for (auto _ : state) {
        m.UpdateMenus();
        benchmark::DoNotOptimize(load.actions().size());
    }
}
BENCHMARK(BM_PresetMenuOfFiveHundred)->Unit(benchmark::kMillisecond);

// A 48 kHz stereo MP3 of 30 s made by sox and lame.
QString MakeMp3(const QTemporaryDir& ADir) {
    const QString wav = ADir.filePath(QStringLiteral("tone.wav")), mp3 = ADir.filePath(QStringLiteral("tone.mp3"));
    // execute blocks until the program ends, so lame starts only when the WAV file is complete.
    QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                              QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                              QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"),
                                              QStringLiteral("440"), QStringLiteral("gain"), QStringLiteral("-6")});
    QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, mp3});
    return mp3;
}

void BM_PrelistenOpenToFirstBlock(benchmark::State& state) {
    QTemporaryDir dir;
    // Set before InitSettings, so that UnitInit already finds this directory if no earlier case
    // has run it.
    com_settings::SetProgramDir(dir.path() + QLatin1Char('/'));
    InitSettings();
    com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
    TProfile profile;
    com_settings::SetCurrentProfile(&profile);
    PutPrelistenOnMemory(*com_settings::SystemIni());
    const QString mp3 = MakeMp3(dir);
    const int mem = snd::findDevice(snd::DeviceKind::Memory);
    ui::ScriptedService answers; // a failure would show a box: it is recorded, not shown
    ui::ScopedService scope(answers);
    auto dm = std::make_unique<TdmPlayer>();
    dm->Create();
    // 960 stereo frames, 1,920 floats, which is 20 ms at 48 kHz.
    std::vector<float> block(960 * 2);
    int blocks = 0;
    for (auto _ : state) {
        frm_prelisten::ShowPrelistenWindow(mp3);
        // Blocks of 20 ms until the tone is heard.
        bool heard = false;
        // Gives up after 100 blocks, 2 s of audio, well inside the 30 s tone. Silence is exactly
        // zero here, so the first non-zero sample ends the search.
        for (int i = 0; i < 100 && !heard; ++i) {
            snd::renderDevice(mem, 960, block.data());
            heard = std::any_of(block.begin(), block.end(), [](float v) { return v != 0.0f; });
            ++blocks;
        }
        if (!heard) state.SkipWithError("no sound on output 2");
        // Closing the window and handling the events it leaves are kept out of the measured time,
        // which covers opening and rendering alone.
        state.PauseTiming();
        frm_prelisten::ClosePrelistenWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // The total is divided by the iterations: 60 blocks over 20 openings show as 3, or 60 ms of
    // audio before the tone.
    state.counters["blocks_rendered"] = benchmark::Counter(blocks, benchmark::Counter::kAvgIterations);
    state.counters["messages"] = double(answers.messages().size());
    dm->Deinit();
    dm->Destroy();
    // The profile is a local of this function, so the global pointer to it must be cleared before
    // it goes.
    com_settings::SetCurrentProfile(nullptr);
}
BENCHMARK(BM_PrelistenOpenToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
