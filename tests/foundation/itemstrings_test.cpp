// Playlist item strings: recognisers, parsers, artist/title guess and server strings.
#include "clock.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hv_utils;

namespace {

// A clock standing still at one local date-time.
class FixedClock : public platform::Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    qint64 monotonicMs() const override { return 0; }
    QDateTime localNow() const override { return m_at; }

private:
    QDateTime m_at;
};

// Installs a fixed clock and an English locale for the scope of a test.
class FixedTimeEnglish {
public:
    explicit FixedTimeEnglish(QDateTime at) : m_clock(std::move(at)) {
        platform::Clock::setInstance(&m_clock);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~FixedTimeEnglish() {
        platform::Clock::setInstance(nullptr);
        QLocale::setDefault(QLocale::system());
    }

private:
    FixedClock m_clock;
};

struct RecogniserCase {
    const char* entry;
    const char* recogniser;
    bool expected;
};

const std::map<std::string, std::function<bool(const QString&)>>& recognisers() {
    static const std::map<std::string, std::function<bool(const QString&)>> m{
        {"url", IsURL},
        {"linein", IsLineIn},
        {"mic", IsMicIn},
        {"playlist", IsPlaylistFile},
        {"video", IsVideoFile},
        {"cd", IsCDTrack},
        {"pause", IsPauseEntry},
        {"teaser", IsTeaserEntry},
        {"container", IsContainerEntry},
        {"comment", IsCommentEntry},
        {"hourmarker", IsHourMarkerEntry},
        {"dtmf", IsDTMFEntry},
        {"tts", IsTTSEntry},
        {"saytime", IsSayTimeEntry},
        {"tracklist", IsTrackListEntry},
        {"podcast", IsPodcastEntry},
        {"commanditem", cv_utils::IsCommandItem},
        {"fullpath", cv_utils::IsFullPath},
    };
    return m;
}

} // namespace

TEST(ItemStrings, RecognisersTable) {
    const RecogniserCase cases[] = {
        {"HTTP://Radio.example/live #3600", "url", true},
        {"https://x", "url", true},
        {"FTP://x/y.mp3", "url", true},
        {"mms://x", "url", true},
        {"rtsp://x", "url", false},
        {" http://x", "url", false},
        {"C:\\Audio\\Line2.in", "linein", true},
        {"line.input", "linein", true},
        {"/srv/cart/LINE3.IN", "linein", true},
        {"line4.in", "linein", false},
        {"myline.in", "linein", false},
        {"C:\\x\\MIC.IN", "mic", true},
        {"/x/mic.in", "mic", true},
        {"mic.input", "mic", false},
        {"list.M3U8", "playlist", true},
        {"a\\list.m3u", "playlist", true},
        {"list.m3u.bak", "playlist", false},
        {"clip.MKV", "video", true},
        {"/v/clip.webm", "video", true},
        {"clip.mp3", "video", false},
        {"dir.mkv/clip", "video", false},
        {"D:\\Track01.CDA", "cd", true},
        {"pause 2", "pause", true},
        {"PAUSE #45", "pause", true},
        {"C:\\jingles\\Pause 3", "pause", true},
        {"pause", "pause", false},
        {"pausex 2", "pause", false},
        // Tracks whose names begin "Pause " name no duration and stay tracks.
        {"/m/Pause - Song.mp3", "pause", false},
        {"Pause Me.mp3", "pause", false},
        {"/m/pause 5.mp3", "pause", false},
        {"/m/Pause #30", "pause", true},
        {"pause -2", "pause", true},
        {"Teaser=1;2", "teaser", true},
        {"teaser", "teaser", false},
        {"CONTAINER=abc", "container", true},
        {"Hello world.Comment", "comment", true},
        {"comment.txt", "comment", false},
        {"News at 9.HourMarker", "hourmarker", true},
        {"DTMF=123", "dtmf", true},
        {"dtmf123", "dtmf", false},
        {"TTS=Hello", "tts", true},
        {"tts", "tts", false},
        {"SayTime=x", "saytime", true},
        {"D:\\Music\\Rock*1F", "tracklist", true},
        {"/music/rock*0", "tracklist", true},
        {"D:\\Music\\Rock*1f", "tracklist", false},
        {"D:\\Music\\Rock*123", "tracklist", false},
        {"D:\\Music\\Rock*", "tracklist", false},
        {"D:\\Music\\Rock*G", "tracklist", false},
        {"*1", "tracklist", true},
        {"http://feed.example/rss podcast #0", "podcast", true},
        {"http://feed.example/rss PODCAST #120", "podcast", true},
        {"http://feed.example/rss #0", "podcast", false},
        {"podcast #0", "podcast", false},
        {"http://feed.example/podcast", "podcast", false},
        {"run.command", "commanditem", true},
        {"C:\\x\\Run.COMMAND", "commanditem", true},
        {"container=a.command", "commanditem", false},
        {"run.commands", "commanditem", false},
        {"C:\\x", "fullpath", true},
        {"\\\\server\\share", "fullpath", true},
        {"/home/x", "fullpath", true},
        {"C:", "fullpath", false},
        {"music\\x.mp3", "fullpath", false},
        {"", "fullpath", false},
    };
    for (const auto& c : cases) {
        const auto& fn = recognisers().at(c.recogniser);
        EXPECT_EQ(fn(QString::fromUtf8(c.entry)), c.expected) << c.recogniser << " of '" << c.entry << "'";
    }
}

