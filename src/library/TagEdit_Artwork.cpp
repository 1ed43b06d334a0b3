/*
 * Finds a picture for a track in the track's own folder and falls back to a configured no-cover
 * picture. LoadArtworkFromFolder goes through the folder listing once, keeps the best-ranked name
 * and reads the winner with ReadWhole; LoadNoCoverImage uses the same reader for the fallback
 * alone. The parameters and the log hook are shared by the whole process, so a change to them
 * applies from the next call on.
 */
#include "TagEdit_Artwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "hv_utils_items.h"

namespace TagEdit {

// A function-local static is created at the first call, so initialisers in other source files can
// use it too.
TArtworkParams& ArtworkParams()
{
    static TArtworkParams params;
    return params;
}

namespace {

TTagLogHook& LogHook()
{
    static TTagLogHook hook;
    return hook;
}

void WriteArtworkLog(const QString& line)
{
    // Calling an empty std::function throws, so lines are dropped until a hook is set.
    if (LogHook())
        LogHook()(line);
}

// Assigns out only after the last chunk, so a failed open or a read error halfway leaves the
// caller's buffer alone. An empty file succeeds and empties it.
bool ReadWhole(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty() && f.error() != QFileDevice::NoError)
            return false;
        if (chunk.isEmpty())
            break;
        data.append(chunk);
    }
    out = data;
    return true;
}

} // namespace

void SetTagLogHook(TTagLogHook hook) { LogHook() = std::move(hook); }

void LoadArtworkFromFolder(const QString& fn, QByteArray& stream)
{
    WriteArtworkLog(QStringLiteral("Loading artwork from folder"));
    const TArtworkParams& params = ArtworkParams();
    const QFileInfo info(fn);
    const QString folder = info.absolutePath();
    // Only the last extension is dropped: "a.b.mp3" looks for "a.b.jpg".
    const QString own = info.completeBaseName() + QStringLiteral(".jpg");
    const QString folderName = QFileInfo(folder).fileName();

    QString found;
    // Rank of the name in found; a higher one wins whatever the listing order. With "cover.png"
    // and "folder.jpg", the first sets 3 and the second replaces it with 4. The strict comparisons
    // keep the first listed name within ranks 3 to 5.
    int rank = 0;
    if (params.ReadCoverFromFolder && !hv_utils::IsURL(fn)) {
        // Sorted by name, letter case ignored, so "first listed" is stable.
        const QStringList entries = QDir(folder).entryList(
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : entries) {
            // The track's own picture beats every rank, so the search ends here.
            if (name.compare(own, Qt::CaseInsensitive) == 0) {
                found = name;
                break;
            }
            if (name.compare(QLatin1String("albumartsmall.jpg"), Qt::CaseInsensitive) == 0) {
                found = name;
                rank = 6;
                continue;
            }
            const int dot = name.lastIndexOf(u'.');
            const QString ext = dot >= 0 ? name.mid(dot).toLower() : QString();
            const bool pictureExt = ext == QLatin1String(".jpg") || ext == QLatin1String(".png") || ext == QLatin1String(".gif");
            // A root folder has an empty name, which would otherwise match a file called just
            // ".jpg".
            if (rank < 5 && pictureExt && !folderName.isEmpty()
                && name.left(dot).compare(folderName, Qt::CaseInsensitive) == 0) {
                found = name;
                rank = 5;
                continue;
            }
            if (rank < 4 && name.compare(QLatin1String("folder.jpg"), Qt::CaseInsensitive) == 0) {
                found = name;
                rank = 4;
                continue;
            }
            if (rank < 3 && pictureExt && (name.contains(QLatin1String("cover")) || name.contains(QLatin1String("front")))) {
                found = name;
                rank = 3;
            }
        }
    }
    // The no-cover picture steps in only when no name matched, not when the chosen file turns out
    // to be unreadable.
    QString picture;
    if (!found.isEmpty())
        picture = folder + u'/' + found;
    else if (!params.NoCoverFN.isEmpty() && QFileInfo::exists(params.NoCoverFN))
        picture = params.NoCoverFN;
    WriteArtworkLog(QStringLiteral("Artwork fn: %1").arg(picture));
    if (picture.isEmpty())
        return;
    if (ReadWhole(picture, stream))
        WriteArtworkLog(QStringLiteral("Artwork sz: %1").arg(stream.size()));
}

// Null stands for both an unset name and a failed read; an empty file gives an empty buffer
// instead.
std::unique_ptr<QByteArray> LoadNoCoverImage()
{
    const QString fn = ArtworkParams().NoCoverFN;
    if (fn.isEmpty())
        return nullptr;
    auto out = std::make_unique<QByteArray>();
    if (!ReadWhole(fn, *out))
        return nullptr;
    return out;
}

} // namespace TagEdit
