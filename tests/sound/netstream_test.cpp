// Network streams of the sound layer against the loopback stream server: headers and status
// lines, metadata cut out of the audio, Ogg links, positions, stalls, error codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "c_locale.h"
#include "netstream.h"
#include "sound.h"
#include "soundnet.h"
#include "stream_server.h"

using namespace platform::sound;
using soundtest::StreamServer;

namespace {

// Pulls (real time) until `done` or the time runs out; the pulled frames are dropped.
template <class F>
bool pullUntil(Handle h, F done, int ms = 8000) {
    std::vector<float> buf(4096 * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::int64_t got = getData(h, buf.data(), std::uint32_t(buf.size() * 4));
        if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

template <class F>
bool waitUntil(F done, int ms = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::vector<std::string> tags(Handle h, TagKind k) {
    std::vector<std::string> t;
    channelTags(h, k, t);
    return t;
}

// Ogg comments sorted, keys in lower case.
std::vector<std::string> sortedTags(Handle h) {
    auto t = tags(h, TagKind::Ogg);
    for (auto& s : t)
        for (std::size_t i = 0; i < s.size() && s[i] != '='; ++i) s[i] = char(std::tolower(static_cast<unsigned char>(s[i])));
    std::sort(t.begin(), t.end());
    return t;
}

struct NetStreamTest : ::testing::Test {
    void SetUp() override {
        setNetBufferMs(1000);
        setNetReadTimeoutMs(0);
        setNetPlaylist(1);
    }
    void TearDown() override {
        for (Handle h : handles) freeChannel(h);
        setNetPlaylist(0);
        setNetBufferMs(5000);
    }
    Handle open(const QString& url, std::string* status = nullptr) {
        Handle h = createURLStream(url.toStdString(), FlagFloat | FlagDecode, [status](const std::string& s) {
            if (status) *status = s;
        });
        if (h) handles.push_back(h);
        return h;
    }
    StreamServer server;
    std::vector<Handle> handles;
};

} // namespace

TEST(IcyParsing, CutterTakesAudioAndNewTextBlocksOnly) {
    // Blocks: A, A (same text), garbage, B; the last block is cut off by the end of the data.
    auto block = [](const std::string& t) {
        std::string b(1, char((t.size() + 15) / 16));
        b += t;
        b.append(std::size_t((t.size() + 15) / 16 * 16 - t.size()), '\0');
        return b;
    };
    std::string in = std::string(4, 'a') + block("StreamTitle='A';") + std::string(4, 'b') + block("StreamTitle='A';") +
                     std::string(4, 'c') + block(std::string("\x01\x02\xff\x00zz", 6)) + std::string(4, 'd') +
                     block("StreamTitle='B';") + std::string(4, 'e') + std::string(1, '\x05') + "StreamTitle='C'";
    std::string audio;
    std::vector<std::string> metas;
    detail::IcyCutter cut(4);
    // Fed in every split, to catch state kept across calls.
    for (std::size_t step : {std::size_t(1), std::size_t(3), in.size()}) {
        audio.clear();
        metas.clear();
        detail::IcyCutter c(4);
        for (std::size_t i = 0; i < in.size(); i += step)
            c.feed(reinterpret_cast<const std::uint8_t*>(in.data()) + i, std::min(step, in.size() - i),
                   [&](const std::uint8_t* d, std::size_t n) {
                       audio.append(reinterpret_cast<const char*>(d), n);
                       return true;
                   },
                   [&](const std::string& t) { metas.push_back(t); });
        EXPECT_EQ(audio, "aaaabbbbccccddddeeee") << step;
        EXPECT_EQ(metas, (std::vector<std::string>{"StreamTitle='A';", "StreamTitle='B';"})) << step;
    }
}

TEST(IcyParsing, PlaylistEntriesHeadersAndStatusCodes) {
    EXPECT_EQ(detail::firstPlaylistEntry("[playlist]\nFile1=file:///etc/passwd\nTitle1=x\nFile2=http://h/a\n"), "http://h/a");
    EXPECT_EQ(detail::firstPlaylistEntry("#EXTM3U\r\n/local/file.mp3\r\nHTTPS://h:8000/s\r\n"), "HTTPS://h:8000/s");
    EXPECT_EQ(detail::firstPlaylistEntry("[playlist]\nFile1=C:\\music\\a.mp3\n"), "");
    EXPECT_EQ(detail::statusCode("ICY 200 OK"), 200);
    EXPECT_EQ(detail::statusCode("HTTP/1.1 404 Not Found"), 404);
    EXPECT_EQ(detail::statusCode("garbage"), 0);
    const auto lines = detail::splitHeaderLines("ICY 200 OK\r\nicy-name: Radio\r\nICY-BR:128\r\n\r\nbody");
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(detail::headerValue(lines, "icy-br"), "128");
    EXPECT_EQ(detail::headerValue(lines, "icy-name"), "Radio");
}

TEST_F(NetStreamTest, HttpAndIcyAnswersKeepTheirHeadersAndMetadata) {
    for (const char* icy : {"0", "1"}) {
        std::string status;
        Handle h = open(server.url(QStringLiteral("/stream?icy=%1&metaint=8000&titles=Artist%20-%20Song&name=Radio%20One&br=128")
                                       .arg(icy)),
                        &status);
        ASSERT_NE(h, 0u) << lastError();
        const bool isIcy = icy[0] == '1';
        EXPECT_EQ(status, isIcy ? "ICY 200 OK" : "HTTP/1.0 200 OK");
        const auto head = tags(h, isIcy ? TagKind::Icy : TagKind::Http);
        ASSERT_FALSE(head.empty());
        EXPECT_EQ(head.front(), status);
        EXPECT_NE(std::find(head.begin(), head.end(), "icy-name: Radio One"), head.end());
        EXPECT_TRUE(tags(h, isIcy ? TagKind::Http : TagKind::Icy).empty());
        ChannelInfo info;
        ASSERT_TRUE(getInfo(h, info));
        EXPECT_EQ(info.type, ChannelType::FileMp3);
        EXPECT_EQ(info.rate, 44100);
        // 1000 ms at 128 kbit/s.
        EXPECT_EQ(streamFilePosition(h, FilePosition::End), 16000);
        EXPECT_TRUE(pullUntil(h, [&] { return !tags(h, TagKind::Meta).empty(); }));
        EXPECT_EQ(tags(h, TagKind::Meta).front(), "StreamTitle='Artist - Song';StreamUrl='http://x/';");
    }
}

TEST_F(NetStreamTest, PositionsCountAudioBytesWithoutMetadata) {
    const qint64 limit = 100000;
    Handle h = open(server.url(QStringLiteral("/stream?metaint=1000&titles=A~B~C&limit=%1").arg(limit)));
    ASSERT_NE(h, 0u) << lastError();
    EXPECT_TRUE(pullUntil(h, [&] { return streamFilePosition(h, FilePosition::Connected) == 0; }));
    EXPECT_EQ(streamFilePosition(h, FilePosition::Download), limit);
    const std::int64_t cur = streamFilePosition(h, FilePosition::Current);
    EXPECT_GT(cur, 0);
    EXPECT_EQ(streamFilePosition(h, FilePosition::Buffer), limit - cur);
    // The download ended: the stream plays out and stops.
    EXPECT_TRUE(pullUntil(h, [&] { return isActive(h) == ActiveState::Stopped; }));
}

TEST_F(NetStreamTest, OneMetadataSyncPerChangedBlockAndOneChainSyncPerOggLink) {
    // Titles A, A, garbage, B, B...: two syncs.
    const QString garbage = QByteArray("\x01\x02\x03\xff", 4).toHex();
    Handle h = open(server.url(QStringLiteral("/stream?metaint=4000&raw=%1~%1~%2~%3&bps=16000")
                                   .arg(QString(QByteArray("StreamTitle='A';").toHex()), garbage,
                                        QString(QByteArray("StreamTitle='B';").toHex()))));
    ASSERT_NE(h, 0u) << lastError();
    std::atomic<int> metaSyncs{0};
    setSync(h, SyncType::Metadata, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++metaSyncs; });
    EXPECT_TRUE(pullUntil(h, [&] { return tags(h, TagKind::Meta) == std::vector<std::string>{"StreamTitle='B';"}; }));
    // The first block may have arrived before the sync was set.
    EXPECT_GE(metaSyncs.load(), 1);
    EXPECT_LE(metaSyncs.load(), 2);
    const int before = metaSyncs;
    pullUntil(h, [] { return false; }, 300);
    EXPECT_EQ(metaSyncs.load(), before);

    Handle o = open(server.url("/stream?file=chain.ogg&loop=0&ctype=application/ogg"));
    ASSERT_NE(o, 0u) << lastError();
    EXPECT_EQ(sortedTags(o), (std::vector<std::string>{"artist=A", "title=One"}));
    std::atomic<int> links{0};
    setSync(o, SyncType::OggChange, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++links; });
    EXPECT_TRUE(pullUntil(o, [&] { return isActive(o) == ActiveState::Stopped; }));
    EXPECT_EQ(links.load(), 1);
    EXPECT_EQ(sortedTags(o), (std::vector<std::string>{"artist=B", "title=Two"}));
}

TEST_F(NetStreamTest, OggLinkWithAnotherRateIsResampledToTheFirstLinksRate) {
    // 3 s of 440 Hz at 44.1 kHz stereo, then 3 s of 880 Hz at 22.05 kHz mono.
    Handle h = open(server.url("/stream?file=ratechain.ogg&loop=0&ctype=application/ogg"));
    ASSERT_NE(h, 0u) << lastError();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(h, info));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
    std::atomic<int> links{0};
    setSync(h, SyncType::OggChange, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++links; });
    std::vector<float> all, buf(4096 * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isActive(h) != ActiveState::Stopped && std::chrono::steady_clock::now() < end) {
        const std::int64_t got = getData(h, buf.data(), std::uint32_t(buf.size() * 4));
        if (got > 0) all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(isActive(h), ActiveState::Stopped);
    EXPECT_EQ(links.load(), 1);
    EXPECT_EQ(sortedTags(h), (std::vector<std::string>{"artist=C", "title=Three"}));
    // Six seconds at 44.1 kHz (unresampled, the second link would last 1.5 s).
    const std::int64_t frames = std::int64_t(all.size() / 2);
    EXPECT_NEAR(double(frames), 6.0 * 44100, 0.05 * 44100);
    // Rising zero crossings of the left channel over one second of each link: the tone keeps
    // its pitch (1760 Hz if the link were played at the wrong rate).
    auto risingPerSecond = [&](double from) {
        int n = 0;
        const std::int64_t a = std::int64_t(from * 44100), b = a + 44100;
        for (std::int64_t i = a + 1; i < b && i < frames; ++i)
            if (all[std::size_t(i - 1) * 2] < 0 && all[std::size_t(i) * 2] >= 0) ++n;
        return n;
    };
    EXPECT_NEAR(risingPerSecond(1.0), 440, 3);
    EXPECT_NEAR(risingPerSecond(4.0), 880, 3);
}

