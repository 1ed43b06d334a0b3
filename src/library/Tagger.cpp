/*
 * Routes tag reading, tag writing, artwork and audio properties through one replaceable loader,
 * which works either in this process or through a helper program. ApplySettings chooses and
 * adjusts the loader; TTagLibTagger then moves its members to and from the TTaggerData that the
 * loader's functions take. Reads hold gBindingLock for the whole call, while writes only fetch a
 * shared pointer under it. A loader must be installed first, since both lookups throw without one.
 */
#include "Tagger.h"

#include <QFileInfo>
#include <mutex>
#include <stdexcept>

#include "TaggerExternal.h"
#include "com_settings.h"
#include "hv_utils_items.h"

namespace Tagger {

QString ArtistSeparator = QStringLiteral(", ");
bool UseTagReadHelper = false;
quint32 HelperCodePage = 0;
QString HelperProgram;

namespace {
std::shared_ptr<TTagLibLoaderBase> gLoader;
// Held around every read and audio-properties call into a loader function. Writes take it
// only to find the loader: their long step (the copy, the save, the wait for the helper)
// runs under the file's own write lock (TagBackend::TFileWriteLock), so reads go on.
std::recursive_mutex gBindingLock;
} // namespace

// Each call builds a new loader with its default functions, so a replaced ReadTag is lost and has
// to be set again. The old loader is let go first: if building the new one throws, none is left.
void InitTagLoader()
{
    std::lock_guard lock(gBindingLock);
    gLoader.reset();
    if (UseTagReadHelper)
        gLoader = std::make_shared<TTagLibExternal>(
            HelperProgram.isEmpty() ? TTagLibExternal::DefaultHelperProgram() : HelperProgram, HelperCodePage);
    else
        gLoader = std::make_shared<TTagLibLoader>();
}

// The lock ends with the return, so the reference holds only until the loader is replaced. Readers
// therefore keep gBindingLock around both this lookup and the call that follows, which is why the
// mutex is recursive.
TTagLibLoaderBase& GetTagLoader()
{
    std::lock_guard lock(gBindingLock);
    if (!gLoader)
        throw std::runtime_error("Tag loader not initialized.");
    return *gLoader;
}

std::shared_ptr<TTagLibLoaderBase> CurrentTagLoader()
{
    std::lock_guard lock(gBindingLock);
    if (!gLoader)
        throw std::runtime_error("Tag loader not initialized.");
    return gLoader;
}

void FreeTagLoader()
{
    std::lock_guard lock(gBindingLock);
    gLoader.reset();
}

// A null member means that the caller does not want that field. The fields listed below are
// emptied so that no earlier values remain, and the result is always 0, success.
int ReadTagFromFileName(const QString& fn, TTaggerData& data)
{
    QString artist, title;
    hv_utils::ArtistTitleFromFileName(fn, artist, title);
    if (data.artist)
        *data.artist = artist;
    if (data.title)
        *data.title = title;
    for (QString* f : {data.album, data.genre, data.comment, data.replaygain_t, data.replaygain_a,
                       data.publisher, data.albumartist, data.lyrics, data.composer, data.copyright})
        if (f)
            f->clear();
    if (data.picture_data)
        data.picture_data->clear();
    if (data.year)
        *data.year = 0;
    if (data.tracknumber)
        *data.tracknumber = 0;
    return 0;
}

int QueryAudioProperties(const QString& fn, qint32& length, qint32& bitrate, qint32& samplerate, qint32& channels)
{
    std::lock_guard lock(gBindingLock);
    TTagLibLoaderBase& loader = GetTagLoader();
    if (!loader.ReadAudioProperties)
        return -5;
    return loader.ReadAudioProperties(fn, length, bitrate, samplerate, channels);
}

QString ChannelsText(int channels)
{
    if (channels == 1)
        return QStringLiteral("Mono");
    if (channels == 2)
        return QStringLiteral("Stereo");
    return QStringLiteral("%1 ch").arg(channels);
}

QString GetAudioPropertiesText(const QString& fn)
{
    qint32 length = 0, bitrate = 0, samplerate = 0, channels = 0;
    // The return code is not looked at. If the loader has no such operation, the zeros stay and
    // the text reads "0 ch 0kbps 0.0kHz".
    QueryAudioProperties(fn, length, bitrate, samplerate, channels);
    return QStringLiteral("%1 %2kbps %3kHz")
        .arg(ChannelsText(channels))
        .arg(bitrate)
        .arg(QString::number(samplerate / 1000.0, 'f', 1));
}

// The order matters: InitTagLoader reads the helper flag and HelperCodePage, so both are set
// before it. SetCodePage and the ReadTag replacement act on the new loader and must follow it, or
// the rebuild would discard them. DisableTags replaces reading only; WriteTag stays as the loader
// set it.
void ApplySettings(const TSystemIni& settings, bool ASetReaderFlag)
{
    if (ASetReaderFlag)
        UseTagReadHelper = settings.TagReadHelper;
    HelperCodePage = settings.AnsiCodePage;
    InitTagLoader();
    TTagLibLoaderBase& loader = GetTagLoader();
    if (loader.SetCodePage)
        loader.SetCodePage(settings.AnsiCodePage);
    if (settings.DisableTags)
        loader.ReadTag = ReadTagFromFileName;
    ArtistSeparator = settings.MultipleArtistSeparator;
}

} // namespace Tagger

