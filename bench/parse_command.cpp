// ParseCommand over a million mixed command lines, file names and item strings.
#include <benchmark/benchmark.h>

#include <QStringList>

#include "cv_utils.h"

namespace {

// Builds the input lines once by cycling through fixed samples, then times passes over the whole
// list, so string building stays out of the measurement.
QStringList mixedLines(int count) {
    const QStringList samples = {
        "next", "STOP", "setvol 50", "playlist clear", "pause 5", "pause", "'getfile C:\\Jingles'",
        "C:\\Music\\Artist - Title.mp3", "/home/radio/music/track.flac", "http://stream.example.org:8000/live #0",
        "setcasttitle Morning show", "resetplayedstate", "dsp 1 on", "runevent ABCDEFGHIJKLMNOPQRST",
        "line.in", "tts=Hello", "disconnect", "\"makelibrary x\"", " stop", "Weather update",
    };
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString s = samples[i % samples.size()];
        // With 20 samples and a step of 3, each sample appears both bare and suffixed: "next0" at
        // i = 0, plain "next" at 20 and 40, "next60" at 60.
        if (i % 3 == 0) s += QString::number(i); // vary lengths and defeat sharing
        lines.append(s);
    }
    return lines;
}

void BM_ParseCommandMillion(benchmark::State& state) {
    const QStringList lines = mixedLines(1000000);
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QString& line : lines) sum += cv_utils::ParseCommand(line);
        // Keeps the sum observable, so the optimizer can't discard the calls that feed it.
        benchmark::DoNotOptimize(sum);
    }
    // Adds a lines-per-second rate to the time per pass.
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ParseCommandMillion)->Unit(benchmark::kMillisecond);

} // namespace
