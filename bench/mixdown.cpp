// Mixdown speed: a 60-minute list (15 generated four-minute tracks, 44.1 kHz stereo, 1 s
// crossfades) rendered to a null encoder (a program that only reads its input) and to FLAC,
// in real-time multiples; the main thread's worst event delay during the render (a 10 ms
// timer's lateness) is reported beside it. `flac` encoding the same hour of raw PCM by
// itself is measured in the same run for the ratio.
// bench-main: widgets
#include <benchmark/benchmark.h>

#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "frm_mixdown.h"
#include "streamarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

struct Setup {
    QTemporaryDir Dir;
    TProfile Profile;
    TPlaylist List;
    QString Track;
    Setup() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&Profile);
        com_settings::SetUserDir(Dir.path() + u'/');
        TPlFileType* general = Profile.FileTypes()->GetItem(1);
        general->IsMix = true;
        general->Mix = 1.0f;
        general->IsFadeOut = true;
        general->FadeOut = 1.0f;
        Profile.MixdownCuesheet = true;
        Track = Dir.filePath(QStringLiteral("track.wav"));
        QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", Track, "synth", "240",
                                                  "sine", "440", "gain", "-6"});
        for (int i = 0; i < 15; ++i) {
            TPlaylistItem* it = List.AddTrack(Track, TPlaylistAddParams());
            it->T.Title = QStringLiteral("Track %1").arg(i + 1);
            it->InfoLoaded = true;
        }
        // The null encoder: a "lame" of the plug-ins folder that reads its input to the end.
        QDir().mkpath(Dir.filePath(QStringLiteral("Plugins")));
        QFile f(Dir.filePath(QStringLiteral("Plugins/lame")));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexec cat > /dev/null\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

Setup& S() {
    static Setup s;
    return s;
}

void BM_MixdownHour(benchmark::State& state) {
    const int format = int(state.range(0)); // 0 the null encoder, 3 FLAC
    streamarchive::SetProgramFolder(format == 0 ? S().Dir.path() : QString());
    double seconds = 0, worstDelay = 0;
    for (auto _ : state) {
        TRenderer r(44100, 2, 128, format, S().Dir.filePath(format == 0 ? QStringLiteral("null.mp3") : QStringLiteral("hour.flac")));
        QElapsedTimer lateness;
        qint64 worst = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (lateness.isValid()) worst = std::max(worst, lateness.elapsed() - 10);
            lateness.restart();
        });
        probe.start();
        QElapsedTimer t;
        t.start();
        r.Render(&S().List);
        while (!r.Done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        seconds += t.elapsed() / 1000.0;
        worstDelay = std::max(worstDelay, double(worst));
    }
    const double audio = 15 * 239.0 + 1; // the crossfades overlap one second each
    state.counters["x_realtime"] = audio * state.iterations() / seconds;
    state.counters["worst_main_delay_ms"] = worstDelay;
    streamarchive::SetProgramFolder(QString());
}
BENCHMARK(BM_MixdownHour)->Arg(0)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// flac alone on the same hour of raw PCM (made once by sox).
void BM_FlacAloneHour(benchmark::State& state) {
    const QString raw = S().Dir.filePath(QStringLiteral("hour.raw"));
    if (!QFile::exists(raw)) {
        QStringList args{"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", raw, "synth", "3600", "sine", "440", "gain", "-6"};
        QProcess::execute(QStringLiteral("sox"), args);
    }
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("flac"), {"-s", "-f", "--channels=2", "--bps=16", "--sample-rate=44100", "--force-raw-format",
                                                   "--sign=signed", "--endian=little", "-o", S().Dir.filePath("alone.flac"), raw});
        seconds += t.elapsed() / 1000.0;
    }
    state.counters["x_realtime"] = 3600.0 * state.iterations() / seconds;
}
BENCHMARK(BM_FlacAloneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
