// Network streams in the player: titles, station names, covers, feeds, the connect thread's
// attempts and buffer wait (against the loopback stream server), and the network-stream
// engine rendered offline on the simulated clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <thread>

#include "audio_netstream.h"
#include "clock.h"
#include "audio_netstreamreader.h"
#include "cv_engines_url.h"
#include "engine_host.h"
#include "hv_utils_text.h"
#include "offlinerenderer.h"
#include "soundnet.h"
#include "stream_server.h"
#include "test_util.h"

namespace snd = platform::sound;
using namespace audio_netstream;
using soundtest::StreamServer;

namespace {

// Real elapsed time from a steady clock. It keeps running while a simulated clock is installed and
// standing still, so waits and limits measured with it still expire.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Serves posted and sent messages (real time) until `done` or the time runs out.
template <class F>
bool pump(F done, int ms = 8000) {
    // The deadline is in real time. A condition that is never true therefore serves messages for
    // the whole of `ms`, which the tests use to show that nothing more arrives.
    const qint64 end = nowMs() + ms;
    while (nowMs() < end) {
        // Two queues are served, the platform's posted messages and Qt's events; the condition is
        // tested after both, so it sees what they just delivered.
        platform::SimulatedClock::deliverPosted();
        QCoreApplication::processEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

// An owner window that records the stream's notifications.
struct Owner {
    // One received notification. The time is when it was handled, not when it was posted, and the
    // detail is what the stream reported at that moment.
    struct Note {
        int kind;
        int id;
        qint64 at;
        QString detail;
    };
    Owner() {
        // The message carries just a kind and an id, so the text has to be fetched from the stream
        // while handling it. If the status has moved on since the posting, the newer one is
        // recorded.
        wnd.setHandler([this](quint32 m, quintptr w, qintptr l) -> qintptr {
            if (m != platform::msg::WM_NETSTREAM_STATUS) return 0;
            QString d;
            // Connected and error notifications record the error code as text. With no stream
            // attached the detail stays empty, but the note still counts.
            if (stream) d = w == NsStatus ? stream->Status() : w == NsTitle ? stream->SongTitle() : QString::number(stream->ErrCode());
            notes.push_back({int(w), int(l), nowMs(), d});
            return 0;
        });
    }
    QStringList details(int kind) const {
        QStringList r;
        for (const auto& n : notes)
            if (n.kind == kind) r << n.detail;
        return r;
    }
    int count(int kind) const { return int(details(kind).size()); }
    platform::MessageWindow wnd;
    // Not owned; null tells the handler that the stream is gone or going.
    TNetworkStream* stream = nullptr;
    std::vector<Note> notes;
};

// Holds one stream with its mixer and owner window. A test may call make several times; whatever
// the last call built is torn down first.
struct NetStreamFixture : ::testing::Test {
    void TearDown() override {
        // The stream goes before the mixer it feeds, and the short pump afterwards empties the
        // queue while the owner window still exists.
        drop();
        if (mixer) snd::freeChannel(mixer);
        pump([] { return false; }, 50);
    }
    // Frees the stream. Notifications it posted before stay queued and reach the owner
    // later, which then no longer reads the stream.
    void drop() {
        // Cleared before the stream is freed, so a notification handled from here on finds null
        // and not a dying object.
        owner.stream = nullptr;
        stream.reset();
    }
    // The returned reference is valid until the next make or drop. Pause, buffer and time-out are
    // in milliseconds, and 7 is the id that the notifications must bring back.
    TNetworkStream& make(const QString& url, int attempts = 1, int pause = 0, int buffer = 1000, int timeout = 0) {
        drop();
        if (mixer) snd::freeChannel(mixer);
        stream = std::make_unique<TNetworkStream>(url, 7, owner.wnd.handle(), buffer, timeout);
        // Attached before StreamCreate starts the connection, so that even the first notification
        // can be given its detail.
        owner.stream = stream.get();
        mixer = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        stream->StreamCreate(snd::FlagFloat | snd::FlagDecode, attempts, pause, mixer);
        return *stream;
    }
    // Pulls the stream's mixer in real time while serving messages.
    bool play(const std::function<bool()>& done, int ms = 8000) {
        // 2048 stereo frames of floats, 16384 bytes, or about 43 ms of audio at 48 kHz for each
        // pass of the pump. Without this pull the stream would not be played at all.
        std::vector<float> buf(2048 * 2);
        return pump([&] {
            snd::getData(mixer, buf.data(), std::uint32_t(buf.size() * 4));
            return done();
        }, ms);
    }
    Owner owner;
    std::unique_ptr<TNetworkStream> stream;
    snd::Handle mixer = 0;
};

} // namespace

TEST(NetStreamTitles, IcyOggAndCoverAddresses) {
    struct Case {
        QByteArray meta;
        QString title;
        bool present;
    };
    // The last two rows look alike in their title but not in `present`: an empty StreamTitle is an
    // answer, a missing one is not. The "A; B" row shows that a semicolon inside the quotes
    // doesn't end the title.
    const std::vector<Case> icy{
        {"StreamTitle='Artist - Song';StreamUrl='http://x/';", "Artist - Song", true},
        {"StreamTitle='Caf\xe9 - Song';", QString::fromUtf8("Caf\xc3\xa9 - Song"), true}, // not UTF-8: ANSI
        {"StreamTitle='Caf\xc3\xa9';", QString::fromUtf8("Caf\xc3\xa9"), true},
        {"StreamTitle='A; B';", "A; B", true},
        {"StreamTitle='';", "", true},
        {"StreamUrl='http://x/';", "", false},
    };
    for (const auto& c : icy) {
        // Starts as the opposite of the expected value, so a function that forgets to write it
        // fails.
        bool present = !c.present;
        EXPECT_EQ(IcyStreamTitle(c.meta, present), c.title) << c.meta.constData();
        EXPECT_EQ(present, c.present) << c.meta.constData();
    }
    // Names of the comments match in either case, a blank artist drops out together with its
    // separator, and an artist without a title gives nothing.
    EXPECT_EQ(OggTitle({"ARTIST=B", "TITLE=Two"}), "B - Two");
    EXPECT_EQ(OggTitle({"title=Two", "artist= "}), "Two");
    EXPECT_EQ(OggTitle({"ARTIST=B"}), "");
    EXPECT_TRUE(UTF8ToStringStrict("\xff").isEmpty());

    const QStringList sc2{"HTTP/1.0 200 OK", "Server: Shoutcast v2.6.1.777"};
    // The cover address depends on the path: the bare root gives one with a stream number, a .pls
    // path one without, and any other path none. A length suffix such as " #3600" is cut off
    // first.
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000", sc2), "http://h:8000/playingart?sid=1");
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000/ #3600", sc2), "http://h:8000/playingart?sid=1");
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000/listen.pls", sc2), "http://h:8000/playingart");
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000/stream", sc2), "");
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000", {"HTTP/1.0 200 OK", "Server: Icecast 2.4"}), "");
    EXPECT_EQ(ShoutcastCoverURL("http://h:8000", {"Server: Shoutcast v2"}), ""); // the status line is not read
}

TEST(NetStreamFeeds, EpisodeChoice) {
    // The day is passed in, so the "today only" choice doesn't depend on when the test runs.
    const QDate today(2024, 3, 5);
    // An empty address or date leaves the whole element out, which is how the cases for missing
    // enclosures and dates are made.
    auto item = [](const QString& title, const QString& url, const QString& date) {
        QString s = "<item><title>" + title + "</title>";
        if (!url.isEmpty()) s += "<enclosure url=\"" + url + "\" type=\"audio/mpeg\"/>";
        if (!date.isEmpty()) s += "<pubDate>" + date + "</pubDate>";
        return s + "</item>";
    };
    auto feed = [](const QString& items) {
        return ("<?xml version=\"1.0\"?><rss><channel><title>The Show</title>" + items + "</channel></rss>").toUtf8();
    };
    // The newest episode stands in the middle, so neither the first nor the last entry would pass
    // for a choice by date.
    const QByteArray dated = feed(item("Old", "http://h/old.mp3", "Mon, 04 Mar 2024 10:00:00 GMT") +
                                  item("New", "http://h/new.mp3", "Tue, 05 Mar 2024 06:00:00 +0200") +
                                  item("Older", "http://h/older.mp3", "Sun, 03 Mar 2024 10:00:00 GMT"));
    QString ft, et;
    EXPECT_EQ(ChooseEpisode(dated, ft, et, false, today), "http://h/new.mp3");
    EXPECT_EQ(ft, "The Show");
    EXPECT_EQ(et, "New");
    // With the flag set, an episode counts only if it is from the given day; one day later the
    // same feed yields nothing.
    EXPECT_EQ(ChooseEpisode(dated, ft, et, true, today), "http://h/new.mp3");
    et.clear();
    EXPECT_EQ(ChooseEpisode(dated, ft, et, true, today.addDays(1)), "");
    // Without dates there is nothing to compare, and the last entry is taken.
    EXPECT_EQ(ChooseEpisode(feed(item("A", "http://h/a.mp3", "") + item("B", "http://h/b.mp3", "")), ft, et, false, today),
              "http://h/b.mp3");
    EXPECT_EQ(et, "B");
    // Local files are never taken; no enclosure, no XML, nested entities: nothing.
    EXPECT_EQ(ChooseEpisode(feed(item("L", "file:///etc/passwd", "Tue, 05 Mar 2024 06:00:00 GMT")), ft, et, false, today), "");
    EXPECT_EQ(ChooseEpisode(feed(item("N", "", "Tue, 05 Mar 2024 06:00:00 GMT")), ft, et, false, today), "");
    EXPECT_EQ(ChooseEpisode("not xml at all {", ft, et, false, today), "");
    // Builds nested entities: `a` is ten characters and every following letter is ten times the
    // one before, so `j` would grow to 10^10 characters.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray(10, '&').replace("&", QByteArray("&") + char(c - 1) + ";") + "\">";
    laughs += "]><rss><channel><item><title>&j;</title><enclosure url=\"http://h/x.mp3\"/></item></channel></rss>";
    const qint64 t0 = nowMs();
    EXPECT_EQ(ChooseEpisode(laughs, ft, et, false, today), "");
    // An empty answer alone would not show that the expansion was avoided; the time limit does.
    EXPECT_LT(nowMs() - t0, 2000);
}

// Follows one connection from its first status to its second title. The notes are cleared between
// the two streams, so the order checked below belongs to the second one alone.
TEST_F(NetStreamFixture, ConnectsWithStatusNameAndTitles) {
    snd::setNetReadTimeoutMs(0);
    StreamServer server;
    // The notifications are posted and the owner reads the status when it handles one, so
    // a status set meanwhile shows in an earlier notification. A server that answers and
    // then sends nothing holds the stream at "Connecting": the server's response line is
    // protocol, never a status the owner shows as a title.
    make(server.url("/stream?icy=1&limit=0&after=silent"));
    ASSERT_TRUE(pump([&] { return owner.count(NsStatus) >= 1; }));
    // A further 100 ms of serving, so that a wrong second status would have time to arrive.
    pump([] { return false; }, 100);
    EXPECT_EQ(owner.details(NsStatus), QStringList{"Connecting"});
    owner.notes.clear();

    // The name is sent with spaces around it and must come back trimmed; the description is sent
    // as well and must not replace it.
    TNetworkStream& s = make(server.url("/stream?icy=1&metaint=4000&titles=First%20Song~Second&every=12&name=%20Radio%20One%20"
                                        "&desc=Other&bps=16000&burst=24000"));
    ASSERT_TRUE(pump([&] { return owner.count(NsConnected) == 1; }));
    // One notification per change ("Connecting", at least one buffering step, the empty
    // status at connection), and what the owner reads keeps that order.
    const QStringList status = owner.details(NsStatus);
    ASSERT_GE(status.size(), 3);
    EXPECT_EQ(status.back(), "");
    // `stage` goes from 0 (connecting) over 1 (buffering) to 2 (empty status) and must not go
    // back; `last` does the same for the percentage, starting below 0 so that the first value
    // passes.
    int stage = 0, last = -1;
    for (const QString& st : status) {
        if (st == "Connecting") {
            EXPECT_EQ(stage, 0) << status.join('|').toStdString();
        } else if (st.startsWith("Buffering: ")) {
            EXPECT_LE(stage, 1) << status.join('|').toStdString();
            stage = 1;
            // "Buffering: " is 11 characters long; cutting these and the closing sign leaves the
            // number.
            const int p = st.mid(11).chopped(1).toInt();
            EXPECT_GE(p, last);
            last = p;
        } else {
            EXPECT_EQ(st, "");
            stage = 2;
        }
    }
    EXPECT_EQ(s.StreamName(), "Radio One");
    // The first title at once, the next one later.
    ASSERT_TRUE(play([&] { return owner.count(NsTitle) >= 1; }));
    EXPECT_EQ(owner.details(NsTitle).front(), "First Song");
    // The second title lies further on in the stream, so the mixer has to be pulled until the
    // stream gets there.
    ASSERT_TRUE(play([&] { return owner.count(NsTitle) >= 2; }, 10000));
    EXPECT_EQ(s.SongTitle(), "Second");
    for (const auto& n : owner.notes) EXPECT_EQ(n.id, 7);
}

// The server sends in real time while the delay of a title runs on the program clock. With that
// clock standing still, a title held back can be told from one that is merely late.
TEST_F(NetStreamFixture, LaterTitlesWaitForTheBufferOnTheProgramClock) {
    for (bool disable : {false, true}) {
        StreamServer server;
        platform::SimulatedClock clock;
        clock.install();
        owner.notes.clear();
        TNetworkStream& s = make(server.url("/stream?metaint=4000&titles=A~B&every=12&bps=32000&burst=4000"), 1, 0, 1000);
        s.DisableTitleSync = disable;
        // The stream itself knows the new title as soon as it has read it; what is delayed below
        // is the notification to the owner.
        ASSERT_TRUE(play([&] { return s.SongTitle() == "B"; }, 10000))
            << s.SongTitle().toStdString() << " " << owner.details(NsStatus).join('|').toStdString() << s.ErrCode();
        if (disable) {
            EXPECT_TRUE(pump([&] { return owner.count(NsTitle) == 2; }, 200));
        } else {
            pump([] { return false; }, 100);
            EXPECT_EQ(owner.details(NsTitle), QStringList{"A"}); // "B" waits for the buffer
            // Exactly the 1000 ms of the buffer: by then the audio that the title belongs to is
            // due to be heard.
            clock.advance(1000);
            EXPECT_TRUE(pump([&] { return owner.count(NsTitle) == 2; }, 200)) << owner.details(NsTitle).join('|').toStdString();
        }
        // The stream ends while the simulated clock it uses is still installed, and the clock is
        // taken out before it leaves the scope.
        drop();
        snd::freeChannel(mixer);
        // Zeroed so that neither the next make nor TearDown frees the same handle again.
        mixer = 0;
        platform::Clock::setInstance(nullptr);
    }
}

// Runs the cover rules of ShoutcastCoverURL against a live server: the root and the .pls address
// lead to a picture, a direct stream path doesn't.
TEST_F(NetStreamFixture, ShoutcastV2CoverArrivesWhole) {
    const QByteArray png = testutil::readFile(StreamServer::dir() + "/cover.png");
    ASSERT_FALSE(png.isEmpty());
    for (const QString& path : {QString(), QStringLiteral("/listen.pls"), QStringLiteral("/stream?sc2=1&metaint=4000&titles=T&name=Cast")}) {
        StreamServer server("sc2=1&metaint=4000&titles=T&name=Cast");
        owner.notes.clear();
        TNetworkStream& s = make(server.url(path));
        ASSERT_TRUE(play([&] { return owner.count(NsTitle) >= 1; })) << path.toStdString();
        EXPECT_EQ(s.StreamName(), "Cast");
        if (path.startsWith("/stream")) {
            // There is no event for "no cover", so the test gives a wrong one 300 ms to appear.
            pump([] { return false; }, 300);
            EXPECT_TRUE(s.Artwork().isEmpty());
        } else {
            EXPECT_TRUE(play([&] { return !s.Artwork().isEmpty(); })) << path.toStdString();
            // The comparison is byte for byte; a cover cut off at the end of a network read would
            // fail it.
            EXPECT_EQ(s.Artwork(), png);
        }
        drop();
        snd::freeChannel(mixer);
        mixer = 0;
    }
}

TEST_F(NetStreamFixture, FailedAttemptsArePausedAndReported) {
    StreamServer server;
    TNetworkStream& s = make(server.url("/status?code=503"), 3, 300);
    const qint64 t0 = nowMs();
    ASSERT_TRUE(pump([&] { return owner.count(NsError) == 1; }));
    const QStringList log = server.requests();
    ASSERT_EQ(log.size(), 3);
    // The first field of a logged request is its time in milliseconds, so the differences are the
    // pauses between attempts.
    QList<int> at;
    for (const QString& l : log) at << l.section(' ', 0, 0).toInt();
    // 10 ms below the pause of 300 allow for coarse timers; the upper bound of 700 catches a pause
    // that is taken twice or more.
    EXPECT_GE(at[1] - at[0], 290);
    EXPECT_LT(at[1] - at[0], 700);
    EXPECT_GE(at[2] - at[1], 290);
    EXPECT_LT(at[2] - at[1], 700);
    // Three attempts have two pauses between them, but three must have passed: the last attempt is
    // followed by its pause as well before the error is reported.
    EXPECT_GE(owner.notes.back().at - t0, 3 * 290);
    EXPECT_EQ(s.ErrCode(), snd::ErrFileOpen);
    // Each attempt says so; the server's answer is not shown as the status.
    EXPECT_EQ(owner.details(NsStatus), QStringList(3, "Connecting"));

    // A dead port the same.
    owner.notes.clear();
    // Nothing listens on this port, so there is no answer at all, and yet the code is the same as
    // for a refusing server.
    TNetworkStream& d = make(QStringLiteral("http://127.0.0.1:%1/").arg(StreamServer::deadPort()), 2, 100);
    ASSERT_TRUE(pump([&] { return owner.count(NsError) == 1; }));
    EXPECT_EQ(d.ErrCode(), snd::ErrFileOpen);
}

TEST_F(NetStreamFixture, HalfABufferThenSilenceTimesOutWithCode40) {
    StreamServer server;
    // 1000 ms at 128 kbit/s = 16000 bytes; 8000 come. The buffering ends with the download,
    // which gives up once the read time-out passes without audio (not at twice the time-out
    // of the buffer wait).
    TNetworkStream& s = make(server.url("/stream?limit=8000&after=silent"), 1, 0, 1000, 400);
    const qint64 t0 = nowMs();
    ASSERT_TRUE(pump([&] { return owner.count(NsError) == 1; }));
    EXPECT_EQ(s.ErrCode(), snd::ErrTimeout);
    // The time is the lower bound of the read time-out. The buffer was half full by then, and that
    // must not count as connected.
    EXPECT_GE(owner.notes.back().at - t0, 400);
    EXPECT_EQ(owner.count(NsConnected), 0);
}

TEST_F(NetStreamFixture, PlaylistAnswerAndPodcastEpisode) {
    StreamServer server;
    // The target is percent-encoded once more, so that its "?name=Listed" stays part of the target
    // and isn't read as a parameter of the list itself.
    TNetworkStream& s = make(server.url("/list.pls?target=/stream%3Fname%3DListed"));
    ASSERT_TRUE(pump([&] { return owner.count(NsConnected) == 1; }));
    EXPECT_EQ(s.StreamName(), "Listed");

    // A feed on the server naming an episode on the server.
    const QString feedName = QStringLiteral("feed%1.xml").arg(server.port());
    ASSERT_TRUE(testutil::writeFile(
        StreamServer::dir() + "/" + feedName,
        ("<rss><channel><title>Feed Title</title><item><title>Episode 1</title><enclosure url=\"" +
         server.url("/file?name=a.mp3&amp;ctype=audio/mpeg") + "\"/><pubDate>Tue, 05 Mar 2024 06:00:00 GMT</pubDate></item>"
         "</channel></rss>").toUtf8()));
    owner.notes.clear();
    // The word "podcast" after the address marks it as a feed: it is fetched first, and the stream
    // is then opened from the enclosure found in it.
    TNetworkStream& p = make(server.url("/file?name=" + feedName) + " podcast #0");
    ASSERT_TRUE(pump([&] { return owner.count(NsConnected) == 1; }));
    // The station name comes from the feed's title and the song title from the episode's, since
    // the audio file brings neither.
    EXPECT_EQ(p.StreamName(), "Feed Title");
    ASSERT_TRUE(pump([&] { return owner.count(NsTitle) >= 1; })) << owner.notes.size() << p.SongTitle().toStdString();
    EXPECT_EQ(p.SongTitle(), "Episode 1");
}

// A feed server that trickles its answer (a byte a second) never trips the read limit: the
// download ends when its thread is told to stop (the cancel flag), and a stream item being
// freed meanwhile stops its connect thread with it.
TEST_F(NetStreamFixture, TricklingFeedStopsWhenItsThreadIsToldTo) {
    StreamServer server;
    std::atomic<bool> cancel{false};
    // The download below blocks the test's own thread, so the flag has to be raised from another
    // one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        cancel = true;
    });
    const qint64 t0 = nowMs();
    QString ft, et;
    EXPECT_EQ(GetPodcastEpisodeURL(server.url("/trickle?every=1") + " podcast", ft, et, false, nullptr, &cancel), "");
    // 1.5 s until the flag is set plus a margin; at a byte per second the answer itself would keep
    // the call busy without end.
    EXPECT_LT(nowMs() - t0, 5000) << "the download did not see its cancel flag";
    // Joined while `cancel` is still alive; a joinable std::thread that is destroyed ends the
    // program.
    stopper.join();
}

