// The object interface to the tag library: a tag record (TTagger) read from and written to
// files through the current loader, whose five operations may each be missing (unavailable).
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "TagBackend.h"

class TSystemIni;

// The five operations of a loader; an empty function means the operation is unavailable.
class TTagLibLoaderBase {
public:
    using TReadTag = std::function<int(const QString& fn, TTaggerData& data)>;
    using TWriteTag = std::function<int(const QString& fn, TTaggerData& data)>;
    using TWriteArtwork = std::function<int(const QString& fn, const QByteArray& picture)>;
    using TReadProperties = std::function<int(const QString& fn, qint32& length, qint32& bitrate,
                                              qint32& samplerate, qint32& channels)>;
    using TTagLibSetCodePage = std::function<void(quint32 codePage)>;

    virtual ~TTagLibLoaderBase() = default;

    TReadTag ReadTag;
    TWriteTag WriteTag;
    TWriteArtwork WriteArtwork;
    TReadProperties ReadAudioProperties;
    TTagLibSetCodePage SetCodePage;
};

// The in-process loader: the TagLib backend linked into the program.
class TTagLibLoader : public TTagLibLoaderBase {
public:
    TTagLibLoader();
};

class TTagger {
public:
    TTagger() = default;
    virtual ~TTagger() = default;
    TTagger(TTagger&&) = default;
    TTagger& operator=(TTagger&&) = default;

    virtual bool ReadFromFile(const QString& fileName) = 0;
    virtual bool SaveToFile(const QString& fileName) = 0;
    virtual bool SaveArtwork(const QString& fileName) = 0;

    // Copies the whole picture (from its start); a null picture empties it, so that
    // SaveArtwork removes the artwork.
    void SetPicture(const QByteArray* value);
    const QByteArray* Picture() const { return FPicture.get(); }

    qint32 FSize = 0;
    QString FTrackNumber;
    std::unique_ptr<QByteArray> FPicture;
    bool FNeedPicture = false;
    QString FReplayGain_T, FReplayGain_A, FYear, FGenre, FComment, FTrack;
    QString FComposer;
    bool FExists = false;
    QString FTitle, FArtist, FAlbum, FPublisher, FAlbumArtist, FLyrics, FCopyright, FBPM;
};

class TTagLibTagger : public TTagger {
public:
    bool ReadFromFile(const QString& fileName) override;
    bool SaveToFile(const QString& fileName) override;
    bool SaveArtwork(const QString& fileName) override;
};

namespace Tagger {

// Joins several artists on reading, splits them on writing (default ", ").
extern QString ArtistSeparator;
extern bool UseTagReadHelper;
// The ANSI code page handed to the tag helper on its command line.
extern quint32 HelperCodePage;
// The tag helper program; empty: "corvanta-taghelper" beside the program.
extern QString HelperProgram;

// Replaces the current loader: the out-of-process one (the tag helper program beside the
// program) when UseTagReadHelper is set, else the in-process one.
void InitTagLoader();
// The current loader; throws std::runtime_error "Tag loader not initialized." without one.
TTagLibLoaderBase& GetTagLoader();
// The same, shared: a write holds it while it runs without the binding lock, so replacing
// or freeing the loader meanwhile does not pull it from under the write.
std::shared_ptr<TTagLibLoaderBase> CurrentTagLoader();
// Frees the loader (shutdown, tests).
void FreeTagLoader();

// The ReadTag used when tag reading is disabled: artist and title from the file name.
int ReadTagFromFileName(const QString& fn, TTaggerData& data);
// -5 when the loader cannot read audio properties.
int QueryAudioProperties(const QString& fn, qint32& length, qint32& bitrate, qint32& samplerate, qint32& channels);
QString ChannelsText(int channels);
// "Stereo 128kbps 44.1kHz".
QString GetAudioPropertiesText(const QString& fn);

// The first settings phase of the start-up: loader, code page, DisableTags, separator. The
// out-of-process flag is taken from TagReadHelper only when ASetReaderFlag is set.
void ApplySettings(const TSystemIni& settings, bool ASetReaderFlag = true);

} // namespace Tagger
