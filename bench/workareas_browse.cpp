// The browse and information frames on a temporary SQLite library (files that exist, fresh
// tag and length cache rows):
// - the library search over 100,000 tracks (a title word that 10,000 titles hold, Title
//   ascending, LIMIT 1000) from the search timer to the first rows painted, and one paint of
//   fresh rows; the sqlite3 program runs the same statement in the same run (its own
//   collation and lower-case function stand in for the player's ICU ones);
// - the folder scan of 10,000 known files through the search frame, with the main thread's
//   longest gap between two turns of its event loop; `find` lists the same files;
// - the track-information strip moving between two MP3s that carry a 3000 x 3000 JPEG cover:
//   the main thread's longest gap from the focus change until the scaled picture shows, and
//   the scaling of that JPEG alone (ffmpeg scales the same file for comparison);
// - refreshing two playback-queue frames of 1,000 entries, painted.
// bench-main: widgets
#include "HvVirtualTrees.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "common/bench_main.h"
#include "common/library_files.h"
#include "db_sqlite.h"
#include "fr_fileinfo.h"
#include "fr_playbackqueue.h"
#include "fr_playlist.h"
#include "fr_search.h"
#include "sound.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kLibraryTracks = 100000;
constexpr int kFolderFiles = 10000;
constexpr int kQueueEntries = 1000;

// Settings, the profile, the track database with the tag loader, and a player with one
// playlist frame (the track-information strip reads its rows); made once.
struct TEnv {
    TProfile Profile;
    quint32 Mix = 0;
    std::unique_ptr<TPlayback> Player;
    std::unique_ptr<TPlaylistFr> Frame;

    TEnv() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        const QString scratch = benchlib::ScratchDir().path() + QLatin1Char('/');
        com_settings::SetProgramDir(scratch);
        com_settings::UnitInit();
        com_settings::SetUserDir(scratch);
        Profile.MainFont.Name = Profile.WindowFont.Name = QStringLiteral("DejaVu Sans");
        com_settings::SetCurrentProfile(&Profile);
        benchlib::OpenTrackDatabase();
        TagEdit::InstallServices();
        namespace snd = platform::sound;
        Mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        Player = std::make_unique<TPlayback>(Mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        Player->FileTypes = Profile.FileTypes();
        Player->PlayerSettings = com_settings::PlayerIni();
        Player->ProfileSettings = &Profile;
        Frame = std::make_unique<TPlaylistFr>();
        Frame->resize(900, 400);
        Frame->Init(Player.get());
        Frame->UpdateProfileSettings();
        Frame->show();
        fr_playbackqueue::SetQueuePlayer([this] { return Player.get(); });
        benchmain::AtEnd([this] {
            Player->PlaybackQueue()->Clear();
            Player->Stop(0);
            Frame.reset();
            Player.reset();
        });
    }
};

TEnv& Env() {
    static TEnv* env = new TEnv;
    return *env;
}

QImage Paint(QWidget* AWidget) {
    QImage img(AWidget->size(), QImage::Format_ARGB32_Premultiplied);
    AWidget->render(&img);
    return img;
}

// Runs AStart and then the event loop until ADone (at most ATimeoutMs); the longest time in ms
// the main thread went without a turn of its loop (between two ticks of a 1 ms timer, the
// start call included).
double LongestStall(const std::function<void()>& AStart, const std::function<bool()>& ADone, int ATimeoutMs = 60000) {
    QElapsedTimer since, all;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.nsecsElapsed()); since.restart(); });
    tick.start();
    all.start();
    since.start();
    AStart();
    while (!ADone() && all.elapsed() < ATimeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, since.nsecsElapsed());
    return double(longest) / 1e6;
}

// A tool's run time in ms (process start included); -1 when it failed.
double RunTool(const QString& AProgram, const QStringList& AArgs, const QByteArray& AInput = {}, QByteArray* AOutput = nullptr) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(30000)) return -1;
    p.write(AInput);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
    if (AOutput) *AOutput = p.readAllStandardOutput();
    return double(t.nsecsElapsed()) / 1e6;
}