// Windows Media over HTTP, as a plain ASF answer and as an "mms://" address: the station
// name is the ASF title; the captions give no song title.
TEST_F(NetStreamFixture, WindowsMediaStreamsTakeTheirNameFromTheAsfTitle) {
    StreamServer server;
    QString mms = server.url("/mms?file=a.wma");
    // Replaces the four letters of "http", so the rest of the address, port included, stays as it
    // is.
    mms.replace(0, 4, "mms");
    for (const QString& url : {server.url("/stream?file=a.wma&ctype=video/x-ms-asf"), mms}) {
        owner.notes.clear();
        TNetworkStream& s = make(url);
        // An error ends the wait too, so a failed connection is reported at once with its code and
        // not after the full eight seconds.
        ASSERT_TRUE(pump([&] { return owner.count(NsConnected) == 1 || owner.count(NsError) == 1; })) << url.toStdString();
        ASSERT_EQ(owner.count(NsConnected), 1) << url.toStdString() << " " << s.ErrCode();
        EXPECT_EQ(s.StreamName(), "Windows Radio");
        EXPECT_TRUE(s.SongTitle().isEmpty());
    }
}

// The two paths catch the connection at different points: after 100 ms on a server that never
// answers, and after 5 ms on one that is just starting to send.
TEST_F(NetStreamFixture, FreedWhileConnectingNotifiesNothingMore) {
    StreamServer server;
    for (const QString& path : {QStringLiteral("/silent"), QStringLiteral("/stream")}) {
        owner.notes.clear();
        make(server.url(path));
        pump([] { return false; }, path == "/silent" ? 100 : 5);
        drop();
        // Delivers what was queued before the stream went. Those notes are allowed; the count
        // taken next is the mark that must not move any more.
        platform::SimulatedClock::deliverPosted(); // what was posted before
        const std::size_t seen = owner.notes.size();
        pump([] { return false; }, 500);
        EXPECT_EQ(owner.notes.size(), seen) << path.toStdString();
        // The freed stream has also left the mixer, so no source is left behind that would still
        // be pulled.
        EXPECT_EQ(snd::mixerSourceCount(mixer), 0) << path.toStdString();
        snd::freeChannel(mixer);
        mixer = 0;
    }
}

