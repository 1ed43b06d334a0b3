// The in-process tag library: five operations on TagLib (libavformat for DSD files), with the
// argument lists of the tag-library interface. Results: 0 success, anything else failure.
// Linked by the program and by the tag helper program.
#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

// One tag record passed by reference; a null field is skipped by the library.
struct TTaggerData {
    bool need_picture = false;
    QByteArray* picture_data = nullptr;
    QString* artist = nullptr; // several artists joined by U+0007
    QString* album = nullptr;
    QString* title = nullptr;
    QString* genre = nullptr;
    QString* comment = nullptr;
    quint64* year = nullptr;        // 0 = none
    quint64* tracknumber = nullptr; // 0 = none
    QString* replaygain_t = nullptr;
    QString* replaygain_a = nullptr;
    QString* publisher = nullptr;
    QString* albumartist = nullptr;
    QString* lyrics = nullptr;
    QString* composer = nullptr;
    QString* copyright = nullptr;
    QString* bpm = nullptr;
};

// The fields WriteTag writes, held together; Bind points a TTaggerData at them.
struct TBasicTags {
    QString artist, album, title, genre, comment;
    quint64 year = 0, tracknumber = 0;
    void Bind(TTaggerData& AData)
    {
        AData.artist = &artist;
        AData.album = &album;
        AData.title = &title;
        AData.genre = &genre;
        AData.comment = &comment;
        AData.year = &year;
        AData.tracknumber = &tracknumber;
    }
};

namespace TagBackend {

inline constexpr QChar kArtistJoin = QChar(0x0007);

// A text as the track information shows it: without blanks and control characters at its ends.
QString TrimControls(const QString& s);

int ReadTag(const QString& fn, TTaggerData& data);
// Writes artist, album, title, genre, comment, year and track number: of the fields set, those
// that read otherwise than the file does now, each into every tag of the file; every other
// field of every tag stays as it is. 0 without writing when nothing is to change.
int WriteTag(const QString& fn, TTaggerData& data);
// Replaces the front picture; an empty picture removes the artwork.
int WriteArtwork(const QString& fn, const QByteArray& picture);
// Length in milliseconds, bit rate in kbit/s, sample rate in Hz, channels.
int ReadAudioProperties(const QString& fn, qint32& length, qint32& bitrate, qint32& samplerate, qint32& channels);
// Code page of ID3v1 and ID3v2 Latin-1 strings (0 keeps the current ANSI code page).
void SetTagCodePage(quint32 codePage);

// Held for the whole of a write to one file (the long step: the copy, TagLib's save, the
// rename); writes to the same file, by whatever path, wait for each other, writes to other
// files and all reads go on. A thread may take it again for a file it already holds.
class TFileWriteLock {
public:
    explicit TFileWriteLock(const QString& fn);
    ~TFileWriteLock();
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

private:
    QByteArray FKey;
};

// Where a write refused for the file's safety is reported (the file and the reason); the
// original file is then unchanged. Empty: not reported.
using TRefusalReport = std::function<void(const QString& file, const QString& reason)>;
void SetRefusalReport(TRefusalReport report);
void ReportRefusal(const QString& file, const QString& reason);

} // namespace TagBackend
