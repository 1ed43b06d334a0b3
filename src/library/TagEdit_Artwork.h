// Artwork from the track's folder when its tags hold none, and the configured no-cover picture.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace TagEdit {

// The artwork inputs of the editor parameters: the no-cover picture ("nocover.png" of the
// data folder at start-up) and the ReadCoverArtFromFolder setting.
struct TArtworkParams {
    QString NoCoverFN;
    bool ReadCoverFromFolder = false;
};
TArtworkParams& ArtworkParams();

// Receives the tag-log lines of these routines (filled by the track-information manager).
using TTagLogHook = std::function<void(const QString& line)>;
void SetTagLogHook(TTagLogHook hook);

// Fills `stream` with the best picture file of FN's folder (the track's own "<name>.jpg",
// "albumartsmall.jpg", "<folder>.jpg|.png|.gif", "folder.jpg", a "cover"/"front" picture),
// else the no-cover picture. Anything unreadable leaves `stream` as it was.
void LoadArtworkFromFolder(const QString& fn, QByteArray& stream);
// A new buffer with the no-cover picture, or null.
std::unique_ptr<QByteArray> LoadNoCoverImage();

} // namespace TagEdit
