// Remote library and upload actions: the library answer of 100,000 tracks (time, answer size
// and the process's peak memory growth) beside the sqlite3 program selecting the same rows,
// and a 100 MB event-set upload over curl on loopback (peak memory growth while the body goes
// to disk in 1 MiB blocks).
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TagEdit.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "cv_remote_library.h"
#include "db_sqlite.h"
#include "loopback_port.h"
#include "mainthread.h"

namespace {

// Both the fixture's fill loop and the tracks counter use this, so the reported count stays in
// step with the rows written; the benchmark names carry the figure as plain text.
constexpr int kTracks = 100000;

// VmHWM or VmRSS of this process in kB.
qint64 ProcKb(const char* AKey) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AKey)) return line.mid(qsizetype(strlen(AKey))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
// Resets the peak to the current size.
void ResetPeak() {
    // Writing 5 to clear_refs makes Linux set VmHWM back to the present resident size. If the file
    // can't be opened, the old peak stays and the next growth figure also covers whatever ran
    // earlier.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The database all three benchmarks share. The user directory and the global settings are set up
// before the database opens, and the directory lives as long as the object because the upload
// benchmark also puts its files there.
struct Library {
    QTemporaryDir dir;
    qint32 id = -1;
    Library() {
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::CreateGlobalSettings();
        db_sqlite::InstallSettingsSeams();
        TDatabaseParams p;
        p.DBPath = dir.filePath(QStringLiteral("tracks.db"));
        p.UsrDir = dir.path();
        TagEdit::InitDatabase(aiSQLite, p);
        // The id filled in here names the library's own table: id 1 gives library_1, which the
        // member inserts and the sqlite3 query both use.
        dmSQLite->LibraryCreate(QStringLiteral("Bench"), id);
        const QString table = QStringLiteral("library_%1").arg(id);
        // All 200,000 inserts share one transaction; with a commit for each row SQLite would spend
        // most of the set-up syncing the file.
        dmSQLite->RunInTransaction([&](db_backend::TDbConnection& q) {
            auto track = q.prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, bpm, rating, dateadded, identifier, "
                                                  "cuein, cueout) VALUES (:p0, :p1, 1, '120', 3, '2024-05-07 10:00:00', 'MUS', 0, "
                                                  "180000)"));
            auto member = q.prepare(QStringLiteral("INSERT INTO %1 (track_id, fn) VALUES (:p0, :p1)").arg(table));
            // One parameter list serves both statements; the loop only replaces the values, so
            // entry 0 must stay p0 and entry 1 p1.
            db_backend::TDbParams p{{QStringLiteral("p0"), qint64(0)}, {QStringLiteral("p1"), QString()}};
            for (int i = 1; i <= kTracks; ++i) {
                p[0].second = qint64(i);
                // Track 501 becomes /music/Artist 1/Album & Co/501 - Title "501".mp3: 500 artist
                // folders, but a distinct name for each track. The ampersand and the quotes are
                // characters that XML or CSV output has to escape.
                p[1].second = QStringLiteral("/music/Artist %1/Album & Co/%2 - Title \"%2\".mp3").arg(i % 500).arg(i);
                track->exec(p);
                member->exec(p);
            }
        });
    }
};

Library& Lib() {
    // Built on first use, so a run filtered to other benchmarks skips the fill. Callers fetch it
    // before their timing loop, which keeps the fill out of the figures.
    static Library l;
    return l;
}