// ---- The network-stream engine, rendered offline on the simulated clock --------------------

namespace {

// Runs the engine with three times side by side: rendered audio, the program clock and the real
// time of the network threads. The host window plays the player's part by starting the checker
// once the stream is connected.
struct UrlEngineTest : ::testing::Test {
    void SetUp() override {
        clock.install();
        host.Settings.NetBuffer = 1000;
        host.Settings.NetReadTimeout = 0;
        host.Settings.StreamRestartAttempts = 1;
        host.Settings.StreamRestartTimeoutMS = 0;
        host.Settings.StreamStallTimeout = 2000;
        host.Wnd.setHandler([this](quint32 m, quintptr w, qintptr) -> qintptr {
            // Without an engine the message is dropped; notifications can still be queued when
            // TearDown has already freed it.
            if (m != platform::msg::WM_NETSTREAM_STATUS || !engine) return 0;
            notes << int(w);
            if (w == NsConnected) engine->StartChecker(); // as the player does
            if (w == NsError) errors << engine->GetNSErrCode();
            return 0;
        });
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        // Blocks of 4800 frames are 100 ms at 48 kHz, the same amount by which a step moves the
        // clock.
        render = std::make_unique<snd::OfflineRenderer>(mix, 4800);
    }
    void TearDown() override {
        // The engine goes first because it feeds the mixer, then the renderer that reads it, then
        // the mixer. What the engine had posted is delivered after that, to a handler that finds
        // no engine.
        engine.reset();
        render.reset();
        snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }
    void start(const QString& item) {
        engine = std::make_unique<TPlaybackEngineURL>(item, mix);
        engine->SetPlayback(&host);
        engine->InitPlayback();
        // An open-ended address has a length of 0 and " #20" one of 20000 ms; both marks are set
        // before Play so that the engine knows its end from the start.
        engine->SetTimeMark(tmLen, engine->GetPlaybackLen());
        engine->SetTimeMark(tmCueOut, engine->GetPlaybackLen());
        // Records the end as a position in the rendered audio, so that it can be compared in
        // frames.
        engine->OnEndEvent = [this](TPlaybackEngine*) { endedAt = render->renderedFrames(); };
        engine->Play();
    }
    // One step: 100 ms of audio, 100 ms of the program clock, messages served.
    void step() {
        render->render(4800);
        clock.advance(100);
        // A few milliseconds of real time, in which the network threads can deliver data between
        // two blocks.
        pump([] { return false; }, 3);
    }
    platform::SimulatedClock clock;
    TestHost host;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaybackEngineURL> engine;
    QList<int> notes, errors;
    // -1 means not ended. An end at frame 0 is valid, as when the connection fails before anything
    // is rendered.
    std::int64_t endedAt = -1;
};

} // namespace

