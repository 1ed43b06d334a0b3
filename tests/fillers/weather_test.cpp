// The weather thread against a loopback HTTPS server (python3, certificate made by openssl):
// OpenWeatherMap XML and AccuWeather JSON replies, errors, retries and the value file.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_http.h"
#include "cv_scheduler_cmds.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "cv_weather.h"
#include "disk_faults.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "py_server.h"
#include "test_util.h"

namespace {

// The tests put this value in the request URLs, and expectNoKey() looks for it in the collected
// reports, so it needs to be a string no ordinary message would contain.
const QString kKey = QStringLiteral("k3y5ecret");

// Replies are files in dir, which the Python process gets as --dir, so a test changes an answer by
// rewriting a file while the process keeps running. If openssl fails, the constructor returns
// early with port still 0, and SetUp() turns that into a failed test.
class WeatherServer {
public:
    WeatherServer() {
        const QString cert = tmp.filePath("cert.pem"), key = tmp.filePath("key.pem");
        // The certificate has to name the IP address itself as a subjectAltName, because base()
        // addresses the server by IP and a TLS client checks that name. It is self-signed, so the
        // same file also serves as the CA file.
        if (!testutil::runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                           "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}))
            return;
        caFile = cert;
        dir = tmp.filePath("replies");
        QDir().mkpath(dir);
        server = std::make_unique<PyServer>("weather_test_server.py",
                                            QStringList{"--dir", dir, "--cert", cert, "--key", key});
        port = server->port;
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    // The reply for a path ("/data/2.5/weather"), with its status.
    void reply(const QString& path, const QByteArray& body, int status = 200) {
        // Slashes become underscores so that each path is one flat file: "/data/2.5/weather" is
        // stored as "_data_2.5_weather" inside dir.
        const QString fn = dir + QLatin1Char('/') + QString(path).replace(QLatin1Char('/'), QLatin1Char('_'));
        testutil::writeFile(fn, body);
        // The side file exists just for a status other than 200. Removing it otherwise matters
        // when a path first answered 401 and is then given a good body: the old status would stick
        // to the new reply.
        if (status != 200)
            testutil::writeFile(fn + ".status", QByteArray::number(status));
        else
            QFile::remove(fn + ".status");
    }
    // Removes the replies, their status files and requests.log together, so requests() starts
    // counting afresh. The folder is recreated under the same path because the running server was
    // started with it.
    void clear() {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    QStringList requests() const {
        return QString::fromUtf8(testutil::readFile(dir + "/requests.log")).split('\n', Qt::SkipEmptyParts);
    }

    // Declared before server, so it is destroyed after it: the process object goes first, then the
    // folder holding its certificate and replies.
    QTemporaryDir tmp;
    QString dir, caFile;
    std::unique_ptr<PyServer> server;
    int port = 0;
};

// 273.15 K is exactly 0 °C and 32 °F. The wind of 4.47 m/s is 16.09 km/h and 10.0 mph, expected as
// 4, 16 and 10 in the value file.
const QByteArray kOwmToday = R"(<?xml version="1.0" encoding="UTF-8"?>
<current><city id="1" name="Berlin"><country>DE</country></city>
<temperature value="273.15" min="270" max="275" unit="kelvin"/>
<humidity value="81" unit="%"/>
<wind><speed value="4.47" unit="m/s" name="Gentle Breeze"/><direction value="200" name="SSW"/></wind>
</current>)";

// The three days carry different values, so the humidity alone (10, 55 or 99) tells which day was
// taken as tomorrow. On the 3rd, 274.65 K is 1.5 °C, expected as 2. The wind of 2.5 m/s is
// expected as 3, so a wind tie goes up where a temperature tie goes to the even number.
const QByteArray kOwmForecast = R"(<?xml version="1.0" encoding="UTF-8"?>
<weatherdata><location><name>Berlin</name></location><forecast>
<time day="2025-06-02"><windSpeed mps="1" name="Calm"/><temperature day="300.15"/><humidity value="10"/></time>
<time day="2025-06-03"><windSpeed mps="2.5" unit="m/s" name="Light breeze"/><temperature day="274.65" min="270"/><humidity value="55" unit="%"/></time>
<time day="2025-06-04"><windSpeed mps="9" name="Strong"/><temperature day="280"/><humidity value="99"/></time>
</forecast></weatherdata>)";

// The blanks around the key are deliberate: the later requests must use the bare 178087 in their
// paths.
const QByteArray kAccuLocation = R"([{"Key":" 178087 ","LocalizedName":"Berlin"}])";
const QByteArray kAccuCurrent = R"([{"Temperature":{"Metric":{"Value":12.4},"Imperial":{"Value":54.3}},
"RelativeHumidity":67,"Wind":{"Speed":{"Metric":{"Value":36.0},"Imperial":{"Value":22.4}},"Direction":{"English":"WSW"}}}])";
// The maximum is read as Fahrenheit: 50 gives ?temp_tom_f=50 and (50 - 32) * 5 / 9 = 10 for
// ?temp_tom.
const QByteArray kAccuForecast = R"({"DailyForecasts":[{"Temperature":{"Maximum":{"Value":50.0}},
"Day":{"Wind":{"Speed":{"Value":36.0},"Direction":{"English":"NW"}}}}]})";

