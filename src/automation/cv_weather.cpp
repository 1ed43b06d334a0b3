/*
 * Fetches current and next-day weather from one of two web services and writes it as "name=value"
 * lines to an ini file. InstallWeather registers a handler that starts one TWeatherThread for each
 * command; its constructor takes its own copy of the settings and picks the service and key.
 * Execute then runs the matching fetch method, at most twice with a pause between. A fetch method
 * downloads the replies, passes them to the Parse functions, which only build lines and error
 * texts, and saves the lines last. The outcome goes to the main thread, which refreshes the
 * weather text or calls the failure callback.
 */
#include "cv_weather.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

#include "clock.h"
#include "com_settings.h"
#include "cv_http.h"
#include "cv_scheduler_cmds.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_utils_checked.h"
#include "hv_utils_thread.h"
#include "service_hooks.h"

namespace cv_weather {
namespace {

// Percent-encodes everything but unreserved characters, so a comma, "&" or space inside a place
// name or key cannot split or end the query: "Berlin,DE" becomes "Berlin%2CDE".
QString Enc(const QString& S) { return QString::fromLatin1(QUrl::toPercentEncoding(S)); }

// A number read with "." as decimal separator; false when the text is none.
bool Num(const QString& S, double& V) {
    bool ok = false;
    V = S.trimmed().toDouble(&ok);
    return ok && std::isfinite(V);
}

QString F0(double V) { return QString::asprintf("%.0f", V); }

// "name=" + the value times Factor as "%.0f", or an empty value when Text is not a number.
QString Scaled(const char* Name, const QString& Text, double Factor) {
    // An unreadable value still gives a line, so the name is written with nothing after it. For
    // example a text of "10" with factor 3.6 gives "name=36", and "abc" gives "name=".
    double v = 0;
    return QString::fromLatin1(Name) + QLatin1Char('=') + (Num(Text, v) ? F0(v * Factor) : QString());
}

// A JSON value as the text a number parser reads (numbers in the shortest exact form).
QString JText(const QJsonValue& V) {
    // 17 significant digits are enough for Num to get back the same double. Null, boolean, object
    // and missing values fall through to an empty text, which Num rejects.
    if (V.isDouble()) return QString::number(V.toDouble(), 'g', 17);
    if (V.isString()) return V.toString();
    return QString();
}

// Walks one object level per dotted part. A part that is missing, or a step into something that is
// not an object, gives an undefined or null value instead of an error, so callers can pass the
// result straight to JText.
QJsonValue Path(const QJsonValue& Root, const char* DottedPath) {
    QJsonValue v = Root;
    for (const QString& part : QString::fromLatin1(DottedPath).split(QLatin1Char('.'))) {
        if (!v.isObject()) return QJsonValue();
        v = v.toObject().value(part);
    }
    return v;
}

// Error is set only on failure, with the parser's reason and the byte offset. Doc is overwritten
// in both cases.
bool ParseJson(const QByteArray& Body, QJsonDocument& Doc, QString& Error) {
    QJsonParseError e;
    Doc = QJsonDocument::fromJson(Body, &e);
    if (e.error != QJsonParseError::NoError) {
        Error = QStringLiteral("invalid JSON (%1 at %2)").arg(e.errorString()).arg(e.offset);
        return false;
    }
    return true;
}

// Adds the lines of the first "time" element whose "day" attribute equals Date as text, so Date
// must have the same yyyy-MM-dd form. If no day matches, no lines are added. A syntax fault just
// ends the loops; the caller has to ask the reader for it.
void ParseTomorrowXml(QXmlStreamReader& X, const QString& Date, QStringList& L) {
    bool inForecast = false;
    while (!X.atEnd()) {
        if (X.readNext() != QXmlStreamReader::StartElement) continue;
        if (X.name() == QLatin1String("forecast")) inForecast = true;
        if (!inForecast || X.name() != QLatin1String("time")) continue;
        if (X.attributes().value(QLatin1String("day")) != Date) continue;
        // From here the reader is inside the wanted day. The inner loop consumes its child
        // elements and returns at the closing "time" tag, so values of later days are never mixed
        // in.
        while (!X.atEnd()) {
            const auto t = X.readNext();
            if (t == QXmlStreamReader::EndElement && X.name() == QLatin1String("time")) return;
            if (t != QXmlStreamReader::StartElement) continue;
            const auto a = X.attributes();
            if (X.name() == QLatin1String("temperature")) {
                qint32 c = 0, f = 0;
                const bool ok = KelvinToCF(a.value(QLatin1String("day")).toString(), c, f);
                L << QStringLiteral("?temp_tom=") + (ok ? QString::number(c) : QString())
                  << QStringLiteral("?temp_tom_f=") + (ok ? QString::number(f) : QString());
            } else if (X.name() == QLatin1String("humidity")) {
                L << Scaled("?humidity_tom", a.value(QLatin1String("value")).toString(), 1);
            } else if (X.name() == QLatin1String("windSpeed")) {
                const QString mps = a.value(QLatin1String("mps")).toString();
                // One speed in metres per second is written three times: unchanged, in miles per
                // hour and in km/h. With mps="10" the values are 10, 22 and 36.
                L << Scaled("?wind_speed_tom", mps, 1) << Scaled("?wind_speed_tom_m", mps, 2.236936)
                  << Scaled("?wind_speed_tom_km", mps, 3.6)
                  << QStringLiteral("?wind_name_tom=") + a.value(QLatin1String("name")).toString();
            }
        }
    }
}

// Reads the document to its end, so the caller can test for a fault straight away without draining
// the reader as it does for the forecast.
void ParseTodayXml(QXmlStreamReader& X, QStringList& L) {
    bool inWind = false;
    while (!X.atEnd()) {
        const auto t = X.readNext();
        // "speed" counts only between the opening and closing "wind" tags; an element of that name
        // elsewhere is ignored.
        if (t == QXmlStreamReader::EndElement && X.name() == QLatin1String("wind")) inWind = false;
        if (t != QXmlStreamReader::StartElement) continue;
        const auto a = X.attributes();
        if (X.name() == QLatin1String("temperature")) {
            qint32 c = 0, f = 0;
            const bool ok = KelvinToCF(a.value(QLatin1String("value")).toString(), c, f);
            L << QStringLiteral("?temp=") + (ok ? QString::number(c) : QString())
              << QStringLiteral("?temp_f=") + (ok ? QString::number(f) : QString());
        } else if (X.name() == QLatin1String("humidity")) {
            L << Scaled("?humidity", a.value(QLatin1String("value")).toString(), 1);
        } else if (X.name() == QLatin1String("wind")) {
            inWind = true;
        } else if (inWind && X.name() == QLatin1String("speed")) {
            const QString v = a.value(QLatin1String("value")).toString();
            L << Scaled("?wind_speed", v, 1) << Scaled("?wind_speed_m", v, 2.236936) << Scaled("?wind_speed_km", v, 3.6)
              << QStringLiteral("?wind_name=") + a.value(QLatin1String("name")).toString();
        }
    }
}

// Empty on success, else the reason.
QString WriteRaw(const QString& FileName, const QByteArray& Body) {
    // The target folder may not exist yet, so it is created first. The result of mkpath is not
    // needed: if the folder is still missing, the write reports the failure.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    return hv_utils::WriteFileAtomic(FileName, Body);
}

} // namespace

TWeatherSettings& Settings() {
    // One shared object for the whole program, returned by reference so that callers can change
    // it. A thread copies it when constructed, so a change affects only threads created
    // afterwards.
    static TWeatherSettings s;
    return s;
}

// Brings a typed place into the form used for the query: "Berlin, DE" becomes "Berlin,DE". Double
// spaces are reduced first, so that a comma followed by two spaces is also caught by the second
// replacement.
QString NormalizeOpenWeatherMapPlace(const QString& Place) {
    QString p = Place.trimmed();
    p.replace(QStringLiteral("  "), QStringLiteral(" "));
    p.replace(QStringLiteral(", "), QStringLiteral(","));
    return p;
}

// Keeps the parameter name and replaces its value up to the next "&" or "#", in any letter case:
// "?q=x&APPID=abc&mode=xml" becomes "?q=x&APPID=***&mode=xml".
QString MaskKeys(const QString& Url) {
    static const QRegularExpression re(QStringLiteral("([?&](?:APPID|apikey)=)[^&#]*"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString s = Url;
    return s.replace(re, QStringLiteral("\\1***"));
}

// Converts a Kelvin text to whole degrees. C and F are set only on success; a text that is no
// number, or a result beyond a million degrees, returns false and leaves them alone. For example
// "299.65" is 26.5 °C, a tie that goes to the even 26, and 79.7 °F, which gives 80.
bool KelvinToCF(const QString& K, qint32& C, qint32& F) {
    double k = 0;
    if (!Num(K, k)) return false;
    // The difference in whole micro-degrees first, so that x.5 is a tie and rounds to even.
    const double c = std::round((k - 273.15) * 1e6) / 1e6;
    const double f = std::round(((k - 273.15) * 9.0 / 5.0 + 32.0) * 1e6) / 1e6;
    // The range test must come before the casts, because converting a double that does not fit
    // into qint32 is undefined behaviour.
    if (std::fabs(c) > 1e6 || std::fabs(f) > 1e6) return false;
    C = static_cast<qint32>(std::nearbyint(c));
    F = static_cast<qint32>(std::nearbyint(f));
    return true;
}

// A null pointer means that the reply is not there, and its part is skipped. Lines is assigned
// only after both documents have parsed without a fault, so on failure the caller's list is
// unchanged and Error holds the reason.
bool ParseOpenWeatherMap(const QByteArray* Today, const QByteArray* Tomorrow, const QString& TomorrowDate,
                         QStringList& Lines, QString& Error) {
    QStringList l;
    if (Tomorrow) {
        QXmlStreamReader x(*Tomorrow);
        ParseTomorrowXml(x, TomorrowDate, l);
        // Read to the end: a fault after the wanted day is a fault of the reply too.
        while (!x.atEnd()) x.readNext();
        if (x.hasError()) {
            Error = QStringLiteral("invalid forecast XML (%1, line %2)").arg(x.errorString()).arg(x.lineNumber());
            return false;
        }
    }
    if (Today) {
        QXmlStreamReader x(*Today);
        ParseTodayXml(x, l);
        if (x.hasError()) {
            Error = QStringLiteral("invalid weather XML (%1, line %2)").arg(x.errorString()).arg(x.lineNumber());
            return false;
        }
    }
    // The two flags tell whether a document was passed in for that day, not whether values were
    // found in it.
    l << QStringLiteral("today_data_valid=") + (Today ? QLatin1Char('1') : QLatin1Char('0'))
      << QStringLiteral("tomorrow_data_valid=") + (Tomorrow ? QLatin1Char('1') : QLatin1Char('0'));
    Lines = l;
    return true;
}

// Takes the key of the first match. Bad JSON and an empty array fail with a message; valid JSON
// that is not an array returns true with an empty key.
bool ParseAccuLocation(const QByteArray& Body, QString& LocationKey, QStringList& Messages) {
    QJsonDocument doc;
    QString err;
    if (!ParseJson(Body, doc, err)) {
        Messages << QStringLiteral("Weather update error: ") + err;
        return false;
    }
    LocationKey.clear();
    if (doc.isArray()) {
        const QJsonArray a = doc.array();
        if (a.isEmpty()) {
            Messages << QStringLiteral("Weather: unable to get location code");
            return false;
        }
        LocationKey = JText(a.first().toObject().value(QLatin1String("Key"))).trimmed();
    }
    return true;
}

// Appends to Lines and Messages without clearing them. Bad JSON and an empty array fail; a reply
// that is not an array adds no lines and still returns true.
bool ParseAccuCurrent(const QByteArray& Body, QStringList& Lines, QStringList& Messages) {
    QJsonDocument doc;
    QString err;
    if (!ParseJson(Body, doc, err)) {
        Messages << QStringLiteral("Weather update error: ") + err;
        return false;
    }
    if (!doc.isArray()) return true;
    const QJsonArray a = doc.array();
    if (a.isEmpty()) {
        Messages << QStringLiteral("Weather update error: no items in response");
        return false;
    }
    const QJsonValue o = a.first();
    Lines << Scaled("?temp", JText(Path(o, "Temperature.Metric.Value")), 1)
          << Scaled("?temp_f", JText(Path(o, "Temperature.Imperial.Value")), 1)
          << Scaled("?humidity", JText(Path(o, "RelativeHumidity")), 1)
          << Scaled("?wind_speed", JText(Path(o, "Wind.Speed.Imperial.Value")), 1)
          << Scaled("?wind_speed_m", JText(Path(o, "Wind.Speed.Metric.Value")), 0.2777777777777778)
          << Scaled("?wind_speed_km", JText(Path(o, "Wind.Speed.Metric.Value")), 1)
          << QStringLiteral("?wind_name=") + JText(Path(o, "Wind.Direction.English"));
    return true;
}

// Has no result because the next day's data is optional: on a fault it adds a message, leaves
// Lines as it is, and the caller still saves the current conditions.
void ParseAccuTomorrow(const QByteArray& Body, QStringList& Lines, QStringList& Messages) {
    QJsonDocument doc;
    QString err;
    if (!ParseJson(Body, doc, err)) {
        Messages << QStringLiteral("Weather (tomorrow) update error: ") + err;
        return;
    }
    if (!doc.isObject()) return;
    const QJsonArray a = doc.object().value(QLatin1String("DailyForecasts")).toArray();
    if (a.isEmpty()) {
        Messages << QStringLiteral("Weather (tomorrow) update error: no items in response");
        return;
    }
    const QJsonValue o = a.first();
    double v = 0;
    // The Celsius and derived values follow from the written (rounded) values.
    const QString tf = Num(JText(Path(o, "Temperature.Maximum.Value")), v) ? F0(v) : QString();
    // Working from the rounded text keeps the two temperatures consistent with each other: 71.6 °F
    // is written as 72, and (72 - 32) * 5 / 9 = 22.2 gives 22 °C. Without a Fahrenheit value both
    // lines stay empty.
    Lines << QStringLiteral("?temp_tom_f=") + tf << Scaled("?temp_tom", tf.isEmpty() ? QString() : QString::number((tf.toDouble() - 32) * 5 / 9, 'g', 17), 1);
    const QString ws = Num(JText(Path(o, "Day.Wind.Speed.Value")), v) ? F0(v * 0.2777777777777778) : QString();
    Lines << QStringLiteral("?wind_speed_tom=") + ws << Scaled("?wind_speed_tom_m", ws, 2.236936)
          << Scaled("?wind_speed_tom_km", ws, 3.6)
          << QStringLiteral("?wind_name_tom=") + JText(Path(o, "Day.Wind.Direction.English"));
}

// Joins the lines with CRLF, also after the last one, and writes them as UTF-8. Like WriteRaw it
// returns an empty text on success.
QString SaveWeatherIni(const QStringList& Lines) {
    QString text;
    for (const QString& l : Lines) text += l + QLatin1String("\r\n");
    return WriteRaw(cv_utils::GetWeatherFileName(2), text.toUtf8());
}

// ---------------------------------------------------------------------------------------

TWeatherThread::TWeatherThread(const QString& ACommand, TWeatherErrorNotify AOnError)
    : THvThread(true), C(ACommand), FOnError(std::move(AOnError)), FSettings(Settings()) {
    // The object deletes itself when the thread ends, so nobody may keep or use a pointer to it
    // after Start.
    FreeOnTerminate = true;
    const TPlayerIni* p = com_settings::PlayerIni();
    if (p) {
        FSettings.OpenWeatherMapURL = p->WeatherOpenWeatherMapURL;
        FSettings.AccuWeatherURL = p->WeatherAccuWeatherURL;
        FSettings.RelayURL = p->WeatherRelayURL;
        FSettings.OpenWeatherMapDefaultKey = p->OpenWeatherMapDefaultKey;
    }
    // Without player settings the source is 1 with an empty key, which makes FetchAccuWeather use
    // the relay. For source 0 a blank key is replaced by the default key. A source other than 0
    // and 1 selects no service here, and Execute checks for that.
    const int source = p ? p->WeatherDataSource : 1;
    if (source == 0) {
        FApiKey = p ? p->OpenWeatherMapApiKey : QString();
        if (FApiKey.trimmed().isEmpty()) FApiKey = FSettings.OpenWeatherMapDefaultKey;
        FApiType = 1;
    } else if (source == 1) {
        FApiKey = p ? p->AccuWeatherApiKey : QString();
        FApiType = 2;
    }
}

// Every message of this thread goes through here. The key is removed both as typed and
// percent-encoded, since the two differ as soon as it has a reserved character. The test for an
// empty key is needed because an empty search text matches at every position. MaskKeys then covers
// keys in addresses by parameter name.
void TWeatherThread::Report(const QString& S) const {
    QString s = S;
    // A key never reaches a message, also not inside an error text that quotes an address.
    if (!FApiKey.isEmpty()) {
        s.replace(FApiKey, QStringLiteral("***"));
        s.replace(Enc(FApiKey), QStringLiteral("***"));
    }
    cv_utils::ReportPlaybackError(MaskKeys(s));
}

void TWeatherThread::TerminatedSet() {
    // Holding the lock while notifying closes the gap between Pause's check of Terminated and its
    // wait; otherwise the wake-up could fall into that gap and the thread would sleep for the full
    // pause.
    std::lock_guard l(FPauseLock);
    FPauseWake.notify_all();
}

bool TWeatherThread::Pause() {
    std::unique_lock l(FPauseLock);
    // The predicate makes this return at once when termination was already requested, and keep
    // waiting after a spurious wake-up. The result is true only if the thread should go on.
    FPauseWake.wait_for(l, std::chrono::milliseconds(FSettings.RetryPauseMs), [this] { return Terminated(); });
    return !Terminated();
}

// The forecast is optional and the current weather is required: a failed forecast download is only
// reported, while a failed download of today's data ends the attempt.
bool TWeatherThread::FetchOpenWeatherMap() {
    const QString place = Enc(NormalizeOpenWeatherMapPlace(C.mid(8)));
    const QString base = FSettings.OpenWeatherMapURL;
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                               cv_http::FreeHTTPClient);
    const QString tomorrowFile = cv_utils::GetWeatherFileName(1);
    const QString todayFile = cv_utils::GetWeatherFileName(0);
    QByteArray body;
    // The old file goes before the download, because below the existence of a file decides whether
    // that day counts as delivered. A leftover file would be parsed as fresh data.
    QFile::remove(tomorrowFile);
    // Both values go into one arg call on purpose. Chained calls would scan the inserted place
    // again and take the "%2" of an encoded comma, "%2C", for the placeholder of the key.
    if (client->Get(base + QStringLiteral("/data/2.5/forecast/daily?q=%1&mode=xml&APPID=%2").arg(place, Enc(FApiKey)), body)) {
        if (const QString error = WriteRaw(tomorrowFile, body); !error.isEmpty()) {
            Report(QStringLiteral("Weather update error: cannot write %1 (%2)").arg(tomorrowFile, error));
            return false;
        }
    } else {
        Report(QStringLiteral("Weather (tomorrow) update error: ") + client->ErrorText());
    }
    QFile::remove(todayFile);
    body.clear();
    if (!client->Get(base + QStringLiteral("/data/2.5/weather?q=%1&mode=xml&APPID=%2").arg(place, Enc(FApiKey)), body)) {
        Report(QStringLiteral("Weather update error: ") + client->ErrorText());
        return false;
    }
    if (const QString error = WriteRaw(todayFile, body); !error.isEmpty()) {
        Report(QStringLiteral("Weather update error: cannot write %1 (%2)").arg(todayFile, error));
        return false;
    }
    // Parse the files as written.
    QFile::remove(cv_utils::GetWeatherFileName(2));
    std::unique_ptr<QByteArray> today, tomorrow;
    for (auto [fn, slot] : {std::pair{tomorrowFile, &tomorrow}, std::pair{todayFile, &today}}) {
        QFile f(fn);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                Report(QStringLiteral("Weather update error: cannot read %1").arg(fn));
                return false;
            }
            *slot = std::make_unique<QByteArray>(f.readAll());
        }
    }
    // The date is in days, so adding 1 gives the same time tomorrow; only the date part is kept,
    // as the text that ParseTomorrowXml compares with the "day" attributes.
    const QString date =
        platform::fromTDateTime(com_settings::NowTZ() + 1).date().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList lines;
    QString error;
    if (!ParseOpenWeatherMap(today.get(), tomorrow.get(), date, lines, error)) {
        Report(QStringLiteral("Weather update error: ") + error);
        return false;
    }
    if (const QString error = SaveWeatherIni(lines); !error.isEmpty()) {
        Report(QStringLiteral("Weather update error: cannot write %1 (%2)").arg(cv_utils::GetWeatherFileName(2), error));
        return false;
    }
    return true;
}

