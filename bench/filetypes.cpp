// File-type lookup over 100k tracks with 20 user types, five of them with folder rules.
#include "cv_utils.h"

#include <benchmark/benchmark.h>
#include <vector>

static void BM_FileTypeLookup100k(benchmark::State& state) {
    cv_utils::TFileTypeMatcher matcher;
    for (int i = 0; i < 20; ++i)
        matcher.Add(QStringLiteral("type%1").arg(i), i % 4 == 0 ? QStringLiteral("/srv/media/rule%1").arg(i) : QString(),
                    0);
    std::vector<QString> files, titles, tags;
    for (int i = 0; i < 100000; ++i) {
        files.push_back(QStringLiteral("/srv/media/%1/Artist %2 - Title %3.mp3")
                            .arg(i % 7 == 0 ? QStringLiteral("rule%1").arg(i % 20) : QStringLiteral("music"))
                            .arg(i % 977)
                            .arg(i));
        titles.push_back(QStringLiteral("Title %1").arg(i));
        tags.push_back(i % 3 == 0 ? QStringLiteral("type%1").arg(i % 23) : QString());
    }
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 100000; ++i)
            sum += matcher.Match(files[i], titles[i], tags[i], 1);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FileTypeLookup100k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