// The server is shared by the whole suite, so the certificate and the process are made once.
// Everything else is built per test: googletest creates a new fixture object for each one, which
// gives it an empty data folder and empty lines and log.
class Weather : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<WeatherServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        // Has to stay ahead of clear(). After a failed openssl run dir is still empty, and QDir
        // takes an empty path as the current directory, which clear() would then delete. A fatal
        // failure here skips the test body, but TearDown() still runs.
        ASSERT_GT(server->port, 0) << "the weather test server did not start";
        server->clear();
        // A fixed noon on 2 June makes tomorrow 3 June, the middle entry of kOwmForecast, whatever
        // day the tests run on.
        clock = std::make_unique<platform::SimulatedClock>(QDateTime(QDate(2025, 6, 2), QTime(12, 0)));
        clock->install();
        platform::Clock::setStationOffset(0);
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        // The certificate is self-signed, so the HTTPS client has to be told to accept it as its
        // own authority.
        cv_http::SetCAFile(server->caFile);
        TPlayerIni* p = com_settings::PlayerIni();
        // Both sources point at the loopback server, so switching WeatherDataSource needs no other
        // change of address.
        p->WeatherOpenWeatherMapURL = p->WeatherAccuWeatherURL = server->base();
        // A failed attempt is followed by a pause and a second one. 20 ms keeps the many failing
        // runs short.
        cv_weather::Settings().RetryPauseMs = 20;
        reportWnd = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr l) -> qintptr {
            // The message carries a pointer to the text. The string is copied into lines during
            // the call, so the list does not depend on how long the sender keeps its own.
            if (msg == platform::msg::WM_REPORT_PLAYBACK) lines << *reinterpret_cast<const QString*>(l);
            return 0;
        });
        cv_utils::SetReportWindow(reportWnd->handle());
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            // Reports of other kinds are dropped, since run() takes any growth of log as the end
            // of a successful run.
            if (K == rtScheduler) log << T;
        });
    }
    // Both handlers capture this and the settings hold a pointer to the profile member, so all of
    // them are detached before the fixture object goes away. The global settings are freed after
    // the profile pointer is cleared.
    void TearDown() override {
        cv_report::SetReportHandler({});
        cv_utils::SetReportWindow({});
        reportWnd.reset();
        cv_http::SetCAFile(QString());
        cv_weather::Settings() = {};
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        clock.reset();
    }
    // Passing an empty key selects the fallback to OpenWeatherMapDefaultKey.
    void useOwm(const QString& key = kKey) {
        com_settings::PlayerIni()->WeatherDataSource = 0;
        com_settings::PlayerIni()->OpenWeatherMapApiKey = key;
    }
    // Passing an empty key makes the requests go to WeatherRelayURL instead.
    void useAccu(const QString& key = kKey) {
        com_settings::PlayerIni()->WeatherDataSource = 1;
        com_settings::PlayerIni()->AccuWeatherApiKey = key;
    }
    // Runs one weather thread to its end; true on success.
    bool run(const QString& cmd) {
        bool failed = false;
        // One test may call this several times, so success is seen as growth over the count at the
        // start and not as a non-empty log.
        const int before = log.size();
        auto* t = new cv_weather::TWeatherThread(cmd, [&failed] { failed = true; });
        t->Start();
        // The thread ends in one of two ways: the error callback sets failed, or a scheduler entry
        // is logged. The wait has to serve main thread calls meanwhile. After a timeout of 60
        // seconds the expectation fails, yet the function still returns true because failed was
        // not set.
        EXPECT_TRUE(platform::waitServingMainThread([&] { return failed || log.size() > before; }, 60000));
        // Serves what is still queued for the main thread, so that the tests look at lines after
        // those calls have run.
        platform::serveMainThreadCalls();
        return !failed;
    }
    // File 2 holds the values, one per CRLF-terminated line, while files 0 and 1 hold the raw
    // replies for today and tomorrow.
    QStringList ini() const {
        return QString::fromUtf8(testutil::readFile(cv_utils::GetWeatherFileName(2))).split("\r\n", Qt::SkipEmptyParts);
    }
    void expectNoKey() const {
        for (const QString& l : lines + log) EXPECT_FALSE(l.contains(kKey)) << l.toStdString();
    }

    static std::unique_ptr<WeatherServer> server;
    QTemporaryDir data;
    std::unique_ptr<platform::SimulatedClock> clock;
    TProfile profile;
    std::unique_ptr<platform::MessageWindow> reportWnd;
    QStringList lines, log; // report-window lines, scheduler log entries
};
std::unique_ptr<WeatherServer> Weather::server;

