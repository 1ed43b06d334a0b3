/*
 * Decides whether a file path named from outside the program may be used. IsPathAllowed resolves
 * the path to its canonical form, refuses what is not a regular file or lies in a system folder,
 * and then looks for an allowed root above it. The roots are gathered anew for each check, so
 * changed settings and library folders count at once.
 */
#include "com_settings_pathcheck.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "com_settings.h"
#include "service_hooks.h"

namespace com_settings {
namespace {

service_hooks::Hook<std::function<QStringList()>> gLibraryFolders;

QStringList LibraryFolders()
{
    const auto provider = gLibraryFolders.get();
    return provider ? (*provider)() : QStringList();
}

// The canonical form of an existing path (no "..", ".", symbolic links or trailing '/'),
// empty when it does not exist.
QString Canonical(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QFileInfo(path).canonicalFilePath();
}

bool IsUnder(const QString& path, const QString& root)
{
    // "/" is the one canonical root that ends in a slash, so the separator test below would fail
    // for it.
    if (root == QLatin1String("/"))
        return true;
    // The separator test keeps sibling names apart: root "/data/music" covers "/data/music/a.mp3"
    // but not "/data/music2/a.mp3". The root itself does not count as under itself.
    return path.size() > root.size() && path.startsWith(root) && path[root.size()] == QLatin1Char('/');
}

bool IsRegularFile(const QString& canonicalPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(canonicalPath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QStringList AllowedPathRoots()
{
    QStringList roots;
    if (const TPlayerIni* player = PlayerIni())
        for (const QString& folder : player->RemoteAllowedFolders)
            if (!folder.trimmed().isEmpty())
                roots << ExpandDataPath(folder.trimmed());
    // Configured folders replace the defaults rather than add to them; a list of blank entries
    // counts as empty.
    if (!roots.isEmpty())
        return roots;
    roots << UserDir();
    if (PlayerIni() && !PlayerIni()->VoiceTracksFolder.isEmpty())
        roots << GetVoiceTracksFolder();
    roots << LibraryFolders();
    return roots;
}

bool IsPathAllowed(const QString& Path, int Flag)
{
    if (Flag == kPathFromLocal)
        return true;
    // Only absolute paths: a relative one would depend on the working folder.
    if (!Path.startsWith(QLatin1Char('/')))
        return false;
    const QString path = Canonical(Path);
    if (path.isEmpty() || !IsRegularFile(path))
        return false;
    // Tested before the roots, so these folders stay refused even when "/" is a root.
    for (const char* system : {"/proc", "/sys", "/dev"})
        if (path == QLatin1String(system) || IsUnder(path, QLatin1String(system)))
            return false;
    for (const QString& root : AllowedPathRoots()) {
        const QString canonicalRoot = Canonical(root);
        // A root that does not exist comes back empty and must be skipped: every absolute path
        // starts with the empty text followed by '/', so IsUnder would accept them all.
        if (!canonicalRoot.isEmpty() && IsUnder(path, canonicalRoot))
            return true;
    }
    return false;
}

void SetLibraryFoldersProvider(std::function<QStringList()> provider)
{
    gLibraryFolders.set(std::move(provider));
}

} // namespace com_settings
