// File-type lookup over 100k tracks with 20 user types, five of them with folder rules:
// the matcher alone and GetFileTypeIdx over the current profile.
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Times how fast a track is assigned to a file type, once through the matcher alone and once
// through the current profile. Both runs use the same type ids, folders and shared track data, so
// the difference shows the cost of going through the profile.
constexpr int kTypes = 20, kTracks = 100000;

QString typeId(int i) { return QStringLiteral("type%1").arg(i); }
// Types 0, 4, 8, 12 and 16 get a folder; the others have none.
QString typeFolder(int i) { return i % 4 == 0 ? QStringLiteral("/srv/media/rule%1").arg(i) : QString(); }

struct Tracks {
    std::vector<QString> files, titles, tags;
    Tracks() {
        for (int i = 0; i < kTracks; ++i) {
            // Every seventh track lies in a rule folder, but not each such folder belongs to a
            // type: track 84 lands in rule4, which type4 claims, while track 7 lands in rule7,
            // which no type claims.
            files.push_back(QStringLiteral("/srv/media/%1/Artist %2 - Title %3.mp3")
                                .arg(i % 7 == 0 ? QStringLiteral("rule%1").arg(i % kTypes) : QStringLiteral("music"))
                                .arg(i % 977)
                                .arg(i));
            titles.push_back(QStringLiteral("Title %1").arg(i));
            // Every third track carries a tag. The remainder runs to 22 but the types end at
            // type19, so some tags, such as type21 on track 21, name no existing type.
            tags.push_back(i % 3 == 0 ? typeId(i % 23) : QString());
        }
    }
};

const Tracks& tracks() {
    // Built on the first call, which both benchmarks make before their timed loop.
    static const Tracks t;
    return t;
}

void BM_FileTypeLookup100k(benchmark::State& state) {
    cv_utils::TFileTypeMatcher matcher;
    for (int i = 0; i < kTypes; ++i)
        matcher.Add(typeId(i), typeFolder(i), 0);
    const Tracks& t = tracks();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kTracks; ++i)
            sum += matcher.Match(t.files[i], t.titles[i], t.tags[i], 1);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FileTypeLookup100k)->Unit(benchmark::kMillisecond);

void BM_GetFileTypeIdx100k(benchmark::State& state) {
    TProfile profile;
    profile.FileTypes()->Clear();
    // Two entries are added first and left as Add makes them, so type0 sits at index 2 and type19
    // at index 21.
    for (int i = 0; i < kTypes + 2; ++i) {
        TPlFileType* type = profile.FileTypes()->Add();
        if (i >= 2) {
            type->Id = typeId(i - 2);
            type->FileTypeFolders = typeFolder(i - 2);
        }
    }
    com_settings::SetCurrentProfile(&profile);
    const Tracks& t = tracks();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kTracks; ++i)
            sum += cv_utils::GetFileTypeIdx(t.files[i], t.titles[i], t.tags[i], 1);
        benchmark::DoNotOptimize(sum);
    }
    com_settings::SetCurrentProfile(nullptr);
}
BENCHMARK(BM_GetFileTypeIdx100k)->Unit(benchmark::kMillisecond);

} // namespace
