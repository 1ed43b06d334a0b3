// Tags: rewriting the additional-information APEv2 tag of a 10 MB mp3 (the audio is never
// rewritten), and a TagLib read of a tagged mp3 and flac without a picture, beside mutagen
// reading the same files.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "APETag.h"
#include "Tagger.h"

namespace {

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 10 MB mp3 (about 10 minutes at 128 kbit/s) with an ID3v1 block.
QString BigMp3()
{
    static QString path = [] {
        const QString p = Dir().path() + "/big.mp3";
        Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=655", "-ac", "2",
                       "-c:a", "libmp3lame", "-b:a", "128k", p});
        Run("id3v2", {"-1", "-t", "Big", p});
        return p;
    }();
    return path;
}

QString Tagged(const QString& ext)
{
    const QString p = Dir().path() + "/tagged." + ext;
    if (!QFileInfo::exists(p)) {
        Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=180", "-ac", "2",
                       "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album",
                       "-metadata", "genre=Pop", "-metadata", "date=2020", "-metadata", "track=3",
                       "-metadata", "comment=Comment", p});
    }
    return p;
}

TAPETag AddInfo()
{
    TAPETag tag;
    const char* names[] = {"CueIn", "CueOut", "FadeIn", "FadeOut", "MixPoint", "Intro", "Outro", "MixStart",
                           "Rating", "Gain", "TagLevel", "Category", "Mood", "Tempo", "Energy", "Language",
                           "Expires", "Starts", "Notes", "Segue", "EndSilence", "AutoAmp", "BPM", "Key",
                           "Hook", "HookEnd", "Voice", "Copyright", "ISRC", "Source"};
    int i = 0;
    for (const char* n : names)
        tag.EditField(QString::fromLatin1(n), 1000.25 + i++);
    return tag;
}

void BM_ApeRewrite10MbMp3(benchmark::State& state)
{
    const QString mp3 = BigMp3();
    const qint64 audio = QFileInfo(mp3).size() - 128;
    TAPETag tag = AddInfo();
    for (auto _ : state) {
        if (!tag.WriteToFile(mp3))
            state.SkipWithError("write failed");
    }
    const qint64 expected = audio + TAPETag::BuildTag(tag.Fields()).size() + 128;
    state.counters["file_size_ok"] = QFileInfo(mp3).size() == expected ? 1 : 0;
    state.counters["items"] = double(tag.Fields().size());
}
BENCHMARK(BM_ApeRewrite10MbMp3)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_TagLibRead(benchmark::State& state, const char* ext)
{
    Tagger::InitTagLoader();
    const QString f = Tagged(ext);
    for (auto _ : state) {
        TTagLibTagger t;
        if (!t.ReadFromFile(f) || t.FTitle != "Title")
            state.SkipWithError("read failed");
    }
}
BENCHMARK_CAPTURE(BM_TagLibRead, mp3, "mp3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TagLibRead, flac, "flac")->Unit(benchmark::kMicrosecond);

// mutagen reading the same file in one process, 200 times: the time per read.
void BM_MutagenRead(benchmark::State& state, const char* ext)
{
    const QString f = Tagged(ext);
    for (auto _ : state) {
        QProcess p;
        p.start("/usr/bin/python3", {"-c", "import sys, time, mutagen\nt=time.perf_counter()\n"
                                           "for i in range(200): mutagen.File(sys.argv[1])\n"
                                           "print((time.perf_counter()-t)/200*1e6)", f});
        p.waitForFinished(120000);
        state.counters["mutagen_us_per_read"] = p.readAllStandardOutput().trimmed().toDouble();
    }
}
BENCHMARK_CAPTURE(BM_MutagenRead, mp3, "mp3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MutagenRead, flac, "flac")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