TEST(WeatherUnits, KelvinRoundsTiesToEvenAndPlaceIsNormalized) {
    struct Case {
        const char* k;
        qint32 c, f;
    };
    // The .5 cases show the tie rule: 273.65 K is 0.5 °C and gives 0, 274.65 K is 1.5 and gives 2,
    // 271.65 K is -1.5 and gives -2. Fahrenheit is worked out from the unrounded value: 273.65 K
    // is 32.9 °F, so 33, while the rounded 0 °C would give 32.
    for (const Case& x : {Case{"273.15", 0, 32}, Case{"273.65", 0, 33}, Case{"274.65", 2, 35}, Case{"272.65", 0, 31},
                          Case{"271.65", -2, 29}, Case{"300", 27, 80}}) {
        // Starting from 99 exposes a call that returns true without writing its results.
        qint32 c = 99, f = 99;
        ASSERT_TRUE(cv_weather::KelvinToCF(QString::fromLatin1(x.k), c, f)) << x.k;
        EXPECT_EQ(c, x.c) << x.k;
        EXPECT_EQ(f, x.f) << x.k;
    }
    qint32 c = 0, f = 0;
    EXPECT_FALSE(cv_weather::KelvinToCF("warm", c, f));
    EXPECT_FALSE(cv_weather::KelvinToCF("", c, f));
    EXPECT_EQ(cv_weather::NormalizeOpenWeatherMapPlace("  Berlin,  DE "), "Berlin,DE");
    // Three blanks come out as two, so a run of blanks inside a name is shortened but not
    // collapsed to one.
    EXPECT_EQ(cv_weather::NormalizeOpenWeatherMapPlace("New   York, US"), "New  York,US");
    // The key is masked up to the next & or the end of the URL, and both spellings of the
    // parameter are covered, one for each service.
    EXPECT_EQ(cv_weather::MaskKeys("https://x/y?q=a&APPID=abc&mode=xml"), "https://x/y?q=a&APPID=***&mode=xml");
    EXPECT_EQ(cv_weather::MaskKeys("https://x/y?apikey=abc"), "https://x/y?apikey=***");
}

