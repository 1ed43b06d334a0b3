// Weather service replies: the bytes as an OpenWeatherMap current-weather reply and as a
// forecast reply (XML), and as each AccuWeather step's JSON reply (location, current
// conditions, tomorrow). Nothing may crash; a parse that succeeds gives name=value lines.
// fuzz-cap: 262144
#include "fuzz_common.h"

#include <QByteArray>
#include <QStringList>

#include "com_settings.h"
#include "cv_weather.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    QString error;
    if (cv_weather::ParseOpenWeatherMap(&in, &in, QStringLiteral("2025-06-03"), lines, error)) {
        for (const QString& l : lines)
            if (!l.contains(QLatin1Char('='))) __builtin_trap();
    }
    QStringList messages;
    QString key;
    cv_weather::ParseAccuLocation(in, key, messages);
    lines.clear();
    cv_weather::ParseAccuCurrent(in, lines, messages);
    cv_weather::ParseAccuTomorrow(in, lines, messages);
    qint32 c = 0, f = 0;
    cv_weather::KelvinToCF(QString::fromUtf8(in.left(64)), c, f);
    return 0;
}