// ---- Library search ---------------------------------------------------------------------

const char* const kWords[] = {"Morning", "Blue", "River", "Dancing", "Night", "Golden", "Summer", "Rain", "Fire"};

struct TSearchSetup {
    qint32 Library = -1;
    std::unique_ptr<TSearchFr> Frame;

    TSearchSetup() {
        Env();
        const QString root = benchlib::ScratchDir().path() + QStringLiteral("/library");
        dmSQLite->LibraryCreate(QStringLiteral("Main"), Library);
        dmSQLite->RunInTransaction([&](db_backend::TDbConnection&) {
            for (int i = 0; i < kLibraryTracks; ++i) {
                TPlaylistEntry t;
                const QString n = QString::number(i);
                // Every tenth title holds "love".
                t.Title = i % 10 == 0 ? QStringLiteral("%1 Love %2").arg(QLatin1String(kWords[i % 9]), n)
                                      : QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[i % 9]), QLatin1String(kWords[(i / 9) % 9]), n);
                t.Artist = QStringLiteral("Ártist %1").arg(i % 3000);
                t.Album = QStringLiteral("Album %1").arg(i % 8000);
                t.Duration = 120000 + i % 200000;
                const QString fn = root + QStringLiteral("/%1/%2 - %3.mp3").arg(i / 1000).arg(t.Artist, n);
                benchlib::AddKnownFile(fn, t);
                dmSQLite->LibraryAddTrack(Library, dmSQLite->GetTrackId(fn, false), fn);
            }
        });
        Frame = std::make_unique<TSearchFr>();
        Frame->resize(1200, 700);
        Frame->Init(true);
        Frame->show();
        Frame->SetLibraryId(Library);
        Frame->SetFieldIdx(0); // Title
        Frame->edSearch->setText(QStringLiteral("love"));
        QCoreApplication::processEvents();
        benchmain::AtEnd([this] { Frame.reset(); });
    }
};

TSearchSetup& Search() {
    static TSearchSetup* s = new TSearchSetup;
    return *s;
}

// The frame's statement for the sqlite3 program: its values written in, SQLite's NOCASE and
// lower() for the player's ICU collation and LCASE.
QString CliStatement(const TSearchFr& AFrame) {
    QString sql = AFrame.SearchQuery();
    sql.replace(QStringLiteral("NOCASEACC"), QStringLiteral("NOCASE")).replace(QStringLiteral("LCASE("), QStringLiteral("lower("));
    sql.replace(QStringLiteral(":title"), QStringLiteral("'love'"));
    sql.replace(QRegularExpression(QStringLiteral(":[A-Za-z_][A-Za-z_0-9]*")), QStringLiteral("NULL"));
    return sql + QLatin1Char(';');
}

// The sqlite3 program's own time for the statement (".timer on"), in ms; -1 when it failed.
double CliQueryMs(const QString& ASql) {
    QByteArray out;
    const QByteArray script = ".timer on\n.output /dev/null\n" + ASql.toUtf8() + "\n.output stdout\n";
    if (RunTool(QStringLiteral("sqlite3"), {benchlib::ScratchDir().path() + QStringLiteral("/tracks.db")}, script, &out) < 0) return -1;
    // "Run Time: real 0.043 user ... sys ..." (written with the rows, or on stdout).
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Run Time: real ([0-9.]+)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toDouble() * 1000 : -1;
}

