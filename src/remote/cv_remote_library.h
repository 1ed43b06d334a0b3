// The library, tag and artwork actions' routines (the action table calls them by name).
#pragma once
#include "cv_remote.h"

struct TPlaylistEntry;

namespace cv_remote {

// The tracks of a named library as XML (UTF-8 with BOM, CR LF); an empty body when no library
// has the name.
TAnswer ReadLibrary(const QString& ALibraryName);
// One "<Track .../>" line with CR LF; every text value escaped.
void WriteTrackLine(QByteArray& AOut, const TPlaylistEntry& T);
// "OK", "Invalid action" (type other than "delete") or "Library or track does not exist".
QString LibraryEdit(const QString& ALibrary, const QString& AType, const QString& AFileName);
// The file's track information (and picture in Base64) as XML; empty when the path is refused.
TAnswer ReadTagXML(const QString& AFileName, bool AWithArtwork);
// Writes the first File element's attributes (missing ones clear or unset); "OK",
// "Error: ..." or empty when the path is refused.
QString WriteTagXML(const QString& AFileName, const QString& AXml);
QString ClearTagCache();
// The picture of the current (0) or next (1) track; empty when none.
TAnswer GetTrackArtwork(qint32 AWhich);
// The normalisation queue: "status" (files waiting), "add" (a folder under the allowed roots,
// target in dB with ".", default -9; skip and remove by "1"), "clear"; other types empty.
QString Normalize(const QString& AType, const QString& AFolder, const QString& ATarget, bool ASkip, bool ARemove);
// Makes the Base64 picture the on-air and exported current picture; "OK".
QString SetArtwork(const QString& AData);

} // namespace cv_remote
