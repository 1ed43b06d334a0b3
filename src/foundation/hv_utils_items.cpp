/*
 * Recognises and takes apart playlist entries, artist/title text and streaming-server strings by
 * plain string tests. The file-name tests rest on lastDelimiter and extDot, which treat both slash
 * kinds alike. Stream addresses pass through CleanStreamURL, which cuts the entry's own trailing
 * word and, when logins are to be hidden, hands the rest to stripLogin; the artist/title routines
 * rely on that to keep credentials out of titles. GetTTSText reads the clock, and LoadTTSTextFile
 * reads a file and rewrites the entry in place, so it has to run before the spoken text is taken
 * from the entry.
 */
#include "hv_utils_items.h"

#include "clock.h"
#include "com_settings_pathcheck.h"
#include "hv_inifile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>

namespace hv_utils {

namespace {

bool isDelimiter(QChar c) { return c == u'\\' || c == u'/'; }

// Without a delimiter the result is -1, so callers that add 1 get offset 0: the whole string as
// the name and an empty path.
qsizetype lastDelimiter(QStringView s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isDelimiter(s[i])) return i;
    return -1;
}

QStringView fileNamePart(QStringView s) { return s.mid(lastDelimiter(s) + 1); }

// Index of the extension's dot in `s`, -1 when the file name part has none.
qsizetype extDot(QStringView s) {
    // The scan runs backwards and gives up at the first delimiter, so the dot in "/a.b/song" is
    // not taken for an extension. A leading dot does count: ".m3u" gives 0.
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (s[i] == u'.') return i;
        if (isDelimiter(s[i])) break;
    }
    return -1;
}

QStringView extPart(QStringView s) {
    const qsizetype dot = extDot(s);
    return dot < 0 ? QStringView() : s.mid(dot);
}

bool startsCI(QStringView s, QLatin1StringView prefix) {
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

bool equalsCI(QStringView s, QLatin1StringView other) {
    return s.compare(other, Qt::CaseInsensitive) == 0;
}

// A whole decimal number, optionally signed; `ok` false (and 0) otherwise.
int toIntOr0(QStringView s) {
    bool ok = false;
    // A number beyond the range of int also clears ok, so it reads as 0 instead of wrapping.
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

// The trimmed text after the last blank; null when there is no blank.
QStringView trailingWord(QStringView s) {
    // The result is a view into the caller's characters and must not outlive them. Text that ends
    // in a blank gives an empty word.
    const qsizetype p = s.lastIndexOf(u' ');
    if (p < 0) return QStringView();
    return s.mid(p).trimmed();
}

QStringView beforeLastBlank(QStringView s) {
    const qsizetype p = s.lastIndexOf(u' ');
    return p < 0 ? s : s.left(p).trimmed();
}

// Position of the last "*" when it is at most 2 characters from the end, else -1.
qsizetype trackListStar(QStringView s) {
    // In "list*1F" the star stands at 4 and the size is 7, so 4 >= 7 - 3 holds. A bare "list*"
    // passes here too; IsTrackListEntry is the one that insists on a digit.
    const qsizetype p = s.lastIndexOf(u'*');
    if (p < 0 || p < s.size() - 3) return -1;
    return p;
}

int defaultPort(QStringView scheme) {
    if (equalsCI(scheme, QLatin1StringView("http"))) return 80;
    if (equalsCI(scheme, QLatin1StringView("https"))) return 443;
    if (equalsCI(scheme, QLatin1StringView("ftp"))) return 21;
    // For other schemes, such as mms, -1 equals no ordinary port number, so stripLogin keeps the
    // port.
    return -1;
}

// Rebuilds a stream address from scheme, host, non-default port, path and query; the user
// name, password and fragment are left out.
QString stripLogin(QStringView url) {
    const qsizetype sep = url.indexOf(QLatin1StringView("://"));
    if (sep < 0) return url.toString();
    const QStringView scheme = url.left(sep);
    QStringView rest = url.mid(sep + 3);
    // A password may hold an unescaped '#', '/' or '?', which would end the authority early
    // and leave the credentials in a title: an '@' further on still ends the user part when
    // a ':' comes before it that starts no port (not only digits up to the next '/', '?' or
    // '#') and no query parameter ('=') comes before it.
    {
        // With "u:p#w@h/x" the colon is at 1, the '#' at 3 and the '@' at 5: "p" is no port and 3
        // < 5, so the rest becomes "h/x". With "h:8000/a@b" the text after the colon is all
        // digits, so the '@' belongs to the path and nothing is cut.
        const qsizetype eq = rest.indexOf(u'=');
        const QStringView head = eq < 0 ? rest : rest.left(eq);
        const qsizetype lastAt = head.lastIndexOf(u'@');
        const qsizetype colon = lastAt < 0 ? -1 : head.left(lastAt).indexOf(u':');
        if (colon >= 0) {
            qsizetype end = colon + 1;
            while (end < head.size() && head[end] != u'/' && head[end] != u'?' && head[end] != u'#') ++end;
            const QStringView afterColon = head.mid(colon + 1, end - colon - 1);
            const bool port = !afterColon.isEmpty() && std::all_of(afterColon.begin(), afterColon.end(),
                                                                   [](QChar c) { return c.isDigit(); });
            // When no '/', '?' or '#' comes before the '@', the authority code below removes the
            // user part itself.
            if (!port && end < lastAt) rest = rest.mid(lastAt + 1);
        }
    }
    // The fragment goes before the authority is measured, so a '#' directly after the host cannot
    // end up in the host name.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest = rest.left(hash);
    qsizetype authEnd = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'/' || rest[i] == u'?') {
            authEnd = i;
            break;
        }
    }
    QStringView authority = rest.left(authEnd);
    const QStringView pathAndQuery = rest.mid(authEnd);
    // The last '@' is the one that counts, so a password holding an '@' of its own is removed
    // whole.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) authority = authority.mid(at + 1);

    QStringView host = authority;
    QStringView port;
    // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8000" gives host "[::1]" and port "8000".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close >= 0) {
            host = authority.left(close + 1);
            const QStringView after = authority.mid(close + 1);
            if (after.startsWith(u':')) port = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        if (colon >= 0) {
            host = authority.left(colon);
            port = authority.mid(colon + 1);
        }
    }
    QString out;
    out.reserve(url.size());
    out += scheme;
    out += QLatin1StringView("://");
    out += host;
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n != defaultPort(scheme)) {
            out += u':';
            out += port;
        }
    }
    out += pathAndQuery;
    return out;
}

