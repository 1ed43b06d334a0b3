// The playlist frame's printout: the playlist as an HTML page made from the data folder's
// template "Templates/PrintPlaylist.htm", written to "Temp/Playlist.htm" and shown in the print
// dialog. Main thread.
#include "fr_playlist.h"

#include "com_settings_datafolder.h"
#include "cv_utils_macros.h"
#include "frm_event.h"
#include "frm_print.h"
#include "hv_utils_text.h"

#include <QLocale>

namespace fr_playlist {

namespace {

const QString kItemStart = QStringLiteral("<!--PLAYLISTITEMSTART-->");
const QString kItemEnd = QStringLiteral("<!--PLAYLISTITEMEND-->");

} // namespace

bool BuildPrintPage(const QString& ATemplate, const TPlaylist& APlaylist, QStringList& ALines, QString& AError) {
    QString head, block, tail;
    if (!frm_print::SplitTemplate(ATemplate, kItemStart, kItemEnd, head, block, tail)) {
        AError = QStringLiteral("Template markers not found.");
        return false;
    }
    // The four placeholders stand as marks without "%" while the title macros are expanded
    // (the result is the same): a block without clock macros then reads no clock per row.
    static const QString kMarks[4] = {QStringLiteral("\uFDD0index\uFDD0"), QStringLiteral("\uFDD0starttime\uFDD0"),
                                      QStringLiteral("\uFDD0lastplayed\uFDD0"), QStringLiteral("\uFDD0tracktitle\uFDD0")};
    block.replace(QLatin1String("%index"), kMarks[0])
        .replace(QLatin1String("%starttime"), kMarks[1])
        .replace(QLatin1String("%lastplayed"), kMarks[2])
        .replace(QLatin1String("%tracktitle"), kMarks[3]);
    const QLocale locale;
    const QString longTime = frm_event::LongTimeFormat();
    const QString shortDateLongTime = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + longTime;
    ALines.clear();
    ALines.reserve(APlaylist.Count() + 2);
    ALines << head;
    for (qint32 i = 0; i < APlaylist.Count(); ++i) {
        const TPlaylistItem* item = APlaylist.Items(i);
        // Values are escaped: a "<" in a title would otherwise swallow the rest of the page.
        QString entry = frm_print::TrimBlock(cv_utils::FormatTitle(block, item->T, cv_utils::ftfHTMLEscape));
        entry.replace(kMarks[0], QString::number(i + 1));
        QString start, played;
        if (item->StartTime != -1) {
            QDate d;
            QTime t;
            hv_utils::DecodeDateTime(item->StartTime, d, t);
            start = locale.toString(t, longTime);
        }
        if (item->LastPlayed != 0) {
            QDate d;
            QTime t;
            hv_utils::DecodeDateTime(item->LastPlayed, d, t);
            played = locale.toString(QDateTime(d, t), shortDateLongTime);
        }
        entry.replace(kMarks[1], start.toHtmlEscaped());
        entry.replace(kMarks[2], played.toHtmlEscaped());
        entry.replace(kMarks[3], item->TrackTitle.toHtmlEscaped());
        ALines << entry;
    }
    ALines << tail;
    return true;
}

QString PrintTemplateFileName() { return com_settings::DataFolder() + QStringLiteral("Templates/PrintPlaylist.htm"); }
QString PrintPageFileName() { return com_settings::DataFolder() + QStringLiteral("Temp/Playlist.htm"); }

} // namespace fr_playlist

void TPlaylistFr::PrintPlaylist() {
    const TPlaylist* list = FPlaylist.get();
    frm_print::PrintPage(fr_playlist::PrintTemplateFileName(), fr_playlist::PrintPageFileName(), QStringLiteral("playlist"),
                         [list](const QString& ATemplate, QStringList& ALines, QString& AError) {
                             return fr_playlist::BuildPrintPage(ATemplate, *list, ALines, AError);
                         });
}
