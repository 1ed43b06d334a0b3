#include "cv_utils_macros.h"

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "hv_inifile.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "service_hooks.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <array>
#include <limits>
#include <memory>
#include <mutex>

namespace cv_utils {

namespace {

// ---------------------------------------------------------------------------------------
// What the macros read of the settings: the current profile's and the player settings'
// values; the built-in defaults while no profile is loaded or the settings do not exist yet.

struct TMacroSettings {
    QString TitleFormat = QStringLiteral("%artist - %title");
    bool HideStreamURL = true;
    int WeatherUnit = 0;
    QString StrTimeAnnouncement = QStringLiteral("(Time Announcement)");
    QString StrTeaser = QStringLiteral("(Teaser)");
    QString StrStreamHideURL = QStringLiteral("Network Stream");
    bool Preload = true;
    int PreloadTime = 5000;
};

TMacroSettings settings() {
    TMacroSettings s;
    if (const TProfile* profile = com_settings::CurrentProfile()) {
        s.TitleFormat = profile->TitleFormat;
        s.HideStreamURL = profile->HideStreamURL;
        s.WeatherUnit = profile->WeatherUnit;
    }
    if (const TPlayerIni* ini = com_settings::PlayerIni()) {
        s.StrTimeAnnouncement = ini->StrTimeAnnouncement;
        s.StrTeaser = ini->StrTeaser;
        s.StrStreamHideURL = ini->StrStreamHideURL;
        s.Preload = ini->Preload;
        s.PreloadTime = ini->PreloadTime;
    }
    return s;
}

// The data folder, with a trailing separator.
QString dataFolder() { return com_settings::DataFolder(); }

// The station clock. Under the real clock the conversion to local time (costly: the C
// library checks the zone file on every call) is made once per second and thread, and the
// milliseconds since then are added.
platform::TDateTime stationNow() {
    const platform::Clock& clock = platform::Clock::instance();
    if (!dynamic_cast<const platform::RealClock*>(&clock)) return clock.stationNow();
    thread_local qint64 baseMs = std::numeric_limits<qint64>::min();
    thread_local platform::TDateTime base = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 1000 != baseMs / 1000 || ms < baseMs) {
        base = clock.stationNow();
        baseMs = ms;
    }
    return base + double(ms - baseMs) / 86400000.0;
}

// ---------------------------------------------------------------------------------------
// Protected values

// Text under expansion whose inserted values are final. A value goes in as a two-character
// mark (a non-character and an index in the private-use area) and is put in place at the
// end, so no later replacement step can see macro text inside a value. Empty values go in
// as nothing, so the template text around them reads as it would with plain replacement.
class TProtectedText {
public:
    static constexpr char16_t kMark = 0xFDD0;
    static constexpr char16_t kFirstIndex = 0xE000;
    static constexpr int kMaxValues = 0xF8FF - 0xE000 + 1;

    explicit TProtectedText(const QString& text) : FText(text) {
        // A mark character in the template itself becomes a protected value of its own.
        if (FText.contains(QChar(kMark))) FText.replace(QChar(kMark), Protect(QString(QChar(kMark))));
    }

    QString& Text() { return FText; }

    // The mark standing for `value` (the value itself when the index range is used up).
    QString Protect(const QString& value) {
        if (value.isEmpty()) return QString();
        if (FValues.size() >= kMaxValues) return value;
        FValues.append(value);
        const QChar mark[2] = {QChar(kMark), QChar(char16_t(kFirstIndex + FValues.size() - 1))};
        return QString(mark, 2);
    }

    // Replaces every occurrence of `macro` (case-sensitive) by the protected value that
    // `value` gives; the value is only computed when the macro is present.
    template <typename F>
    void Replace(QLatin1StringView macro, F&& value) {
        if (FText.contains(macro)) FText.replace(macro, Protect(value()));
    }

    // The text with every mark replaced by its value; a mark without a valid index goes.
    QString Result() const {
        if (FValues.isEmpty()) return FText;
        QString out;
        out.reserve(FText.size() + 32);
        const qsizetype n = FText.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = FText.at(i);
            if (c.unicode() != kMark) {
                out += c;
                continue;
            }
            if (i + 1 < n) {
                const int idx = FText.at(i + 1).unicode() - kFirstIndex;
                if (idx >= 0 && idx < FValues.size()) {
                    out += FValues.at(idx);
                    ++i;
                }
            }
        }
        return out;
    }

private:
    QString FText;
    QStringList FValues;
};

