// The track-information loader filling a list of distinct files (tags, additional information
// from the library database, durations from the sound layer) through the player's own services,
// beside a plain TagLib loop reading the same files' tags and lengths in the same run.
//
// The files are small copies (MP3, FLAC, Ogg Vorbis, WAV) of four sources made by ffmpeg, each
// copy its own file; every iteration reads a set of files of its own, unknown to the library
// database (the database keeps what it read: a second pass over the same files only asks it).
// BENCH_LOADER_ROWS=50000 adds a run of that size.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "TagEdit.h"
#include "Tagger.h"
#include "audio_playback.h"
#include "common/bench_main.h"
#include "db_sqlite.h"
#include "funcs_bass.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "thrd_trackinfoload.h"

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir dir(QDir::tempPath() + "/bench-loader-XXXXXX");
    return dir;
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Four tagged sources, a few seconds each.
QStringList Sources() {
    static QStringList sources = [] {
        QStringList s;
        const QStringList tags = {"-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album",
                                  "-metadata", "date=2020", "-metadata", "track=3"};
        struct Src {
            const char* ext;
            QStringList codec;
            int seconds;
        };
        const Src list[] = {{"mp3", {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}, 8},
                            {"flac", {"-ac", "1", "-ar", "22050", "-c:a", "flac"}, 4},
                            {"ogg", {"-ac", "2", "-c:a", "libvorbis", "-q:a", "2"}, 8},
                            {"wav", {"-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"}, 3}};
        for (const Src& src : list) {
            const QString p = Dir().path() + "/src." + src.ext;
            QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                QString("sine=frequency=440:duration=%1").arg(src.seconds)};
            args << src.codec << tags << p;
            if (!Run("ffmpeg", args)) return QStringList();
            s << p;
        }
        return s;
    }();
    return sources;
}

// Set `ASet` of `n` distinct files: copies of the sources in turn.
QStringList Files(int n, int ASet) {
    static std::map<std::pair<int, int>, QStringList> made;
    if (auto it = made.find({n, ASet}); it != made.end()) return it->second;
    const QStringList src = Sources();
    if (src.isEmpty()) return {};
    const QString folder = Dir().path() + QString("/files%1-%2").arg(n).arg(ASet);
    QDir().mkpath(folder);
    QStringList files;
    files.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString& from = src[i % src.size()];
        const QString to = folder + QString("/%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(QFileInfo(from).suffix());
        if (!QFile::exists(to) && !QFile::copy(from, to)) return {};
        files << to;
    }
    // Written out now: the writeback of new files must not fall into a measurement (a
    // database's sync waits for it).
    ::sync();
    made[{n, ASet}] = files;
    return files;
}

// The player's services: the tag manager on a library database of its own, and the sound
// layer's durations (with the database's cache of lengths, as the player has them).
void InstallServices() {
    static bool once = [] {
        Tagger::InitTagLoader();
        TDatabaseParams p;
        p.DBPath = Dir().path() + "/tracks.db";
        p.UsrDir = Dir().path();
        TagEdit::InitDatabase(aiSQLite, p);
        TagEdit::InstallServices();
        playlist_services::Services().GetTrackDuration = [](const QString& AFN) -> qint32 {
            const qint64 ms = funcs_bass::GetTrackDuration(AFN, -1);
            return ms > 0 ? qint32(std::min<qint64>(ms, INT32_MAX)) : -1;
        };
        benchmain::AtEnd([] {
            db_sqlite::UninstallSettingsSeams();
            Tagger::FreeTagLoader();
        });
        return true;
    }();
    (void)once;
}

constexpr int kIterations = 2;

void BM_TagLibLoop(benchmark::State& state) {
    const int n = int(state.range(0));
    for (int set = 0; set < kIterations; ++set)
        if (Files(n, set).isEmpty()) {
            state.SkipWithError("ffmpeg could not make the files");
            return;
        }
    qint64 total = 0;
    int set = 0;
    for (auto _ : state) {
        for (const QString& f : Files(n, set++ % kIterations)) {
            TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
            if (ref.isNull()) continue;
            if (TagLib::Tag* t = ref.tag()) total += t->title().size() + t->artist().size();
            if (TagLib::AudioProperties* a = ref.audioProperties()) total += a->lengthInMilliseconds();
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["rows/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoaderFill(benchmark::State& state) {
    const int n = int(state.range(0));
    InstallServices();
    if (const int w = qEnvironmentVariableIntValue("BENCH_LOADER_WORKERS"); w > 0) TTrackInfoLoader::SetWorkers(w);
    qint64 missing = 0;
    int set = 0;
    for (auto _ : state) {
        const QStringList files = Files(n, set++ % kIterations);
        if (files.isEmpty()) {
            state.SkipWithError("ffmpeg could not make the files");
            return;
        }
        auto pl = std::make_unique<TPlaylist>();
        bool loaded = false;
        pl->OnTracksInfoLoaded = [&](TPlaylist*) { loaded = true; };
        TPlaylistAddParams params;
        pl->BeginUpdate();
        for (const QString& f : files) pl->AddTrack(f, params);
        pl->EndUpdate(true);
        QElapsedTimer t;
        t.start();
        pl->DoStartInfoLoad();
        if (!platform::waitServingMainThread([&] { return loaded; }, 3600000)) {
            state.SkipWithError("the loader did not finish");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        for (qint32 i = 0; i < pl->Count(); ++i)
            if (pl->Items(i)->T.Duration <= 0 || pl->Items(i)->T.Title.isEmpty()) ++missing;
    }
    if (missing) state.SkipWithError("rows without title or duration");
    state.counters["rows/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(5000);
    if (const int n = qEnvironmentVariableIntValue("BENCH_LOADER_ROWS"); n > 0) b->Arg(n);
}

} // namespace

BENCHMARK(BM_TagLibLoop)->Apply(Sizes)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderFill)->Apply(Sizes)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
