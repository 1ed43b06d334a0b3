// An audio file's tags as the tag library reads them, its kind (the name's extension) taken
// from the first byte: every field and the picture read, the audio properties, a write of the
// basic fields on the file and the read again. A WAV's RIFF INFO and ID3v2 chunks, MP3 tags,
// FLAC, Vorbis and MP4 blocks of any bytes.
// fuzz-cap: none
#include "fuzz_common.h"

#include "TagBackend.h"

namespace {

QString TagReadAll(const QString& AFile)
{
    QByteArray picture;
    QString texts[12];
    quint64 year = 0, track = 0;
    TTaggerData d;
    d.need_picture = true;
    d.picture_data = &picture;
    QString** fields[] = {&d.artist, &d.album, &d.title, &d.genre, &d.comment, &d.replaygain_t,
                          &d.replaygain_a, &d.publisher, &d.albumartist, &d.lyrics, &d.composer, &d.copyright};
    for (int i = 0; i < 12; ++i)
        *fields[i] = &texts[i];
    d.year = &year;
    d.tracknumber = &track;
    if (TagBackend::ReadTag(AFile, d) != 0)
        return QString();
    QString all;
    for (const QString& t : texts)
        all += t;
    return all + QString::number(year + track) + QString::number(picture.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    static const char* const kinds[] = {"wav", "mp3", "flac", "ogg", "opus", "m4a", "wma", "tta", "aiff"};
    const QString file = fuzz::WriteInput(QStringLiteral("input.") + QLatin1String(kinds[data[0] % 9]), data + 1, size - 1);
    volatile qsizetype sink = TagReadAll(file).size();
    qint32 length = 0, bitrate = 0, samplerate = 0, channels = 0;
    TagBackend::ReadAudioProperties(file, length, bitrate, samplerate, channels);
    TBasicTags tags;
    tags.artist = QStringLiteral("One") + TagBackend::kArtistJoin + QStringLiteral("Two");
    tags.title = QStringLiteral("Title");
    tags.year = 2004;
    tags.tracknumber = 5;
    TTaggerData w;
    tags.Bind(w);
    if (TagBackend::WriteTag(file, w) == 0)
        sink = TagReadAll(file).size();
    (void)sink;
    return 0;
}
