/*
 * Turns one playlist entry into a single self-closed TRACK element. TrackToXML escapes the entry's
 * texts and writes the attributes one after another, and TrackToXMLEx then adds the live values by
 * reopening the finished element with AppendAttribute. Each such step relies on the element ending
 * in exactly the closing text that the step before wrote. Apart from the clock, the listener total
 * and the show name, the output depends on the arguments alone.
 */
#include "cv_export.h"

#include "BaseType.h"
#include "clock.h"
#include "cv_utils_macros.h"
#include "hv_utils_text.h"
#include "service_hooks.h"

namespace cv_export {

namespace {

// Writes the value unchanged, so free text must go through esc or escTrim first; numbers,
// durations and the time are passed as they are.
void attr(QString& out, QLatin1StringView name, const QString& value) {
    out += u' ';
    out += name;
    out += QLatin1StringView("=\"");
    out += value;
    out += u'"';
}

QString esc(const QString& s) { return hv_utils::XMLEscape(s); }
QString escTrim(const QString& s) { return hv_utils::XMLEscape(s.trimmed()); }

// AppendAttribute finds and cuts off this exact text, leading blank included, so TrackToXML has to
// end with it.
const QLatin1StringView kClose(" />");

} // namespace

// Milliseconds are cut off, not rounded: 59999 gives "00:59", and 3725000 is 3725 s, so h = 1, m =
// 62 % 60 = 2, s = 5 and "1:02:05".
QString DurationText(qint64 DurationMs) {
    if (DurationMs <= 0) return QStringLiteral(u"\u2013\u2013:\u2013\u2013");
    const qint64 secs = DurationMs / 1000;
    const qint64 h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    if (h == 0) return QString::asprintf("%.2lld:%.2lld", m, s);
    return QString::asprintf("%lld:%.2lld:%.2lld", h, m, s);
}

QString TrackToXML(const TPlaylistEntry& E, bool WithStarted) {
    QString out;
    out.reserve(512 + E.Filename.size());
    out += QLatin1StringView("<TRACK");
    attr(out, QLatin1StringView("ARTIST"), escTrim(E.Artist));
    attr(out, QLatin1StringView("TITLE"), escTrim(E.Title));
    attr(out, QLatin1StringView("ALBUM"), escTrim(E.Album));
    attr(out, QLatin1StringView("YEAR"), escTrim(E.Year));
    attr(out, QLatin1StringView("GENRE"), escTrim(E.Genre));
    attr(out, QLatin1StringView("COMMENT"), escTrim(E.Comment));
    // From here on texts keep their outer blanks, which in a file name can be part of the path.
    attr(out, QLatin1StringView("FILENAME"), esc(E.Filename));
    attr(out, QLatin1StringView("DURATION"), DurationText(E.Duration));
    out += u' '; // the second blank after DURATION
    if (WithStarted)
        attr(out, QLatin1StringView("STARTED"), hv_utils::FormatDateTimeStr(platform::Clock::instance().now()));
    attr(out, QLatin1StringView("PLAYCOUNT"), QString::number(E.PlayCount));
    attr(out, QLatin1StringView("LASTPLAYED"), esc(E.DateLastPlayed));
    // Milliseconds become seconds with two decimals: 7500 is written as "7.50".
    attr(out, QLatin1StringView("INTRO"), QString::asprintf("%.2f", E.Intro / 1000.0));
    attr(out, QLatin1StringView("OUTRO"), QString::asprintf("%.2f", E.Outro / 1000.0));
    attr(out, QLatin1StringView("LANGUAGE"), esc(E.Language));
    attr(out, QLatin1StringView("RATING"), QString::number(E.Rating));
    attr(out, QLatin1StringView("BPM"), esc(E.BPM));
    attr(out, QLatin1StringView("TAGS"), esc(E.TagsList));
    attr(out, QLatin1StringView("PUBLISHER"), esc(E.Publisher));
    attr(out, QLatin1StringView("ALBUMARTIST"), esc(E.AlbumArtist));
    attr(out, QLatin1StringView("COMPOSER"), esc(E.Composer));
    attr(out, QLatin1StringView("COPYRIGHT"), esc(E.Copyright));
    attr(out, QLatin1StringView("TRACKNUMBER"), esc(E.TrackNumber));
    static const char* const fields[5] = {"F1", "F2", "F3", "F4", "F5"};
    for (int i = 0; i < 5; ++i) attr(out, QLatin1StringView(fields[i]), esc(E.CVField[i]));
    out += kClose;
    return out;
}

// The caller escapes Value. Adding C with value 2 to <A B="1" /> gives <A B="1" C="2" />; an
// element without that ending is kept whole and still gets the closing text added.
QString AppendAttribute(const QString& Element, const QString& Name, const QString& Value) {
    QString out = Element.endsWith(kClose) ? Element.left(Element.size() - kClose.size()) : Element;
    out += u' ';
    out += Name;
    out += QLatin1StringView("=\"");
    out += Value;
    out += u'"';
    out += kClose;
    return out;
}

QString TrackToXMLEx(const TPlaylistEntry& Entry, bool WithStarted, const QString& CastTitle) {
    QString s = TrackToXML(Entry, WithStarted);
    s = AppendAttribute(s, QStringLiteral("CASTTITLE"), esc(CastTitle));
    s = AppendAttribute(s, QStringLiteral("LISTENERS"), QString::number(broadcast_stats::GetListeners()));
    const QString show = cv_utils::GetShowName();
    if (!show.isEmpty()) s = AppendAttribute(s, QStringLiteral("SHOWNAME"), esc(show));
    return s;
}

} // namespace cv_export