TEST_F(NetStreamTest, StalledWhileTheServerPausesWithTheSocketOpen) {
    Handle h = open(server.url("/stream?limit=40000&after=silent"));
    ASSERT_NE(h, 0u) << lastError();
    // The pull runs faster than real time and catches up with the download while the bytes
    // still come, stalled for a moment each time: the stall meant is the one after the
    // server's last byte, once the decoder has taken everything.
    EXPECT_TRUE(pullUntil(h, [&] {
        return isActive(h) == ActiveState::Stalled && streamFilePosition(h, FilePosition::Download) == 40000 &&
               streamFilePosition(h, FilePosition::Buffer) == 0;
    })) << "downloaded " << streamFilePosition(h, FilePosition::Download) << ", buffered "
        << streamFilePosition(h, FilePosition::Buffer);
    // It stays so while the server keeps the socket open.
    std::vector<float> buf(4096 * 2);
    EXPECT_EQ(getData(h, buf.data(), std::uint32_t(buf.size() * 4)), 0);
    EXPECT_EQ(isActive(h), ActiveState::Stalled);
    EXPECT_EQ(streamFilePosition(h, FilePosition::Connected), 1);
    EXPECT_EQ(streamFilePosition(h, FilePosition::Buffer), 0);
    // Freeing it while the download waits returns at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(freeChannel(h));
    handles.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(NetStreamTest, WindowsMediaStreamsTellTheirType) {
    Handle h = open(server.url("/stream?file=a.wma&ctype=video/x-ms-asf"));
    ASSERT_NE(h, 0u) << lastError();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(h, info));
    EXPECT_EQ(info.type, ChannelType::Wma);
    const auto t = tags(h, TagKind::Wma);
    EXPECT_NE(std::find(t.begin(), t.end(), "title=Windows Radio"), t.end());
    EXPECT_GE(streamFilePosition(h, FilePosition::WmaBuffer), 0);
}

