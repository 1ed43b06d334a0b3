// Sweepers: one filler pick over 5 000 preloaded fillers against a played history of 2 000
// items inside the protection window (main thread), and the preload of a folder of 2 000
// audio files (copies of one short WAV made by sox) measured with the real length probe.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_scheduler.h"
#include "cv_sweepers.h"
#include "cv_teaserbuilder.h"
#include "sound.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "mainthread.h"
#include <QRegularExpression>
#include <chrono>

namespace {

// Times the work behind sweepers and teasers: choosing a filler, preloading a folder, finding a
// hook and playing a teaser in real time. The benchmarks plug their own callbacks into the global
// service tables and empty those tables at the end, because the callbacks may refer to local data.
// User data goes to a temporary folder, which is also where the teaser run finds the log it takes
// its figures from.
void Settings(const QString& dataDir) {
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        return true;
    }();
    (void)once;
    // Runs on every call, unlike the creation above, because each benchmark has its own temporary
    // folder. QTemporaryDir returns the path without a trailing slash.
    com_settings::SetUserDir(dataDir + QLatin1Char('/'));
}

void BM_FillerPick5000Against2000History(benchmark::State& state) {
    QTemporaryDir data;
    Settings(data.path());
    TPlayerIni& ini = *com_settings::PlayerIni();
    ini.SwDoNotRepeatTrack = true;
    ini.SwDoNotRepeatTrackTime = 600;
    ini.SwDoNotRepeatArtist = true;
    ini.SwDoNotRepeatArtistTime = 600;
    ini.SweeperDelta = 300;
    const TDateTime now = com_settings::NowTZ();
    struct H {
        TPlaylistEntry T;
        TDateTime TS;
    };
    std::vector<H> history;
    for (int i = 0; i < 2000; ++i) {
        TPlaylistEntry t;
        t.Filename = QStringLiteral("/music/played%1.mp3").arg(i);
        t.Artist = QStringLiteral("Played Artist %1").arg(i);
        // Times are in days, so one step is a tenth of a minute: entry 10 was played one minute
        // ago and entry 1999 about 200 minutes ago. The list therefore runs from newest to oldest.
        history.push_back({t, now - i / 1440.0 / 10});
    }
    // The visitor ends the walk by returning false. The callback holds a reference to the local
    // history, so the services are reset before this function returns.
    cv_sweepers::Services().WalkPlayedHistory = [&](const cv_sweepers::THistoryVisitor& v) {
        for (const H& h : history)
            if (!v(h.T, h.TS)) break;
    };
    TSchedule q;
    for (int i = 0; i < 5000; ++i) {
        TPlaylistEntry t;
        t.Filename = QStringLiteral("/sweepers/sweeper%1.mp3").arg(i);
        // 50 artists with 100 fillers each. Neither these artists nor the file names occur in the
        // history, so the repeat rules find nothing there to match.
        t.Artist = QStringLiteral("Sweeper Artist %1").arg(i % 50);
        // Lengths from 5,000 to 24,999 ms, on both sides of the 12,000 passed to InsertFiller;
        // filler 1000 gets 5000 + 17000 = 22000.
        t.Duration = 5000 + (i * 37) % 20000;
        t.MixPoint = 0;
        q.FillerData.D.append(t);
    }
    for (auto _ : state) {
        // Cleared before each pick, so that a mark left by the previous iteration does not carry
        // over.
        q.FillerData.FillerInserted = false;
        cv_sweepers::InsertFiller(&q, 12000);
    }
    cv_sweepers::Services() = {};
}
BENCHMARK(BM_FillerPick5000Against2000History)->Unit(benchmark::kMillisecond);

void BM_PreloadFolder2000(benchmark::State& state) {
    QTemporaryDir data, folder;
    Settings(data.path());
    const QString first = folder.filePath(QStringLiteral("s0000.wav"));
    if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", first, "synth", "2", "sine", "440"}) != 0) {
        state.SkipWithError("sox failed");
        return;
    }
    // Copies 1 to 1999 join s0000.wav, which makes the 2,000 files that the check in the loop
    // expects.
    for (int i = 1; i < 2000; ++i) QFile::copy(first, folder.filePath(QStringLiteral("s%1.wav").arg(i, 4, 10, QLatin1Char('0'))));
    for (auto _ : state) {
        auto q = std::make_unique<TSchedule>();
        q->FillersSource = folder.path();
        TSchedule* p = q.get();
        cv_scheduler::Events().Add(std::move(q));
        cv_sweepers::StartSweeperPreload(p);
        // Waits until no preload thread is left, at most ten minutes, and serves calls to the main
        // thread meanwhile; a plain wait would leave such calls undelivered.
        platform::waitServingMainThread([] { return cv_sweepers::PreloadThreadCount() == 0; }, 600000);
        // Serves calls that may still be queued when the thread count reaches zero.
        platform::serveMainThreadCalls();
        if (p->FillerData.D.size() != 2000) state.SkipWithError("not every file was kept");
        // Removes the event so that the next iteration starts without it; the removal is part of
        // the measured time.
        cv_scheduler::DeleteEvent(cv_scheduler::Events().IndexOf(p), false);
    }
    // Lets the library report files per second besides the time per pass.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_PreloadFolder2000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The teaser loader's work for one track part of a 5-minute MP3 (lame): open, the automatic
