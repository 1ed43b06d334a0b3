// Shoutcast outputs (through icecast's shoutcast socket and a loopback stand-in), listener
// counters by server kind, slow servers and outputs that go away while they connect.
#include "stream_fixture.h"
#include "cast/encoder.h"
#include "clock.h"
#include "fake_shoutcast.h"
#include "service_hooks.h"

using namespace bctest;

namespace {

class ShoutcastOutputs : public StreamFixture {};

TEST_F(ShoutcastOutputs, V1ThroughIcecastStreamsAndTakesTitles)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    addOutput(QStringLiteral("127.0.0.1:%1").arg(ice->shoutcastPort()), 0,
              QString::fromStdString(ice->sourcePassword()));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return ice->adminGet("/admin/stats").find("<source mount=\"/sc.mp3\"") != std::string::npos; }, 10000));
    waitUntil([] { return false; }, 500);
    setTitle(QStringLiteral("Through The Shoutcast Port"));
    // icecast logs Shoutcast title updates only at debug level: its statistics show the title.
    EXPECT_TRUE(waitUntil([&] { return ice->adminGet("/admin/stats").find("<title>Through The Shoutcast Port</title>") != std::string::npos; }, 10000))
        << ice->adminGet("/admin/stats") << reports().join('\n').toStdString();
    const auto s = decodeWithFfmpeg(QString::fromStdString(ice->url("/sc.mp3")), 2);
    EXPECT_GT(toneWindows(s, 440.0), 0.9);
}

TEST_F(ShoutcastOutputs, V2LoginTitlesAndStatsUseTheStreamId)
{
    FakeShoutcast sc;
    m_settings.sBroadcastICQ = QStringLiteral("123");
    auto* v2 = addOutput(QStringLiteral("127.0.0.1:%1,3").arg(sc.port()), 0, QStringLiteral("pw"));
    addOutput(QStringLiteral("127.0.0.1:%1").arg(sc.port()), 0, QStringLiteral("pw"));
    v2->iEncoding = 0;
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    ASSERT_FALSE(sc.logins().empty());
    EXPECT_EQ(sc.logins()[0], "pw:#3\r\n");
    // The stand-in stores the source's header lines once it has read them after its answer.
    ASSERT_TRUE(waitUntil([&] { return !sc.sourceHeaders().empty(); }, 10000));
    const std::string h = sc.sourceHeaders();
    EXPECT_NE(h.find("icy-icq:123\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("icy-aim:\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("icy-irc:\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("content-type:audio/mpeg\r\n"), std::string::npos) << h;
    setTitle(QStringLiteral("\u00c9t\u00e9"));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : sc.requests())
            if (r.find("mode=updinfo") != std::string::npos) return true;
        return false;
    }, 10000));
    std::string upd;
    for (const auto& r : sc.requests())
        if (r.find("mode=updinfo") != std::string::npos) upd = r;
    // Shoutcast v2 with iEncoding 0: UTF-8; the stream id goes along.
    EXPECT_NE(upd.find("GET /admin.cgi?pass=pw&mode=updinfo&song=%C3%89t%C3%A9&sid=3 "), std::string::npos) << upd;
    // Statistics: sid 3 for "host:port,3", sid 1 for the plain form.
    sc.viewXml = "<SHOUTCASTSERVER><CURRENTLISTENERS>4</CURRENTLISTENERS><PEAKLISTENERS>9</PEAKLISTENERS></SHOUTCASTSERVER>";
    broadcast_stats::StartStatsReader(&m_settings);
    broadcast_stats::ReadAllNow();
    int sid3 = 0, sid1 = 0;
    for (const auto& r : sc.requests()) {
        if (r.find("mode=viewxml&page=1&sid=3 ") != std::string::npos) ++sid3;
        if (r.find("mode=viewxml&page=1&sid=1 ") != std::string::npos) ++sid1;
    }
    EXPECT_GE(sid3, 1);
    EXPECT_GE(sid1, 1);
    {
        TBroadcastLock lock;
        EXPECT_EQ(v2->Listeners(), 4);
        EXPECT_EQ(v2->PeakListeners(), 9); // the server's higher peak wins
    }
    sc.viewXml = "<SHOUTCASTSERVER><CURRENTLISTENERS>3</CURRENTLISTENERS><PEAKLISTENERS>5</PEAKLISTENERS></SHOUTCASTSERVER>";
    // The reader's own first pass (started above, answered before the change) may still publish
    // the old count after a read of ours: read again until the new answer is the one kept.
    EXPECT_TRUE(waitUntil([&] {
        broadcast_stats::ReadAllNow();
        TBroadcastLock lock;
        return v2->Listeners() == 3;
    }, 10000));
    {
        TBroadcastLock lock;
        EXPECT_EQ(v2->Listeners(), 3);
        EXPECT_EQ(v2->PeakListeners(), 9); // a lower server peak is ignored
    }
    EXPECT_EQ(broadcast_stats::GetTotalListeners(), 6);
    EXPECT_EQ(broadcast_stats::GetPeakListeners(), 8);
    broadcast_stats::StopStatsReader();
}