// An "mms://" address goes to FFmpeg's Windows Media client (MMS over HTTP first); the
// fixture frames a.wma (5 s, 440 Hz) as such a server does. It plays whole, at its pitch.
TEST_F(NetStreamTest, MmsAddressPlaysWindowsMediaOverHttp) {
    QString url = server.url("/mms?file=a.wma");
    ASSERT_TRUE(url.startsWith("http://"));
    url.replace(0, 4, "mms");
    Handle h = open(url);
    ASSERT_NE(h, 0u) << lastError();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(h, info));
    EXPECT_EQ(info.type, ChannelType::Wma);
    EXPECT_EQ(info.rate, 44100);
    const auto t = tags(h, TagKind::Wma);
    EXPECT_NE(std::find(t.begin(), t.end(), "title=Windows Radio"), t.end());
    std::vector<float> all, buf(4096 * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isActive(h) != ActiveState::Stopped && std::chrono::steady_clock::now() < end) {
        const std::int64_t got = getData(h, buf.data(), std::uint32_t(buf.size() * 4));
        if (got > 0) all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(isActive(h), ActiveState::Stopped);
    const std::int64_t frames = std::int64_t(all.size() / 2);
    EXPECT_NEAR(double(frames), 5.0 * 44100, 0.1 * 44100);
    int rising = 0;
    for (std::int64_t i = 44101; i < 2 * 44100 && i < frames; ++i)
        if (all[std::size_t(i - 1) * 2] < 0 && all[std::size_t(i) * 2] >= 0) ++rising;
    EXPECT_NEAR(rising, 440, 3);
}

