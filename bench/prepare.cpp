// Preparing an item for air as the player does it off the main thread: opening the file for
// its engine (the MP3 frame index with it), reading its tags, scanning its start, then its end
// and mix point. A 3-minute and a 10-hour MP3, loud and quiet (peaks at -20 dBFS, below the
// mix threshold: the mix scan finds nothing in the last minute). The 10-hour files are one
// minute of audio encoded once and repeated, mono at 32 kbit/s: joined so, they carry no frame
// count, and the open counts their frames; each also comes with the count in its first frame
// (an Info tag, as encoders write it), copied into it by ffmpeg.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "audio_prepare.h"
#include "sound.h"

namespace {

struct Files {
    QTemporaryDir dir;
    // [loud, quiet] x [3 minutes, 10 hours] x [no frame count, counted]
    QString mp3[2][2][2];
    Files() {
        for (int quiet = 0; quiet < 2; ++quiet) {
            const std::string wav = (dir.path() + "/minute.wav").toStdString();
            const std::string minute = (dir.path() + QStringLiteral("/minute%1.mp3").arg(quiet)).toStdString();
            std::system(("sox -D -n -r 44100 -c 1 -b 16 " + wav + " synth 60 sine 300 vol " +
                         (quiet ? "0.1" : "0.7") + " 2>/dev/null")
                            .c_str());
            // No Xing header: the copies join into one stream.
            std::system(("lame --quiet -t -b 32 " + wav + " " + minute).c_str());
            QFile f(QString::fromStdString(minute));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray one = f.readAll();
            for (int longOne = 0; longOne < 2; ++longOne) {
                const QString out = dir.path() + QStringLiteral("/item%1%2.mp3").arg(quiet).arg(longOne);
                QFile o(out);
                if (!o.open(QIODevice::WriteOnly)) continue;
                for (int i = 0; i < (longOne ? 600 : 3); ++i) o.write(one);
                o.close();
                mp3[quiet][longOne][0] = out;
                const QString counted = dir.path() + QStringLiteral("/counted%1%2.mp3").arg(quiet).arg(longOne);
                if (std::system(("ffmpeg -v error -y -i " + out.toStdString() + " -c:a copy " + counted.toStdString()).c_str()) == 0)
                    mp3[quiet][longOne][1] = counted;
            }
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

// Arg 0: 1 = the 10-hour item. Arg 1: 1 = quiet. Arg 2: 1 = its frame count in an Info tag.
void BM_PrepareItem(benchmark::State& state) {
    const QString fn = files().mp3[state.range(1)][state.range(0)][state.range(2)];
    if (fn.isEmpty()) {
        state.SkipWithError("the MP3 files could not be made (sox, lame, ffmpeg)");
        return;
    }
    TPrepareRequest r;
    r.FileName = fn;
    r.Open = true;
    r.ReadTags = true;
    r.Scan = true;
    // The player's defaults: silence cut at both ends, the general type's mix detection.
    r.ScanParams.ThresholdStart = 0.001;
    r.ScanParams.ThresholdEnd = 0.01;
    r.ScanParams.MixThreshold = 0.25;
    r.ScanParams.Kinds = {stMix, stSilence};
    double opened = 0;
    for (auto _ : state) {
        const qint64 t0 = TPrepareJob::NowMs();
        auto job = audio_prepare::Start(r);
        job->WaitFor(TPrepareJob::phOpened, t0 + 600000);
        opened += double(TPrepareJob::NowMs() - t0);
        job->WaitFor(TPrepareJob::phScanned, t0 + 600000);
        benchmark::DoNotOptimize(job->ScanData().DetectedMixPoint);
        job->Cancel();
    }
    state.counters["opened ms"] = benchmark::Counter(opened, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrepareItem)
    ->ArgNames({"ten_hours", "quiet", "counted"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
