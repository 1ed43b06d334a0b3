// Special engines: speech renders (30 and 1,000 words, the peak memory of 6,000), a speech
// item's start on the main thread and its time to first sound (6,000 words and 1 MB of text), a time announcement of two 2-second samples
// (beside sox joining the same two files), a container start beside a file start of its
// first file, and the engine-class choice per item.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <sys/resource.h>
#include <chrono>
#include <cstdlib>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "common/engine_start.h"
#include "cv_container.h"
#include "cv_engines_container.h"
#include "cv_engines_special.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

struct Setup {
    QTemporaryDir dir;
    QString say, a, b;
    TProfile profile;
    Setup() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        say = dir.path() + "/say";
        QDir().mkpath(say);
        const QString hour = dir.path() + "/hour.wav", minute = dir.path() + "/minute.wav";
        std::system(("sox -n -r 44100 -c 1 -b 16 " + hour.toStdString() + " synth 2 sine 440 vol 0.5").c_str());
        std::system(("sox -n -r 44100 -c 1 -b 16 " + minute.toStdString() + " synth 2 sine 660 vol 0.5").c_str());
        // Every hour and minute key points at the two samples.
        for (int h = 0; h < 24; ++h) {
            QFile::link(hour, say + QString::asprintf("/h%.2d.wav", h));
            QFile::link(hour, say + QString::asprintf("/h%.2do.wav", h));
        }
        for (int m = 0; m < 60; ++m) QFile::link(minute, say + QString::asprintf("/m%.2d.wav", m));
        a = dir.path() + "/a.wav";
        b = dir.path() + "/b.wav";
        std::system(("sox -n -r 44100 -c 2 -b 16 " + a.toStdString() + " synth 180 pinknoise vol 0.3").c_str());
        std::system(("sox -n -r 44100 -c 2 -b 16 " + b.toStdString() + " synth 30 pinknoise vol 0.3").c_str());
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void SpeechRender30Words(benchmark::State& state) {
    const QString text = "Good morning, this is the station with the news at nine: the weather stays dry and mild "
                         "today, with sunshine in the afternoon and light winds from the west tonight.";
    for (auto _ : state) {
        QString file, error;
        cv_engines::RenderSpeech(text, 0, QString(), file, error);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
    }
}

void TimeAnnouncement(benchmark::State& state) {
    const QString item = "saytime=" + setup().say;
    for (auto _ : state) {
        TPlaybackEngineTimeAnn e(item, 0);
        e.InitPlayback();
        if (e.ErrorCode()) {
            state.SkipWithError("no announcement");
            break;
        }
        benchmark::DoNotOptimize(e.GetPlaybackLen());
    }
}

// sox joining the same two samples into one 44.1 kHz stereo file.
void TimeAnnouncementSox(benchmark::State& state) {
    const QString out = setup().dir.path() + "/joined.wav";
    for (auto _ : state) {
        QProcess::execute("sox", {setup().say + "/h10.wav", setup().say + "/m05.wav", "-c", "2", "-e", "floating-point",
                                  out});
    }
}

template <class Engine>
void Start(benchmark::State& state, const QString& item) {
    benchengine::Start<Engine>(state, item, 48000);
}

QString Words(int AWords) {
    QStringList w;
    for (int i = 0; i < AWords; ++i) w << (i % 12 == 11 ? QStringLiteral("news.") : QStringLiteral("station"));
    return w.join(u' ');
}

// Main-thread time of a speech item's start (CreateStream and Play): the render is queued to
// the speech worker, which the stop (not timed) cancels.
void SpeechStart(benchmark::State& state) {
    Start<TPlaybackEngineTTS>(state, "tts=" + Words(int(state.range(0))));
    while (!cv_engines::SpeechIdle()) QThread::msleep(5);
}

// The render itself, per 1,000 words, on the calling thread.
void SpeechRender1000Words(benchmark::State& state) {
    const QString text = Words(1000);
    for (auto _ : state) {
        QString file, error;
        cv_engines::RenderSpeech(text, 0, QString(), file, error);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
    }
}

// Peak memory of a 6,000-word render: the process's high-water mark before and after.
void SpeechRender6000WordsPeakMemory(benchmark::State& state) {
    const QString text = Words(6000);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        QString file, error;
        cv_engines::RenderSpeech(text, 0, QString(), file, error);
        QFile::remove(file);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["peak_MiB"] = double(after.ru_maxrss) / 1024;
    state.counters["peak_rise_MiB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024;
}

// A speech item's time to first sound when its render starts with it: from the render's queueing
// until the speech can play (its level window, the first 128,000 samples, is rendered), for a
// text of the argument's words. The render is then cancelled (not timed).
void SpeechTimeToFirstSound(benchmark::State& state) {
    const QString text = Words(int(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto job = cv_engines::QueueSpeech(text, 0, QString());
        while (!job->Playable()) QThread::usleep(100);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!job->Error().isEmpty()) {
            state.SkipWithError(job->Error().toStdString().c_str());
            break;
        }
        job->Cancel();
        while (!cv_engines::SpeechIdle()) QThread::msleep(1);
    }
}

void FileStart(benchmark::State& state) { Start<TPlaybackEngineFile>(state, setup().a); }
void ContainerStart(benchmark::State& state) {
    Start<TPlaybackEngineContainer>(state, cv_container::EncodeContainer({setup().a, setup().b}));
}

// Items that need no file check, and a file with its cue-sheet test.
void EngineClass(benchmark::State& state) {
    const QStringList items = {"teaser=s|t|e|upcoming|3||4|R|0", "tts=hello", "line2.in #60", "mic.in",
                               "saytime=/x", "container=a|b", "pause #5", "dtmf=12", "http://127.0.0.1/a.mp3"};
    std::size_t i = 0;
    for (auto _ : state) {
        TPlaybackEngineClass cls = nullptr;
        cv_engines::GetSpecialEngineClass(items[qsizetype(i++ % std::size_t(items.size()))], cls);
        benchmark::DoNotOptimize(cls);
    }
}

void EngineClassFile(benchmark::State& state) {
    const QString fn = setup().a;
    for (auto _ : state) {
        TPlaybackEngineClass cls = nullptr;
        cv_engines::GetSpecialEngineClass(fn, cls);
        benchmark::DoNotOptimize(cls);
    }
}

} // namespace

BENCHMARK(SpeechRender6000WordsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SpeechRender30Words)->Unit(benchmark::kMillisecond);
BENCHMARK(SpeechRender1000Words)->Unit(benchmark::kMillisecond);
BENCHMARK(SpeechStart)->Arg(30)->Arg(6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpeechTimeToFirstSound)->Arg(6000)->Arg(125000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimeAnnouncement)->Unit(benchmark::kMillisecond);
BENCHMARK(TimeAnnouncementSox)->Unit(benchmark::kMillisecond);
BENCHMARK(FileStart)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainerStart)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineClassFile)->Unit(benchmark::kMicrosecond);