TTagLibLoader::TTagLibLoader()
{
    ReadTag = TagBackend::ReadTag;
    WriteTag = TagBackend::WriteTag;
    WriteArtwork = TagBackend::WriteArtwork;
    ReadAudioProperties = TagBackend::ReadAudioProperties;
    SetCodePage = TagBackend::SetTagCodePage;
}

void TTagger::SetPicture(const QByteArray* value)
{
    // Created for a null value too: SaveArtwork returns false without a buffer, so an empty one
    // has to exist for the removal to reach the loader.
    if (!FPicture)
        FPicture = std::make_unique<QByteArray>();
    if (value)
        *FPicture = *value;
    else
        FPicture->clear();
}

namespace {

// Reading turns the backend's join mark into ArtistSeparator and Split turns it back for writing,
// so the two must change together.
QString Joined(const QString& artist) { return QString(artist).replace(TagBackend::kArtistJoin, Tagger::ArtistSeparator); }

QString Split(const QString& artist)
{
    // An empty search text matches at every position, so replace would put the join mark between
    // all the letters.
    if (Tagger::ArtistSeparator.isEmpty())
        return artist;
    return QString(artist).replace(Tagger::ArtistSeparator, QString(TagBackend::kArtistJoin));
}

// The whole text must be a number: " 2004 " gives 2004, "2004-05-01" gives 0.
quint64 NumberOf(const QString& s)
{
    bool ok = false;
    const quint64 v = s.trimmed().toULongLong(&ok);
    return ok ? v : 0;
}

} // namespace

bool TTagLibTagger::ReadFromFile(const QString& fileName)
{
    std::lock_guard lock(Tagger::gBindingLock);
    TTagLibLoaderBase& loader = Tagger::GetTagLoader();
    if (!loader.ReadTag)
        return false;
    // Results go into locals first and reach the members only after success, so a failed read
    // leaves the tagger as it was, FExists included.
    QByteArray picture;
    TBasicTags b;
    QString rgT, rgA, publisher, albumArtist, lyrics, composer, copyright, bpm;
    TTaggerData d;
    d.need_picture = FNeedPicture;
    d.picture_data = &picture;
    b.Bind(d);
    d.replaygain_t = &rgT;
    d.replaygain_a = &rgA;
    d.publisher = &publisher;
    d.albumartist = &albumArtist;
    d.lyrics = &lyrics;
    d.composer = &composer;
    d.copyright = &copyright;
    d.bpm = &bpm;
    if (loader.ReadTag(fileName, d) != 0)
        return false;
    FExists = true;
    FArtist = Joined(b.artist);
    FAlbum = b.album;
    FTitle = b.title;
    FGenre = b.genre;
    FComment = b.comment;
    // A 0 from the loader means no number and becomes empty text; NumberOf maps empty text back to
    // 0 on saving.
    FYear = b.year ? QString::number(b.year) : QString();
    FTrackNumber = b.tracknumber ? QString::number(b.tracknumber) : QString();
    FReplayGain_T = rgT;
    FReplayGain_A = rgA;
    // When no picture was asked for, an earlier FPicture is kept.
    if (FNeedPicture)
        FPicture = std::make_unique<QByteArray>(picture);
    FPublisher = publisher;
    FAlbumArtist = albumArtist;
    FLyrics = lyrics;
    FComposer = composer;
    FCopyright = copyright;
    FBPM = bpm;
    return true;
}

bool TTagLibTagger::SaveToFile(const QString& fileName)
{
    const std::shared_ptr<TTagLibLoaderBase> loader = Tagger::CurrentTagLoader();
    if (!loader->WriteTag)
        return false;
    // The initialisers follow the member order of TBasicTags. Only these seven values are handed
    // over; publisher, lyrics, BPM and the others that ReadFromFile fills are not.
    TBasicTags b{Split(FArtist), FAlbum, FTitle, FGenre, FComment, NumberOf(FYear), NumberOf(FTrackNumber)};
    TTaggerData d;
    b.Bind(d);
    return loader->WriteTag(fileName, d) == 0;
}

bool TTagLibTagger::SaveArtwork(const QString& fileName)
{
    if (!FPicture)
        return false;
    const std::shared_ptr<TTagLibLoaderBase> loader = Tagger::CurrentTagLoader();
    if (!loader->WriteArtwork)
        return false;
    return loader->WriteArtwork(fileName, *FPicture) == 0;
}
