// ResolveShellLink of the folder tree's unit: symbolic links and desktop entries that link to
// a local file or folder.
#include "HvShellTreeView.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

bool ResolveShellLink(const QString& AFileName, QString& ATarget) {
    // The one-second limit is tested between lines, so a read that blocks is not cut short.
    // Running out of time gives false even if both keys were already found.
    const QDeadlineTimer deadline(1000);
    const QFileInfo fi(AFileName);
    if (fi.isSymLink()) {
        const QString t = fi.canonicalFilePath(); // empty for a broken link or a loop
        if (t.isEmpty()) return false;
        ATarget = t;
        return true;
    }
    if (!fi.isFile() || !AFileName.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) return false;
    QFile f(AFileName);
    // An entry above 1 MiB is refused before it is opened.
    if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly)) return false;
    bool inEntry = false, isLink = false;
    QString url;
    while (!f.atEnd() && !deadline.hasExpired()) {
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header switches the flag off, so a Type or URL key in a later
            // group can't replace those of the entry itself.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type")) isLink = value == QLatin1String("Link");
        else if (key == QLatin1String("URL")) url = value;
    }
    if (!isLink || url.isEmpty() || deadline.hasExpired()) return false;
    const QUrl u(url);
    if (!u.isLocalFile()) return false;
    const QString path = u.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    // ATarget is written only on success; every false return leaves the caller's text as it was.
    ATarget = path;
    return true;
}
