// POST uploads: a framed message carrying a zipped set of scheduler events (ad-scheduling
// programs deliver their events and playlists with it), and an HTML form that writes a
// picture into an audio file's tags. Both check the remote password themselves and answer
// with HTTP status codes.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "cv_remote.h"

namespace cv_remote {

// Errors of the import; the answer names the class.
class EZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits of a framed message and of an event-set archive.
inline constexpr int kMaxPasswordBytes = 1024;
inline constexpr qint64 kMaxImportEntries = 10000;
inline constexpr qint64 kMaxImportBytes = qint64(2) << 30; // uncompressed, all entries together
inline constexpr qint64 kUploadBlock = 1 << 20;            // the body goes to disk in blocks of 1 MiB
// The numbered import folders together (Temp/AdsRemote) hold at most this much: sets that stay
// until a clearing set comes must not fill the data disk.
inline constexpr qint64 kMaxImportFolderBytes = qint64(4) << 30;
// The cap in force (tests lower it).
qint64 ImportFolderCap();
void SetImportFolderCap(qint64 ABytes);
// The bytes of the files below a folder (0 when it does not exist).
qint64 FolderBytes(const QString& AFolder);

// The header of a framed message, read as the body arrives: N as 7-bit groups, least
// significant first (at most 5 bytes), N bytes of UTF-16LE password (N even, at most 1024),
// a little-endian int32 type. Every byte after the header is payload.
class TFramedReader {
public:
    enum TState { fsHeader, fsPayload, fsError };
    // Takes bytes of the body; returns how many of them belong to the header (the rest is
    // payload). Nothing is allocated beyond the 1024 password bytes.
    size_t Feed(const char* AData, size_t ASize);
    TState State() const { return FState; }
    QString Error() const { return FError; }
    QString Password() const;
    qint32 Type() const { return FType; }
    // The body ended: an unfinished header becomes an error.
    void Finish();

private:
    enum TPart { hpLength, hpPassword, hpType };
    TState FState = fsHeader;
    TPart FPart = hpLength;
    quint64 FLength = 0;
    int FLengthBytes = 0;
    QByteArray FPassword;
    quint32 FType = 0;
    int FTypeBytes = 0;
    QString FError;
    void Fail(const QString& AWhy);
};

// The POST entry: exactly "application/x-www-form-urlencoded" is the form, any other content
// type a framed message.
TAnswer ProcessPost(const QByteArray& ARawQuery, const QByteArray& AContentType,
                    const std::function<bool(const std::function<bool(const char*, size_t)>&)>& ABody);

// The first free numbered folder TempFolder + "AdsRemote/NN/" (created with its parents).
QString NewImportFolder(const QString& ATempFolder);
// An event-set archive opened and checked before anything is written: entries that are
// absolute, carry a drive letter or "..", or are links raise EZipError, as do archives beyond
// the caps; "\" in names reads as "/". Errors of the archive itself raise EZipError.
class TEventSetArchive {
public:
    explicit TEventSetArchive(const QString& AZipFile);
    ~TEventSetArchive();
    TEventSetArchive(const TEventSetArchive&) = delete;
    TEventSetArchive& operator=(const TEventSetArchive&) = delete;
    // The archive holds an entry "tmp_clear_events" (replace the earlier uploaded events).
    bool HasClearMark() const;
    qint64 EntryCount() const;
    // The entries' sizes as the archive declares them, together.
    qint64 DeclaredBytes() const;
    // Every entry below AFolder (with its trailing "/"); the unpacked total is capped again
    // as it is written, at ABudget (and kMaxImportBytes): beyond it EZipError, as an archive
    // over the cap. Write errors raise EInOutError.
    void ExtractTo(const QString& AFolder, qint64 ABudget = kMaxImportBytes) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
// Every event's FileName rebased into AFolder (playlists rewritten, audio files untouched;
// command lines and other pseudo-items kept, or "EPathInvalid!" when the remote rule refuses
// them).
void RebaseEventsFile(const QString& AEventsFile, const QString& AFolder);
// The playlist rewritten with every entry rebased into AFolder.
void RebasePlaylist(const QString& APlaylistFile, const QString& AFolder);
// The text after the last "\", "/" or drive colon.
QString FileNamePart(const QString& S);

// Imports of event sets run one at a time.
std::mutex& ImportLock();

} // namespace cv_remote