TEST_F(UrlEngineTest, OpenEndedItemEndsOnceTheServerStaysSilentForTheStallTime) {
    StreamServer server;
    start(server.url("/stream?limit=48000&after=silent"));
    EXPECT_EQ(engine->GetPlaybackLen(), 0);
    ASSERT_TRUE(pump([&] { return engine->CheckerEnabled(); }));
    // Play until the buffer is empty: from then on the check sees no data.
    const auto chan = engine->NetworkStream()->Chan();
    // At most 200 steps, or 20 s of audio. The stall time can't be measured before the buffer is
    // empty, since until then there is still something to play.
    for (int i = 0; i < 200 && snd::streamFilePosition(chan, snd::FilePosition::Buffer) != 0; ++i) step();
    ASSERT_EQ(snd::streamFilePosition(chan, snd::FilePosition::Buffer), 0);
    const qint64 t0 = clock.monotonicMs();
    while (endedAt < 0 && clock.monotonicMs() - t0 < 5000) step();
    ASSERT_GE(endedAt, 0);
    EXPECT_GE(clock.monotonicMs() - t0, 2000);
    // The stall time of 2000 ms plus six steps of 100 ms for the rhythm of the check.
    EXPECT_LE(clock.monotonicMs() - t0, 2000 + 300 + 300);
    EXPECT_EQ(engine->PlaybackState(), psEnd);
}