TEST(ItemStrings, LineInIndex) {
    const std::pair<const char*, int> cases[] = {
        {"line.in", 1}, {"LINE.IN.x", 1}, {"x/Line2.in", 2}, {"x\\line3.in", 3}, {"line1.in", 0}, {"", 0},
    };
    for (const auto& [entry, index] : cases) EXPECT_EQ(GetLineInIndex(entry), index) << entry;
}

TEST(ItemStrings, FileNameParts) {
    struct Case {
        const char* s;
        const char* name;
        const char* path;
        const char* ext;
        const char* noExt;
        const char* noExtWithPath;
    };
    const Case cases[] = {
        {"C:\\Music\\Song.mp3", "Song.mp3", "C:\\Music\\", ".mp3", "Song", "C:\\Music\\Song"},
        {"/music/a.b/Song", "Song", "/music/a.b/", "", "Song", "/music/a.b/Song"},
        {"mixed\\dirs/x.tar.gz", "x.tar.gz", "mixed\\dirs/", ".gz", "x.tar", "mixed\\dirs/x.tar"},
        {"plain", "plain", "", "", "plain", "plain"},
        {"http://host/x.mp3 #0", "x.mp3 #0", "http://host/", ".mp3 #0", "http://host/x.mp3 #0",
         "http://host/x.mp3 #0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.s), c.name) << c.s;
        EXPECT_EQ(ExtractFilePath(c.s), c.path) << c.s;
        EXPECT_EQ(ExtractFileExt(c.s), c.ext) << c.s;
        EXPECT_EQ(FileNameNoExt(c.s, false), c.noExt) << c.s;
        EXPECT_EQ(FileNameNoExt(c.s, true), c.noExtWithPath) << c.s;
    }
    EXPECT_EQ(LastPos(" ", "a b c"), 4);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_EQ(LastPos("", "abc"), 0);
}

TEST(ItemStrings, PauseDurations) {
    const std::pair<const char*, qint64> cases[] = {
        {"pause 2", 120000},
        {"pause #45", 45000},
        {"Pause x", 0},
        {"pause", 0},
        {"pause ", 0},
        {"pause #", 0},
        {"pause #4x", 0},
        {"pause -3", 0},
        {"pause 99999999999", 0},
        {"pause 40000", 2400000000LL},
        {"HTTP://radio.example/live #3600", 3600000},
        {"http://radio.example/live", 0},
    };
    for (const auto& [entry, ms] : cases) EXPECT_EQ(GetPauseDuration(entry), ms) << entry;
}

TEST(ItemStrings, CleanStreamURL) {
    struct Case {
        const char* entry;
        bool hideLogin;
        const char* expected;
    };
    const Case cases[] = {
        {"HTTP://Radio.example/live #3600", false, "HTTP://Radio.example/live"},
        {"http://radio.example/live", false, "http://radio.example/live"},
        {"http://user:secret@radio.example:8000/live?x=1#frag #0", true, "http://radio.example:8000/live?x=1"},
        {"http://user:p@ss@radio.example/live #0", true, "http://radio.example/live"},
        {"http://host:80/live #0", true, "http://host/live"},
        {"http://host:8000/live #0", true, "http://host:8000/live"},
        {"https://host:443/a #0", true, "https://host/a"},
        {"https://host:80/a #0", true, "https://host:80/a"},
        {"ftp://u:p@host:21/f.mp3 #0", true, "ftp://host/f.mp3"},
        {"mms://host:80/x #0", true, "mms://host:80/x"},
        {"http://[::1]:8000/live #0", true, "http://[::1]:8000/live"},
        {"http://u:p@[::1]:80/live #0", true, "http://[::1]/live"},
        {"http://host #0", true, "http://host"},
        {"http://feed.example/rss podcast #0", false, "http://feed.example/rss podcast"},
        {"not a url", true, "not a url"},
        // Credentials with an unescaped '/', '#' or '?' are still left out; a port, a query
        // parameter or a path holding '@' is no user part.
        {"http://u:pa/ss@host/live #0", true, "http://host/live"},
        {"http://u:pa#ss@host/live #0", true, "http://host/live"},
        {"http://u:pa?ss@host/live #0", true, "http://host/live"},
        {"http://host:8000/path@x #0", true, "http://host:8000/path@x"},
        {"http://h/s?mail=u:a@b.c #0", true, "http://h/s?mail=u:a@b.c"},
        // Only the entry's own trailing word is cut, never a blank of the address.
        {"http://h/My Stream.mp3", false, "http://h/My Stream.mp3"},
        {"http://feed.example/rss podcast", false, "http://feed.example/rss"},
        {"http://u:p@/path #0", true, "http:///path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanStreamURL(c.entry, c.hideLogin), c.expected) << c.entry << " hide=" << c.hideLogin;
}

TEST(ItemStrings, DTMFAndTrackListParts) {
    EXPECT_EQ(GetDTMFSequence("dtmf=12ab#*"), "12AB#*");
    EXPECT_EQ(GetDTMFSequence("dtmf="), "");
    struct Case {
        const char* entry;
        int flags;
        const char* source;
    };
    const Case cases[] = {
        {"D:\\Music\\Rock*1F", 31, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*1f", 31, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*5", 5, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*", 0, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*zz", 0, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*-1", 0, "D:\\Music\\Rock"},
        {"D:\\Music\\Rock*123", 0, ""},
        {"D:\\Music\\Rock", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTrackListFlags(c.entry), c.flags) << c.entry;
        EXPECT_EQ(GetTrackListSource(c.entry), c.source) << c.entry;
    }
}

TEST(ItemStrings, TextToSpeechParameters) {
    struct Case {
        const char* entry;
        int rate;
        const char* voice;
        const char* text;
    };
    const Case cases[] = {
        {"tts=2:VoiceA;Hello", 2, "VoiceA", "Hello"},
        {"tts=Hello", 0, "", "Hello"},
        {"tts=x:VoiceB;Hi; there", 0, "VoiceB", "Hi; there"},
        {"tts=-3;Hi", -3, "", "Hi"},
        {"tts=;Hi", 0, "", "Hi"},
        {"tts=", 0, "", ""},
        {"tts=99999999999:V;Hi", 0, "V", "Hi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTTSRate(c.entry), c.rate) << c.entry;
        EXPECT_EQ(GetTTSVoice(c.entry), c.voice) << c.entry;
        EXPECT_EQ(GetTTSText(c.entry), c.text) << c.entry;
    }
    EXPECT_TRUE(GetTTSParams("tts=Hello").isEmpty());
    EXPECT_EQ(GetTTSParams("tts=1:a:b;x"), QStringList({"1", "a", "b"}));
}

TEST(ItemStrings, TextToSpeechMacros) {
    // Friday 2024-03-08 07:05:09 local time.
    FixedTimeEnglish fixed(QDateTime(QDate(2024, 3, 8), QTime(7, 5, 9)));
    EXPECT_EQ(GetTTSText("tts=2:VoiceA;Good %dw"), "Good Friday");
    EXPECT_EQ(GetTTSText("tts=%D %M, %h:%m:%s"), "8 March, 7:5:9");
    EXPECT_EQ(GetTTSText("tts=%d %H %%D"), "%d %H %8"); // case-sensitive, one pass per macro
}

TEST(ItemStrings, TextToSpeechFileReference) {
    FixedTimeEnglish fixed(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testutil::writeFile(dir.filePath("5.txt"), " Top story \r\n"));
    // UTF-8 with a byte-order mark.
    ASSERT_TRUE(testutil::writeFile(dir.filePath("bom.txt"), "\xEF\xBB\xBF" "Caf\xC3\xA9 %D"));

    struct Case {
        QString entry;
        QString expected;
    };
    const Case cases[] = {
        {"tts=0:VoiceA;" + dir.filePath("%D.txt"), "tts=0:VoiceA;Top story"},
        {"tts=" + dir.filePath("5.txt"), "tts=Top story"},
        {"tts=" + dir.filePath("bom.txt"), QString::fromUtf8("tts=Caf\xC3\xA9 %D")},
        {"tts=1:V;" + dir.filePath("missing.txt"), "tts=1:V;"},
        {"tts=1:V;Just words", "tts=1:V;Just words"},
        {"tts=C:\\news\\none.txt", "tts="},
    };
    for (const auto& c : cases) {
        QString s = c.entry;
        LoadTTSTextFile(s);
        EXPECT_EQ(s, c.expected) << c.entry.toStdString();
    }
    // Macros inside the file are replaced when the text is spoken.
    QString s = "tts=" + dir.filePath("bom.txt");
    LoadTTSTextFile(s);
    EXPECT_EQ(GetTTSText(s), QString::fromUtf8("Caf\xC3\xA9 5"));
}

// Files a spoken-text entry may not read: anything but a regular file up to the size cap,
// and, for entries from outside or from the scheduler, files outside the allowed folders.
TEST(ItemStrings, TextToSpeechReadsOnlySmallRegularFiles) {
    FixedTimeEnglish fixed(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    QTemporaryDir data, outside;
    ASSERT_TRUE(data.isValid() && outside.isValid());
    com_settings::SetUserDir(data.path());
    com_settings::CreateGlobalSettings();
    const QString fifo = data.filePath("fifo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(testutil::writeFile(data.filePath("big.txt"), QByteArray(10 * 1024 * 1024, 'a')));
    ASSERT_TRUE(testutil::writeFile(data.filePath("cap.txt"), QByteArray(kMaxTTSTextFile, 'b')));
    ASSERT_TRUE(testutil::writeFile(data.filePath("news.txt"), "Local news"));
    ASSERT_TRUE(testutil::writeFile(outside.filePath("secret.txt"), "password"));
    ASSERT_TRUE(QDir().mkdir(data.filePath("folder")));
    const struct {
        QString file;
        int flag;
        QString text;
    } cases[] = {
        {"/dev/zero", com_settings::kPathFromLocal, ""},
        {fifo, com_settings::kPathFromLocal, ""}, // a FIFO with no writer: no wait, no text
        {data.filePath("folder"), com_settings::kPathFromLocal, ""},
        {data.filePath("big.txt"), com_settings::kPathFromLocal, ""},
        {data.filePath("cap.txt"), com_settings::kPathFromLocal, QString(kMaxTTSTextFile, u'b')},
        {"/proc/self/environ", com_settings::kPathFromLocal, ""},
        {outside.filePath("secret.txt"), com_settings::kPathFromLocal, "password"},
        {outside.filePath("secret.txt"), com_settings::kPathFromRemote, ""},
        {data.filePath("news.txt"), com_settings::kPathFromRemote, "Local news"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString s = "tts=1:V;" + c.file;
        LoadTTSTextFile(s, c.flag);
        EXPECT_EQ(s, "tts=1:V;" + c.text);
    }
    com_settings::FreeGlobalSettings();
    com_settings::SetUserDir(QString());
}

TEST(ItemStrings, ArtistTitleFromFileName) {
    struct Case {
        const char* s;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {"Artist One - Song_Two.mp3", "Artist One", "Song Two"},
        {"AB-CD_Song.mp3", "AB", "CD Song"},
        {"Intro.mp3", "Intro", ""},
        {"C:\\Music\\A_B - C.mp3", "A B", "C"},
        {"/music/A_-_B.flac", "A", "B"},
        {"A _ B.mp3", "A", "B"},
        {"My%20Band%20 -  Great%20%20Song.ogg", "My Band", "Great Song"},
        {"A    B     C - D.mp3", "A B  C", "D"},
        {"Band \u2013 Tune.mp3", "Band", "Tune"},
        {"Band\u2013Tune.mp3", "Band", "Tune"},
        {"- Lead.mp3", "", "Lead"},
        {"http://u:p@radio.example:80/live #0", "", "http://radio.example/live"},
    };
    for (const auto& c : cases) {
        QString artist = "old", title = "old";
        ArtistTitleFromFileName(QString::fromUtf8(c.s), artist, title);
        EXPECT_EQ(artist, QString::fromUtf8(c.artist)) << c.s;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.s;
    }
}

TEST(ItemStrings, GetArtistTitle) {
    struct Case {
        const char* fileName;
        const char* streamTitle;
        bool useName;
        const char* artist;
        const char* title;
        const char* fileNameAfter;
    };
    const Case cases[] = {
        {"/m/Band - Tune.mp3", "", true, "Band", "Tune", "/m/Band - Tune.mp3"},
        {"http://u:p@host/live #0", "", false, "", "http://host/live", "http://u:p@host/live #0"},
        {"http://u:p@host/live #0", "", true, "", "Radio One", "Radio One"},
        {"http://host/live #0", "Now - Playing", false, "Now", "Playing", "http://host/live #0"},
        {"http://host/live #0", "Now - Playing", true, "Now", "Playing", "Radio One"},
    };
    for (const auto& c : cases) {
        QString fileName = c.fileName, artist, title;
        GetArtistTitle(fileName, artist, title, c.streamTitle, c.useName, "Radio One");
        EXPECT_EQ(artist, c.artist) << c.fileName;
        EXPECT_EQ(title, c.title) << c.fileName;
        EXPECT_EQ(fileName, c.fileNameAfter) << c.fileName;
    }
}

TEST(ItemStrings, ServerStrings) {
    struct Case {
        const char* s;
        int type;
    };
    const Case types[] = {
        {"", 0},
        {"host:8000", 0},
        {"host:8000/live", 1},
        {"host", 1},
        {"host:8000,1", 2},
        {"WMA=8080;10", 5},
        {"WMA=server/point", 5},
        {"wma=8080;10", 1}, // "WMA=" is case-sensitive; no ":" means Icecast
        {"a,b:8000/live", 1},
    };
    for (const auto& c : types) EXPECT_EQ(GetServerType(c.s), c.type) << c.s;

    struct WmaCase {
        const char* s;
        int port;
        int maxClients;
        bool publish;
    };
    const WmaCase wma[] = {
        {"WMA=8080;10", 8080, 10, false},
        {"WMA=8080;100", 8080, 10, false},
        {"WMA=8080;", 8080, 0, false},
        {"WMA=x;y", 0, 0, false},
        {"WMA=", 0, 0, false},
        {"WMA=server.example/live", 0, 0, true},
    };
    for (const auto& c : wma) {
        EXPECT_EQ(GetWMAPort(c.s), c.port) << c.s;
        EXPECT_EQ(GetWMAMaxClients(c.s), c.maxClients) << c.s;
        EXPECT_EQ(IsWMAPublishPoint(c.s), c.publish) << c.s;
    }
    EXPECT_EQ(GetWMAPublishURL("WMA=server.example/live"), "server.example/live");

    const std::tuple<const char*, const char*, const char*> logins[] = {
        {"secret", "", "secret"},
        {"user:pa:ss", "user", "pa:ss"},
        {":pw", "", "pw"},
        {"", "", ""},
    };
    for (const auto& [field, user, password] : logins) {
        EXPECT_EQ(GetLoginUser(field), user) << field;
        EXPECT_EQ(GetLoginPassword(field), password) << field;
    }
}

TEST(ItemStrings, NonFileAndGeneratedGroups) {
    struct Case {
        const char* entry;
        bool nonFile;
        bool generated;
    };
    const Case cases[] = {
        {"http://radio.example/live #0", true, false},
        {"next", true, true},
        {"setvol 50", true, true},
        {"backup.command", true, true},
        {"D:\\Music\\Rock*1F", true, false},
        {"saytime=1", true, true},
        {"line.in", true, false},
        {"pause 5", true, false},
        {"tts=Hello", true, true},
        {"dtmf=12", true, true},
        {"teaser=1", true, true},
        {"note.comment", true, false},
        {"news.hourmarker", true, false},
        {"container=x", true, false},
        {"mic.in", false, false},
        {"/video/clip.mkv", false, false},
        {"/music/song.mp3", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv_utils::IsNonFileItem(c.entry), c.nonFile) << c.entry;
        EXPECT_EQ(cv_utils::IsGeneratedItem(c.entry), c.generated) << c.entry;
    }
}