// Makes up to three requests in order: the location key, the current conditions and tomorrow's
// forecast, the last two needing the key from the first. The ini file is written only at the end,
// so an attempt that fails earlier leaves the previous one in place.
bool TWeatherThread::FetchAccuWeather() {
    // The text after the first 8 characters must be "city,country". " Berlin, de" gives the city
    // "Berlin" and the country "DE"; further parts are ignored, and with fewer than two the
    // attempt fails without a message.
    const QStringList parts = C.mid(8).split(QLatin1Char(','));
    if (parts.size() < 2) return false;
    const QString city = parts[0].trimmed();
    const QString country = parts[1].trimmed().toUpper();
    // With a key the service is asked directly; without one the relay address is used, and its
    // requests carry no key.
    const bool keyed = !FApiKey.isEmpty();
    const QString base = keyed ? FSettings.AccuWeatherURL : FSettings.RelayURL;
    if (base.isEmpty()) {
        Report(QStringLiteral("Weather update error: no weather relay configured"));
        return false;
    }
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                               cv_http::FreeHTTPClient);
    const auto get = [&](const QString& url, QByteArray& body) {
        body.clear();
        return client->Get(url, body);
    };
    QStringList messages;
    // The parsers only collect messages; sending them through Report masks the key. It is called
    // before the success tests, so that the reason is reported even when the method then returns.
    const auto flush = [&] {
        for (const QString& m : messages) Report(m);
        messages.clear();
    };
    QByteArray body;
    // Location.
    const QString locUrl =
        keyed ? base + QStringLiteral("/locations/v1/cities/%1/search?apikey=%2&q=%3").arg(Enc(country), Enc(FApiKey), Enc(city))
              : base + QStringLiteral("/weather_lc?country=%1&city=%2").arg(Enc(country), Enc(city));
    if (!get(locUrl, body)) {
        // A response code other than 0 is reported as such; with 0 there is no code to show, so
        // the client's error text is used. The other two requests follow the same pattern.
        if (client->ResponseCode() != 0)
            Report(QStringLiteral("Weather: unable to get location code (response: %1)").arg(client->ResponseCode()));
        else
            Report(QStringLiteral("Weather update error: ") + client->ErrorText());
        return false;
    }
    QString location;
    const bool locOk = ParseAccuLocation(body, location, messages);
    flush();
    if (!locOk) return false;
    // Current conditions.
    QStringList lines;
    const QString curUrl = keyed ? base + QStringLiteral("/currentconditions/v1/%1?apikey=%2&details=true").arg(Enc(location), Enc(FApiKey))
                                 : base + QStringLiteral("/weather_current?location=%1").arg(Enc(location));
    if (!get(curUrl, body)) {
        if (client->ResponseCode() != 0)
            Report(QStringLiteral("Weather update error (response: %1)").arg(client->ResponseCode()));
        else
            Report(QStringLiteral("Weather update error: ") + client->ErrorText());
        return false;
    }
    const bool curOk = ParseAccuCurrent(body, lines, messages);
    flush();
    if (!curOk) return false;
    // Tomorrow: nothing here fails the attempt.
    const QString tomUrl = keyed ? base + QStringLiteral("/forecasts/v1/daily/1day/%1?apikey=%2&details=true").arg(Enc(location), Enc(FApiKey))
                                 : base + QStringLiteral("/weather_tomorrow?location=%1").arg(Enc(location));
    if (get(tomUrl, body)) {
        ParseAccuTomorrow(body, lines, messages);
        flush();
    } else if (client->ResponseCode() != 0) {
        Report(QStringLiteral("Weather (tomorrow) update HTTP error: %1").arg(client->ResponseCode()));
    } else {
        Report(QStringLiteral("Weather (tomorrow) update error: ") + client->ErrorText());
    }
    if (const QString error = SaveWeatherIni(lines); !error.isEmpty()) {
        Report(QStringLiteral("Weather update error: cannot write %1 (%2)").arg(cv_utils::GetWeatherFileName(2), error));
        return false;
    }
    return true;
}

