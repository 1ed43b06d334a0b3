// The event overview: a day's analysis of 200 mixed events (fixed times, hour and minute
// lists, repeat series, additional-time lists; 86,400 x 200 = 17.3 million due checks of the
// real engine), with the longest gap between two yields to the event loop as a counter; the
// paint map of 2,000 starts on the 2,000 x 250 area; a hover repaint from the cached image;
// and the CSV export of 10,000 starts (in the code page, and in UTF-8 for a name beyond it).
// bench-main: widgets
#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "frm_eventoverview.h"
#include "hv_utils_system.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr TDateTime kDay = 45811; // 2025-06-03

struct TOverviewSetup {
    std::unique_ptr<TProfile> Profile;
    TOverviewSetup() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        com_settings::CreateGlobalSettings();
        Profile = std::make_unique<TProfile>();
        com_settings::SetCurrentProfile(Profile.get());
    }
};

void Setup() { static TOverviewSetup s; }

// 200 events: a quarter of each timing kind, actions that need no measuring.
void MakeMixedEvents() {
    cv_scheduler::Events().Clear();
    for (int i = 0; i < 200; ++i) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Event %1").arg(i);
        q->FileName = QStringLiteral("stop");
        q->Time = 0.25 + (i % 97) / 1440.0;
        switch (i % 4) {
        case 0:
            break;
        case 1:
            q->TimeType = 1;
            q->Hours = QString(24, u'1');
            q->Minutes = QStringLiteral("%1,%2").arg(i % 30).arg(30 + i % 30);
            break;
        case 2:
            q->bRepeat = true;
            q->nRepeatPer = 15 * (1 + i % 4);
            break;
        case 3:
            q->TimeType = 2;
            q->AdditionalTime = QStringLiteral("06:00:00,12:%1:00,18:30:00").arg(i % 60, 2, 10, QLatin1Char('0'));
            break;
        }
        cv_scheduler::Events().Add(std::move(q));
    }
}

void BM_OverviewAnalyseDay(benchmark::State& state) {
    Setup();
    MakeMixedEvents();
    TEventOverview o;
    qint64 last = 0, maxGap = 0;
    o.FOnProgress = [&] {
        const qint64 now = hv_utils::TickCount64();
        if (last) maxGap = std::max(maxGap, now - last);
        last = now;
    };
    for (auto _ : state) {
        last = hv_utils::TickCount64();
        o.DoProcessDay(kDay);
        maxGap = std::max(maxGap, hv_utils::TickCount64() - last);
    }
    state.counters["starts"] = double(o.EventLst().size());
    state.counters["max_gap_ms"] = double(maxGap);
    cv_scheduler::Events().Clear();
}
BENCHMARK(BM_OverviewAnalyseDay)->Unit(benchmark::kMillisecond)->Iterations(2);

// AStarts starts spread over the day across 100 events (lanes 0..99).
void FillStarts(TEventOverview& AOverview, int AStarts) {
    cv_scheduler::Events().Clear();
    for (int i = 0; i < 100; ++i) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Event, number %1").arg(i);
        q->FileName = QStringLiteral("/srv/audio/news %1.mp3\r\nstop").arg(i);
        q->TestIdx = i;
        q->TestDuration = 5 + i % 20;
        q->TestColor = EventPalette[size_t(i) % EventPalette.size()];
        cv_scheduler::Events().Add(std::move(q));
    }
    for (int k = 0; k < AStarts; ++k)
        AOverview.AddOccurrence(kDay + double((k * 7919) % 86400) / 86400.0, cv_scheduler::Events()[k % 100]);
}

void BM_OverviewBuildPaintMap(benchmark::State& state) {
    Setup();
    TEventOverview o;
    FillStarts(o, 2000);
    for (auto _ : state) {
        o.NeedRepaint();
        o.BuildPaintMap(2000, 250 - 20);
    }
    cv_scheduler::Events().Clear();
}
BENCHMARK(BM_OverviewBuildPaintMap)->Unit(benchmark::kMicrosecond);

// A hover moves to another block: the cached image drawn again with the new outline.
void BM_OverviewHoverRepaint(benchmark::State& state) {
    Setup();
    TEventOverview o;
    FillStarts(o, 2000);
    QImage target(2000, 250, QImage::Format_RGB32);
    {
        QPainter p(&target);
        o.PaintTo(p, target.rect());
    }
    int k = 0;
    for (auto _ : state) {
        o.FHoverItem = (k++ * 37) % 2000;
        QPainter p(&target);
        o.PaintTo(p, target.rect());
    }
    cv_scheduler::Events().Clear();
}
BENCHMARK(BM_OverviewHoverRepaint)->Unit(benchmark::kMicrosecond);

// The first paint after an analysis: the paint map and the image built.
void BM_OverviewFirstPaint(benchmark::State& state) {
    Setup();
    TEventOverview o;
    FillStarts(o, 2000);
    QImage target(2000, 250, QImage::Format_RGB32);
    for (auto _ : state) {
        o.NeedRepaint();
        QPainter p(&target);
        o.PaintTo(p, target.rect());
    }
    cv_scheduler::Events().Clear();
}
BENCHMARK(BM_OverviewFirstPaint)->Unit(benchmark::kMillisecond);

// The export of 10,000 starts: names that all fit the code page (arg 0), and with the day's
// last start named beyond it (arg 1): the worst case, the whole file tried in the code page
// before it is written in UTF-8.
void BM_OverviewExportCSV(benchmark::State& state) {
    Setup();
    TEventOverview o;
    FillStarts(o, state.range(0) == 1 ? 9999 : 10000);
    if (state.range(0) == 1) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Новости, утро");
        q->FileName = QStringLiteral("/srv/audio/night.mp3");
        q->TestIdx = 100;
        q->TestDuration = 5;
        TSchedule* late = q.get();
        cv_scheduler::Events().Add(std::move(q));
        o.AddOccurrence(kDay + 86399.0 / 86400.0, late);
    }
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("day.csv"));
    for (auto _ : state) o.ExportCSV(fn);
    state.counters["bytes"] = double(QFileInfo(fn).size());
    // The same job by Python's csv module: the same rows (read back from our file beforehand)
    // written in the code page, or, when a name does not fit, again in UTF-8 with a
    // byte-order mark; the mean of 10 writes.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import csv, sys, time\n"
                                                  "raw = open(sys.argv[1], 'rb').read()\n"
                                                  "text = raw[3:].decode('utf-8') if raw.startswith(b'\\xef\\xbb\\xbf') else raw.decode('cp1252')\n"
                                                  "rows = list(csv.reader(text.splitlines()))\n"
                                                  "def write(enc):\n"
                                                  "    with open(sys.argv[2], 'w', encoding=enc, newline='') as f:\n"
                                                  "        csv.writer(f, lineterminator='\\r\\n').writerows(rows)\n"
                                                  "t = time.perf_counter()\n"
                                                  "for i in range(10):\n"
                                                  "    try: write('cp1252')\n"
                                                  "    except UnicodeEncodeError: write('utf-8-sig')\n"
                                                  "print((time.perf_counter() - t) / 10 * 1000)"),
             fn, dir.filePath(QStringLiteral("python.csv"))});
    p.waitForFinished(120000);
    const double python = p.readAllStandardOutput().trimmed().toDouble();
    state.counters["python_csv_ms"] = python;
    if (python > 0) state.counters["python_csv_same_bytes"] = QFile(fn).size() == QFile(dir.filePath(QStringLiteral("python.csv"))).size();
    cv_scheduler::Events().Clear();
}
BENCHMARK(BM_OverviewExportCSV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