void BM_LibraryAnswer100k(benchmark::State& state) {
    Library& l = Lib();
    qint64 bytes = 0, growth = 0;
    for (auto _ : state) {
        // The peak has to be reset before the current size is read; the difference taken after the
        // call is then the extra memory this one answer needed at its highest point. The counters
        // show the last iteration only.
        ResetPeak();
        const qint64 before = ProcKb("VmRSS:");
        const cv_remote::TAnswer a = cv_remote::ReadLibrary(QStringLiteral("Bench"));
        bytes = a.Body.size();
        growth = ProcKb("VmHWM:") - before;
        benchmark::DoNotOptimize(a.Body.constData());
    }
    (void)l;
    state.counters["answer_MB"] = double(bytes) / 1e6;
    state.counters["peak_growth_MB"] = double(growth) / 1e3;
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_LibraryAnswer100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The sqlite3 program printing the same join as CSV (its start included).
void BM_Sqlite3ProgramSelect100k(benchmark::State& state) {
    Library& l = Lib();
    const QString sql = QStringLiteral("SELECT L.fn, T.* FROM library_%1 L LEFT JOIN tracks2 T ON T.track_id = L.track_id "
                                       "LEFT JOIN taginfo I ON I.track_id = L.track_id;")
                            .arg(l.id);
    for (auto _ : state) {
        QProcess p;
        // The query runs in a child process, which is why the benchmark is registered with real
        // time: this thread's CPU time would miss nearly all of the work.
        p.start(QStringLiteral("sqlite3"), {"-csv", l.dir.filePath(QStringLiteral("tracks.db")), sql});
        // A program that can't be started also ends here, since waitForFinished then returns
        // false.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("sqlite3 failed");
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}
BENCHMARK(BM_Sqlite3ProgramSelect100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int FreePort() { return testutil::freeLoopbackPort(); }

// A framed message around a stored (uncompressed) zip of 100 MB of random bytes and an empty
// events file, posted by curl; the peak memory growth of this process over the request.
void BM_Upload100MB(benchmark::State& state) {
    Library& l = Lib();
    const QString zip = l.dir.filePath(QStringLiteral("big.zip")), body = l.dir.filePath(QStringLiteral("big.body"));
    // The body starts with one byte holding the password's length in bytes, not characters: six
    // letters in UTF-16LE give 12. The password, a little-endian 32-bit 1 and the zip follow, so
    // the frame adds 17 bytes. The password must equal RemotePassword below.
    const QString script = QStringLiteral(
        "import os, struct, zipfile\n"
        "with zipfile.ZipFile('%1', 'w', zipfile.ZIP_STORED) as z:\n"
        "    z.writestr('Events.sdl', '')\n"
        "    with z.open('big.bin', 'w', force_zip64=True) as f:\n"
        "        for i in range(100): f.write(os.urandom(1 << 20))\n"
        "pw = 'secret'.encode('utf-16-le')\n"
        "with open('%2', 'wb') as o:\n"
        "    o.write(bytes([len(pw)]) + pw + struct.pack('<i', 1))\n"
        "    with open('%1', 'rb') as i:\n"
        "        while True:\n"
        "            b = i.read(1 << 20)\n"
        "            if not b: break\n"
        "            o.write(b)\n")
                               .arg(zip, body);
    if (QProcess::execute(QStringLiteral("python3"), {"-c", script}) != 0) {
        state.SkipWithError("python3 failed");
        return;
    }
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->RemotePassword = QStringLiteral("secret");
    ini->RemoteLocalhostOnly = true;
    ini->RemotePort = FreePort();
    // 200 MiB, so the body of 100 MiB plus its zip and frame bytes stays under the limit.
    ini->RemoteMaxPostSizeKB = 200 * 1024;
    cv_remote::InstallActions();
    cv_remote::StartRemoteControl();
    qint64 growth = 0;
    int status = 0;
    for (auto _ : state) {
        ResetPeak();
        const qint64 before = ProcKb("VmRSS:");
        std::atomic<bool> done{false};
        // curl is awaited on a second thread because this one has to keep serving main-thread
        // calls while the request runs. The plain int status is safe to share: it is written
        // before done is set and read here only after join.
        std::thread t([&] {
            QProcess p;
            // With the answer sent to /dev/null, the status code is all that curl prints. curl
            // reads the body in its own process, so its buffers don't count towards the peak
            // measured here.
            p.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + body, "-H",
                                             "Content-Type: application/octet-stream",
                                             QStringLiteral("http://127.0.0.1:%1/").arg(ini->RemotePort)});
            p.waitForFinished(300000);
            status = p.readAllStandardOutput().trimmed().toInt();
            done = true;
            // Comes after done is set; a waiter woken earlier would find the condition still false
            // and could go back to waiting.
            platform::wakeMainThreadWaiters();
        });
        platform::waitServingMainThread([&done] { return done.load(); });
        t.join();
        growth = ProcKb("VmHWM:") - before;
    }
    cv_remote::StopRemoteControl();
    if (status != 200) state.SkipWithError("upload failed");
    state.counters["peak_growth_MB"] = double(growth) / 1e3;
    state.SetBytesProcessed(state.iterations() * QFileInfo(body).size());
}
BENCHMARK(BM_Upload100MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The database module closes while Qt still runs, before static destruction.
    db_sqlite::UninstallSettingsSeams();
    return 0;
}