// The search timer's call: the query, the model reset and the first paint of the rows.
void BM_SearchTimerToFirstRows(benchmark::State& state) {
    TSearchSetup& s = Search();
    QWidget* viewport = s.Frame->FLV->viewport();
    for (auto _ : state) {
        s.Frame->DoSearch();
        benchmark::DoNotOptimize(Paint(viewport));
    }
    state.counters["rows"] = s.Frame->TotalTracks();
    state.counters["rows_read"] = s.Frame->Model()->LoadedRows();
    const double cli = CliQueryMs(CliStatement(*s.Frame));
    state.counters["sqlite3_cli_query_ms"] = cli;
}
BENCHMARK(BM_SearchTimerToFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One paint of the list right after a search: the painted rows read their tracks.
void BM_SearchPaintFreshRows(benchmark::State& state) {
    TSearchSetup& s = Search();
    QWidget* viewport = s.Frame->FLV->viewport();
    for (auto _ : state) {
        state.PauseTiming();
        s.Frame->DoSearch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Paint(viewport));
    }
    state.counters["rows_read"] = s.Frame->Model()->LoadedRows();
}
BENCHMARK(BM_SearchPaintFreshRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// ---- Folder scan ------------------------------------------------------------------------

QString ScanFolder() {
    static const QString folder = [] {
        Env();
        const QString root = benchlib::ScratchDir().path() + QStringLiteral("/folder");
        dmSQLite->RunInTransaction([&](db_backend::TDbConnection&) {
            for (int i = 0; i < kFolderFiles; ++i) {
                TPlaylistEntry t;
                t.Title = QStringLiteral("Title %1").arg(i);
                t.Artist = QStringLiteral("Artist %1").arg(i % 700);
                t.Duration = 180000 + i;
                benchlib::AddKnownFile(root + QStringLiteral("/f%1/track%2.mp3").arg(i / 100).arg(i), t);
            }
        });
        return root;
    }();
    return folder;
}

void BM_FolderScanTenThousandFiles(benchmark::State& state) {
    const QString folder = ScanFolder();
    TSearchFr frame;
    frame.resize(1200, 700);
    frame.Init(true);
    frame.show();
    double stall = 0;
    for (auto _ : state) {
        stall = std::max(stall, LongestStall(
                                    [&] {
                                        frame.SetFolder(folder);
                                        frame.DoSearch();
                                    },
                                    [&] { return !frame.Scanning() && frame.FolderItemCount() == kFolderFiles; }));
    }
    state.counters["files"] = frame.FolderItemCount();
    state.counters["rows"] = frame.TotalTracks();
    state.counters["main_thread_longest_ms"] = stall;
    state.counters["find_ms"] = RunTool(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f"),
                                                                 QStringLiteral("-name"), QStringLiteral("*.mp3")});
}
BENCHMARK(BM_FolderScanTenThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Track information ------------------------------------------------------------------

QByteArray BigJpeg(QRgb AColor) {
    QImage img(3000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 3000, 3000);
    g.setColorAt(0, QColor(AColor));
    g.setColorAt(1, Qt::white);
    p.fillRect(img.rect(), g);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 300));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Cover"));
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return out;
}

QString ArtworkJpegFile() {
    static const QString fn = [] {
        const QString f = benchlib::ScratchDir().path() + QStringLiteral("/cover.jpg");
        QFile out(f);
        if (out.open(QIODevice::WriteOnly)) out.write(BigJpeg(qRgb(200, 40, 40)));
        return f;
    }();
    return fn;
}

// Two one-second MP3s made by ffmpeg, each with a 3000 x 3000 JPEG cover and its own title.
QStringList CoverMp3s() {
    static const QStringList files = [] {
        QStringList out;
        for (int i = 0; i < 2; ++i) {
            const QString fn = benchlib::ScratchDir().path() + QStringLiteral("/cover%1.mp3").arg(i);
            RunTool(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-i"), ArtworkJpegFile(),
                     QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:v"),
                     QStringLiteral("copy"), QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"), QStringLiteral("-metadata"),
                     QStringLiteral("title=Cover %1").arg(i), QStringLiteral("-id3v2_version"), QStringLiteral("3"), fn});
            out << fn;
        }
        return out;
    }();
    return files;
}

