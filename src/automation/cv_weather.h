// Weather data for the weather macros of titles and file names: the scheduler's "weather"
// command starts a TWeatherThread, which fetches the current conditions and tomorrow's
// forecast for one place from OpenWeatherMap (XML) or AccuWeather (JSON; without a key
// through the weather relay), writes Temp/weather.ini of the data folder and has the main
// thread rebuild the weather text.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "BaseType.h"
#include "hv_thread.h"

namespace cv_weather {

// What a weather thread works with: the service addresses and the default OpenWeatherMap key
// come from the player settings when the thread is made; the pause between the two attempts
// is the unit's (shortened by tests).
struct TWeatherSettings {
    QString OpenWeatherMapURL;
    QString AccuWeatherURL;
    QString RelayURL;
    QString OpenWeatherMapDefaultKey;
    int RetryPauseMs = 10000;
};
TWeatherSettings& Settings();

using TWeatherErrorNotify = std::function<void()>;

class TWeatherThread : public THvThread {
public:
    // Suspended and self-freeing; source and key from the player settings.
    TWeatherThread(const QString& ACommand, TWeatherErrorNotify AOnError);

    const QString C;
    QString FApiKey;
    qint32 FApiType = 0; // 0 not set, 1 OpenWeatherMap, 2 AccuWeather
    TWeatherErrorNotify FOnError;

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool FetchOpenWeatherMap();
    bool FetchAccuWeather();
    void Report(const QString& S) const;
    // Waits the retry pause; false when told to stop meanwhile.
    bool Pause();

    TWeatherSettings FSettings; // set in the constructor, read-only after
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
};

// "Berlin,  DE" -> "Berlin,DE": trimmed, double blanks once made single, ", " -> ",".
QString NormalizeOpenWeatherMapPlace(const QString& Place);
// An address with the values of "APPID" and "apikey" replaced by "***".
QString MaskKeys(const QString& Url);

// Parses the two raw OpenWeatherMap replies (either may be null: not fetched) for the given
// tomorrow date ("yyyy-MM-dd") into name=value lines. False with Error set on malformed XML.
bool ParseOpenWeatherMap(const QByteArray* Today, const QByteArray* Tomorrow, const QString& TomorrowDate,
                         QStringList& Lines, QString& Error);

// The AccuWeather steps on a reply body (status handling stays with the caller). Messages
// that the step reports go to Messages; false when the attempt fails.
bool ParseAccuLocation(const QByteArray& Body, QString& LocationKey, QStringList& Messages);
bool ParseAccuCurrent(const QByteArray& Body, QStringList& Lines, QStringList& Messages);
void ParseAccuTomorrow(const QByteArray& Body, QStringList& Lines, QStringList& Messages);

// Kelvin to whole °C and °F (ties to even); false when not a number.
bool KelvinToCF(const QString& K, qint32& C, qint32& F);

// Writes the lines as Temp/weather.ini through a temporary file renamed into place once
// whole; empty on success, else the reason (the old file is then kept).
QString SaveWeatherIni(const QStringList& Lines);

// Installs the weather thread as the scheduler commands' StartWeather.
void InstallWeather();

} // namespace cv_weather