TEST_F(UrlEngineTest, TimedItemReconnectsAndStillEndsAtItsMark) {
    StreamServer server;
    // The server ends every answer after 48000 bytes, far less than 20 s of audio, so the item can
    // reach its mark only by connecting again.
    start(server.url("/stream?limit=48000") + " #20");
    EXPECT_EQ(engine->GetPlaybackLen(), 20000);
    ASSERT_TRUE(pump([&] { return engine->CheckerEnabled(); }));
    for (int i = 0; i < 260 && endedAt < 0; ++i) step();
    ASSERT_GE(endedAt, 0);
    // 20 s are 960000 frames, with two steps of 4800 allowed either way: the time spent on
    // reconnecting must not lengthen the item.
    EXPECT_NEAR(double(endedAt), 20.0 * 48000, 4800 * 2);
    EXPECT_TRUE(host.Reports.contains("Stream connection lost/unstable: reconnecting"));
    EXPECT_GE(server.requests().size(), 2);
}

TEST_F(UrlEngineTest, FailedConnectionEndsTheItemWithItsCode) {
    start(QStringLiteral("http://127.0.0.1:%1/").arg(StreamServer::deadPort()));
    // No step is made here, so neither the audio nor the clock moves; the error notification alone
    // has to end the item.
    ASSERT_TRUE(pump([&] { return endedAt >= 0; }));
    EXPECT_EQ(errors, QList<int>{snd::ErrFileOpen});
    EXPECT_EQ(QStringLiteral("Unable to play! Error code %1 (%2).").arg(errors.value(0)).arg(hv_utils::GetErrorText(errors.value(0), false)),
              "Unable to play! Error code 2 (unable to open the file/invalid server address).");
}

