/*
 * Decides whether one path lies inside another, and supplies the list of audio extensions.
 * IsInFolder sends both paths through NormalizeFolderPath so that they share one spelling before
 * the prefix test, and asks IsWindowsStylePath about the raw strings to choose the case rule. The
 * working folder, needed for relative paths, is the only outside state read.
 */
#include "hv_utils_paths.h"

#include <QDir>

namespace hv_utils {

const QStringList& AudioExtensions() {
    static const QStringList list{"wav", "mp3", "ogg", "wma", "wmv", "cda", "spx", "aac", "mp4", "ac3",
                                  "alac", "mpc", "ofr", "tta", "wv", "mp2", "m4a", "m4b", "flac", "mp3",
                                  "ape", "mac", "mp+", "mpp", "ofs", "fla", "oga", "midi", "mid", "rmi",
                                  "kar", "opus", "aif", "aiff", "aifc", "dff", "dsf"};
    return list;
}

bool IsWindowsStylePath(const QString& path) {
    return (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) ||
           path.startsWith(QLatin1String("\\\\"));
}

QString NormalizeFolderPath(const QString& path) {
    // Fast path: an absolute POSIX path with nothing to clean up.
    if (path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')) &&
        !path.contains(QLatin1String("/.")) && !path.contains(QLatin1String("//"))) {
        QString p = path;
        // For "/" this leaves an empty string, the form IsInFolder expects for the root.
        while (p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Judged on the original text, because the replacement above has already turned a leading "\\"
    // into "//".
    const bool windows = IsWindowsStylePath(path);
    if (!windows && !p.startsWith(QLatin1Char('/')))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    if (windows && p.startsWith(QLatin1String("//"))) {
        // Keep the leading pair of a UNC path through the clean-up.
        p = QLatin1String("//") + QDir::cleanPath(p.mid(2));
    } else {
        p = QDir::cleanPath(p);
    }
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool IsInFolder(const QString& path, const QString& folder) {
    const QString p = NormalizeFolderPath(path);
    const QString f = NormalizeFolderPath(folder);
    const Qt::CaseSensitivity cs =
        IsWindowsStylePath(path) || IsWindowsStylePath(folder) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (f.isEmpty()) // the root holds every absolute path
        return p.isEmpty() || p.startsWith(QLatin1Char('/'));
    if (!p.startsWith(f, cs))
        return false;
    // The prefix must end at a separator, otherwise "/music2" would count as lying in "/music".
    return p.size() == f.size() || p[f.size()] == QLatin1Char('/');
}

} // namespace hv_utils
