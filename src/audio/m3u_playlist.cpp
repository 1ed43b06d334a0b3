#include "m3u_playlist.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <limits>

#include "hv_inifile.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "cv_utils_playable.h"

namespace m3u_playlist {

namespace {

std::atomic<bool> g_defaultUTF8{false};

const QLatin1StringView kExtInf("#EXTINF:");

bool isSep(QChar c) { return c == u'/' || c == u'\\'; }

// A list file named the Windows way (drive letter or "\\server"): its paths keep "\".
bool isWindowsStyle(const QString& p) {
    return (p.size() >= 2 && p[1] == u':') || p.startsWith(QLatin1StringView("\\\\"));
}

// "C:", "\\server\share", or empty for a path of this system.
QString driveOf(const QString& p) {
    if (p.size() >= 2 && p[1] == u':') return p.left(2);
    if (p.startsWith(QLatin1StringView("\\\\"))) {
        qsizetype s = p.indexOf(u'\\', 2);
        if (s < 0) return p;
        qsizetype e = p.indexOf(u'\\', s + 1);
        return e < 0 ? p : p.left(e);
    }
    return QString();
}

// Binary data (or text in the wrong encoding) shows as many control characters; a NUL or
// two inside a title does not make a list binary.
bool looksBinary(const QString& text) {
    const qsizetype n = std::min<qsizetype>(text.size(), 4096);
    if (n == 0) return false;
    qsizetype ctl = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != u'\v') ++ctl;
    }
    return ctl * 10 > n;
}

void splitLines(const QString& text, QStringList& lines) {
    lines.clear();
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c != u'\n' && c != u'\r') continue;
        lines.append(QString(d + start, i - start));
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(QString(d + start, n - start));
}

