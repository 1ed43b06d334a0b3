/*
 * Forwards each call to the hook installed in one shared table, or gives a plain fallback when
 * that hook is empty.
 */
#include "playlist_services.h"

namespace playlist_services {

TPlaylistServices& Services() {
    // Initialisation on first use is thread-safe; changing the hooks afterwards takes no lock.
    static TPlaylistServices s;
    return s;
}

void ResetServices() { Services() = TPlaylistServices(); }

qint32 ReadTrackInfo(const QString& FileName, TPlaylistEntry& T, qint32 AFlags, QByteArray* APicture) {
    if (const auto& f = Services().ReadTrackInfo) return f(FileName, T, AFlags, APicture);
    // T's other fields keep the caller's values; 0 leaves bit 4 clear, so no duration counts as
    // cached.
    T.Filename = FileName;
    return 0;
}

std::unique_ptr<QByteArray> LoadNoCoverImage() {
    auto picture = std::make_unique<QByteArray>();
    // When the hook returns false, anything it put into the buffer is dropped and the caller gets
    // null.
    if (const auto& f = Services().LoadNoCoverImage; f && f(*picture)) return picture;
    return nullptr;
}

bool WriteTrackInfo(const QString& FileName, const TPlaylistEntry& T, qint32 AFlags) {
    if (const auto& f = Services().WriteTrackInfo) return f(FileName, T, AFlags);
    return false;
}

qint32 GetTrackDuration(const QString& FileName) {
    if (const auto& f = Services().GetTrackDuration) return f(FileName);
    return -1;
}

void DebugLog(const QString& Line) {
    if (const auto& f = Services().PlaybackDebugLog) f(Line);
}

} // namespace playlist_services