// hook (silence scan and five RMS windows), seek to the hook.
void BM_TeaserTrackPart5MinMp3(benchmark::State& state) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("long.wav")), mp3 = dir.filePath(QStringLiteral("long.mp3"));
    // Five minutes of pink noise, then encoded at 192 kbit/s. The || runs lame only if sox
    // succeeded.
    if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", wav, "synth", "300", "pinknoise", "vol", "0.3"}) != 0 ||
        QProcess::execute(QStringLiteral("lame"), {"--silent", "-b", "192", wav, mp3}) != 0) {
        state.SkipWithError("sox or lame failed");
        return;
    }
    namespace snd = platform::sound;
    for (auto _ : state) {
        // A fresh entry each time, so no hook found earlier is carried into the next search.
        TPlaylistEntry t;
        cv_teaserbuilder::FindAutoHook(mp3, 5000, t);
        const snd::Handle h = snd::createFileStream(mp3.toStdString(), snd::FlagDecode | snd::FlagFloat);
        // HookIn is in milliseconds, and the conversion to a byte position takes seconds.
        snd::setPosition(h, snd::secondsToBytes(h, t.HookIn / 1000.0));
        snd::freeChannel(h);
    }
}
BENCHMARK(BM_TeaserTrackPart5MinMp3)->Unit(benchmark::kMillisecond);

// A 10-hook teaser pulled at real-time pace (20 ms blocks every 20 ms): the hand-overs read from
// the teaser log ("S-NextIn" to "S-NextOut", ms) and the count of "NC-Timeout".
void BM_TeaserTenHooksRealTime(benchmark::State& state) {
    QTemporaryDir data, dir;
    Settings(data.path());
    TProfile profile;
    profile.CutSilence = false;
    com_settings::SetCurrentProfile(&profile);
    TPlayerIni& ini = *com_settings::PlayerIni();
    // The counters below are read from this log; with logging off there would be nothing to parse.
    ini.TeaserLog = true;
    ini.VOExcludeShort = 1000;
    const auto tone = [&](const QString& name, int hz, double sec) {
        const QString fn = dir.filePath(name + QStringLiteral(".wav"));
        QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", fn, "synth", QString::number(sec), "sine",
                                                  QString::number(hz), "vol", "0.5"});
        return fn;
    };
    const QString start = tone("start", 400, 1), trans = tone("trans", 2400, 0.5), end = tone("end", 3200, 1);
    QStringList tracks;
    for (int i = 0; i < 10; ++i) tracks << tone(QStringLiteral("t%1").arg(i), 600 + 100 * i, 8);
    auto& s = cv_teaserbuilder::Services();
    s.ReadTrackInfo = [](const QString& fn, TPlaylistEntry& t) {
        t.Filename = fn;
        if (QFileInfo(fn).fileName().startsWith(QLatin1Char('t'))) {
            // A two-second hook, well inside the eight-second tones.
            t.HookIn = 2000;
            t.HookOut = 4000;
        }
    };
    // A fixed answer that fits the length of the track tones, so no file is probed for it.
    s.GetTrackDuration = [](const QString&) -> qint64 { return 8000; };
    namespace snd = platform::sound;
    // The three-argument arg() replaces all markers in one pass, so a "%2" inside a path would not
    // be taken for a marker.
    const QString str = QStringLiteral("TEASER=%1|%2|%3|P|10||10|S|-5000|S|0").arg(start, trans, end);
    double maxHandOver = 0, timeouts = 0;
    for (auto _ : state) {
        const snd::Handle out = cv_teaserbuilder::CreateTeaserStream(str, snd::FlagDecode | snd::FlagFloat, tracks.join('\n'));
        // 960 stereo frames are 20 ms at 48,000 Hz; as 4-byte floats that makes 7,680 bytes per
        // call.
        std::vector<float> buf(960 * 2);
        auto next = std::chrono::steady_clock::now();
        while (snd::isActive(out) != snd::ActiveState::Stopped) {
            snd::getData(out, buf.data(), std::uint32_t(buf.size() * 4));
            // The next deadline is counted from the previous one, not from the current time, so a
            // late block does not shift the blocks after it: if getData takes 5 ms, the sleep
            // lasts about 15.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        snd::freeChannel(out);
        cv_teaserbuilder::StopAllLoaders();
        QFile f(data.filePath(QStringLiteral("Log/teaser.log")));
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        // The log is UTF-16, two bytes per unit, hence the halved size.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
        static const QRegularExpression re(QStringLiteral("\\[ *(\\d+)\\] (S-NextIn|S-NextOut|NC-Timeout)"));
        // Stays -1 until the first S-NextIn, so an S-NextOut before it is ignored. S-NextIn at
        // 5000 and S-NextOut at 5012 give a hand-over of 12 ms.
        qint64 in = -1;
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const qint64 t = m.captured(1).toLongLong();
            if (m.captured(2) == QLatin1String("S-NextIn")) in = t;
            else if (m.captured(2) == QLatin1String("S-NextOut") && in >= 0) maxHandOver = std::max<double>(maxHandOver, t - in);
            else if (m.captured(2) == QLatin1String("NC-Timeout")) ++timeouts;
        }
    }
    state.counters["nc_timeouts"] = timeouts;
    state.counters["max_handover_ms"] = maxHandOver;
    cv_teaserbuilder::Services() = {};
    com_settings::SetCurrentProfile(nullptr);
}
// One pass only, since a pass lasts as long as the teaser plays.
BENCHMARK(BM_TeaserTenHooksRealTime)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
