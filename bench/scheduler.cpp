// The scheduler engine: one due pass over 10 000 mixed events (1 000 of them repeat series of
// one minute), 48 simulated hours of the tests' mixed events file, and loading and saving an
// events file of 10 000 events (also with a damaged line).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <time.h>

#include "clock.h"
#include "com_settings.h"
#include "cv_scheduler.h"
#include "hv_utils_text.h"
#include "scheduler_mixed_events.h"

namespace {

platform::TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return hv_utils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// 10 000 events of every kind; every tenth a repeat series of period 1.
void FillMixed(int count) {
    cv_scheduler::Finalize();
    for (int i = 0; i < count; ++i) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Event %1").arg(i);
        q->FileName = QStringLiteral("/music/folder %1/track %2.mp3").arg(i % 50).arg(i);
        q->Hours = QStringLiteral("101010101010101010101010");
        q->Minutes = QStringLiteral("0,15,30,45");
        q->Seconds = QStringLiteral("0");
        q->Time = DT(2020, 1, 1, i % 24, i % 60, 0);
        switch (i % 10) {
        case 0:
            q->bRepeat = true;
            q->nRepeatPer = 1;
            break;
        case 1:
        case 2:
            q->TimeType = 1;
            break;
        case 3:
            q->TimeType = 2;
            q->AdditionalTime = QStringLiteral("2020-01-01 08:00:00;1;0111110|2020-01-01 12:30:00;0;1111111|"
                                               "2020-01-01 17:30:00;0;1111111");
            break;
        case 4:
            q->UseWeeks = true;
            q->Weeks = {'1', '0', '1', '0', '1'};
            break;
        case 5:
            q->UseDate = q->EveryYear = true;
            break;
        case 6:
            q->bRepeat = true;
            q->nRepeatPer = 15;
            q->RepeatLimit = true;
            q->nRepeat = 8;
            break;
        default:
            break;
        }
        cv_scheduler::Events().Add(std::move(q));
    }
}

struct Env {
    Env() : clock(QDateTime(QDate(2025, 6, 2), QTime(12, 0, 30, 500))) {
        clock.install();
        com_settings::CreateGlobalSettings();
        cv_scheduler::SetDurationThreadManual(true);
        cv_scheduler::Hooks().StartEvent = [](int, bool) { return 0; };
    }
    ~Env() {
        cv_scheduler::Finalize();
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        platform::Clock::setInstance(nullptr);
    }
    platform::SimulatedClock clock;
};

void BM_DuePass10000(benchmark::State& state) {
    Env env;
    FillMixed(10000);
    for (auto _ : state) {
        // Nothing keeps a start flag from one pass to the next.
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) cv_scheduler::Events()[i]->StartFlag = false;
        cv_scheduler::CheckEvents();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DuePass10000)->Unit(benchmark::kMillisecond);

void BM_Run48Hours(benchmark::State& state) {
    // The run crosses the autumn clock change of Berlin; with TZ set the C library keeps its
    // zone data instead of looking at /etc/localtime on every conversion.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    for (auto _ : state) {
        state.PauseTiming();
        Env env;
        QTemporaryDir dir;
        QString text = QString::fromLatin1(schedtest::kEvents);
        text.replace(QStringLiteral("%D1%"), QStringLiteral("2025-10-25"));
        text.replace(QStringLiteral("%D2%"), QStringLiteral("2025-10-26"));
        QFile f(dir.filePath(QStringLiteral("mixed.sdl")));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        const QDateTime from(QDate(2025, 10, 25), QTime(0, 0));
        env.clock.setLocalNow(from);
        cv_scheduler::LoadEvents(f.fileName(), false);
        cv_scheduler::Hooks().MainPlayerExists = [] { return true; };
        cv_scheduler::Hooks().StartEvent = [](int, bool) { return 1; };
        cv_scheduler::CreateSchedulerTimer();
        cv_scheduler::SetSchedulerTimerEnabled(true);
        state.ResumeTiming();
        env.clock.advance(from.msecsTo(QDateTime(QDate(2025, 10, 27), QTime(0, 0))));
        state.PauseTiming();
        cv_scheduler::Finalize();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Run48Hours)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveEvents10000(benchmark::State& state) {
    Env env;
    QTemporaryDir dir;
    FillMixed(10000);
    for (auto _ : state) cv_scheduler::SaveEvents(dir.filePath(QStringLiteral("big.sdl")), {});
    state.counters["bytes"] = double(QFileInfo(dir.filePath(QStringLiteral("big.sdl"))).size());
}
BENCHMARK(BM_SaveEvents10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadEvents10000(benchmark::State& state) {
    Env env;
    QTemporaryDir dir;
    FillMixed(10000);
    cv_scheduler::SaveEvents(dir.filePath(QStringLiteral("big.sdl")), {});
    for (auto _ : state) cv_scheduler::LoadEvents(dir.filePath(QStringLiteral("big.sdl")), false);
    if (cv_scheduler::Events().Count() != 10000) state.SkipWithError("events lost");
}
BENCHMARK(BM_LoadEvents10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same file with one damaged line (NUL bytes) in the middle: that event is dropped, the
// reading goes on to the end.
void BM_LoadEvents10000Damaged(benchmark::State& state) {
    Env env;
    QTemporaryDir dir;
    FillMixed(10000);
    const QString fn = dir.filePath(QStringLiteral("big.sdl"));
    cv_scheduler::SaveEvents(fn, {});
    QFile f(fn);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    f.close();
    const qsizetype at = bytes.indexOf("TaskName=Event 5000\r\n");
    bytes.insert(at, QByteArray("\0\0\0\r\n", 5));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    for (auto _ : state) cv_scheduler::LoadEvents(fn, false);
    if (cv_scheduler::Events().Count() != 9999) state.SkipWithError("not the one damaged event dropped");
}
BENCHMARK(BM_LoadEvents10000Damaged)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
