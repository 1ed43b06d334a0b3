/*
 * Converts between the fixed-size ID3v1 block and the members of a track record, with both
 * directions relying on the same offsets and lengths, so a change in one needs the same change in
 * the other.
 */
#include "TagEdit_ID3v1.h"

#include "BaseType.h"
#include "ID3v1.h"
#include "TagBackend.h"
#include "hv_inifile.h"

namespace {

QString Field(const QByteArray& block, int at, int len)
{
    QByteArray bytes = block.mid(at, len);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return TagBackend::TrimControls(hv_inifile::AnsiToUnicode(bytes));
}

void Put(QByteArray& block, int at, int len, const QString& text)
{
    // Cut after the conversion, because the limit counts bytes and not characters.
    const QByteArray bytes = hv_inifile::UnicodeToAnsi(text).left(len);
    block.replace(at, bytes.size(), bytes); // shorter texts end at the next (zero) byte
}

} // namespace

namespace TagEdit {

void ID3v1ToEntry(const QByteArray& block, TPlaylistEntry& entry)
{
    // A block that is too short leaves the entry untouched.
    if (block.size() < ID3v1::kBlockSize)
        return;
    entry.Title = Field(block, 3, 30);
    entry.Artist = Field(block, 33, 30);
    entry.Album = Field(block, 63, 30);
    entry.Year = Field(block, 93, 4);
    entry.Comment = Field(block, 97, 30);
    const int genre = uchar(block[127]);
    // An index beyond the list keeps the entry's Genre, whereas the texts above are always
    // overwritten.
    if (genre < ID3v1::GenreList().size())
        entry.Genre = ID3v1::GenreList().at(genre);
}

QByteArray EntryToID3v1(const TPlaylistEntry& entry)
{
    QByteArray block(ID3v1::kBlockSize, '\0');
    block.replace(0, 3, "TAG");
    Put(block, 3, 30, entry.Title);
    Put(block, 33, 30, entry.Artist);
    Put(block, 63, 30, entry.Album);
    Put(block, 93, 4, entry.Year);
    Put(block, 97, 30, entry.Comment);
    const QString genre = TagBackend::TrimControls(entry.Genre).toLower();
    // Stays 255 when the genre, compared without regard to case, is not in the list.
    uchar index = 255;
    const QStringList& list = ID3v1::GenreList();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].toLower() == genre) {
            index = uchar(i);
            break;
        }
    }
    block[127] = char(index);
    return block;
}

} // namespace TagEdit
