#include "ID3v1.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "hv_utils_ui.h"
#include "ui_service.h"

namespace ID3v1 {

const QStringList& GenreList()
{
    static const QStringList list = {
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
        "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
        "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
        "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical",
        "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
        "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
        "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",
        "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap",
        "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
        "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
        "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
        "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",
        "Gothic Rock", "Progessive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
        "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
        "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
        "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
        "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House",
        "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop",
        "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
        "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
        "Trash Metal", "Anime", "JPop", "Synthpop"};
    return list;
}

bool ReadID3v1Block(const QString& fileName, QByteArray& block)
{
    block = QByteArray(kBlockSize, '\0');
    QFile f(fileName);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        if (f.size() >= kBlockSize && f.seek(f.size() - kBlockSize)) {
            const QByteArray b = f.read(kBlockSize);
            if (b.size() == kBlockSize)
                block = b;
        }
        f.close();
    }
    return block.startsWith("TAG");
}

bool WriteID3v1Block(const QString& fileName, const QByteArray& block)
{
    const QString caption = QStringLiteral("TagEdit");
    QFileInfo info(fileName);
    if (!info.exists()) {
        hv_utils::MyMessageBox(QStringLiteral("Error: file %1 not found!").arg(fileName), caption,
                               ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    // A missing owner write bit is the read-only attribute: the owner may clear it.
    if (!(info.permissions() & QFileDevice::WriteOwner)) {
        const bool cleared = info.ownerId() == ::geteuid()
            && QFile::setPermissions(fileName, info.permissions() | QFileDevice::WriteOwner);
        if (!cleared) {
            hv_utils::MyMessageBox(QStringLiteral("Access denied: %1").arg(fileName), caption,
                                   ui::MB_OK | ui::MB_ICONERROR);
            return false;
        }
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    bool existing = false;
    if (size >= kBlockSize && f.seek(size - kBlockSize))
        existing = f.read(3) == "TAG";
    const bool isNew = block.size() >= kBlockSize && block.startsWith("TAG");
    bool ok = true;
    if (isNew && existing)
        ok = f.seek(size - kBlockSize) && f.write(block.constData(), kBlockSize) == kBlockSize;
    else if (isNew)
        ok = f.seek(size) && f.write(block.constData(), kBlockSize) == kBlockSize;
    else if (existing)
        ok = f.resize(size - kBlockSize);
    f.close();
    return ok;
}

} // namespace ID3v1
