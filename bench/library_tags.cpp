// Tags: rewriting the additional-information APEv2 tag of a 10 MB mp3 (the audio is never
// rewritten), a TagLib read of a tagged mp3 and flac without a picture, beside mutagen
// reading the same files, and tag and artwork writes of 10 MB files through the program's
// write (a flushed copy renamed over the file) beside TagLib saving the file in place.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "APETag.h"
#include "TagBackend.h"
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
        QFile::copy(p, Dir().path() + "/plain.mp3");
        return p;
    }();
    return path;
}

// The same mp3 as made, kept apart from the one the APEv2 benchmark writes to.
QString PlainMp3()
{
    BigMp3();
    return Dir().path() + "/plain.mp3";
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

// A 10 MB flac (80 s of stereo noise).
QString BigFlac()
{
    static QString path = [] {
        const QString p = Dir().path() + "/big.flac";
        Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=duration=80:amplitude=0.5", "-ac", "2",
                       "-ar", "44100", "-c:a", "flac", p});
        return p;
    }();
    return path;
}

// A 3 MB PNG picture: a small image padded after its end.
QByteArray Picture()
{
    static const QByteArray png = [] {
        const QString p = Dir().path() + "/pic.png";
        Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=red:size=8x8", "-frames:v", "1", p});
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        QByteArray data = f.readAll();
        while (data.size() < (3 << 20))
            data.append(char(data.size() * 7));
        return data;
    }();
    return png;
}

// A fresh copy of `source` for each write (made outside the timing), so every write starts
// from the same file.
QString Fresh(const QString& source, const QString& name)
{
    const QString p = Dir().path() + "/" + name;
    QFile::remove(p);
    QFile::copy(source, p);
    return p;
}

const QString kLongComment(60000, u'c'); // past any padding: the ID3v2 tag grows

bool InPlaceMp3(const QString& f, const QString& title, const QString* comment)
{
    TagLib::MPEG::File file(QFile::encodeName(f).constData());
    if (!file.isValid())
        return false;
    file.tag()->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
    if (comment)
        file.tag()->setComment(TagLib::String(comment->toStdString(), TagLib::String::UTF8));
    return file.save(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::ID3v1, TagLib::File::StripNone,
                     TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
}

int ProgramMp3(const QString& f, const QString& title, const QString* comment)
{
    TBasicTags b;
    b.title = title;
    b.comment = comment ? *comment : QStringLiteral("Comment");
    TTaggerData d;
    d.title = &b.title;
    d.comment = &b.comment;
    return TagBackend::WriteTag(f, d);
}

// A title change that fits the tag's padding (`grow` false), or a 60,000-character comment
// that makes the ID3v2 tag grow, on a fresh copy of the 10 MB mp3 each time.
void BM_TagWrite10MbMp3(benchmark::State& state, bool inPlace, bool grow)
{
    Tagger::InitTagLoader();
    const QString source = PlainMp3();
    ProgramMp3(source, QStringLiteral("Start"), nullptr); // an ID3v2 tag with padding
    qint64 failed = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString f = Fresh(source, QStringLiteral("write.mp3"));
        const QString title = QStringLiteral("Title %1").arg(i++ % 10);
        state.ResumeTiming();
        const bool ok = inPlace ? InPlaceMp3(f, title, grow ? &kLongComment : nullptr)
                                : ProgramMp3(f, title, grow ? &kLongComment : nullptr) == 0;
        if (!ok)
            ++failed;
    }
    state.counters["failed"] = double(failed);
    state.counters["file_mb"] = QFileInfo(source).size() / 1e6;
}
BENCHMARK_CAPTURE(BM_TagWrite10MbMp3, title_program, false, false)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagWrite10MbMp3, title_taglib_in_place, true, false)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagWrite10MbMp3, growing_program, false, true)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagWrite10MbMp3, growing_taglib_in_place, true, true)->Iterations(20)->Unit(benchmark::kMillisecond);

// A 3 MB front picture into a fresh copy of the 10 MB flac each time.
void BM_ArtworkWrite10MbFlac(benchmark::State& state, bool inPlace)
{
    Tagger::InitTagLoader();
    const QString source = BigFlac();
    const QByteArray picture = Picture();
    qint64 failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString f = Fresh(source, QStringLiteral("write.flac"));
        state.ResumeTiming();
        bool ok = false;
        if (inPlace) {
            TagLib::FLAC::File file(QFile::encodeName(f).constData());
            if (file.isValid()) {
                file.removePictures();
                auto* p = new TagLib::FLAC::Picture;
                p->setType(TagLib::FLAC::Picture::FrontCover);
                p->setMimeType("image/png");
                p->setData(TagLib::ByteVector(picture.constData(), uint(picture.size())));
                file.addPicture(p);
                ok = file.save();
            }
        } else {
            ok = TagBackend::WriteArtwork(f, picture) == 0;
        }
        if (!ok)
            ++failed;
    }
    state.counters["failed"] = double(failed);
    state.counters["file_mb"] = QFileInfo(source).size() / 1e6;
}
BENCHMARK_CAPTURE(BM_ArtworkWrite10MbFlac, program, false)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArtworkWrite10MbFlac, taglib_in_place, true)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