TEST_F(UrlEngineTest, SeekingBeforeTheConnectionDoesNothing) {
    StreamServer server;
    start(server.url("/silent") + " #60");
    // Nothing is connected and so nothing can be sought; the position must not jump to the
    // requested 30000 ms either.
    engine->SetPlaybackPos(30000);
    EXPECT_LT(engine->GetPlaybackPos(), 1000);
}

TEST_F(UrlEngineTest, PodcastEpisodePlaysToItsEnd) {
    StreamServer server;
    const QString feedName = QStringLiteral("engfeed%1.xml").arg(server.port());
    ASSERT_TRUE(testutil::writeFile(StreamServer::dir() + "/" + feedName,
                                    ("<rss><channel><title>Feed</title><item><title>Ep</title><enclosure url=\"" +
                                     server.url("/file?name=a.mp3") + "\"/></item></channel></rss>").toUtf8()));
    start(server.url("/file?name=" + feedName) + " podcast #0");
    // Waits for the title as well as the checker, as the two don't arrive together.
    ASSERT_TRUE(pump([&] { return engine->CheckerEnabled() && engine->GetNSSongTitle() == "Ep"; }));
    for (int i = 0; i < 200 && endedAt < 0; ++i) step();
    ASSERT_GE(endedAt, 0);
    // 10 s of audio, ended within the check's steps after it.
    EXPECT_GE(endedAt, 10 * 48000 - 4800);
    EXPECT_LE(endedAt, 10 * 48000 + 4800 * 6);
}

