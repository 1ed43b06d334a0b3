// Splitting an artist text made of several artists ("A feat. B", "B & C") into its parts, by
// the separators of the settings.
#pragma once
#include <QString>
#include <QStringList>

namespace gen_utils {

// The search patterns of the separators: for each separator S (trimmed S'): " S' ", "(S' ",
// " S'" when S ends with a full stop, and S itself when it is exactly "/", "\", "," or "&";
// longest first.
void BuildArtistSeparators(const QStringList& ASeparators, QStringList& APatterns);
// Every pattern (in order, letter case ignored) becomes a comma; the parts between commas,
// each trimmed by TrimArtist. Empty parts stay.
QStringList SplitArtists(const QString& AArtist, const QStringList& APatterns);
// Blanks and round brackets off both ends, then blanks and control characters.
QString TrimArtist(const QString& S);

} // namespace gen_utils