TEST_F(NetStreamTest, PlaylistAnswerIsFollowedToItsFirstNetworkEntry) {
    Handle h = open(server.url("/list.pls?target=/stream%3Fname%3DListed"));
    ASSERT_NE(h, 0u) << lastError();
    EXPECT_NE(tags(h, TagKind::Http).size(), 0u);
    EXPECT_EQ(detail::headerValue(tags(h, TagKind::Http), "icy-name"), "Listed");
    const QStringList log = server.requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].endsWith("/stream?name=Listed"));
}

TEST_F(NetStreamTest, FailuresGiveTheirCodes) {
    struct Case {
        QString url;
        int code;
        std::string status;
    };
    const std::vector<Case> cases{
        {server.url("/status?code=404"), ErrFileOpen, "HTTP/1.0 404 Not Found"},
        {server.url("/status?code=401"), ErrDenied, "HTTP/1.0 401 Unauthorized"},
        {server.url("/status?code=403"), ErrDenied, "HTTP/1.0 403 Forbidden"},
        {server.url("/status?code=503"), ErrFileOpen, "HTTP/1.0 503 Service Unavailable"},
        {server.url("/file?name=page.html&ctype=text/html"), ErrFileFormat, "HTTP/1.0 200 OK"},
        {server.url("/hdrclose"), ErrFileOpen, ""},
        {server.url("/redirect"), ErrFileOpen, ""},
        {QStringLiteral("http://127.0.0.1:%1/").arg(StreamServer::deadPort()), ErrFileOpen, ""},
        {QStringLiteral("rtsp://127.0.0.1/x"), ErrProtocol, ""},
        {QStringLiteral("file:///etc/passwd"), ErrProtocol, ""},
    };
    for (const Case& c : cases) {
        std::string status;
        EXPECT_EQ(open(c.url, &status), 0u) << c.url.toStdString();
        EXPECT_EQ(lastError(), c.code) << c.url.toStdString();
        if (!c.status.empty()) {
            EXPECT_EQ(status, c.status) << c.url.toStdString();
        }
    }
    // A server that answers nothing: time-out after the read time-out.
    setNetReadTimeoutMs(300);
    EXPECT_EQ(open(server.url("/silent")), 0u);
    EXPECT_EQ(lastError(), ErrTimeout);
    // Headers, then nothing: the format cannot be found in time.
    EXPECT_EQ(open(server.url("/stream?limit=0&after=silent")), 0u);
    EXPECT_EQ(lastError(), ErrTimeout);
}

