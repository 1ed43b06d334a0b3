// Container items: one playlist row ("container=" followed by URL-encoded file names joined
// with "|") that plays several files one after another as a single item.
#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>

class TPlaylist;

// A malformed "%" sequence in a container string.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace cv_container {

// Form encoding in UTF-8: letters, digits and @!$'()*-._ stay, a blank becomes "+", every
// other character "%XX" per UTF-8 byte.
QString URLEncode(const QString& S);
// "+" -> blank, "%XX" -> byte, "%%" -> "%"; raises EConvertError for any other "%".
QString URLDecode(const QString& S);

// The names of a container string (empty for an empty body).
QStringList DecodeContainer(const QString& S);
QString EncodeContainer(const QStringList& Names);
QString PlaylistToContainer(const TPlaylist* APlaylist);
QString GetContainerFirstFile(const QString& S);
// Adds one row per name at APosition (-1 = append), inside one update bracket; returns the
// number of names. On a malformed name the rows added before it stay and the error is raised.
qint32 AddContainerTracks(const QString& S, TPlaylist* APlaylist, qint32 APosition, bool AScheduled);

} // namespace cv_container