// ---- The stream reader thread ---------------------------------------------------------------

TEST(NetStreamReader, CaptionsTitlesAndErrors) {
    StreamServer server;
    TestHost host;
    host.Settings.NetBuffer = 1000;
    host.Settings.NetReadTimeout = 0;
    QStringList titles, captions;
    // Set on the reader's thread and read on this one, hence atomic.
    std::atomic<bool> done{false};
    TNetStreamReader r(server.url("/stream?metaint=4000&titles=One~Two&every=10&bps=32000&burst=4000"),
                       [&](const QString& t) { titles << t; }, &host, "TestReader");
    // A caption said again (the buffer refilling under load) counts once.
    r.OnCaptionChange = [&](const QString& c) {
        if (!c.startsWith("[Buffering") && (captions.isEmpty() || captions.back() != c)) captions << c;
    };
    // Runs on the reader's own thread: it connects first and then keeps pulling audio, because the
    // second title is not reached unless the stream is consumed.
    r.OnExecute = [&] {
        r.Connect();
        std::vector<float> buf(4096);
        while (!r.Terminated()) {
            snd::getData(r.Chan(), buf.data(), std::uint32_t(buf.size() * 4));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done = true;
    };
    r.Start();
    ASSERT_TRUE(pump([&] { return titles.size() >= 2; }, 10000)) << captions.join('|').toStdString();
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"One", "Two"}));
    // The captions tell the whole course of a connection in order, and the first title then takes
    // their place.
    EXPECT_EQ(captions.mid(0, 5), (QStringList{"connecting", "[Connecting]", "buffering", "stream ready", "One"}));
    EXPECT_TRUE(r.StreamReady());
    r.StopThread();
    // Stopping is allowed once; a second call is treated as a mistake of the caller and throws.
    EXPECT_THROW(r.StopThread(), std::logic_error);
    EXPECT_THROW(r.Connect(), std::logic_error); // from the main thread
    r.WaitFor();
    // Shows that the loop saw the stop and ran to its end, so the thread was not simply abandoned.
    EXPECT_TRUE(done);

    TNetStreamReader e(server.url("/status?code=404"), {}, &host, "TestReader2");
    // Connect returns after a refusal and does not throw, so the thread ends by itself and the
    // result is left in StreamError and the caption.
    e.OnExecute = [&] { e.Connect(); };
    e.Start();
    ASSERT_TRUE(pump([&] { return e.Finished(); }));
    EXPECT_TRUE(e.StreamError());
    EXPECT_EQ(e.Caption(), "Error code = 2");
    e.StopThread();
}