TEST_F(NetStreamTest, CancelEndsAnOpenAtOnce) {
    std::atomic<bool> cancel{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(createURLStream(server.url("/silent").toStdString(), FlagFloat, {}, &cancel), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    t.join();
}

// A server that holds its answer, or answers with a body that is no audio, is given up on its
// own terms whatever the read time-out: no answer within the connection time-out is a
// time-out (40); no audio in the probe's 64 KiB is no stream (41).
TEST_F(NetStreamTest, SilentAndNoiseServersAreGivenUpEarly) {
    setNetReadTimeoutMs(10000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(open(server.url("/silent")), 0u);
    EXPECT_EQ(lastError(), ErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(9000))
        << "the answer was waited for past the connection time-out";
    EXPECT_EQ(open(server.url("/random?bps=16000")), 0u);
    EXPECT_EQ(lastError(), ErrFileFormat);
}

// A stream that goes silent with its socket open: once its download gives up (the read
// time-out), nothing of what came before the gap is played after it.
TEST_F(NetStreamTest, NothingIsPlayedAfterTheReadTimeOutOfASilentStream) {
    setNetReadTimeoutMs(1500);
    Handle h = open(server.url("/stream?limit=40000&after=silent"));
    ASSERT_NE(h, 0u) << lastError();
    // The gap: every byte the server sent is downloaded and decoded, and the stream stays
    // stalled for half a second (on a busy machine a stall can also be a moment in which the
    // download or the decoder has not caught up with what the server already sent).
    std::chrono::steady_clock::time_point stalledSince{};
    ASSERT_TRUE(pullUntil(h, [&] {
        if (isActive(h) != ActiveState::Stalled || streamFilePosition(h, FilePosition::Download) < 40000 ||
            streamFilePosition(h, FilePosition::Buffer) > 0) {
            stalledSince = {};
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stalledSince == std::chrono::steady_clock::time_point{}) stalledSince = now;
        return now - stalledSince > std::chrono::milliseconds(500);
    }));
    std::int64_t after = 0;
    std::vector<float> buf(4096 * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isActive(h) != ActiveState::Stopped && std::chrono::steady_clock::now() < end) {
        const std::int64_t got = getData(h, buf.data(), std::uint32_t(buf.size() * 4));
        if (got > 0) after += got;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(isActive(h), ActiveState::Stopped);
    EXPECT_EQ(after, 0) << "part of the stream came after its gap";
}

// The read time-out bounds the time without audio, not the time between bytes. A server that
// answers and then trickles a byte a second fails the open with the time-out about the read
// time-out after its answer (not at the connection's and read time-outs together); one that
// trickles after a burst of audio ends about the read time-out after the burst, where before
// each byte kept it waiting. A stream slower than real time is no trickle: it stays.
TEST_F(NetStreamTest, ATrickleOfBytesTimesOutAsSilenceDoes) {
    using namespace std::chrono;
    setNetReadTimeoutMs(1500);
    auto t0 = steady_clock::now();
    EXPECT_EQ(open(server.url("/stream?bps=1&chunk=1")), 0u);
    EXPECT_EQ(lastError(), ErrTimeout);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(4000)) << "the trickle held the open past its read time-out";

    Handle h = open(server.url("/stream?burst=20000&bps=1&chunk=1"));
    ASSERT_NE(h, 0u) << lastError();
    t0 = steady_clock::now();
    EXPECT_TRUE(pullUntil(h, [&] { return isActive(h) == ActiveState::Stopped; }, 8000))
        << "still " << int(isActive(h)) << " after 8 s, downloaded " << streamFilePosition(h, FilePosition::Download);
    EXPECT_EQ(streamFilePosition(h, FilePosition::Connected), 0);
    EXPECT_EQ(streamFilePosition(h, FilePosition::Complete), 0);

    // Half real time (8000 bytes a second of a 128 kbit/s stream) in pieces of 1000 bytes.
    Handle slow = open(server.url("/stream?burst=4000&bps=8000&chunk=1000"));
    ASSERT_NE(slow, 0u) << lastError();
    pullUntil(slow, [] { return false; }, 4000);
    EXPECT_EQ(streamFilePosition(slow, FilePosition::Connected), 1) << "a slow stream was taken for a trickle";
    EXPECT_NE(isActive(slow), ActiveState::Stopped);
}

// Header names in any letter case, under any locale: under Turkish rules the C library does
// not take 'I' for the capital of 'i', and names such as "Icy-MetaInt" and "Icy-Br" are still
// the stream's. Its titles are read, its metadata blocks never reach the decoder (the download
// counts the audio bytes alone) and its announced rate sizes the buffer.
TEST_F(NetStreamTest, CapitalisedIcyHeadersUnderATurkishLocale) {
    testutil::ScopedCLocale turkish(testutil::kTurkishLocale);
    if (!turkish.ok()) GTEST_SKIP() << testutil::kTurkishLocaleMissing;
    for (const char* icy : {"0", "1"}) {
        SCOPED_TRACE(icy);
        const qint64 limit = 60000;
        // "Icy-Br: 64" (the file is 128 kbit/s): a buffer of 1000 ms at 64 kbit/s.
        Handle h = open(server.url(QStringLiteral("/stream?caps=1&icy=%1&metaint=1000&titles=Tone%20Title%20Ok&br=64&limit=%2")
                                       .arg(QLatin1String(icy))
                                       .arg(limit)));
        ASSERT_NE(h, 0u) << lastError();
        EXPECT_EQ(streamFilePosition(h, FilePosition::End), 8000);
        EXPECT_TRUE(pullUntil(h, [&] { return streamFilePosition(h, FilePosition::Connected) == 0; }));
        EXPECT_EQ(streamFilePosition(h, FilePosition::Download), limit) << "metadata went to the decoder";
        const auto meta = tags(h, TagKind::Meta);
        ASSERT_FALSE(meta.empty()) << "no title was read";
        EXPECT_EQ(meta.front(), "StreamTitle='Tone Title Ok';StreamUrl='http://x/';");
        const auto head = tags(h, icy[0] == '1' ? TagKind::Icy : TagKind::Http);
        EXPECT_NE(std::find(head.begin(), head.end(), "Icy-MetaInt: 1000"), head.end());
    }
}
