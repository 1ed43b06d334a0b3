/*
 * Reads, replaces, appends or removes the 128-byte ID3v1 block that ends a file, and holds the
 * genre names by position. Reading works on the file itself. Writing first checks that the file
 * exists and is writable, then edits a copy through its descriptor, in the order Begin, Step,
 * write, Commit. The two early checks report through a message box, and later failures go to
 * TagBackend::ReportRefusal.
 */
#include "ID3v1.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "TagBackend.h"
#include "cv_safewrite.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

namespace ID3v1 {

// The position is the genre byte of an ID3v1 block, "Blues" being 0 and "Rock" 17, so inserting,
// removing or reordering entries would change the genre of existing files. The list is built on
// the first call and lives until the program ends, so callers may keep the reference.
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
    // Zeros go in first, so a missing, short or unreadable file still yields a full-sized block
    // that fails the "TAG" test.
    block = QByteArray(kBlockSize, '\0');
    QFile f(fileName);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        // In a file of 1000 bytes the block starts at 872; a file of exactly 128 bytes is read
        // from 0.
        if (f.size() >= kBlockSize && f.seek(f.size() - kBlockSize)) {
            const QByteArray b = f.read(kBlockSize);
            if (b.size() == kBlockSize)
                block = b;
        }
        f.close();
    }
    // On false the block may still hold the file's last 128 bytes, which are then ordinary data,
    // so callers must go by the result.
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
        // Only the file's owner passes, judged by the effective user; another user is denied here
        // even if group or other permissions would allow writing.
        const bool cleared = info.ownerId() == ::geteuid()
            && QFile::setPermissions(fileName, info.permissions() | QFileDevice::WriteOwner);
        if (!cleared) {
            hv_utils::MyMessageBox(QStringLiteral("Access denied: %1").arg(fileName), caption,
                                   ui::MB_OK | ui::MB_ICONERROR);
            return false;
        }
    }
    // The block goes into a copy that replaces the file once it is whole (cv_safewrite): a full
    // disk or a failed flush leaves the file as it was, and the reason is reported. (The tag
    // manager's lock keeps two writes of a block apart.)
    cv_safewrite::TReplace copy;
    // Captures by reference, so it reports the reason as it stands when called, after any Fail.
    const auto refused = [&] {
        TagBackend::ReportRefusal(fileName, copy.Reason());
        return false;
    };
    if (!copy.Begin(fileName, true))
        return refused();
    const int fd = copy.TempFd();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        copy.Fail(QStringLiteral("the copy cannot be read"), errno);
        return refused();
    }
    // Measured on the copy, since the offsets below are used on that same descriptor.
    const qint64 size = st.st_size;
    char head[3] = {};
    const bool existing = size >= kBlockSize && ::pread(fd, head, 3, size - kBlockSize) == 3 && std::memcmp(head, "TAG", 3) == 0;
    // A "TAG" block shorter than 128 bytes does not count as new, so it removes an old block just
    // as an empty one does. Of a longer block only the first 128 bytes are written.
    const bool isNew = block.size() >= kBlockSize && block.startsWith("TAG");
    if (!isNew && !existing)
        return true; // nothing to change: the copy goes
    if (!copy.Step(cv_safewrite::TStep::Write))
        return refused();
    int err = 0;
    if (isNew) {
        // With 1000 bytes, an old block is overwritten at 872 and the size stays; without one the
        // new block goes to 1000 and the file grows to 1128. In the removal branch below, the copy
        // is cut to 872.
        const qint64 at = existing ? size - kBlockSize : size;
        // pwrite may take only part of the block, so the loop goes on from the bytes already
        // written.
        for (qint64 done = 0; done < kBlockSize && !err;) {
            const ssize_t n = ::pwrite(fd, block.constData() + done, size_t(kBlockSize - done), at + done);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno; treating it as EIO also keeps the loop from running
            // forever.
            if (n <= 0)
                err = n < 0 ? errno : EIO;
            else
                done += n;
        }
    } else if (::ftruncate(fd, size - kBlockSize) != 0) {
        err = errno;
    }
    if (err) {
        copy.Fail(QStringLiteral("the copy cannot be written"), err);
        return refused();
    }
    // Until Commit succeeds the edit exists only in the copy; a failed Commit is reported and
    // gives false.
    return copy.Commit() || refused();
}

} // namespace ID3v1