QString cleanArtistTitlePart(QString s) {
    // Both replacements must come before the runs are counted, because the blanks they produce
    // join the neighbouring ones.
    s.replace(QLatin1StringView("%20"), QLatin1StringView(" "));
    s.replace(u'_', u' ');
    // Two passes of "  " -> " " leave ceil(n / 4) blanks of a run of n; done in one linear pass
    // (QString::replace moves the tail per batch of matches: minutes on a long run of blanks).
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] != u' ') {
            out += s[i++];
            continue;
        }
        qsizetype run = 0;
        while (i < s.size() && s[i] == u' ') ++run, ++i;
        // A run of 5 gives (5 + 3) / 4 = 2 blanks, as two passes would: 5 to 3, then 3 to 2.
        out += QString((run + 3) / 4, u' ');
    }
    return out.trimmed();
}

QStringView afterWMA(QStringView s) {
    return s.startsWith(QLatin1StringView("WMA=")) ? s.mid(4) : s;
}

} // namespace

QString ExtractFileName(const QString& s) { return fileNamePart(s).toString(); }

QString ExtractFilePath(const QString& s) { return s.left(lastDelimiter(s) + 1); }

QString ExtractFileExt(const QString& s) { return extPart(s).toString(); }

int LastPos(const QString& subStr, const QString& s) {
    // An empty search text would otherwise be reported as found; here it counts as absent.
    if (subStr.isEmpty()) return 0;
    return static_cast<int>(s.lastIndexOf(subStr)) + 1;
}

bool IsURL(const QString& s) {
    return startsCI(s, QLatin1StringView("http://")) || startsCI(s, QLatin1StringView("https://")) ||
           startsCI(s, QLatin1StringView("ftp://")) || startsCI(s, QLatin1StringView("mms://"));
}

int GetLineInIndex(const QString& s) {
    // Only the beginning of the name is compared, so more text may follow "line.in". IsMicIn, in
    // contrast, wants the whole name to match.
    const QStringView name = fileNamePart(s);
    if (startsCI(name, QLatin1StringView("line.in"))) return 1;
    if (startsCI(name, QLatin1StringView("line2.in"))) return 2;
    if (startsCI(name, QLatin1StringView("line3.in"))) return 3;
    return 0;
}

bool IsLineIn(const QString& s) { return GetLineInIndex(s) > 0; }

bool IsMicIn(const QString& s) { return equalsCI(fileNamePart(s), QLatin1StringView("mic.in")); }

