#include "m3u_playlist.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "audio_playback.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_persist.h"
#include "hv_utils_persist.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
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

// Calls f(line) for every line of the text (split at CR LF, LF or CR), as views into it.
template <typename F>
void forEachLine(QStringView text, F&& f) {
    const QChar* d = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c != u'\n' && c != u'\r') continue;
        f(QStringView(d + start, i - start));
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) f(QStringView(d + start, n - start));
}

// Whether a path of this system holds "." or ".." segments or an empty one ("//").
bool hasDotSegments(QStringView p) {
    const qsizetype n = p.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (p[i] != u'/') continue;
        if (p[i + 1] == u'/') return true;
        if (p[i + 1] != u'.') continue;
        qsizetype k = i + 2;
        if (k < n && p[k] == u'.') ++k;
        if (k == n || p[k] == u'/') return true;
    }
    return false;
}

// What relative paths of one list file are put after, worked out once per list.
class TListBase {
public:
    explicit TListBase(const QString& listFileName)
        : FWindows(isWindowsStyle(listFileName)), FDrive(driveOf(listFileName)),
          FFolder(hv_utils::ExtractFilePath(listFileName)) {
        // A list named relative to the working folder ("list.m3u8", "lists/a.m3u") puts its
        // rows after its absolute folder, never after the root.
        if (!FWindows && !listFileName.isEmpty() && !listFileName.startsWith(u'/'))
            FFolder = QFileInfo(listFileName).absolutePath() + u'/';
        if (!FFolder.isEmpty()) FFolder.chop(1);
    }
    // The list's folder (or, for a path beginning with a separator, its drive), a separator
    // and the path; paths of a list of this system get "/" for "\".
    QString Expand(QStringView path) const {
        const QString* base = &FFolder;
        if (isSep(path[0])) {
            path = path.mid(1);
            base = &FDrive;
        }
        QString out;
        out.reserve(base->size() + 1 + path.size());
        out += *base;
        out += FWindows ? u'\\' : u'/';
        const qsizetype restStart = out.size();
        out += path;
        if (!FWindows) {
            QChar* d = out.data();
            for (qsizetype i = restStart; i < out.size(); ++i)
                if (d[i] == u'\\') d[i] = u'/';
            if (out.startsWith(u'/') && hasDotSegments(out)) return Clean(out);
        }
        return out;
    }

private:
    // The path without its "." and empty segments, and with "name/.." taken out where "name"
    // is a folder of its own. Where "name" is a symbolic link the ".." stays: the system goes
    // up from the link's target, so taking both out would name another file; where nothing
    // of that name is there it stays as well (the path names no file either way). Links are
    // never replaced by what they point to.
    QString Clean(const QString& APath) const {
        QList<QStringView> kept;
        const QStringView p(APath);
        for (qsizetype i = 1; i <= p.size();) {
            qsizetype j = p.indexOf(u'/', i);
            if (j < 0) j = p.size();
            const QStringView seg = p.mid(i, j - i);
            i = j + 1;
            if (seg.isEmpty() || seg == u".") continue;
            if (seg == u"..") {
                if (kept.isEmpty()) continue; // "/.." is "/"
                if (kept.last() != u".." && IsOwnFolder(Join(kept))) {
                    kept.removeLast();
                    continue;
                }
            }
            kept.append(seg);
        }
        QString out = kept.isEmpty() ? QStringLiteral("/") : Join(kept);
        if (APath.endsWith(u'/') && !out.endsWith(u'/')) out += u'/';
        return out;
    }
    static QString Join(const QList<QStringView>& ASegments) {
        QString out;
        for (const QStringView s : ASegments) {
            out += u'/';
            out += s;
        }
        return out;
    }
    // A folder that is not a symbolic link (asked once per folder of a list).
    bool IsOwnFolder(const QString& APath) const {
        const auto it = FOwnFolders.constFind(APath);
        if (it != FOwnFolders.cend()) return *it;
        struct stat st {};
        const bool own = ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        FOwnFolders.insert(APath, own);
        return own;
    }

    bool FWindows;
    QString FDrive;
    QString FFolder;
    mutable QHash<QString, bool> FOwnFolders;
};