// ---------------------------------------------------------------------------------------
// Process-wide state

std::mutex g_hookMutex;
std::shared_ptr<const TTitleHook> g_titleHook;

std::shared_ptr<const TTitleHook> titleHook() {
    std::lock_guard lock(g_hookMutex);
    return g_titleHook;
}

QMutex g_showNameMutex;
QString g_showName;

QString g_weatherText; // main thread only

// ---------------------------------------------------------------------------------------
// Helpers

// Cut at the first character of code 0, then characters below code 33 removed from both
// ends.
QString cleanField(const QString& s) {
    QStringView v(s);
    const qsizetype zero = v.indexOf(QChar(0));
    if (zero >= 0) v = v.left(zero);
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && v.at(b).unicode() < 33) ++b;
    while (e > b && v.at(e - 1).unicode() < 33) --e;
    if (b == 0 && e == s.size()) return s;
    return v.mid(b, e - b).toString();
}

QString twoDigits(int v) {
    if (v < 0 || v > 99) return QString::asprintf("%.2d", v);
    const QChar d[2] = {QChar(u'0' + v / 10), QChar(u'0' + v % 10)};
    return QString(d, 2);
}

QString formatLen(qint32 durationMs) {
    if (durationMs <= 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const int total = durationMs / 1000;
    const int h = total / 3600;
    QString out;
    if (h > 0) out = QString::number(h) + u':';
    out += twoDigits(total / 60 % 60);
    out += u':';
    out += twoDigits(total % 60);
    return out;
}

// The weather macro names, longer names before their prefixes.
constexpr std::array<QLatin1StringView, 14> kWeatherNames{
    QLatin1StringView("wind_speed_tom_km"), QLatin1StringView("wind_speed_tom_m"),
    QLatin1StringView("wind_speed_km"),     QLatin1StringView("wind_speed_m"),
    QLatin1StringView("wind_name_tom"),     QLatin1StringView("wind_speed_tom"),
    QLatin1StringView("temp_tom_f"),        QLatin1StringView("temp_f"),
    QLatin1StringView("temp_tom"),          QLatin1StringView("temp"),
    QLatin1StringView("wind_name"),         QLatin1StringView("wind_speed"),
    QLatin1StringView("humidity_tom"),      QLatin1StringView("humidity"),
};

bool containsWeatherMacro(const QString& s, QChar prefix) {
    // Every name starts with "temp", "wind_" or "humidity".
    for (QLatin1StringView stem :
         {QLatin1StringView("temp"), QLatin1StringView("wind_"), QLatin1StringView("humidity")}) {
        qsizetype p = 0;
        while ((p = s.indexOf(stem, p)) >= 0) {
            if (p > 0 && s.at(p - 1) == prefix) return true;
            ++p;
        }
    }
    return false;
}

// Replaces the weather macros of `s` (see ExpandWeatherMacros). Each value passes through
// `wrap` before it goes in. False when the weather file exists but cannot be read.
template <typename Wrap>
bool expandWeather(QString& s, QChar prefix, Wrap&& wrap) {
    if (!containsWeatherMacro(s, prefix)) return true;
    const QString fileName = GetWeatherFileName(2);
    QFile f(fileName);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    // The file is plain "?name=value" lines; read them as the keys of one section.
    TIniFile ini;
    ini.SetText(QStringLiteral("[weather]\n") + hv_inifile::DecodeText(bytes));
    const QString original = s;
    for (QLatin1StringView name : kWeatherNames) {
        const QString macro = prefix + name;
        if (!original.contains(macro)) continue;
        const QString value = ini.ReadString(QStringLiteral("weather"), u'?' + name, QString());
        s.replace(macro, wrap(value), Qt::CaseInsensitive);
    }
    return true;
}

// A date and a time of day in whole milliseconds, moved by the offset macros.
struct TMacroTime {
    QDate Date;
    qint64 Ms = 0; // 0 .. one day - 1

    // Moves by `amount` units of `unitMs` milliseconds; a result outside the date range
    // (0001-01-01 .. 9999-12-31) leaves the time as it was.
    void Add(qint64 amount, qint64 unitMs) {
        constexpr qint64 kDay = 86400000;
        // Days from the first to the last day of the range: a larger offset cannot land in
        // it, and below it the milliseconds cannot overflow.
        constexpr qint64 kSpanMs = 3652059 * kDay;
        if (amount > kSpanMs / unitMs || amount < -kSpanMs / unitMs) return;
        qint64 total = Ms + amount * unitMs;
        qint64 days = total / kDay;
        total %= kDay;
        if (total < 0) {
            total += kDay;
            --days;
        }
        const QDate d = Date.addDays(days);
        if (!d.isValid() || d.year() < 1 || d.year() > 9999) return;
        Date = d;
        Ms = total;
    }
    void AddMs(qint64 ms) { Add(ms, 1); }
    void AddMonths(qint64 months) {
        if (months > 120000 || months < -120000) return;
        const QDate d = Date.addMonths(static_cast<int>(months));
        if (d.isValid()) Date = d;
    }
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Position of the next "?+" or "?-" at or after `from`, -1 when none.
qsizetype nextOffsetMacro(const QString& s, qsizetype from) {
    const qsizetype n = s.size();
    for (qsizetype i = s.indexOf(u'?', from); i >= 0 && i + 1 < n; i = s.indexOf(u'?', i + 1)) {
        const QChar c = s.at(i + 1);
        if (c == u'+' || c == u'-') return i;
    }
    return -1;
}

// Applies the date offsets to `t` in order of appearance, then removes every offset macro.
void applyOffsets(QString& s, TMacroTime& t) {
    qsizetype p = nextOffsetMacro(s, 0);
    if (p < 0) return;
    const qsizetype n = s.size();
    for (; p >= 0; p = nextOffsetMacro(s, p + 2)) {
        qsizetype j = p + 2;
        while (j < n && isDigit(s.at(j))) ++j;
        if (j >= n) break; // digits up to the end: no unit, stop here
        const QStringView digits = QStringView(s).mid(p + 2, j - p - 2);
        if (digits.size() > 12) continue; // too many digits to be a date offset
        qint64 amount = digits.isEmpty() ? 0 : digits.toLongLong();
        if (s.at(p + 1) == u'-') amount = -amount;
        switch (s.at(j).unicode()) {
        case u'y': t.AddMonths(amount * 12); break;
        case u'm': t.AddMonths(amount); break;
        case u'd': t.Add(amount, 86400000); break;
        case u'h': t.Add(amount, 3600000); break;
        case u'n': t.Add(amount, 60000); break;
        default: break;
        }
    }
    QString out;
    out.reserve(n);
    qsizetype from = 0;
    for (p = nextOffsetMacro(s, 0); p >= 0; p = nextOffsetMacro(s, from)) {
        out += QStringView(s).mid(from, p - from);
        qsizetype j = p + 2;
        while (j < n && isDigit(s.at(j))) ++j;
        from = qMin(j + 1, n);
    }
    out += QStringView(s).mid(from);
    s = out;
}

} // namespace

// ---------------------------------------------------------------------------------------

void SetTitleHook(TTitleHook Hook) {
    auto p = Hook ? std::make_shared<const TTitleHook>(std::move(Hook)) : nullptr;
    std::lock_guard lock(g_hookMutex);
    g_titleHook = std::move(p);
}

QString FormatTitle(const QString& Template, const TPlaylistEntry& Entry, qint32 Flags) {
    QString fileName = Entry.Filename;
    QString artist = cleanField(Entry.Artist);
    QString title = cleanField(Entry.Title);
    if (!(Flags & ftfNoFileNameGuess) && artist.isEmpty() && title.isEmpty()) {
        if (hv_utils::IsURL(fileName)) fileName = hv_utils::CleanStreamURL(fileName, true);
        hv_utils::ArtistTitleFromFileName(fileName, artist, title);
        artist = cleanField(artist);
        title = cleanField(title);
    }
    // A stream's user name and password never reach a title, whatever else is known.
    if (hv_utils::IsURL(fileName)) fileName = hv_utils::CleanStreamURL(fileName, true);

    const bool urlEncode = (Flags & ftfURLEncode) != 0;
    const bool utf8 = urlEncode && (Flags & ftfUTF8) != 0;
    const bool htmlEscape = (Flags & ftfHTMLEscape) != 0;
    auto encode = [urlEncode, utf8, htmlEscape](const QString& v) -> QString {
        if (htmlEscape) return v.toHtmlEscaped();
        if (!urlEncode) return v;
        return QString::fromLatin1(hv_utils::URLEncode(utf8 ? v.toUtf8() : hv_inifile::UnicodeToAnsi(v)));
    };

    TProtectedText t(Template);
    auto field = [&](QLatin1StringView macro, const QString& value) {
        t.Replace(macro, [&] { return encode(value); });
    };
    auto number = [&](QLatin1StringView macro, qint64 value) {
        t.Replace(macro, [&] { return encode(QString::number(value)); });
    };
    field(QLatin1StringView("%artist"), artist);
    field(QLatin1StringView("%title"), title);
    t.Replace(QLatin1StringView("%album"), [&] { return encode(cleanField(Entry.Album)); });
    t.Replace(QLatin1StringView("%year"), [&] { return encode(cleanField(Entry.Year)); });
    t.Replace(QLatin1StringView("%len"), [&] { return encode(formatLen(Entry.Duration)); });
    field(QLatin1StringView("%comment"), Entry.Comment);
    field(QLatin1StringView("%genre"), Entry.Genre);
    number(QLatin1StringView("%rating"), Entry.Rating);
    t.Replace(QLatin1StringView("%filename_ext"), [&] { return encode(hv_utils::ExtractFileName(fileName)); });
    t.Replace(QLatin1StringView("%filename"), [&] { return encode(hv_utils::FileNameNoExt(fileName, false)); });
    number(QLatin1StringView("%seconds"), Entry.Duration / 1000);
    number(QLatin1StringView("%playcount"), Entry.PlayCount);
    field(QLatin1StringView("%bpm"), Entry.BPM);
    t.Replace(QLatin1StringView("%listeners"), [] { return QString::number(broadcast_stats::GetListeners()); });
    field(QLatin1StringView("%path"), fileName);
    t.Replace(QLatin1StringView("%showname"), [&] { return encode(GetShowName()); });
    static constexpr std::array<QLatin1StringView, 5> kUser{
        QLatin1StringView("%user1"), QLatin1StringView("%user2"), QLatin1StringView("%user3"),
        QLatin1StringView("%user4"), QLatin1StringView("%user5")};
    for (std::size_t i = 0; i < kUser.size(); ++i) field(kUser[i], Entry.CVField[i]);

    if (auto hook = titleHook()) {
        // Values the hook inserts through the encoder are protected like the track values.
        const TTitleValueEncoder protectedEncode = [&](const QString& v) { return t.Protect(encode(v)); };
        t.Text() = (*hook)(t.Text(), protectedEncode, utf8);
    }
    // Clock and weather macros all start with "%": without one the clock is not read.
    if (!t.Text().contains(u'%')) return t.Result();

    QDate date;
    QTime time;
    hv_utils::DecodeDateTime(stationNow(), date, time);
    int hour = time.hour();
    QString ampm;
    if (t.Text().contains(QLatin1StringView("%ampm"))) {
        ampm = hour > 11 ? QStringLiteral("PM") : QStringLiteral("AM");
        if (hour > 11) hour -= 12;
        if (hour == 0) hour = 12;
    }

    if (Flags & ftfWeather) {
        QString s = t.Text();
        if (expandWeather(s, u'%', [&](const QString& v) { return t.Protect(v); })) t.Text() = s;
    }

    const int year = date.year();
    t.Replace(QLatin1StringView("%yyyy"), [&] { return QString::number(year); });
    t.Replace(QLatin1StringView("%yy"), [&] { return twoDigits(year % 100); });
    t.Replace(QLatin1StringView("%mm"), [&] { return twoDigits(date.month()); });
    t.Replace(QLatin1StringView("%m"), [&] { return QString::number(date.month()); });
    t.Replace(QLatin1StringView("%dd"), [&] { return twoDigits(date.day()); });
    t.Replace(QLatin1StringView("%d"), [&] { return QString::number(date.day()); });
    t.Replace(QLatin1StringView("%hh"), [&] { return twoDigits(hour); });
    t.Replace(QLatin1StringView("%h"), [&] { return QString::number(hour); });
    t.Replace(QLatin1StringView("%nn"), [&] { return twoDigits(time.minute()); });
    t.Replace(QLatin1StringView("%ss"), [&] { return twoDigits(time.second()); });
    t.Replace(QLatin1StringView("%ampm"), [&] { return ampm; });
    return t.Result();
}

QString GetTrackTitle(const TPlaylistEntry& Entry, const QString& Template, bool Extended) {
    const TMacroSettings cfg = settings();
    const bool isDefault = Template.isEmpty();
    const QString tmpl = isDefault ? cfg.TitleFormat : Template;
    const QString& fn = Entry.Filename;
    if (isDefault && !Extended) {
        if (hv_utils::IsSayTimeEntry(fn)) return cfg.StrTimeAnnouncement;
        if (hv_utils::IsTeaserEntry(fn)) return cfg.StrTeaser;
    }
    const qint32 flags = Extended ? ftfWeather : 0;
    QString r;
    if (!cleanField(Entry.Artist).isEmpty() || !cleanField(Entry.Title).isEmpty()) {
        r = FormatTitle(tmpl, Entry, flags);
    } else if (hv_utils::IsURL(fn) && !Extended) {
        r = hv_utils::CleanStreamURL(fn, true);
    } else if (hv_utils::IsCommentEntry(fn) || hv_utils::IsHourMarkerEntry(fn)) {
        r = hv_utils::FileNameNoExt(fn, true);
    } else if (hv_utils::IsContainerEntry(fn)) {
        r = QStringLiteral("(Container)");
    } else {
        TPlaylistEntry e = Entry;
        hv_utils::GetArtistTitle(e.Filename, e.Artist, e.Title, QString(), cfg.HideStreamURL, cfg.StrStreamHideURL);
        r = FormatTitle(tmpl, e, flags);
    }
    qsizetype b = 0;
    qsizetype end = r.size();
    auto trimmable = [&](qsizetype i) { return r.at(i) == u' ' || r.at(i) == u'-'; };
    while (b < end && trimmable(b)) ++b;
    while (end > b && trimmable(end - 1)) --end;
    return r.mid(b, end - b);
}

QString ExpandFileMacros(const QString& Path, bool AllowNoEval, bool AddPreload, platform::TDateTime Time) {
    if (AllowNoEval && Path.contains(QLatin1StringView("?noeval"), Qt::CaseInsensitive)) {
        QString s = Path;
        return s.remove(QLatin1StringView("?noeval"), Qt::CaseInsensitive);
    }
    QString s = ExpandWeatherMacros(Path, u'?');
    if (!s.contains(u'?')) return s;

    platform::TDateTime when = Time == 0 ? stationNow() : Time;
    TMacroTime t;
    QTime tod;
    hv_utils::DecodeDateTime(when, t.Date, tod);
    t.Ms = tod.msecsSinceStartOfDay();
    if (AddPreload) {
        const TMacroSettings cfg = settings();
        if (cfg.Preload) t.AddMs(cfg.PreloadTime);
    }
    applyOffsets(s, t);

    const QDate& d = t.Date;
    const QTime tm = QTime::fromMSecsSinceStartOfDay(static_cast<int>(t.Ms));
    const int dow = d.dayOfWeek(); // 1 = Monday .. 7 = Sunday
    const bool mondayFirst = QLocale().firstDayOfWeek() == Qt::Monday;
    const QString dayOfWeek = twoDigits(mondayFirst ? dow : dow % 7 + 1);
    const struct {
        QLatin1StringView macro;
        QString value;
    } replacements[] = {
        {QLatin1StringView("?yyyy"), QString::asprintf("%.4d", d.year())},
        {QLatin1StringView("?yy"), twoDigits(d.year() % 100)},
        {QLatin1StringView("?mm"), twoDigits(d.month())},
        {QLatin1StringView("?dd"), twoDigits(d.day())},
        {QLatin1StringView("?hh"), twoDigits(tm.hour())},
        {QLatin1StringView("?nn"), twoDigits(tm.minute())},
        {QLatin1StringView("?wk"), twoDigits(d.weekNumber())},
        {QLatin1StringView("?dw"), dayOfWeek},
        {QLatin1StringView("?wd"), dayOfWeek},
    };
    for (const auto& r : replacements) s.replace(r.macro, r.value, Qt::CaseInsensitive);

    if (s.contains(QLatin1StringView("?any"))) s = ResolveAnyMacro(s);
    return s;
}

QString ResolveAnyMacro(const QString& Path) {
    static const QLatin1StringView kAny("?any");
    QString fallback = Path;
    fallback.remove(kAny, Qt::CaseInsensitive);

    const QString folder = hv_utils::ExtractFilePath(Path);
    QString pattern = hv_utils::ExtractFileName(Path);
    pattern.replace(kAny, QStringLiteral("(.*)"), Qt::CaseInsensitive);
    // The pattern names the whole file: "News?any.mp3" is no match for "Archive_News1.mp3" or
    // for a half-copied "News_today.mp3.part".
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    if (!re.isValid()) return fallback;

    // Hidden files (transfer tools write their temporary copies as ".name.xxxx") are skipped.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (re.match(name).hasMatch()) return folder + name;
    }
    return fallback;
}

