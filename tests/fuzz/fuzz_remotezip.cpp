// An event-set archive of a POST upload: opened, checked and unpacked into a fresh folder;
// nothing may land outside that folder.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include <QDirIterator>
#include <cstdlib>

#include "cv_remote_post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 1048576) return 0;
    const QString base = fuzz::TempDir().path() + QStringLiteral("/zip");
    QDir(base).removeRecursively();
    QDir().mkpath(base + QStringLiteral("/in"));
    const QString zip = base + QStringLiteral("/upload.zip");
    QFile f(zip);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    try {
        const cv_remote::TEventSetArchive archive(zip);
        (void)archive.HasClearMark();
        archive.ExtractTo(base + QStringLiteral("/in/"));
    } catch (const cv_remote::EZipError&) {
    } catch (const cv_remote::EInOutError&) {
    }
    // Only the upload and the folder itself lie beside each other.
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != QLatin1String("upload.zip") && name != QLatin1String("in")) std::abort();
    }
    QDirIterator all(base + QStringLiteral("/in"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        if (QFileInfo(all.next()).isSymLink()) std::abort();
    return 0;
}
