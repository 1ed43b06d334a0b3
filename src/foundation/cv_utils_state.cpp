/*
 * Parses the small texts stored with playlist entries, builds and reads their XML form, and passes
 * playback reports to a registered window. The parsers share two number helpers that trim blanks
 * and let the caller choose what a bad number means. Reports take a copy of the window handle
 * under a lock, then deliver it on the main thread, or fall back to an error box or the log.
 */
#include "cv_utils_state.h"

#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "mainthread.h"
#include "ui_service.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <QDebug>
#include <cmath>
#include <mutex>

namespace cv_utils {

namespace {

// Leaves `out` alone when the text is no whole number, so callers can keep or set their own
// default.
bool ToInt(const QString& s, qint32& out)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok)
        out = v;
    return ok;
}

double ToFloatDef(const QString& s, double def)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok); // C locale: "." separator
    return ok ? v : def;
}

} // namespace

bool ParseTeaser(const QString& S, TTeaser& Teaser)
{
    Teaser = TTeaser();
    // Skips the seven characters of "teaser=" without checking them.
    const QStringList f = S.mid(7).split(u'|');
    if (f.size() < 9)
        return false;
    // Filled apart from the result, so a bad number further on leaves Teaser cleared rather than
    // half filled.
    TTeaser t;
    t.S = f[0];
    t.T = f[1];
    t.E = f[2];
    t.TrackSrcType = f[3];
    t.TrackSrc = f[5];
    t.Shuffle = f[7] == QLatin1String("R");
    const bool ok = ToInt(f[4], t.TrackAhead) && ToInt(f[6], t.Cnt) && ToInt(f[8], t.AutoHook);
    if (!ok)
        return false;
    // A text without the tenth field counts as on; a field that is present must be "R".
    t.ShuffleTransition = f.size() < 10 || f[9] == QLatin1String("R");
    if (f.size() >= 11 && !f[10].isEmpty()) {
        // The first character is the filter flag and the rest the percent-encoded list:
        // "1Rock%20Pop" gives true and "Rock Pop".
        t.TagsFilter = f[10].at(0) == u'1';
        t.TagsList = QUrl::fromPercentEncoding(f[10].mid(1).toUtf8());
    }
    Teaser = t;
    return true;
}

bool ParseVoiceInsParams(const QString& S, TVIParams& Params)
{
    Params.Init();
    const QStringList f = S.split(u'|');
    if (f.size() < 3)
        return false;
    Params.Path = f[0];
    // A bad position or probability does not reject the entry; it falls back to 0 or 100.
    if (!ToInt(f[1], Params.Position))
        Params.Position = 0;
    if (!ToInt(f[2], Params.Probability))
        Params.Probability = 100;
    if (f.size() >= 4) {
        Params.Level = ToFloatDef(f[3], 0);
        if (!std::isfinite(Params.Level)) // "inf" and "nan" are no level
            Params.Level = 0;
    }
    // The flag and its date are taken only as a pair; with five fields both keep what Init set.
    if (f.size() >= 6) {
        Params.Expiration = f[4] == QLatin1String("1");
        Params.Expires = ToFloatDef(f[5], 0);
    }
    return true;
}

bool ParseMinutes(const QString& S, QList<qint32>& Minutes)
{
    Minutes.clear();
    for (const QString& part : S.split(u',')) {
        qint32 m = 0;
        // An empty text splits into one empty part and so fails. On failure Minutes still holds
        // the parts accepted before the bad one.
        if (!ToInt(part, m) || m < 0 || m > 59)
            return false;
        Minutes << m;
    }
    return true;
}

QString NormalizeBPM(const QString& S)
{
    // The number parser knows only the point, so a decimal comma is changed first: "127,6" becomes
    // 127.6 and then "128".
    QString t = S;
    t.replace(u',', u'.');
    const double v = std::nearbyint(ToFloatDef(t, 0)); // halves to the even neighbour
    // Zero, not a number and values past the 64-bit range ("1e19") are no tempo.
    if (v == 0 || !std::isfinite(v) || v < -0x1p63 || v >= 0x1p63)
        return {};
    return QString::number(qint64(v));
}

double ParseGainText(const QString& S)
{
    QString t = S;
    t.remove(QLatin1String("db"), Qt::CaseInsensitive);
    t.remove(u' ');
    t.remove(u'+');
    // Text from a NUL character on is cut off, as it would make the number unreadable.
    const qsizetype nul = t.indexOf(QChar(0));
    if (nul >= 0)
        t.truncate(nul);
    const double v = ToFloatDef(t, 0);
    if (!std::isfinite(v)) // "inf" and "nan" are no gain: a damaged tag must not give +100 dB
        return 0;
    return std::clamp(v, -100.0, 100.0);
}