TEST_F(ShoutcastOutputs, CountersOfGarbageServersDisabledOutputsAndTheHistory)
{
    FakeShoutcast good, bad;
    good.viewXml = "<SHOUTCASTSERVER><CURRENTLISTENERS>2</CURRENTLISTENERS><PEAKLISTENERS>2</PEAKLISTENERS></SHOUTCASTSERVER>";
    bad.viewXml = "<html><body>garbage<<</b";
    // Statistics-only outputs: the relay settings say where to read.
    auto relay = [&](int port, const QString& pw) {
        auto* o = addOutput(QString());
        o->bUseRelay = true;
        o->iRelayType = 0;
        o->sRelayAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        o->sAdminPassword = pw;
        return o;
    };
    auto* g = relay(good.port(), QStringLiteral("secret1"));
    auto* b = relay(bad.port(), QStringLiteral("secret2"));
    auto* off = relay(good.port(), QStringLiteral("secret3"));
    off->bEnabled = false;
    off->SetListeners(7);
    off->SetPeakListeners(8);
    platform::SimulatedClock clock(QDateTime(QDate(2026, 5, 1), QTime(10, 0, 5)));
    clock.install();
    broadcast_stats::StartStatsReader(&m_settings);
    broadcast_stats::ReadAllNow();
    broadcast_stats::ReadAllNow(); // same minute: one history sample
    {
        TBroadcastLock lock;
        EXPECT_EQ(g->Listeners(), 2);
        EXPECT_EQ(g->StatsError, QString());
        EXPECT_EQ(g->Q.Count(), 1);
        EXPECT_EQ(b->Listeners(), 0);
        EXPECT_FALSE(b->StatsError.isEmpty());
        EXPECT_FALSE(b->StatsError.contains(QStringLiteral("secret2")));
        EXPECT_EQ(off->Listeners(), 7);
        EXPECT_EQ(off->PeakListeners(), 8);
        EXPECT_EQ(off->Q.Count(), 0);
    }
    EXPECT_EQ(broadcast_stats::GetTotalListeners(), 2);
    EXPECT_EQ(broadcast_stats::GetKnownListeners(), 2);
    clock.advance(60000);
    broadcast_stats::ReadAllNow();
    {
        TBroadcastLock lock;
        EXPECT_EQ(g->Q.Count(), 2);
        g->bEnabled = false;
    }
    // Only the garbage server and a disabled output left: nobody counted, so a played track
    // gets no number (the title macros still read 0).
    broadcast_stats::ReadAllNow();
    EXPECT_EQ(broadcast_stats::GetKnownListeners(), -1);
    EXPECT_EQ(broadcast_stats::GetListeners(), 0);
    broadcast_stats::StopStatsReader();
    EXPECT_EQ(broadcast_stats::GetKnownListeners(), -1);
    platform::Clock::setInstance(nullptr);
}

TEST_F(ShoutcastOutputs, AStatsServerThatNeverAnswersDoesNotHoldTheStop)
{
    FakeShoutcast mute;
    mute.answerHttp = false;
    auto* o = addOutput(QString());
    o->bUseRelay = true;
    o->iRelayType = 0;
    o->sRelayAddress = QStringLiteral("127.0.0.1:%1").arg(mute.port());
    broadcast_stats::StartStatsReader(&m_settings);
    ASSERT_TRUE(waitUntil([&] { return !mute.requests().empty(); }, 5000));
    const auto t0 = std::chrono::steady_clock::now();
    broadcast_stats::StopStatsReader();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1000);
}

// The seconds of audio waiting in output i's source queue (the feed thread's backlog).
double queuedSeconds(TBroadcastSettings& settings, int i)
{
    TBroadcastLock lock;
    if (i >= settings.BOutputs()->Count()) return 0;
    const auto split = settings.BOutputs()->GetItem(i)->SplitChan;
    const std::int64_t q = split ? snd::pushData(split, nullptr, 0) : 0;
    return q > 0 ? snd::bytesToSeconds(split, q) : 0;
}