QString ExpandWeatherMacros(const QString& S, QChar Prefix) {
    QString s = S;
    if (expandWeather(s, Prefix, [](const QString& v) { return v; })) return s;
    return Prefix == u'?' ? QStringLiteral("error") : S;
}

void UpdateWeatherText(bool TemplateOnly) {
    QString tmpl;
    switch (settings().WeatherUnit) {
    case 0: tmpl = QStringLiteral("?temp\u00B0C ?humidity% ?wind_speed_mm/s"); break;
    case 1: tmpl = QStringLiteral("?temp\u00B0C ?humidity% ?wind_speed_kmkm/h"); break;
    case 2: tmpl = QStringLiteral("?temp_f\u00B0F ?humidity% ?wind_speedmph"); break;
    default: break;
    }
    g_weatherText = TemplateOnly ? tmpl : ExpandWeatherMacros(tmpl, u'?');
}

QString WeatherText() { return g_weatherText; }

QString GetWeatherFileName(int Kind) {
    switch (Kind) {
    case 0: return dataFolder() + QStringLiteral("Temp/weather.txt");
    case 1: return dataFolder() + QStringLiteral("Temp/weather-tomorrow.txt");
    case 2: return dataFolder() + QStringLiteral("Temp/weather.ini");
    default: return QString();
    }
}