qint32 parseSeconds(QStringView s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

qint32 clampMs(qint64 ms) {
    return qint32(std::clamp<qint64>(ms, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool isExtM3U(const QString& line) {
    return line.size() >= 7 && line.size() < 64 && line.trimmed() == QLatin1StringView("#EXTM3U");
}

bool hasKeptExtension(const QString& p) {
    const QString ext = hv_utils::ExtractFileExt(p);
    return ext == QLatin1StringView(".command") || ext == QLatin1StringView(".comment") ||
           ext == QLatin1StringView(".hourmarker");
}

} // namespace

QString ResultText(qint32 AResult) {
    switch (AResult) {
    case plTooLarge: return QStringLiteral("playlist too large");
    case plNotFound: return QStringLiteral("file not found");
    case plReadError: return QStringLiteral("read error");
    default: return QString::number(AResult);
    }
}

void SetDefaultUTF8() { g_defaultUTF8 = true; }
void SetDefaultANSI() { g_defaultUTF8 = false; }
bool DefaultIsUTF8() { return g_defaultUTF8; }

bool IsSpecialItemPrefix(const QString& Path) {
    static const QLatin1StringView prefixes[] = {QLatin1StringView("tts="),   QLatin1StringView("saytime="),
                                                 QLatin1StringView("dtmf="),  QLatin1StringView("teaser="),
                                                 QLatin1StringView("pause #"), QLatin1StringView("container=")};
    for (const auto& p : prefixes)
        if (Path.startsWith(p, Qt::CaseInsensitive)) return true;
    return false;
}

bool IsRelativePath(const QString& Path) {
    if (hv_utils::IsURL(Path)) return false;
    if (Path.size() < 2) return true;
    return Path[1] != u':' && !Path.startsWith(QLatin1StringView("\\\\"));
}

void ExpandRelativePath(QString& Path, const QString& ListFileName) {
    if (Path.size() <= 1) return;
    const bool win = isWindowsStyle(ListFileName);
    const QChar delim = win ? u'\\' : u'/';
    QString rest = Path;
    QString base;
    if (isSep(rest[0])) {
        rest.remove(0, 1);
        base = driveOf(ListFileName);
    } else {
        base = hv_utils::ExtractFilePath(ListFileName);
        if (!base.isEmpty()) base.chop(1);
    }
    if (!win) rest.replace(u'\\', u'/');
    Path = base + delim + rest;
}

qint32 ReadPlaylistText(const QString& FileName, bool ADefaultUTF8, QStringList& Lines) {
    const QFileInfo fi(FileName);
    if (!fi.exists()) return plNotFound;
    if (fi.isFile() && fi.size() > MaxPlaylistSize) return plTooLarge;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return plReadError;
    // Read at most one byte past the limit, so a file that grew meanwhile is still refused.
    const QByteArray bytes = f.read(MaxPlaylistSize + 1);
    if (f.error() != QFileDevice::NoError) return plReadError;
    if (bytes.size() > MaxPlaylistSize) return plTooLarge;

    const bool utf8 = fi.suffix().toLower() == QLatin1StringView("m3u8") || ADefaultUTF8;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        text = hv_inifile::DecodeText(bytes);
    } else if (utf8) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = dec(bytes);
        if (dec.hasError()) return plReadError;
    } else {
        text = hv_inifile::AnsiToUnicode(bytes);
    }
    if (looksBinary(text)) return plReadError;
    text.replace(QChar(0), QChar(0x14));
    splitLines(text, Lines);
    return plOK;
}

qint32 ParsePlaylist(const QString& AListOrText, TPlaylistEntryArr& Entries, bool AFromText) {
    QStringList lines;
    if (AFromText) {
        QString text = AListOrText;
        text.replace(QChar(0), QChar(0x14));
        splitLines(text, lines);
    } else {
        const qint32 res = ReadPlaylistText(AListOrText, g_defaultUTF8, lines);
        if (res != plOK) return res;
    }

    // Entries are large records: count them first and allocate once.
    qsizetype count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isExtM3U(lines[i])) continue;
        if (lines[i].contains(kExtInf)) ++i;
        ++count;
    }
    TPlaylistEntryArr out(count);
    TPlaylistEntry* next = out.data();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (isExtM3U(line)) continue;
        TPlaylistEntry& e = *next++;
        QString path;
        const qsizetype m = line.indexOf(kExtInf);
        if (m >= 0) {
            const QStringView rest = QStringView(line).mid(m + kExtInf.size());
            const qsizetype comma = rest.indexOf(u',');
            if (comma >= 0) {
                e.Duration = clampMs(qint64(parseSeconds(rest.left(comma))) * 1000);
                e.Title = rest.mid(comma + 1).toString();
            } else {
                e.Title = rest.toString();
            }
            ++i;
            if (i < lines.size()) path = lines[i];
        } else {
            path = line;
            if (!hv_utils::IsURL(path)) hv_utils::ArtistTitleFromFileName(path, e.Artist, e.Title);
        }
        if (!AFromText && IsRelativePath(path) && !hasKeptExtension(path) && !IsSpecialItemPrefix(path))
            ExpandRelativePath(path, AListOrText);
        e.Filename = path;
    }
    Entries = std::move(out);
    return plOK;
}

qint32 LoadPlaylist(const QString& FN, TPlaylistEntryArr& Entries) { return ParsePlaylist(FN, Entries, false); }

qint32 GetPlaylistDuration(const QString& FN) {
    QStringList lines;
    if (ReadPlaylistText(FN, false, lines) != plOK) return 0;
    if (lines.isEmpty() || !isExtM3U(lines[0])) return 0;
    qint64 sum = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype m = lines[i].indexOf(kExtInf);
        if (m < 0) continue;
        const QStringView rest = QStringView(lines[i]).mid(m + kExtInf.size());
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0) sum += parseSeconds(rest.left(comma));
        ++i;
    }
    return clampMs(sum);
}

qint32 LoadFolder(const QString& Folder, TPlaylistEntryArr& Entries) {
    const QStringList files = hv_utils::ListFiles(
        Folder, false, [](const QFileInfo& f) { return cv_utils::IsSupportedSearchRec(f.fileName()); });
    TPlaylistEntryArr out;
    out.reserve(files.size());
    for (const QString& f : files) out.emplace_back().Filename = f;
    Entries = std::move(out);
    return qint32(Entries.size());
}

} // namespace m3u_playlist
