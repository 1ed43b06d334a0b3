// The settings backup of a data folder with 400 MB of sound in "Stream Archive" (incompressible,
// as recordings are) and a few hundred small settings files, beside Info-ZIP's `zip -r -6` of
// the same folder in the same run: the wall time of each (best of two, alternating), the
// backup's CPU, and how free the main thread stayed meanwhile (the longest gap between ticks of
// a 10 ms timer on it). The backup's worker runs at a lower priority than the program's own
// threads (nice 10): `zip` is timed at that level too, and at its own. CV_BENCH_BACKUP_MB
// changes the archive's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include <benchmark/benchmark.h>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_settingsbackup.h"

namespace {

double LoadAverage() {
    double l[1] = {0};
    getloadavg(l, 1);
    return l[0];
}

double CpuSeconds(int AWho) {
    rusage r{};
    getrusage(AWho, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The data folder: Stream Archive/ with the recordings, and small settings files.
bool MakeDataFolder(const QString& ADir, qint64 AMegabytes) {
    std::mt19937_64 gen(42);
    const auto noise = [&gen](QFile& AFile, qint64 ABytes) {
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = ABytes; left > 0; left -= block.size()) {
            auto* w = reinterpret_cast<quint64*>(block.data());
            for (qsizetype i = 0; i < block.size() / 8; ++i) w[i] = gen();
            if (AFile.write(block.constData(), std::min<qint64>(left, block.size())) <= 0) return false;
        }
        return true;
    };
    if (!QDir().mkpath(ADir + "/Stream Archive") || !QDir().mkpath(ADir + "/Presets/Cart") || !QDir().mkpath(ADir + "/Profile"))
        return false;
    // Four recordings of a quarter each, as hours of an archive.
    for (int i = 0; i < 4; ++i) {
        QFile f(ADir + QStringLiteral("/Stream Archive/2024-05-07 %1h.mp3").arg(10 + i));
        if (!f.open(QIODevice::WriteOnly) || !noise(f, AMegabytes * (1 << 20) / 4)) return false;
    }
    for (int i = 0; i < 300; ++i) {
        QFile f(ADir + QStringLiteral("/Presets/Cart/cart%1.cart").arg(i));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QByteArray("object Cart: TCart\r\n  Title = 'Cart ") + QByteArray::number(i) + "'\r\nend\r\n");
    }
    QFile ini(ADir + "/player.ini");
    return ini.open(QIODevice::WriteOnly) && ini.write(QByteArray(20000, 'p')) > 0;
}

// Runs `zip -r -6 -q` of the folder's contents into AZip (at nice ANice); its wall seconds, -1
// when it failed.
double RunZip(const QString& AFolder, const QString& AZip, int ANice) {
    QFile::remove(AZip);
    QProcess p;
    p.setWorkingDirectory(AFolder);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("nice"), {QStringLiteral("-n"), QString::number(ANice), QStringLiteral("zip"), QStringLiteral("-r"),
                                      QStringLiteral("-6"), QStringLiteral("-q"), AZip, QStringLiteral(".")});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return double(t.elapsed()) / 1000.0;
}

// Our backup into AZip, waited for with the main thread's event loop running; its wall seconds
// (-1 when it failed) and the longest gap between the 10 ms ticks of a main-thread timer.
double RunBackup(const QString& AZip, qint64* ALongestGapMs) {
    QFile::remove(AZip);
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
    });
    tick.start(10);
    QElapsedTimer t;
    t.start();
    cv_settingsbackup::SettingsBackupCreate(AZip, true);
    longest = std::max(longest, gap.restart());
    // The timer's ticks and the result's delivery wake the wait.
    while (cv_settingsbackup::Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double wall = double(t.elapsed()) / 1000.0;
    tick.stop();
    *ALongestGapMs = longest;
    return QFileInfo::exists(AZip) ? wall : -1;
}

void BM_SettingsBackup400MB(benchmark::State& state) {
    const qint64 mb = qEnvironmentVariableIsSet("CV_BENCH_BACKUP_MB") ? qEnvironmentVariableIntValue("CV_BENCH_BACKUP_MB") : 400;
    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    if (!MakeDataFolder(data, mb)) {
        state.SkipWithError("the data folder could not be made");
        return;
    }
    com_settings::SetUserDir(data + u'/');
    com_settings::CreateGlobalSettings();
    const QString ours = work.filePath(QStringLiteral("ours.zip")), theirs = work.filePath(QStringLiteral("zip.zip"));
    double best = 1e9, bestZip = 1e9, bestZipNice = 1e9, cpu = 0;
    qint64 gapMs = 0;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            const double before = CpuSeconds(RUSAGE_SELF);
            qint64 gap = 0;
            const double wall = RunBackup(ours, &gap);
            cpu = CpuSeconds(RUSAGE_SELF) - before;
            const double z = RunZip(data, theirs, 0);
            const double zn = RunZip(data, theirs, 10);
            if (wall < 0 || z < 0 || zn < 0) {
                state.SkipWithError("a backup failed");
                break;
            }
            best = std::min(best, wall);
            gapMs = std::max(gapMs, gap);
            bestZip = std::min(bestZip, z);
            bestZipNice = std::min(bestZipNice, zn);
        }
    }
    state.counters["archive_MB"] = double(mb);
    state.counters["ours_s"] = best;
    state.counters["ours_cpu_s"] = cpu;
    state.counters["zip_s"] = bestZip;
    state.counters["zip_nice10_s"] = bestZipNice;
    state.counters["ratio_to_zip"] = best / bestZip;
    state.counters["ratio_to_zip_nice10"] = best / bestZipNice;
    state.counters["ours_MB"] = double(QFileInfo(ours).size()) / (1 << 20);
    state.counters["zip_MB"] = double(QFileInfo(theirs).size()) / (1 << 20);
    state.counters["main_longest_gap_ms"] = double(gapMs);
    state.counters["load_avg"] = LoadAverage();
    com_settings::FreeGlobalSettings();
    com_settings::SetUserDir(QString());
}
BENCHMARK(BM_SettingsBackup400MB)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
