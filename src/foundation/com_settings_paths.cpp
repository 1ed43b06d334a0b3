// Data-folder path rule, station clock offset and the station clock.
#include "com_settings.h"


#include <QCoreApplication>
#include <QDir>

#include "clock.h"
#include "local_time.h"

namespace com_settings {
namespace {

QString withoutTrailingSeparator(QString s)
{
    if (s.endsWith(QLatin1Char('\\')) || (s.size() > 1 && s.endsWith(QLatin1Char('/'))))
        s.chop(1);
    return s;
}

} // namespace

QString ExpandDataPath(const QString& value)
{
    // "\Folder\" (one leading backslash) is relative to the data folder; anything else is
    // taken as it is. Stored values may carry Windows separators; they are converted here so
    // that no caller opens a backslash path as it stands.
    QString result;
    if (value.size() >= 2 && value[0] == QLatin1Char('\\') && value[1] != QLatin1Char('\\')) {
        QString dir = UserDir();
        dir.chop(1);
        result = dir + value;
    } else {
        result = value;
    }
    result = withoutTrailingSeparator(result);
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

double TimeZoneOffsetFromText(const QString& s)
{
    if (s == QLatin1String("0") || s.size() < 5)
        return 0.0;
    bool ok = false;
    const int hours = s.mid(1, s.size() - 4).toInt(&ok);
    double offset = ok ? hours / 24.0 : 0.0;
    const int minutes = s.right(2).toInt(&ok);
    if (ok && minutes > 0 && minutes < 60)
        offset += minutes / 60.0 / 24.0;
    if (s.startsWith(QLatin1Char('-')))
        offset = -offset;
    return offset;
}

void UpdateTimeZoneOffset()
{
    platform::Clock::setStationOffset(PlayerIni() ? TimeZoneOffsetFromText(PlayerIni()->TimeZoneS) : 0.0);
}

double TimeZoneOffset()
{
    return platform::Clock::stationOffset();
}

TDateTime NowTZ()
{
    // The real clock's local time comes from the kept zone offset (this is asked for with
    // every event-log entry).
    if (platform::Clock::isRealTime()) return platform::realLocalNow() + platform::Clock::stationOffset();
    return platform::Clock::instance().stationNow();
}

QString GetVoiceTracksFolder()
{
    return ExpandDataPath(PlayerIni()->VoiceTracksFolder);
}

QString GetReportFolder()
{
    return ExpandDataPath(PlayerIni()->sReportFolder);
}

QString GetXMLExportFileName()
{
    return ExpandDataPath(PlayerIni()->XMLExportFileName);
}

QString GetArtworkExportFileName()
{
    return ExpandDataPath(PlayerIni()->ArtworkExportFileName);
}

QString GetArtworkExportFileNameNext()
{
    return ExpandDataPath(PlayerIni()->ArtworkExportFileNameNext);
}

QString GetArtworkRecentFileName(int N)
{
    QString s = PlayerIni()->ArtworkExportFileNameRecent;
    s.replace(QLatin1String("%N"), QString::number(N));
    return ExpandDataPath(s);
}

} // namespace com_settings
