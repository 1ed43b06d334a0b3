// Reads M3U and M3U8 playlists, as written by the player and by other programs, into track
// records. Pseudo-entries of the item grammar ("pause #", "tts=", "container=", ...) pass
// through verbatim; relative paths are made absolute against the list's folder, with "\"
// accepted as a separator (lists made on Windows). Drive-letter and "\\server" paths stay
// as they are. There is no writer here.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "BaseType.h"

class TPlaylist;

namespace m3u_playlist {

// Result codes of reading a list file.
constexpr qint32 plOK = 0;
constexpr qint32 plTooLarge = -1;  // larger than MaxPlaylistSize
constexpr qint32 plNotFound = -2;
constexpr qint32 plReadError = -3; // cannot be opened or read, not text, or not valid in its encoding

constexpr qint64 MaxPlaylistSize = 20971520; // 20 MiB

// "playlist too large", "file not found", "read error", or the number.
QString ResultText(qint32 AResult);

// What a list line gives: the fields of a track record that the reader fills (the others
// stay at their defaults). A tenth of the size of a full record, for callers that need only
// these.
struct TM3UItem {
    QString Filename;
    QString Title;
    QString Artist;
    qint32 Duration = 0; // ms
};
} // namespace m3u_playlist
Q_DECLARE_TYPEINFO(m3u_playlist::TM3UItem, Q_RELOCATABLE_TYPE);
namespace m3u_playlist {
using TM3UItems = QList<TM3UItem>;

// ParsePlaylist with FN as a file name.
qint32 LoadPlaylist(const QString& FN, TPlaylistEntryArr& Entries);
// With AFromText the first argument is the list text itself (relative paths stay as they
// are); otherwise the list file: by its byte-order mark, else as UTF-8 when it is valid
// UTF-8 and in the ANSI code page otherwise. "file:" addresses become local paths.
// On a non-zero result Entries is left as it was.
qint32 ParsePlaylist(const QString& AListOrText, TPlaylistEntryArr& Entries, bool AFromText = false);
// The same into the compact form.
qint32 ParsePlaylistItems(const QString& AListOrText, TM3UItems& Items, bool AFromText = false);
// Sum of the "#EXTINF" seconds of a list (decimal seconds count, rounded at the end); 0 when
// the file cannot be read.
qint32 GetPlaylistDuration(const QString& FN);
// The playable files of a folder (not recursive) as entries, in name order regardless of
// case; returns their number.
qint32 LoadFolder(const QString& Folder, TPlaylistEntryArr& Entries);
qint32 LoadFolderItems(const QString& Folder, TM3UItems& Items);
// True unless the path is a stream address, begins with "/", or is a drive-letter or
// "\\server" path.
bool IsRelativePath(const QString& Path);

// Default encoding of lists without a byte-order mark: ANSI at start. Kept for callers; a
// list without a mark is UTF-8 when valid UTF-8 and ANSI otherwise, whatever this says.
void SetDefaultUTF8();
void SetDefaultANSI();
bool DefaultIsUTF8();

// Reads a list file into lines; returns one of the result codes.
qint32 ReadPlaylistText(const QString& FileName, bool ADefaultUTF8, QStringList& Lines);
// Puts the list file's folder (or, for a path beginning with a separator, its drive) in
// front of a relative path.
void ExpandRelativePath(QString& Path, const QString& ListFileName);
// True for the item-string prefixes that pass through verbatim.
bool IsSpecialItemPrefix(const QString& Path);

// ---------------------------------------------------------------------------------------
// Writing

// Options of SavePlaylist (bits).
enum TSavePlaylistFlag : qint32 {
    spSaveState = 1,     // also write the ".state" companion (needs a file name)
    spUseCommonPath = 2, // paths relative to the list's folder when every item lies in or below it
    spForceUTF8 = 4,     // UTF-8 with byte-order mark also for a ".m3u" name
    spFromPlaying = 8,   // only the items after the current one (all without a current one)
};

// The folder all items of the list share: the longest common prefix of their names, cut
// after its last separator ("" when they share none, or for an empty list).
QString GetCommonFolder(const TPlaylist& APlaylist);

// A save of a playlist taken on the main thread: the rows as they will be written (title,
// path and duration by the rules below, the companion's values). Write() puts them into the
// files and may run on any thread, so that a slow disk does not hold the main thread.
//
// The list as the player writes it: "#EXTM3U", then per item "#EXTINF:<seconds>,<title>"
// and its path, every line ending in CR LF; UTF-8 with byte-order mark, or the ANSI code page
// without one for a ".m3u" name without spForceUTF8. With spSaveState the companion
// FileName + ".state" follows, one state item per written item. Both files go through a
// temporary file renamed into place. A file that cannot be written is reported as the error
// line "Error saving playlist [<class>] <message>" and gives false; when the list failed the
// companion is not written.
class TPlaylistSave {
public:
    QString FileName() const { return FFileName; }
    qint32 Count() const { return qint32(FRows.size()); }
    // The text of the list file.
    QString Text() const;
    bool Write() const;

private:
    friend TPlaylistSave PrepareSave(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags);
    struct TRow {
        qint32 Seconds;
        QString Title;
        QString Path;
        bool Played, Scheduled;
        qint32 CueIn, CueOut, FadeIn, FadeOut, Mix;
        double Level;
    };
    QString FFileName;
    qint32 FFlags = 0;
    std::vector<TRow> FRows;
};
// The save of APlaylist as the file AFN (which also decides the base folder of
// spUseCommonPath); main thread.
TPlaylistSave PrepareSave(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags);
// PrepareSave(...).Write().
bool SavePlaylist(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags);
// The text SavePlaylist would write to a file named AFN, without writing anything.
QString PlaylistText(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags);

} // namespace m3u_playlist