bool GetReplayGain(const TPlaylistEntry& Entry, qint32 Mode, qint32 Preamp, qint32 Default, double& Gain)
{
    // Stays empty for modes other than 1 and 2, which then take the Default path.
    QString text;
    if (Mode == 1)
        text = Entry.ReplayGain_T.trimmed().isEmpty() ? Entry.ReplayGain_A : Entry.ReplayGain_T;
    else if (Mode == 2)
        text = Entry.ReplayGain_A.trimmed().isEmpty() ? Entry.ReplayGain_T : Entry.ReplayGain_A;
    if (text.trimmed().isEmpty()) {
        Gain = Default;
        return false;
    }
    // Preamp is added after the limit to -100..100, so the sum can lie outside it. Default above
    // is handed back without Preamp. A text that is no number still counts as found and gives 0
    // plus Preamp.
    Gain = ParseGainText(text) + Preamp;
    return true;
}

QString AddToRecentList(const QString& Item, const QString& ListText)
{
    QString text = ListText;
    // CRLF goes first; otherwise each pair would turn into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A closing line break, or an empty list text, leaves one empty last part that is not an
    // entry.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].compare(Item, Qt::CaseInsensitive) == 0) {
            lines.removeAt(i);
            break;
        }
    // An empty Item adds nothing, but the list is still tidied and shortened.
    if (!Item.isEmpty())
        lines.prepend(Item);
    while (lines.size() > 20)
        lines.removeLast();
    return lines.join(QLatin1String("\r\n"));
}

QString MakeXmlItem(const QStringList& List)
{
    QString out = QStringLiteral("<item ");
    for (const QString& line : List) {
        // Only the first "=" separates, so "title=A=B" gives title="A=B". A line without one
        // becomes an attribute with an empty value.
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        out += QStringLiteral("%1=\"%2\" ").arg(name, hv_utils::XMLEscape(value));
    }
    return out + QStringLiteral("/>");
}

QStringList ParseXmlItems(const QString& S)
{
    QStringList out;
    QXmlStreamReader xml(S);
    // atEnd also turns true on malformed XML, so the attributes read before the error are
    // returned.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("item"))
            for (const QXmlStreamAttribute& a : xml.attributes())
                out << a.qualifiedName().toString() + u'=' + a.value().toString();
    }
    return out;
}

bool IsInYearlyRange(const QString& StartDate, const QString& EndDate, qint32 Month, qint32 Day)
{
    auto num = [](const QString& s, int pos) {
        bool ok = false;
        const int v = s.mid(pos, 2).toInt(&ok);
        return ok ? v : 0;
    };
    // Positions 5 and 8 are the month and day in "yyyy-mm-dd"; the year plays no part.
    const int sm = num(StartDate, 5), sd = num(StartDate, 8);
    const int em = num(EndDate, 5), ed = num(EndDate, 8);
    if (sm == 0 || sd == 0 || em == 0 || ed == 0)
        return true;
    const bool afterStart = Month > sm || (Month == sm && Day >= sd);
    const bool beforeEnd = Month < em || (Month == em && Day <= ed);
    // An end before the start runs over the new year. From 11-15 to 02-10, January 5 fails
    // afterStart but passes beforeEnd, so it is inside.
    if (sm < em || (sm == em && ed >= sd))
        return afterStart && beforeEnd;
    return afterStart || beforeEnd;
}

qint32 SecToMs(float Seconds)
{
    const double ms = std::nearbyint(double(Seconds) * 1000.0);
    // Written as a negation so that NaN, which fails every comparison, lands here too. Converting
    // an out-of-range double to an integer is undefined, hence the limits.
    if (!(ms >= double(INT32_MIN)))
        return std::isnan(ms) ? 0 : INT32_MIN;
    return ms > double(INT32_MAX) ? INT32_MAX : qint32(ms);
}

// ---------------------------------------------------------------------------------------
// Report channel

namespace {

std::mutex gReportLock;
platform::MessageWindow::Handle gReportWindow;

platform::MessageWindow::Handle ReportWindow()
{
    // The lock is released before anything is sent, so a window that calls SetReportWindow while
    // handling a report does not deadlock.
    std::lock_guard<std::mutex> lock(gReportLock);
    return gReportWindow;
}

void SendReport(const platform::MessageWindow::Handle& h, const QString& text, qint32 AType)
{
    try {
        // The message carries only the address of `text`, which stays valid because send returns
        // after the window has handled it.
        h.send(platform::msg::WM_REPORT_PLAYBACK, quintptr(AType), reinterpret_cast<qintptr>(&text));
    } catch (const std::exception& e) {
        qWarning("Report window failed: %s", e.what());
    } catch (...) {
        qWarning("Report window failed");
    }
}

} // namespace

void SetReportWindow(const platform::MessageWindow::Handle& Handle)
{
    std::lock_guard<std::mutex> lock(gReportLock);
    gReportWindow = Handle;
}

void ReportPlayback(const QString& S, qint32 AType)
{
    const platform::MessageWindow::Handle h = ReportWindow();
    if (h.isValid()) {
        QString text = S;
        text.remove(u'\r');
        text.remove(u'\n');
        if (platform::isMainThread())
            SendReport(h, text, AType);
        else
            platform::queueInMainThread([h, text, AType] { SendReport(h, text, AType); });
        return;
    }
    if (AType == 0)
        hv_utils::MyMessageBox(S, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    else
        qInfo("Report (kind %d, no report window): %s", int(AType), qUtf8Printable(S));
}

void ReportPlaybackError(const QString& S)
{
    ReportPlayback(S, 0);
}

} // namespace cv_utils
