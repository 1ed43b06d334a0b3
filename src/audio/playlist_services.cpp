#include "playlist_services.h"

#include "hv_utils_items.h"

namespace playlist_services {

TPlaylistServices& Services() {
    static TPlaylistServices s;
    return s;
}

void ResetServices() { Services() = TPlaylistServices(); }

QString GetTrackTitle(const TPlaylistEntry& T) {
    if (const auto& f = Services().GetTrackTitle) return f(T);
    if (!T.Artist.isEmpty() && !T.Title.isEmpty()) return T.Artist + QStringLiteral(" - ") + T.Title;
    if (!T.Title.isEmpty()) return T.Title;
    return hv_utils::FileNameNoExt(T.Filename, false);
}

qint32 GetFileTypeIdx(const QString& FileName, const QString& Title, const QString& Identifier, qint32 ADefault) {
    if (const auto& f = Services().GetFileTypeIdx) return f(FileName, Title, Identifier, ADefault);
    return ADefault;
}

qint32 ReadTrackInfo(const QString& FileName, TPlaylistEntry& T, qint32 AFlags) {
    if (const auto& f = Services().ReadTrackInfo) return f(FileName, T, AFlags);
    T.Filename = FileName;
    return 0;
}

qint32 GetTrackDuration(const QString& FileName) {
    if (const auto& f = Services().GetTrackDuration) return f(FileName);
    return -1;
}

void DebugLog(const QString& Line) {
    if (const auto& f = Services().PlaybackDebugLog) f(Line);
}

} // namespace playlist_services