bool IsPlaylistFile(const QString& s) {
    const QStringView ext = extPart(s);
    return equalsCI(ext, QLatin1StringView(".m3u")) || equalsCI(ext, QLatin1StringView(".m3u8"));
}

const QStringList& VideoExtensions() {
    // Built once on first use and then shared, so the returned reference stays valid for later
    // calls.
    static const QStringList list{"3gp", "avi",  "divx", "flv", "mkv", "mov", "mpeg", "mpg",
                                  "vob", "wmv",  "mp4",  "m2ts", "m2v", "ogm", "webm"};
    return list;
}

bool IsVideoFile(const QString& s) {
    const QStringView ext = extPart(s);
    // Rules out both a missing extension and a lone dot, so that mid(1) has something to compare.
    if (ext.size() < 2) return false;
    const QStringView bare = ext.mid(1);
    for (const QString& v : VideoExtensions())
        if (bare.compare(v, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool IsCDTrack(const QString& s) { return equalsCI(extPart(s), QLatin1StringView(".cda")); }

// "pause " followed by a duration only: a whole number of minutes, or "#" and seconds.
bool isPauseText(QStringView s) {
    if (!startsCI(s, QLatin1StringView("pause "))) return false;
    QStringView rest = s.mid(6).trimmed();
    if (rest.startsWith(u'#')) rest = rest.mid(1);
    bool ok = false;
    (void)rest.toLongLong(&ok, 10);
    // Only the parse result matters, not the value. A negative number still makes a pause entry,
    // and GetPauseDuration turns it into 0.
    return ok;
}

bool IsPauseEntry(const QString& s) {
    // A track such as "/music/Pause - Song.mp3" names no duration and stays a track.
    return isPauseText(s) || isPauseText(fileNamePart(s));
}

bool IsTeaserEntry(const QString& s) { return startsCI(s, QLatin1StringView("teaser=")); }

bool IsContainerEntry(const QString& s) { return startsCI(s, QLatin1StringView("container=")); }

bool IsCommentEntry(const QString& s) { return s.endsWith(QLatin1StringView(".comment"), Qt::CaseInsensitive); }

bool IsHourMarkerEntry(const QString& s) {
    return s.endsWith(QLatin1StringView(".hourmarker"), Qt::CaseInsensitive);
}

bool IsDTMFEntry(const QString& s) { return startsCI(s, QLatin1StringView("dtmf=")); }

bool IsTTSEntry(const QString& s) { return startsCI(s, QLatin1StringView("tts=")); }

bool IsSayTimeEntry(const QString& s) { return startsCI(s, QLatin1StringView("saytime=")); }

bool IsTrackListEntry(const QString& s) {
    const qsizetype p = trackListStar(s);
    if (p < 0) return false;
    const qsizetype tail = s.size() - p; // "*" and its digits
    if (tail < 2 || tail > 3) return false;
    for (qsizetype i = p + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        // Only upper-case hex digits qualify, so "list*1F" is a track list and "list*1f" is not.
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

bool IsPodcastEntry(const QString& s) {
    const QStringView s1 = QStringView(s);
    if (s1.lastIndexOf(u' ') < 0) return false;
    const QStringView rest = beforeLastBlank(s1);
    const qsizetype p = rest.lastIndexOf(u' ');
    if (p < 0) return false;
    return equalsCI(rest.mid(p + 1), QLatin1StringView("podcast"));
}

qint64 GetPauseDuration(const QString& s) {
    const QStringView word = trailingWord(s);
    if (word.isEmpty()) return 0;
    qint64 result;
    if (word.startsWith(u'#'))
        result = qint64(toIntOr0(word.mid(1))) * 1000;
    else
        result = qint64(toIntOr0(word)) * 60000;
    return result < 0 ? 0 : result;
}

QString CleanStreamURL(const QString& s, bool hideLogin) {
    // Only the entry's own trailing word (" #seconds", or " podcast" without it) is cut: an
    // address with a blank of its own ("http://h/My Stream.mp3") stays whole.
    const QStringView last = trailingWord(s);
    // An address without a blank gives a null word, which fails both tests, so it is kept whole.
    const bool ownWord = last.startsWith(u'#') || equalsCI(last, QLatin1StringView("podcast"));
    const QStringView address = ownWord ? beforeLastBlank(s) : QStringView(s).trimmed();
    if (!hideLogin) return address.toString();
    return stripLogin(address);
}

// The first five characters are dropped unchecked, so the caller must already know that the entry
// starts with "dtmf=".
QString GetDTMFSequence(const QString& s) { return s.mid(5).toUpper(); }

QStringList GetTTSParams(const QString& s) {
    const QStringView rest = QStringView(s).mid(4);
    const qsizetype semi = rest.indexOf(u';');
    // Without a semicolon the entry is all text, and an empty list tells GetTTSRate and
    // GetTTSVoice to use 0 and an empty name. "tts=2:Anna;Hello" gives "2" and "Anna".
    if (semi < 0) return {};
    return rest.left(semi).toString().split(u':');
}

int GetTTSRate(const QString& s) {
    const QStringList params = GetTTSParams(s);
    return params.isEmpty() ? 0 : toIntOr0(params.first());
}

QString GetTTSVoice(const QString& s) {
    const QStringList params = GetTTSParams(s);
    return params.size() < 2 ? QString() : params.at(1);
}

QString GetTTSText(const QString& s) {
    const qsizetype semi = s.indexOf(u';');
    // Only the first semicolon separates the parameters, so the text after it may hold more of
    // them.
    QString text = semi < 0 ? s.mid(4) : s.mid(semi + 1);
    if (!text.contains(u'%')) return text;
    // One clock reading serves all the macros, so the hour and minute in a text cannot come from
    // two different moments.
    const QDateTime now = platform::Clock::instance().localNow();
    const QLocale locale;
    const QDate d = now.date();
    const QTime t = now.time();
    // The replacements are case-sensitive, which is what keeps %M (month name) apart from %m
    // (minute).
    text.replace(QLatin1StringView("%M"), locale.monthName(d.month(), QLocale::LongFormat));
    text.replace(QLatin1StringView("%D"), QString::number(d.day()));
    text.replace(QLatin1StringView("%dw"), locale.dayName(d.dayOfWeek(), QLocale::LongFormat));
    text.replace(QLatin1StringView("%h"), QString::number(t.hour()));
    text.replace(QLatin1StringView("%m"), QString::number(t.minute()));
    text.replace(QLatin1StringView("%s"), QString::number(t.second()));
    return text;
}

void LoadTTSTextFile(QString& s, int APathFlag) {
    // Macros in the file name are already replaced here, so "tts=/news/%h.txt" names a different
    // file each hour.
    const QString name = GetTTSText(s);
    const bool isFile = (name.size() >= 3 && name[1] == u':' && name[2] == u'\\') ||
                        name.startsWith(QLatin1StringView("\\\\")) || name.startsWith(u'/');
    // A relative name is not taken for a file: the entry stays unchanged and the name is its text.
    if (!isFile) return;
    // Every failure below leaves this empty, so the entry ends up with no text instead of the
    // path.
    QString text;
    if (APathFlag == com_settings::kPathFromLocal || com_settings::IsPathAllowed(name, APathFlag)) {
        // Only a regular file up to kMaxTTSTextFile is read: opened without blocking (a FIFO
        // with no writer would otherwise hold the caller) and checked on the open handle.
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            struct stat st {};
            // Type and size are taken from the open descriptor, so they describe the very file
            // that is read, even if the name is pointed elsewhere meanwhile.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxTTSTextFile) {
                QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
                qsizetype got = 0;
                // read may return fewer bytes than asked for, so it is repeated until the size
                // seen by fstat is reached. Bytes added to the file later are not read.
                while (got < data.size()) {
                    const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    got += n;
                }
                // The buffer was allocated uninitialised; after an early end or an error the
                // unread tail must be cut off before decoding.
                data.truncate(got);
                text = hv_inifile::DecodeText(data).trimmed();
            }
            ::close(fd);
        }
    }
    const qsizetype semi = s.indexOf(u';');
    // Rate and voice survive the replacement: "tts=2:Anna;/news/a.txt" keeps "tts=2:Anna;" in
    // front of the file's text.
    const QString head = semi < 0 ? QStringLiteral("tts=") : s.left(semi + 1);
    s = head + text;
}

int GetTrackListFlags(const QString& s) {
    const qsizetype p = trackListStar(s);
    if (p < 0) return 0;
    bool ok = false;
    // "list*1F" gives 31; a bare star leaves nothing to parse and gives 0.
    const uint v = QStringView(s).mid(p + 1).toUInt(&ok, 16);
    return ok ? static_cast<int>(v) : 0; // at most two digits, so always in range
}

QString GetTrackListSource(const QString& s) {
    const qsizetype p = trackListStar(s);
    return p < 0 ? QString() : s.left(p);
}

void ArtistTitleFromFileName(const QString& s, QString& artist, QString& title) {
    if (IsURL(s)) {
        artist.clear();
        title = CleanStreamURL(s, true);
        return;
    }
    const QStringView name = [&] {
        QStringView n = fileNamePart(s);
        const qsizetype dot = extDot(n);
        return dot < 0 ? n : n.left(dot);
    }();
    // The order of this list decides, not the position in the name: the first separator that
    // occurs anywhere wins. "A-B - C" is split at " - " into "A-B" and "C", because the plain "-"
    // is tried later.
    static const QString separators[] = {
        QStringLiteral(" - "), QStringLiteral("_-_"), QStringLiteral("-"),      QStringLiteral(" _ "),
        QStringLiteral("_ "),  QStringLiteral(" _"),  QStringLiteral("_"),      QStringLiteral(u" \u2013 "),
        QStringLiteral(u" \u2013"), QStringLiteral(u"\u2013 "), QStringLiteral(u"\u2013")};
    // Without a separator the whole name becomes the artist and the title stays empty.
    QStringView a = name;
    QStringView t;
    for (const QString& sep : separators) {
        const qsizetype p = name.indexOf(sep);
        if (p >= 0) {
            a = name.left(p);
            t = name.mid(p + sep.size());
            break;
        }
    }
    artist = cleanArtistTitlePart(a.toString());
    title = cleanArtistTitlePart(t.toString());
}

void GetArtistTitle(QString& fileName, QString& artist, QString& title, const QString& streamTitle,
                    bool useName, const QString& name) {
    if (!IsURL(fileName)) {
        ArtistTitleFromFileName(fileName, artist, title);
        return;
    }
    if (!streamTitle.isEmpty()) {
        ArtistTitleFromFileName(streamTitle, artist, title);
    } else {
        artist.clear();
        title = useName ? name : CleanStreamURL(fileName, true);
    }
    // fileName is both input and output: a caller that still needs the stream address must keep
    // its own copy.
    if (useName) fileName = name;
}

QString FileNameNoExt(const QString& s, bool withPath) {
    if (IsURL(s)) return s;
    // Searching the full path is enough, since extDot stops at the last delimiter and a dot in a
    // folder name is never cut.
    const qsizetype dot = extDot(s);
    const QStringView noExt = dot < 0 ? QStringView(s) : QStringView(s).left(dot);
    return (withPath ? noExt : fileNamePart(noExt)).toString();
}

int GetServerType(const QString& s) {
    if (s.isEmpty()) return 0;
    if (s.startsWith(QLatin1StringView("WMA="))) return 5;
    // Examples: "h" and "h:8000/live" give 1, "h:8000,1" gives 2 and "h:8000" gives 0. The slash
    // is tested before the comma, so an address with both counts as 1.
    const qsizetype colon = s.indexOf(u':');
    if (colon < 0) return 1;
    if (QStringView(s).mid(colon, 100).contains(u'/')) return 1;
    if (s.contains(u',')) return 2;
    return 0;
}

int GetWMAPort(const QString& s) {
    QStringView rest = afterWMA(s);
    const qsizetype semi = rest.indexOf(u';');
    if (semi >= 0) rest = rest.left(semi);
    // Only the leading digits count: "WMA=8080;50" gives 8080, and text that starts with something
    // else gives 0.
    qsizetype n = 0;
    while (n < rest.size() && rest[n] >= u'0' && rest[n] <= u'9') ++n;
    return toIntOr0(rest.left(n));
}

int GetWMAMaxClients(const QString& s) {
    const QStringView rest = afterWMA(s);
    // Scans back over the digits that end the text, of which at most two are read: "WMA=8080;50"
    // gives 50. A text ending in anything else gives 0.
    qsizetype start = rest.size();
    while (start > 0 && rest[start - 1] >= u'0' && rest[start - 1] <= u'9') --start;
    return toIntOr0(rest.mid(start, 2));
}

QString GetWMAPublishURL(const QString& s) { return afterWMA(s).toString(); }

bool IsWMAPublishPoint(const QString& s) { return s.contains(u'/'); }

QString GetLoginUser(const QString& s) {
    const qsizetype colon = s.indexOf(u':');
    return colon < 0 ? QString() : s.left(colon);
}

QString GetLoginPassword(const QString& s) {
    // The first colon separates, so a password may contain colons: "dj:a:b" is user "dj" with
    // password "a:b".
    const qsizetype colon = s.indexOf(u':');
    return colon < 0 ? s : s.mid(colon + 1);
}

} // namespace hv_utils