// The stream as raw PCM through `cat` (1411 kbit/s), so that the kernel's socket buffers
// (megabytes) fill within seconds rather than minutes.
int addRawPcmEncoder(TBroadcastSettings& settings)
{
    TCustomEncoder* e = settings.CustomEncoders()->Add();
    e->CommandLine = QStringLiteral("cat");
    e->ContentType = QStringLiteral("audio/x-raw");
    return 7 + settings.CustomEncoders()->Count() - 1;
}

// A server that takes the stream at half its rate, the tone arriving in real time: the
// backlog passes 30 s, 20 s are dropped with the warning, and the stream goes on over the
// same connection.
TEST_F(ShoutcastOutputs, ASlowServerGetsTheBacklogWarningAndTheStreamGoesOn)
{
    FakeShoutcast slow;
    slow.readBytesPerSecond = 44100 * 4 / 2;
    addOutput(QStringLiteral("127.0.0.1:%1").arg(slow.port()), addRawPcmEncoder(m_settings), QStringLiteral("pw"));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    const QString warning = QStringLiteral("Sending data to a server is slow. Please check network upload speed (Output 1)");
    double most = 0;
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, queuedSeconds(m_settings, 0));
        return reports().contains(warning);
    }, 150000)) << reports().join('\n').toStdString() << " most queued " << most;
    EXPECT_LE(most, 31.0);
    const long long before = slow.bytesReceived();
    EXPECT_TRUE(waitUntil([&] { return slow.bytesReceived() > before + 200000; }, 10000));
    EXPECT_TRUE(connected(0));
    EXPECT_EQ(slow.logins().size(), 1u);
    EXPECT_TRUE(reports().filter(QStringLiteral("Server connection closed")).isEmpty()) << reports().join('\n').toStdString();
}

// A server that takes the login and then reads nothing, keeping its connection open: once
// the connection takes no more bytes, the output reports the closed connection within 35 s
// and logs in again; meanwhile the source queue never holds more than 31 s.
TEST_F(ShoutcastOutputs, AServerThatStopsReadingIsLeftAndLoggedInAgain)
{
    FakeShoutcast hung;
    hung.stopReadingAfterLogin = true;
    addOutput(QStringLiteral("127.0.0.1:%1").arg(hung.port()), addRawPcmEncoder(m_settings), QStringLiteral("pw"));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    const QString closed = QStringLiteral("Server connection closed (output 1) Restarting...");
    // The last time the connection took bytes: its send queue grew (its closing adds at most
    // one, for the FIN).
    long long sendQueue = -1;
    auto lastTaken = std::chrono::steady_clock::now();
    double most = 0;
    ASSERT_TRUE(waitUntil([&] {
        const long long q = hung.sourceSendQueue();
        if (q > sendQueue + 1) {
            sendQueue = q;
            lastTaken = std::chrono::steady_clock::now();
        }
        most = std::max(most, queuedSeconds(m_settings, 0));
        return reports().contains(closed);
    }, 180000)) << reports().join('\n').toStdString();
    const auto closedAt = reportTimes(closed).front();
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - lastTaken).count(), 35000)
        << "send queue " << sendQueue;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - lastTaken).count(), 29000);
    EXPECT_LE(most, 31.0);
    EXPECT_TRUE(waitUntil([&] { return hung.logins().size() >= 2 && connected(0); }, 15000))
        << reports().join('\n').toStdString();
}

TEST_F(ShoutcastOutputs, AnOutputDeletedWhileItConnectsLeavesNothingBehind)
{
    FakeShoutcast late;
    late.loginDelayMs = 800;
    addOutput(QStringLiteral("127.0.0.1:%1").arg(late.port()), 0, QStringLiteral("pw"));
    auto* other = addOutput(QString()); // statistics only, connects at once
    broadcast_main::StartOutput(0);
    broadcast_main::StartOutput(1);
    quint32 enc;
    {
        TBroadcastLock lock;
        enc = m_settings.BOutputs()->GetItem(0)->hEncoder;
        ASSERT_NE(enc, 0u);
    }
    // Deleted while the server keeps the login waiting.
    ASSERT_TRUE(waitUntil([&] { return !late.logins().empty(); }, 5000));
    {
        TBroadcastLock lock;
        m_settings.BOutputs()->Delete(0);
    }
    EXPECT_TRUE(waitUntil([&] { return !platform::sound::cast::encodeIsActive(enc); }, 5000));
    waitUntil([] { return false; }, 200);
    TBroadcastLock lock;
    EXPECT_NE(other->hEncoder, enc);
    EXPECT_EQ(other->ReaderThrd, nullptr);
    EXPECT_EQ(broadcast_main::PendingReconnectTimers(), 0);
}

} // namespace