// The first pass lets the limit run out, the second stops the reader while the clock stands still.
// In the second, only the stop can have ended the wait.
TEST(NetStreamReader, ConnectGivesUpAfterTwentySecondsOfTheProgramClockOrAtStop) {
    StreamServer server;
    platform::SimulatedClock clock;
    clock.install();
    for (bool stop : {false, true}) {
        std::atomic<bool> returned{false};
        TNetStreamReader r(server.url("/silent"), {}, nullptr, "Silent");
        r.OnExecute = [&] {
            r.Connect();
            returned = true;
        };
        r.Start();
        ASSERT_TRUE(pump([&] { return r.Caption() == "connecting"; }));
        pump([] { return false; }, 100); // the reader is back from the connection step
        if (stop) {
            r.StopThread();
            const qint64 t0 = nowMs();
            EXPECT_TRUE(pump([&] { return returned.load(); }, 1000));
            // Measured in real time: the waiting reader has to look for the stop at short
            // intervals.
            EXPECT_LT(nowMs() - t0, 150);
        } else {
            // 199 * 100 ms are 19.9 s, just short of the limit, so the reader must still be
            // waiting; the next 100 ms complete the 20 s.
            for (int i = 0; i < 199; ++i) clock.advance(100);
            EXPECT_FALSE(pump([&] { return returned.load(); }, 300));
            clock.advance(100);
            EXPECT_TRUE(pump([&] { return returned.load(); }, 1000));
            // Giving up is a third outcome, neither ready nor an error, so a caller that tests
            // StreamError alone would miss it.
            EXPECT_FALSE(r.StreamReady());
            EXPECT_FALSE(r.StreamError());
            // Called in this branch alone, as the other has already stopped the reader and a
            // second call would throw.
            r.StopThread();
        }
        // The thread writes to `returned`, so it must have ended before this pass leaves its
        // scope.
        r.WaitFor();
    }
    platform::Clock::setInstance(nullptr);
}