QString ConvertText(const QString& S, const QString& TableFile) {
    const QString fileName = TableFile.isEmpty() ? dataFolder() + QStringLiteral("textconversion.txt") : TableFile;
    QHash<char32_t, QString> table;
    if (QFileInfo::exists(fileName)) {
        const TIniFile ini(fileName);
        for (const auto& [key, value] : ini.ReadSectionPairs(QStringLiteral("Convert"))) {
            const QList<uint> cp = key.toUcs4();
            if (cp.size() != 1 || value.isEmpty()) continue;
            table.insert(QChar::toCaseFolded(char32_t(cp.front())), value);
        }
    }
    if (table.isEmpty()) return S;
    QString out;
    out.reserve(S.size());
    const qsizetype n = S.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = S.at(i).unicode();
        qsizetype len = 1;
        if (S.at(i).isHighSurrogate() && i + 1 < n && S.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(S.at(i), S.at(i + 1));
            len = 2;
        }
        const auto it = table.constFind(QChar::toCaseFolded(c));
        if (it != table.constEnd())
            out += *it;
        else
            out += QStringView(S).mid(i, len);
        i += len;
    }
    return out;
}

QString GetShowName() {
    QMutexLocker lock(&g_showNameMutex);
    return g_showName;
}

void SetShowName(const QString& S) {
    QMutexLocker lock(&g_showNameMutex);
    g_showName = S;
}

} // namespace cv_utils
