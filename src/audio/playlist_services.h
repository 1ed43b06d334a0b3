// What the playlist code needs from services of higher layers (the tag layer, the track
// duration of the sound layer's owner, the playback debug log). Each is one replaceable hook
// with a plain default, so playlists work on their own and the owner of each service installs
// it at start-up. Hooks are set before any playlist exists and are read from several threads.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "BaseType.h"

struct TPlaylistServices {
    // Reads tags and additional information of FileName into T (flag 1: tags and additional
    // information); result bit 4 = the duration came from the library's tag cache. With a
    // picture buffer, the track's artwork is appended to it (nothing when it has none). Runs
    // on the loader thread too. Default: the record keeps only its file name.
    std::function<qint32(const QString& FileName, TPlaylistEntry& T, qint32 AFlags, QByteArray* APicture)>
        ReadTrackInfo;
    // The picture shown for an item without artwork (streams, line inputs, pauses, teasers);
    // false when none is configured. Default: none.
    std::function<bool(QByteArray& APicture)> LoadNoCoverImage;
    // Writes the record's additional information (flag 2) back to FileName; false on failure.
    // Any thread (the player writes the play count off the main thread). Default: nothing
    // written.
    std::function<bool(const QString& FileName, const TPlaylistEntry& T, qint32 AFlags)> WriteTrackInfo;
    // Duration of an audio file in ms, -1 when unknown. Runs on the loader thread.
    // Default: -1.
    std::function<qint32(const QString& FileName)> GetTrackDuration;
    // One line for the playback debug log. Default: nothing.
    std::function<void(const QString& Line)> PlaybackDebugLog;
};

namespace playlist_services {

// The installed hooks; empty members fall back to the defaults above.
TPlaylistServices& Services();
// Restores every default.
void ResetServices();

qint32 ReadTrackInfo(const QString& FileName, TPlaylistEntry& T, qint32 AFlags, QByteArray* APicture = nullptr);
// A new buffer with the no-cover picture, or null when none is configured.
std::unique_ptr<QByteArray> LoadNoCoverImage();
bool WriteTrackInfo(const QString& FileName, const TPlaylistEntry& T, qint32 AFlags);
qint32 GetTrackDuration(const QString& FileName);
void DebugLog(const QString& Line);

} // namespace playlist_services
