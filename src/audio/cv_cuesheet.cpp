/*
 * Loads a cue sheet and turns its bytes into a list of tracks. ReadCueSheet delivers the bytes
 * under a size cap; ParseCueSheet decodes them as one text and walks the lines, each field line
 * filling the track opened last. The parser touches no file and reports no error: a line it does
 * not know is passed over.
 */
#include "cv_cuesheet.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "cv_utils_commands.h"
#include "hv_inifile.h"
#include "hv_utils_files.h"

namespace cv_cuesheet {

bool ReadCueSheet(const QString& FileName, QByteArray& AData) {
    QFile f(FileName);
    return QFileInfo(FileName).isFile() && f.open(QIODevice::ReadOnly)
           && hv_utils::ReadFileCapped(f, kMaxCueSheet, AData) == hv_utils::TCappedRead::Ok;
}

std::vector<TCueData> ParseCueSheet(const QByteArray& AData) {
    QString text;
    const QByteArray head = AData.left(20);
    if (head.startsWith("\xEF\xBB\xBF")) {
        // The mark is cut off, or it could stand as an extra character before the first keyword
        // and hide it.
        text = QString::fromUtf8(AData.mid(3));
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        QStringDecoder d(head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = d.decode(AData.mid(2));
    } else {
        text = hv_inifile::AnsiToUnicode(AData);
    }
    std::vector<TCueData> list;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    auto number = [](const QString& s) {
        bool ok = false;
        const qint64 v = s.trimmed().toLongLong(&ok);
        return ok ? double(v) : 0.0;
    };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("TRACK "))) {
            // The new track starts with empty texts and Pos 0, which stay if its field lines are
            // missing.
            list.emplace_back();
            continue;
        }
        if (list.empty()) continue;
        TCueData& cur = list.back();
        if (line.startsWith(QLatin1String("TITLE "))) {
            cur.Title = line.mid(6);
            cv_utils::StripQuotes(cur.Title);
        } else if (line.startsWith(QLatin1String("PERFORMER "))) {
            cur.Artist = line.mid(10);
            cv_utils::StripQuotes(cur.Artist);
        } else if (line.startsWith(QLatin1String("INDEX 01 "))) {
            const QStringList parts = line.mid(9).split(u':');
            if (parts.size() == 3) {
                // The last part counts frames of 1/75 second, and the numbers are doubles so that
                // the division keeps its fraction: 02:30:45 gives (30 + 120 + 0.6) * 1000 = 150600
                // ms.
                const double ms = (number(parts[1]) + number(parts[0]) * 60 + number(parts[2]) / 75) * 1000;
                // Held to a day's worth either way: a sheet of nonsense numbers cannot overflow.
                cur.Pos = qint64(std::llround(std::clamp(ms, -864e5, 864e5)));
            }
        }
    }
    return list;
}

} // namespace cv_cuesheet