// Runs at most two attempts, and ends early on success or termination. An exception from a fetch
// method counts as a failed attempt, so it can be retried and does not leave the thread.
void TWeatherThread::Execute() {
    NameThreadForDebugging("WeatherUpdate");
    bool ok = false;
    if (FApiType != 1 && FApiType != 2) {
        Report(QStringLiteral("Weather: API type not set"));
    } else {
        for (int attempt = 0; attempt < 2 && !Terminated(); ++attempt) {
            try {
                ok = FApiType == 1 ? FetchOpenWeatherMap() : FetchAccuWeather();
            } catch (const std::exception& e) {
                Report(QStringLiteral("Weather update error: ") + QString::fromUtf8(e.what()));
                ok = false;
            }
            if (ok) break;
            if (attempt == 0) {
                Report(QStringLiteral("Weather update failed - retry"));
                if (!Pause()) break;
            }
        }
    }
    // The callback is copied into a local variable so that the queued function does not capture
    // this: the thread object may already have deleted itself when the main thread gets to it.
    // Failure covers a missing service and a terminated thread too, so onError is called there as
    // well.
    TWeatherErrorNotify onError = FOnError;
    hv_utils::QueueInMainThread([ok, onError] {
        if (ok) {
            cv_utils::UpdateWeatherText(false);
            cv_report::AddReport(QStringLiteral("Weather data updated."), rtScheduler);
        } else if (onError) {
            onError();
        }
    });
}

// Must run before the scheduler can start weather commands. The constructor runs in the thread
// that calls the handler, so the settings are read there; only Execute runs in the new thread.
void InstallWeather() {
    cv_scheduler::CommandServices().StartWeather = [](const QString& Cmd, std::function<void()> OnFailure) {
        auto* t = new TWeatherThread(Cmd, std::move(OnFailure));
        t->Start();
    };
}

} // namespace cv_weather