TEST_F(Weather, OpenWeatherMapWritesValuesAndUpdatesTheText) {
    useOwm();
    server->reply("/data/2.5/weather", kOwmToday);
    server->reply("/data/2.5/forecast/daily", kOwmForecast);
    const QString before = cv_utils::WeatherText();
    ASSERT_TRUE(run("weather Berlin,  DE"));
    // The forecast is fetched before the current conditions, which is why the tomorrow values come
    // first in the file. The place is normalized first and its comma then encoded as %2C.
    EXPECT_EQ(server->requests(), (QStringList{"/data/2.5/forecast/daily?q=Berlin%2CDE&mode=xml&APPID=" + kKey,
                                               "/data/2.5/weather?q=Berlin%2CDE&mode=xml&APPID=" + kKey}));
    // Values in the order the replies give them.
    EXPECT_EQ(ini(), (QStringList{"?wind_speed_tom=3", "?wind_speed_tom_m=6", "?wind_speed_tom_km=9",
                                  "?wind_name_tom=Light breeze", "?temp_tom=2", "?temp_tom_f=35", "?humidity_tom=55", "?temp=0",
                                  "?temp_f=32", "?humidity=81", "?wind_speed=4", "?wind_speed_m=10", "?wind_speed_km=16",
                                  "?wind_name=Gentle Breeze", "today_data_valid=1", "tomorrow_data_valid=1"}));
    // The replies are kept byte for byte next to the extracted values.
    EXPECT_EQ(testutil::readFile(cv_utils::GetWeatherFileName(0)), kOwmToday);
    EXPECT_EQ(testutil::readFile(cv_utils::GetWeatherFileName(1)), kOwmForecast);
    EXPECT_EQ(log, QStringList{"Weather data updated."});
    EXPECT_NE(cv_utils::WeatherText(), before);
    EXPECT_EQ(cv_utils::WeatherText(), QStringLiteral("0\u00B0C 81% 10m/s"));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

// Without a station key the OpenWeatherMap request carries the setting's default key.
// The values' file saved over the last one on a full disk, at the file size limit or in a
// folder turned read-only: the last values stay byte for byte (the macros keep reading them),
// no temporary file is left, and the caller gets the reason it reports.
TEST_F(Weather, AFailedSaveOfTheValuesKeepsTheLastOnes) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    // The weather file names are built from the user folder, so moving it puts the value file on
    // the faulty disk.
    com_settings::SetUserDir(disk.Path() + QLatin1Char('/'));
    ASSERT_TRUE(QDir().mkpath(disk.FilePath(QStringLiteral("Temp"))));
    // Two hundred values come to well over two kilobytes, far more than the single old line they
    // are meant to replace.
    QStringList values;
    for (int i = 0; i < 200; ++i) values << QStringLiteral("?temp_%1=%1").arg(i);
    testutil::ExpectSaveKeepsTheOldFile(disk, cv_utils::GetWeatherFileName(2), "?temp=1\r\n", 1024,
                                        [&] { return cv_weather::SaveWeatherIni(values); });
    // Set back before disk goes out of scope, so the settings do not keep a path into it.
    com_settings::SetUserDir(data.path() + QLatin1Char('/'));
}

TEST_F(Weather, OpenWeatherMapFallsBackToTheDefaultKeySetting) {
    useOwm(QString());
    // The station key is empty here, so the APPID in both logged URLs can come from this setting
    // alone.
    com_settings::PlayerIni()->OpenWeatherMapDefaultKey = kKey;
    server->reply("/data/2.5/weather", kOwmToday);
    server->reply("/data/2.5/forecast/daily", kOwmForecast);
    ASSERT_TRUE(run("weather Berlin,DE"));
    EXPECT_EQ(server->requests(), (QStringList{"/data/2.5/forecast/daily?q=Berlin%2CDE&mode=xml&APPID=" + kKey,
                                               "/data/2.5/weather?q=Berlin%2CDE&mode=xml&APPID=" + kKey}));
}