void BM_TrackInformationUpdate(benchmark::State& state) {
    TEnv& env = Env();
    const QStringList files = CoverMp3s();
    TPlaylist* list = env.Frame->Playlist();
    list->ClearPlaylist(cfAll);
    for (const QString& f : files) list->AddTrack(f, TPlaylistAddParams())->InfoLoaded = true;
    TFileInfoFr info;
    info.ActiveFrame = [&env]() -> IPlaylistFrame* { return env.Frame.get(); };
    info.MainPlayer = [&env] { return env.Player.get(); };
    info.resize(900, 90);
    info.show();
    QCoreApplication::processEvents();
    double stall = 0;
    int row = 0, shown = 0;
    for (auto _ : state) {
        row = 1 - row;
        const QString title = QStringLiteral("Cover %1").arg(row);
        stall = std::max(stall, LongestStall(
                                    [&] {
                                        env.Frame->ClearSelection();
                                        env.Frame->SelectIndex(row, true);
                                        info.UpdateTagEdit(false);
                                    },
                                    [&] { return info.title->text() == title && !info.Picture().isNull(); }));
        if (info.title->text() == title && !info.Picture().isNull()) ++shown;
    }
    state.counters["shown"] = shown;
    state.counters["picture_w"] = info.Picture().width();
    state.counters["main_thread_longest_ms"] = stall;
    while (fr_fileinfo::LiveTagThreads() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    list->ClearPlaylist(cfAll);
}
BENCHMARK(BM_TrackInformationUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The scaling job alone (off the main thread in the frame), on this thread.
void BM_ScaleArtwork3000Jpeg(benchmark::State& state) {
    QFile in(ArtworkJpegFile());
    in.open(QIODevice::ReadOnly);
    const QByteArray jpeg = in.readAll();
    QImage img;
    for (auto _ : state) {
        img = fr_fileinfo::ScaleArtwork(jpeg, 83, 83);
        benchmark::DoNotOptimize(img);
    }
    state.counters["w"] = img.width();
    state.counters["ffmpeg_ms"] =
        RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                                           ArtworkJpegFile(), QStringLiteral("-vf"),
                                           QStringLiteral("scale=83:83:force_original_aspect_ratio=decrease:flags=bicubic"),
                                           benchlib::ScratchDir().path() + QStringLiteral("/small.png")});
}
BENCHMARK(BM_ScaleArtwork3000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- Playback queue ---------------------------------------------------------------------

void BM_RefreshTwoQueueFramesOfThousand(benchmark::State& state) {
    TEnv& env = Env();
    TPlaylist* list = env.Frame->Playlist();
    list->ClearPlaylist(cfAll);
    for (int i = 0; i < kQueueEntries; ++i) {
        TPlaylistItem* it = list->AddTrack(QStringLiteral("/m/queued %1.mp3").arg(i), TPlaylistAddParams());
        it->InfoLoaded = true;
        it->TrackTitle = QStringLiteral("Artist %1 - Queued title %1").arg(i);
        it->T.Duration = 120000 + i * 37;
    }
    TPlaybackQueue* queue = env.Player->PlaybackQueue();
    for (int i = 0; i < kQueueEntries; ++i) queue->Add(list, list->Items(i));
    TPlaybackQueueFr a, b;
    for (TPlaybackQueueFr* f : {&a, &b}) {
        f->resize(400, 600);
        f->Init();
        f->show();
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        fr_playbackqueue::RefreshAllQueueFrames();
        benchmark::DoNotOptimize(Paint(a.ListView1->viewport()));
        benchmark::DoNotOptimize(Paint(b.ListView1->viewport()));
    }
    state.counters["rows"] = a.Model()->rowCount();
    queue->Clear();
    list->ClearPlaylist(cfAll);
}
BENCHMARK(BM_RefreshTwoQueueFramesOfThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
