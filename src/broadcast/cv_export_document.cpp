// The now-playing document: the XML form, the text form and the station's template, and the
// bytes a document is written in.
#include "cv_export.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"

namespace cv_export {

namespace {

// Created at first use, so it does not depend on the order in which globals are set up. No lock
// guards it: hooks must not be replaced while another thread builds a document.
TExportHooks& Hooks() {
    static TExportHooks h;
    return h;
}
// Calling an empty std::function throws, hence the test.
QString CastTitleNow() {
    return Hooks().CastTitle ? Hooks().CastTitle() : QString();
}

// Used for the text and template forms only; the XML keeps the en dash.
QString ConvertedTitle(const QString& S) {
    QString r = ConvertExportText(S);
    r.replace(QChar(0x2013), QLatin1Char('-'));
    return r;
}

// Opens the root element, which BuildExportDocuments closes.
QString PlayerTag() {
    return QStringLiteral("<PLAYER name=\"Corvanta\" version=\"%1\">").arg(hv_utils::GetAppVersion());
}

// Unlike the current track, a neighbour carries no LISTENERS or SHOWNAME. Its CASTTITLE is its own
// Identifier, and its STARTED is the time of this build.
QString NeighbourElement(const char* Tag, const TPlaylistEntry& E) {
    const QString t = QLatin1String(Tag);
    return u'<' + t + u'>' + AppendAttribute(TrackToXML(E, true), QStringLiteral("CASTTITLE"), hv_utils::XMLEscape(E.Identifier)) +
           QStringLiteral("</") + t + u'>';
}

} // namespace

const TExportHooks& ExportHooks() { return Hooks(); }
void SetExportHooks(TExportHooks H) { Hooks() = std::move(H); }
QString ConvertExportText(const QString& S) { return cv_utils::ConvertText(S); }

// Only the part after the last dot counts, in any case: "cover.png.JPG" gives 1.
int GetArtworkFormat(const QString& FileName) {
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (ext == QLatin1String("png")) return 0;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return 1;
    return -1;
}

// Bom alone decides on the byte order mark, and encoding 2 ignores it.
QByteArray EncodeDocument(const QString& Doc, int Encoding, bool Bom) {
    // The pair must come first in the pattern, or CR LF would split twice and add a blank line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = Doc.split(breaks);
    // Drops one empty piece only: "a\n" becomes one line, while "a\n\n" keeps its blank second
    // line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // an empty document has no line
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    if (Encoding == 2) return hv_inifile::UnicodeToAnsi(text);
    QByteArray out = Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return out + text.toUtf8();
}

// Without player settings the result is the XML form with no next track.
TExportDocuments BuildExportDocuments(const TPlaylistEntry& Current, const TPlaylistEntry* NextT,
                                      const TPlaylistEntry* PrevT, bool Stopped) {
    const TPlayerIni* p = com_settings::PlayerIni();
    TExportDocuments d;
    const QString cast = CastTitleNow();
    // Stopping changes only the title text; the XML still describes Current with its cast title.
    d.Title = Stopped && p ? p->StrNowPlayingEmpty : cast;
    const bool withNext = p && p->IncludeNextTrack && NextT;
    QStringList x;
    x << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") << PlayerTag() << TrackToXMLEx(Current, true, cast);
    if (withNext) x << NeighbourElement("NEXTTRACK", *NextT);
    if (PrevT) x << NeighbourElement("PREVTRACK", *PrevT);
    x << QStringLiteral("</PLAYER>");
    d.XML = x.join(QStringLiteral("\r\n"));
    const int format = p ? p->ExportFormat : 0;
    QString next;
    // An entry with Priority 1 supplies its own title; for others the hook is asked.
    if (NextT) next = NextT->Priority == 1 ? NextT->Identifier : (Hooks().NextTrackTitle ? Hooks().NextTrackTitle() : QString());
    if (format == 1) {
        d.Document = ConvertedTitle(d.Title);
        if (withNext) d.Document += QStringLiteral("\r\n") + ConvertedTitle(next);
    } else if (format == 2) {
        const QString fn = com_settings::UserDir() + QStringLiteral("Templates/nowplaying.txt");
        QFile f(fn);
        if (!f.open(QIODevice::ReadOnly)) {
            // After this report Document stays empty, while Title and XML are still returned.
            cv_utils::ReportPlaybackError(QStringLiteral("Nowplaying template file read error: ") + f.errorString());
        } else {
            static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
            QStringList lines = hv_inifile::DecodeText(f.readAll()).split(breaks);
            if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
            QString t;
            for (const QString& l : lines) t += l + QStringLiteral("\r\n");
            t.replace(QStringLiteral("%currenttrack"), ConvertedTitle(d.Title), Qt::CaseInsensitive);
            // The template gets the next title even when IncludeNextTrack is off; without a next
            // entry the placeholder is removed.
            t.replace(QStringLiteral("%nexttrack"), NextT ? ConvertedTitle(next) : QString(), Qt::CaseInsensitive);
            d.Document = t;
        }
    } else {
        d.Document = d.XML;
    }
    return d;
}

} // namespace cv_export