TEST_F(Weather, OpenWeatherMapForecastErrorAndBadReplies) {
    useOwm();
    // The forecast fails: reported, tomorrow not valid, the run succeeds. A value that is no
    // number gives an empty value.
    server->reply("/data/2.5/forecast/daily", "denied", 401);
    QByteArray today = kOwmToday;
    today.replace("value=\"81\"", "value=\"n/a\"");
    server->reply("/data/2.5/weather", today);
    ASSERT_TRUE(run("weather Berlin"));
    // One line means the forecast error was reported once and caused no retry. The assertion also
    // guards the index below.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Weather (tomorrow) update error: ")) << lines[0].toStdString();
    EXPECT_TRUE(ini().contains("?humidity="));
    EXPECT_TRUE(ini().contains("today_data_valid=1"));
    EXPECT_TRUE(ini().contains("tomorrow_data_valid=0"));
    EXPECT_FALSE(QFile::exists(cv_utils::GetWeatherFileName(1)));

    // Malformed XML: two attempts, no value file, the error callback.
    lines.clear();
    server->reply("/data/2.5/forecast/daily", kOwmForecast);
    server->reply("/data/2.5/weather", "<current><temperature value=\"280\"></current");
    EXPECT_FALSE(run("weather Berlin"));
    // The first run did write this file, so its absence shows that a failed update removes the old
    // values instead of leaving them to be read as current.
    EXPECT_FALSE(QFile::exists(cv_utils::GetWeatherFileName(2)));
    // Two attempts give three lines: the error, the retry notice and the error again.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Weather update error: invalid weather XML"));
    EXPECT_EQ(lines[1], "Weather update failed - retry");
    EXPECT_TRUE(lines[2].startsWith("Weather update error: invalid weather XML"));

    // The current conditions fail with 500.
    lines.clear();
    server->reply("/data/2.5/weather", "oops", 500);
    EXPECT_FALSE(run("weather Berlin"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Weather update error: ")) << lines[0].toStdString();
    expectNoKey();
}

TEST_F(Weather, TomorrowFollowsTheStationClock) {
    useOwm();
    server->reply("/data/2.5/weather", kOwmToday);
    server->reply("/data/2.5/forecast/daily", kOwmForecast);
    // 23:30 local, station one hour ahead: tomorrow is the 4th.
    clock->setLocalNow(QDateTime(QDate(2025, 6, 2), QTime(23, 30)));
    // The offset is counted in days, so 1.0 / 24 is one hour: 23:30 on the 2nd becomes 00:30 on
    // the 3rd.
    platform::Clock::setStationOffset(1.0 / 24);
    ASSERT_TRUE(run("weather Berlin"));
    EXPECT_TRUE(ini().contains("?humidity_tom=99"));
    // The offset is static state of the clock class and would otherwise stay set for tests outside
    // this fixture.
    platform::Clock::setStationOffset(0);
}

TEST_F(Weather, AccuWeatherWithKey) {
    useAccu();
    server->reply("/locations/v1/cities/DE/search", kAccuLocation);
    server->reply("/currentconditions/v1/178087", kAccuCurrent);
    server->reply("/forecasts/v1/daily/1day/178087", kAccuForecast);
    // The blank before the comma and the small letters are on purpose: the request must carry
    // "Berlin" and the country as DE.
    ASSERT_TRUE(run("weather Berlin , de"));
    // The order is forced by the data: the location search returns the key that the other two
    // paths contain.
    EXPECT_EQ(server->requests(), (QStringList{"/locations/v1/cities/DE/search?apikey=" + kKey + "&q=Berlin",
                                               "/currentconditions/v1/178087?apikey=" + kKey + "&details=true",
                                               "/forecasts/v1/daily/1day/178087?apikey=" + kKey + "&details=true"}));
    EXPECT_EQ(ini(), (QStringList{"?temp=12", "?temp_f=54", "?humidity=67", "?wind_speed=22", "?wind_speed_m=10",
                                  "?wind_speed_km=36", "?wind_name=WSW", "?temp_tom_f=50", "?temp_tom=10",
                                  "?wind_speed_tom=10", "?wind_speed_tom_m=22", "?wind_speed_tom_km=36",
                                  "?wind_name_tom=NW"}));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    // A forecast array instead of an object: tomorrow is left out, the run succeeds.
    server->reply("/forecasts/v1/daily/1day/178087", "[]");
    ASSERT_TRUE(run("weather Berlin,DE"));
    // Seven values are today's share of the thirteen listed above; the six for tomorrow are
    // missing.
    EXPECT_EQ(ini().size(), 7);
    EXPECT_TRUE(lines.isEmpty());
    // A failing forecast is reported but does not fail the run.
    server->reply("/forecasts/v1/daily/1day/178087", "x", 503);
    ASSERT_TRUE(run("weather Berlin,DE"));
    EXPECT_EQ(lines, QStringList{"Weather (tomorrow) update HTTP error: 503"});
    expectNoKey();
}

TEST_F(Weather, AccuWeatherErrors) {
    useAccu();
    struct Case {
        const char* name;
        std::function<void()> setup;
        QString cmd;
        QStringList expected; // the lines of one attempt
    };
    // The lambdas need no capture because server is a static member. Each sets up just the replies
    // up to the step that should fail.
    const std::vector<Case> cases{
        {"location 401", [] { server->reply("/locations/v1/cities/DE/search", "no", 401); }, "weather Berlin,DE",
         {"Weather: unable to get location code (response: 401)"}},
        {"no location",
         [] { server->reply("/locations/v1/cities/DE/search", "[]"); }, "weather Berlin,DE",
         {"Weather: unable to get location code"}},
        {"current 500",
         [] {
             server->reply("/locations/v1/cities/DE/search", kAccuLocation);
             server->reply("/currentconditions/v1/178087", "down", 500);
         },
         "weather Berlin,DE", {"Weather update error (response: 500)"}},
        {"no current items",
         [] {
             server->reply("/locations/v1/cities/DE/search", kAccuLocation);
             server->reply("/currentconditions/v1/178087", "[]");
         },
         "weather Berlin,DE", {"Weather update error: no items in response"}},
        {"malformed JSON",
         [] { server->reply("/locations/v1/cities/DE/search", "[{\"Key\": "); }, "weather Berlin,DE",
         {"Weather update error: invalid JSON"}},
        {"no comma", [] {}, "weather Berlin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the replies of the previous case would still be served and its requests
        // would still be in the log.
        server->clear();
        lines.clear();
        c.setup();
        EXPECT_FALSE(run(c.cmd));
        QStringList expected = c.expected;
        // A failing run makes two attempts, so the lines of one attempt are expected on both sides
        // of the notice. For "no comma" that leaves the notice alone.
        expected << "Weather update failed - retry" << c.expected;
        ASSERT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();
        // Compared as prefixes, since a parser may add its own details after the fixed part.
        for (int i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].toStdString();
        // A command without a country is refused before anything is sent.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(server->requests().isEmpty());
        }
    }
    EXPECT_FALSE(QFile::exists(cv_utils::GetWeatherFileName(2)));
    expectNoKey();
}

TEST_F(Weather, AccuWeatherWithoutKeyUsesTheRelay) {
    useAccu(QString());
    EXPECT_FALSE(run("weather Berlin,DE"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Weather update error: no weather relay configured");

    lines.clear();
    com_settings::PlayerIni()->WeatherRelayURL = server->base();
    server->reply("/weather_lc", kAccuLocation);
    server->reply("/weather_current", kAccuCurrent);
    server->reply("/weather_tomorrow", kAccuForecast);
    ASSERT_TRUE(run("weather Berlin,DE"));
    // The relay gets the country, the city and the location key, but no apikey parameter.
    EXPECT_EQ(server->requests(), (QStringList{"/weather_lc?country=DE&city=Berlin", "/weather_current?location=178087",
                                               "/weather_tomorrow?location=178087"}));
    EXPECT_TRUE(ini().contains("?temp_tom=10"));

    // No source: one line, no retry.
    lines.clear();
    com_settings::PlayerIni()->WeatherDataSource = 5;
    EXPECT_FALSE(run("weather Berlin,DE"));
    EXPECT_EQ(lines, QStringList{"Weather: API type not set"});
}

TEST_F(Weather, SchedulerCommandStartsTheThread) {
    useOwm();
    server->reply("/data/2.5/weather", kOwmToday);
    cv_weather::InstallWeather();
    // run() cannot be used here because the thread is created behind the scheduler's hook, so the
    // test waits on log itself. The forecast has no reply, which does not stop the update from
    // succeeding.
    cv_scheduler::ProcessWeatherCommand("weather Berlin");
    ASSERT_TRUE(platform::waitServingMainThread([&] { return !log.isEmpty(); }, 60000));
    EXPECT_EQ(log, QStringList{"Weather data updated."});
    // The hook is global, so it is taken out again to keep later tests from starting a weather
    // thread.
    cv_scheduler::CommandServices().StartWeather = nullptr;
}

} // namespace
