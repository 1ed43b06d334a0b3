/*
 * Turns stored settings into what the rest of the program uses: date texts, encoder names, proxies
 * for the sound layer and a check for silent output. Each routine fetches the settings object anew
 * and has a fallback for when there is none.
 */
#include "cv_utils_settings.h"

#include <iterator>

#include <QLocale>

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "hv_utils_text.h"
#include "soundnet.h"

namespace cv_utils {

QString FormatDateText(const QString& S)
{
    platform::TDateTime dt = 0;
    if (!hv_utils::TryParseDateTimeStr(S, dt))
        return S;
    const QDateTime v = platform::fromTDateTime(dt);
    const QLocale locale;
    // Without a current profile the locale's long time is used.
    const TProfile* profile = com_settings::CurrentProfile();
    const QString time = profile && profile->Clock24h() ? v.time().toString(QStringLiteral("HH:mm:ss"))
                                                        : locale.toString(v.time(), QLocale::LongFormat);
    return locale.toString(v.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

QString GetEncoderName(int Index)
{
    static const char* const kBuiltIn[] = {"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA"};
    constexpr int kBuiltInCount = int(std::size(kBuiltIn));
    if (Index < 0)
        return QString();
    if (Index < kBuiltInCount)
        return QLatin1String(kBuiltIn[Index]);
    // Indexes past the built-in names continue into the custom list: 7 is custom encoder 0, 8 is
    // custom encoder 1.
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini || Index - kBuiltInCount >= ini->CustomEncoders()->Count())
        return QString();
    return ini->CustomEncoders()->GetItem(Index - kBuiltInCount)->Name;
}

void ApplyProxySettings()
{
    // Without system settings the sound layer keeps the proxies it has.
    const TSystemIni* ini = com_settings::SystemIni();
    if (!ini)
        return;
    platform::sound::setNetProxy(ini->InetStreamProxy.toLocal8Bit().toStdString());
    platform::sound::setCastProxy(ini->BroadcastProxy.toLocal8Bit().toStdString());
}

bool IsNoSoundOutput()
{
    const TSystemIni* ini = com_settings::SystemIni();
    // Fewer than two slots is not reported as silent, and the check keeps GetItem within range.
    if (!ini || ini->OutputDevice()->Count() < 2)
        return false;
    for (int i = 0; i < 2; ++i) {
        const TOutputDevice* d = ini->OutputDevice()->GetItem(i);
        // One slot that fails this test is enough to answer false.
        if (!(d->Method == -1 || (d->Method == 0 && d->GetDeviceIdx() == 0)))
            return false;
    }
    return true;
}

} // namespace cv_utils