// "#EXTINF" seconds: whole or decimal ("215.3", as other programs write them); anything
// else counts as 0.
double parseSeconds(QStringView s) {
    s = s.trimmed();
    bool ok = false;
    const int whole = s.toInt(&ok);
    if (ok) return whole;
    const double v = s.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

qint32 clampMs(qint64 ms) {
    return qint32(std::clamp<qint64>(ms, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool isExtM3U(QStringView line) {
    return line.size() >= 7 && line.size() < 64 && line.trimmed() == QLatin1StringView("#EXTM3U");
}

// The extension (from the last dot of the name) is exactly one of the three kept ones; an
// extension holds no separator or dot, so this is a test of the end of the path.
bool hasKeptExtension(const QString& p) {
    return p.endsWith(QLatin1StringView(".command")) || p.endsWith(QLatin1StringView(".comment")) ||
           p.endsWith(QLatin1StringView(".hourmarker"));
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
    if (Path.startsWith(u'/')) return false; // absolute on this system
    if (Path.size() < 2) return true;
    return Path[1] != u':' && !Path.startsWith(QLatin1StringView("\\\\"));
}

void ExpandRelativePath(QString& Path, const QString& ListFileName) {
    if (Path.size() <= 1) return;
    Path = TListBase(ListFileName).Expand(Path);
}

namespace {

bool hasBOM(QByteArrayView bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// Reads a list file and calls onLine(QStringView) for each of its lines (NULs replaced);
// returns one of the result codes. A list with a byte-order mark is read in its encoding.
// A list without one is read as UTF-8 when it is valid UTF-8 (what programs of this system
// write, whatever the extension or the default encoding) and in the ANSI code page
// otherwise. UTF-8 is read and decoded in blocks of whole lines, so no copy of the whole
// text is ever held: a long list costs little more memory than what its caller keeps of it.
// When a later block turns out not to be UTF-8, onRestart() is called and the lines come
// again from the start, decoded in the ANSI code page. Lines seen before a failure are
// passed on too; callers keep them only on success.
template <typename F, typename R>
qint32 readLines(const QString& FileName, F&& onLine, R&& onRestart) {
    const QFileInfo fi(FileName);
    if (!fi.exists()) return plNotFound;
    if (fi.isFile() && fi.size() > MaxPlaylistSize) return plTooLarge;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return plReadError;

    // Unprocessed bytes; reading stops one byte past the limit, so a file that grew
    // meanwhile is still refused.
    constexpr qint64 kBlock = 256 * 1024;
    QByteArray buf;
    qint64 total = 0;
    bool eof = false;
    const auto readMore = [&](qint64 max) -> bool {
        const qint64 want = std::min(max, MaxPlaylistSize + 1 - total);
        const qsizetype old = buf.size();
        buf.resize(old + qsizetype(want));
        const qint64 n = want > 0 ? f.read(buf.data() + old, want) : 0;
        if (n < 0 || f.error() != QFileDevice::NoError) return false;
        buf.resize(old + qsizetype(n));
        total += n;
        eof = n < want || total > MaxPlaylistSize;
        return true;
    };
    if (!readMore(kBlock)) return plReadError;

    // The whole file at once, decoded by its byte-order mark or in the ANSI code page.
    const auto readWhole = [&]() -> qint32 {
        // The rest by the file's size (memory by what the list holds, not by the cap).
        while (!eof)
            if (!readMore(std::max<qint64>(kBlock, f.size() - total + 1))) return plReadError;
        if (total > MaxPlaylistSize) return plTooLarge;
        QString text = hasBOM(buf) ? hv_inifile::DecodeText(buf) : hv_inifile::AnsiToUnicode(buf);
        if (looksBinary(text)) return plReadError;
        text.replace(QChar(0), QChar(0x14));
        forEachLine(text, onLine);
        return plOK;
    };
    if (hasBOM(buf)) return readWhole();

    // Binary data shows in the first characters (the probe decodes enough bytes for 4096).
    {
        QStringDecoder probe(QStringDecoder::Utf8);
        if (looksBinary(probe.decode(QByteArrayView(buf).first(std::min<qsizetype>(buf.size(), 16384)))))
            return plReadError;
    }
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (;;) {
        if (total > MaxPlaylistSize) return plTooLarge;
        // Whole lines only: up to the last LF (never inside a UTF-8 sequence nor between CR
        // and LF); everything at the end of the file.
        const qsizetype cut = eof ? buf.size() : buf.lastIndexOf('\n') + 1;
        if (cut > 0) {
            QString text = dec.decode(QByteArrayView(buf).first(cut));
            if (dec.hasError()) {
                // Not UTF-8: the whole list again, in the ANSI code page.
                onRestart();
                if (!f.seek(0)) return plReadError;
                buf.clear();
                total = 0;
                eof = false;
                return readWhole();
            }
            text.replace(QChar(0), QChar(0x14));
            forEachLine(text, onLine);
            buf.remove(0, cut);
        }
        if (eof) return plOK;
        if (!readMore(kBlock)) return plReadError;
    }
}

// Builds the compact entries line by line; a "#EXTINF" line takes the next line, whatever
// it holds, as its path.
class TLineParser {
public:
    // listFileName: relative paths are made absolute against it; nullptr: they stay.
    TLineParser(const QString* listFileName, qsizetype expected) {
        if (listFileName) FBase.emplace(*listFileName);
        FItems.reserve(expected);
    }

    void operator()(QStringView line) {
        if (FAwaitPath) {
            FAwaitPath = false;
            SetPath(FItems.last(), line, false);
            return;
        }
        if (isExtM3U(line)) return;
        TM3UItem& e = FItems.emplace_back();
        const qsizetype m = line.indexOf(kExtInf);
        if (m < 0) {
            SetPath(e, line, true);
            return;
        }
        const QStringView rest = line.mid(m + kExtInf.size());
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0) {
            e.Duration = clampMs(qint64(std::llround(std::clamp(parseSeconds(rest.left(comma)), -3e6, 3e6) * 1000)));
            e.Title = rest.mid(comma + 1).toString();
        } else {
            e.Title = rest.toString();
        }
        FAwaitPath = true; // an "#EXTINF" line at the very end leaves an empty path
    }

    TM3UItems Take() { return std::move(FItems); }
    void Reset() {
        FItems.clear();
        FAwaitPath = false;
    }

private:
    void SetPath(TM3UItem& e, QStringView line, bool plainLine) const {
        QString path = line.toString();
        // "file:" addresses (written by some desktop players) name local files.
        if (path.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive)) {
            const QUrl url(path);
            if (url.isValid() && url.isLocalFile()) {
                const QString host = url.host();
                const QString local = host.isEmpty() || host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0
                                          ? url.path(QUrl::FullyDecoded)
                                          : url.toLocalFile();
                if (!local.isEmpty()) path = local;
            }
        }
        if (plainLine && !hv_utils::IsURL(path)) hv_utils::ArtistTitleFromFileName(path, e.Artist, e.Title);
        if (FBase && path.size() > 1 && IsRelativePath(path) && !hasKeptExtension(path) && !IsSpecialItemPrefix(path))
            path = FBase->Expand(path);
        e.Filename = std::move(path);
    }

    std::optional<TListBase> FBase;
    TM3UItems FItems;
    bool FAwaitPath = false;
};

} // namespace

qint32 ReadPlaylistText(const QString& FileName, bool ADefaultUTF8, QStringList& Lines) {
    Q_UNUSED(ADefaultUTF8); // valid UTF-8 is UTF-8 whatever the default (see readLines)
    QStringList lines;
    const qint32 res = readLines(
        FileName, [&](QStringView line) { lines.append(line.toString()); }, [&] { lines.clear(); });
    if (res == plOK) Lines = std::move(lines);
    return res;
}

qint32 ParsePlaylistItems(const QString& AListOrText, TM3UItems& Items, bool AFromText) {
    if (AFromText) {
        QString text = AListOrText;
        text.replace(QChar(0), QChar(0x14));
        TLineParser parser(nullptr, text.count(u'\n') + 1);
        forEachLine(text, parser);
        Items = parser.Take();
        return plOK;
    }
    // Room for one entry per 16 bytes of the file: a list of lines that short grows as
    // needed, and the room a list of longer lines leaves unused is never touched.
    TLineParser parser(&AListOrText, qsizetype(std::min<qint64>(QFileInfo(AListOrText).size(), MaxPlaylistSize) / 16) + 16);
    const qint32 res = readLines(AListOrText, parser, [&] { parser.Reset(); });
    if (res != plOK) return res;
    Items = parser.Take();
    return plOK;
}

namespace {

// Full track records of the compact form (the strings are moved, not copied).
TPlaylistEntryArr toEntries(TM3UItems& items) {
    TPlaylistEntryArr out;
    out.reserve(items.size());
    // Full records are large (a hundred thousand of them fill some 80 MiB), and faulting
    // that in 4 KiB pages costs more than everything else of reading the list.
    hv_utils::AdviseHugePages(out.constData(), qint64(items.size()) * qint64(sizeof(TPlaylistEntry)));
    for (TM3UItem& it : items) {
        TPlaylistEntry& e = out.emplace_back();
        e.Filename = std::move(it.Filename);
        e.Title = std::move(it.Title);
        e.Artist = std::move(it.Artist);
        e.Duration = it.Duration;
    }
    return out;
}

} // namespace

qint32 ParsePlaylist(const QString& AListOrText, TPlaylistEntryArr& Entries, bool AFromText) {
    TM3UItems items;
    const qint32 res = ParsePlaylistItems(AListOrText, items, AFromText);
    if (res != plOK) return res;
    Entries = toEntries(items);
    return plOK;
}

qint32 LoadPlaylist(const QString& FN, TPlaylistEntryArr& Entries) { return ParsePlaylist(FN, Entries, false); }

qint32 GetPlaylistDuration(const QString& FN) {
    // Lists of other programs often lack the "#EXTM3U" header; their "#EXTINF" seconds count
    // all the same.
    bool skipNext = false;
    double sum = 0;
    const auto onLine = [&](QStringView line) {
        if (isExtM3U(line)) return;
        if (skipNext) {
            skipNext = false;
            return;
        }
        const qsizetype m = line.indexOf(kExtInf);
        if (m < 0) return;
        const QStringView rest = line.mid(m + kExtInf.size());
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0) sum += std::clamp(parseSeconds(rest.left(comma)), -3e6, 3e6);
        skipNext = true;
    };
    const qint32 res = readLines(FN, onLine, [&] {
        skipNext = false;
        sum = 0;
    });
    return res == plOK ? clampMs(std::llround(std::clamp(sum, -3e9, 3e9))) : 0;
}

qint32 LoadFolderItems(const QString& Folder, TM3UItems& Items) {
    QStringList files = hv_utils::ListFiles(
        Folder, false, [](const QFileInfo& f) { return cv_utils::IsSupportedSearchRec(f.fileName()); });
    // Name order without regard to case ("a.mp3" before "B.mp3"), as stations expect of a
    // folder played in order.
    std::stable_sort(files.begin(), files.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    TM3UItems out;
    out.reserve(files.size());
    for (const QString& f : files) out.emplace_back().Filename = f;
    Items = std::move(out);
    return qint32(Items.size());
}

qint32 LoadFolder(const QString& Folder, TPlaylistEntryArr& Entries) {
    TM3UItems items;
    LoadFolderItems(Folder, items);
    Entries = toEntries(items);
    return qint32(Entries.size());
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

qsizetype lastSeparator(const QString& p) {
    for (qsizetype i = p.size() - 1; i >= 0; --i)
        if (isSep(p[i])) return i;
    return -1;
}

// A title or path on one line: a line break inside would end the entry early.
QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == u'\r' || c == u'\n') c = u' ';
    return s;
}

QString extInfTitle(const TPlaylistItem& it) {
    if (!it.BroadcastTitle.isEmpty()) return it.BroadcastTitle.trimmed();
    if (hv_utils::IsPauseEntry(it.FN)) return it.FN.trimmed();
    if (hv_utils::IsURL(it.FN)) return QString();
    return it.TrackTitle;
}

// The base folder of relative paths: the list's folder when every item lies in it or below.
// Paths are compared as written: on this system "/Music" and "/music" are two folders.
QString relativeBase(const TPlaylist& APlaylist, const QString& AFN) {
    const qsizetype sep = lastSeparator(AFN);
    if (sep < 0) return QString();
    const QString folder = AFN.left(sep + 1);
    return GetCommonFolder(APlaylist).startsWith(folder) ? folder : QString();
}

qint32 firstWritten(const TPlaylist& APlaylist, qint32 AFlags) {
    if (!(AFlags & spFromPlaying) || !APlaylist.CurrentTrack()) return 0;
    return APlaylist.IndexOf(APlaylist.CurrentTrack()) + 1;
}

bool writesAnsi(const QString& AFN, qint32 AFlags) {
    return !(AFlags & spForceUTF8) && AFN.endsWith(QLatin1StringView(".m3u"), Qt::CaseInsensitive);
}

void reportSaveError(const QString& AClass, const QString& AMessage) {
    cv_utils::ReportPlaybackError(QStringLiteral("Error saving playlist [%1] %2").arg(AClass, AMessage));
}

} // namespace

QString GetCommonFolder(const TPlaylist& APlaylist) {
    const qint32 n = APlaylist.Count();
    if (n == 0) return QString();
    QStringView common = APlaylist.Items(0)->FN;
    for (qint32 i = 1; i < n && !common.isEmpty(); ++i) {
        const QString& fn = APlaylist.Items(i)->FN;
        qsizetype k = 0;
        const qsizetype m = std::min(common.size(), fn.size());
        while (k < m && common[k] == fn[k]) ++k;
        common = common.left(k);
    }
    for (qsizetype i = common.size() - 1; i >= 0; --i)
        if (isSep(common[i])) return common.left(i + 1).toString();
    return QString();
}

TPlaylistSave PrepareSave(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags) {
    TPlaylistSave r;
    r.FFileName = AFN;
    r.FFlags = AFlags;
    const QString base = AFlags & spUseCommonPath ? relativeBase(APlaylist, AFN) : QString();
    const qint32 first = firstWritten(APlaylist, AFlags);
    const qint32 n = APlaylist.Count();
    r.FRows.reserve(size_t(std::max(n - first, 0)));
    for (qint32 i = first; i < n; ++i) {
        const TPlaylistItem& it = *APlaylist.Items(i);
        // Whole seconds; a length not measured yet (-1 ms) gives 0.
        r.FRows.push_back({it.GetDuration() / 1000, extInfTitle(it),
                           base.isEmpty() ? it.FN.trimmed() : it.FN.mid(base.size()).trimmed(), it.Played, it.Scheduled,
                           it.CueIn, it.CueOut, it.FadeIn, it.FadeOut, it.Mix, it.Level});
    }
    return r;
}

QString TPlaylistSave::Text() const {
    QString text;
    text.reserve(16 + qsizetype(FRows.size()) * 96);
    text += QLatin1StringView("#EXTM3U\r\n");
    for (const TRow& row : FRows) {
        text += kExtInf;
        text += QString::number(row.Seconds);
        text += u',';
        text += oneLine(row.Title);
        text += QLatin1StringView("\r\n");
        text += oneLine(row.Path);
        text += QLatin1StringView("\r\n");
    }
    return text;
}

bool TPlaylistSave::Write() const {
    // An ".m3u" list is written in the 8-bit code page only when every path and title fits
    // it; otherwise in UTF-8 with a byte-order mark (the reader tells them apart), never with
    // "?" in place of what the code page lacks.
    const QString text = Text();
    QByteArray bytes;
    if (!writesAnsi(FFileName, FFlags) || !hv_inifile::UnicodeToAnsiLossless(text, bytes))
        bytes = hv_inifile::EncodeText(text, hv_inifile::TTextEncoding::Utf8Bom);
    // A temporary file renamed into place once it is whole: a failed write (a full disk)
    // keeps the list that was there.
    hv_utils::TCheckedFileWriter f(FFileName);
    if (!f.Open()) {
        reportSaveError(QStringLiteral("EFCreateError"),
                        QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, f.ErrorString()));
        return false;
    }
    f.Write(bytes);
    if (const QString error = f.Commit(); !error.isEmpty()) {
        reportSaveError(QStringLiteral("EWriteError"), QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, error));
        return false;
    }
    if (!(FFlags & spSaveState)) return true;
    TPlaylistState state;
    TPlaylistStateItemCol* col = state.C();
    for (const TRow& row : FRows) {
        TPlaylistStateItem* s = col->Add();
        s->FPlayed = row.Played;
        s->FScheduled = row.Scheduled;
        s->FCueIn = row.CueIn;
        s->FCueOut = row.CueOut;
        s->FFadeIn = row.FadeIn;
        s->FFadeOut = row.FadeOut;
        s->FMix = row.Mix;
        s->FLevel = row.Level;
    }
    try {
        hv_utils::SaveComponentToFile(&state, FFileName + QStringLiteral(".state"));
    } catch (const EStreamError& e) {
        reportSaveError(QStringLiteral("EStreamError"), QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool SavePlaylist(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags) {
    return PrepareSave(APlaylist, AFN, AFlags).Write();
}

QString PlaylistText(const TPlaylist& APlaylist, const QString& AFN, qint32 AFlags) {
    return PrepareSave(APlaylist, AFN, AFlags).Text();
}

} // namespace m3u_playlist
