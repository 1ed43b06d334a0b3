// Outputs streaming to the private icecast2: every format as a mount with its content type,
// listeners hear the tone, stream information, titles once per change, failures and
// reconnects.
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <random>

#include "stream_fixture.h"
#include "cast/encoder.h"

using namespace bctest;

namespace {

class IcecastOutputs : public StreamFixture {};

std::string statsFor(testutil::IcecastServer* ice, const std::string& mount)
{
    const std::string xml = ice->adminGet("/admin/stats");
    const auto at = xml.find("<source mount=\"" + mount + "\"");
    if (at == std::string::npos) return {};
    return xml.substr(at, xml.find("</source>", at) - at);
}

// Title updates icecast received for a mount (its log names each one).
int metadataUpdates(testutil::IcecastServer* ice, const std::string& mount)
{
    const std::string log = ice->errorLog();
    const std::string key = "Metadata on mountpoint " + mount + " changed";
    int n = 0;
    for (size_t at = 0; (at = log.find(key, at)) != std::string::npos; ++at) ++n;
    return n;
}

std::string element(const std::string& xml, const std::string& name)
{
    const auto a = xml.find("<" + name + ">");
    if (a == std::string::npos) return {};
    const auto b = xml.find("</" + name + ">", a);
    return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

TEST_F(IcecastOutputs, EveryFormatStreamsItsContentTypeAndTheToneIsHeard)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* custom = m_settings.CustomEncoders()->Add();
    custom->CommandLine = QStringLiteral(
        "ffmpeg -loglevel -8 -f s16le -ar {SAMPLERATE} -ac 2 -i - -f mp3 -b:a {Bitrate}k -");
    custom->ContentType = QStringLiteral("audio/mpeg");
    struct F {
        const char* mount;
        int format;
        const char* type;
    } formats[] = {{"/mp3", 0, "audio/mpeg"}, {"/ogg", 1, "application/ogg"}, {"/aac", 2, "audio/aac"},
                   {"/flac", 4, "application/ogg"}, {"/opus", 5, "application/ogg"}, {"/custom", 7, "audio/mpeg"}};
    for (const F& f : formats) {
        auto* o = addIcecast(QString::fromLatin1(f.mount), f.format);
        if (f.format == 5) o->iSampleRate = 48000;
    }
    m_tone.start();
    for (int i = 0; i < int(std::size(formats)); ++i) broadcast_main::StartOutput(i);
    for (int i = 0; i < int(std::size(formats)); ++i) ASSERT_TRUE(waitConnected(i)) << formats[i].mount << " " << reports().join('\n').toStdString();
    for (const F& f : formats) {
        std::string st;
        waitUntil([&] { return !(st = statsFor(ice, f.mount)).empty(); }, 15000);
        ASSERT_FALSE(st.empty()) << f.mount << ice->errorLog();
        // the encoder's stream is flowing
        EXPECT_TRUE(waitUntil([&] { return std::atoll(element(statsFor(ice, f.mount), "total_bytes_read").c_str()) > 16000; }, 15000))
            << f.mount << statsFor(ice, f.mount);
        // icecast names Ogg streams by its container type
        const std::string type = element(st, "server_type");
        EXPECT_TRUE(type == f.type || (std::string(f.type) == "application/ogg" && type == "audio/ogg"))
            << f.mount << " " << type;
    }
    // What each encoder produced and sent (the statistics' "Data encoded/sent"): at least what
    // the server has read, never more sent than produced.
    for (int i = 0; i < int(std::size(formats)); ++i) {
        const long long read = std::atoll(element(statsFor(ice, formats[i].mount), "total_bytes_read").c_str());
        quint32 enc;
        {
            TBroadcastLock lock;
            enc = m_settings.BOutputs()->GetItem(i)->hEncoder;
        }
        const broadcast_main::TEncoderBytes b = broadcast_main::EncoderBytes(enc);
        EXPECT_GE(b.Sent, read) << formats[i].mount;
        EXPECT_GT(b.Sent, 16000) << formats[i].mount;
        EXPECT_LE(b.Sent, b.Encoded) << formats[i].mount;
    }
    EXPECT_EQ(broadcast_main::EncoderBytes(0).Encoded, -1);
    // Listeners record each stream; decoded, it holds the tone in (almost) every window.
    std::vector<std::unique_ptr<QProcess>> listeners;
    for (const F& f : formats) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
                                          QStringLiteral("-o"), m_dir.filePath(QString::fromLatin1(f.mount + 1)),
                                          QString::fromStdString(ice->url(f.mount))});
        listeners.push_back(std::move(p));
    }
    for (size_t k = 0; k < listeners.size(); ++k) {
        auto& p = listeners[k];
        waitUntil([&] { return p->state() == QProcess::NotRunning; }, 30000);
        const QString file = m_dir.filePath(QString::fromLatin1(formats[k].mount + 1));
        const auto s = decodeWithFfmpeg(file, 0);
        EXPECT_GT(s.size(), 44100u * 3 / 2) << formats[k].mount << " " << QFileInfo(file).size();
        EXPECT_GT(toneWindows(s, 440.0), 0.9) << formats[k].mount << (QFileInfo(file).size() ? "" : ice->errorLog());
    }
    EXPECT_EQ(results().size(), std::size(formats));
}

TEST_F(IcecastOutputs, StreamInformationFromTheOutputOrTheGlobalSettings)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    m_settings.sStreamTitle = QStringLiteral("Global Station");
    m_settings.sStreamGenre = QStringLiteral("Jazz");
    auto* own = addIcecast(QStringLiteral("/own"));
    own->OverrideInfo = true;
    own->sStreamTitle = QStringLiteral("Own Name");
    own->sStreamGenre = QStringLiteral("Rock");
    addIcecast(QStringLiteral("/global"));
    m_tone.start();
    broadcast_main::StartOutput(0);
    broadcast_main::StartOutput(1);
    ASSERT_TRUE(waitConnected(0));
    ASSERT_TRUE(waitConnected(1));
    auto probe = [&](const std::string& mount) {
        QProcess p;
        p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-icy"),
                                            QStringLiteral("1"), QStringLiteral("-show_format"),
                                            QString::fromStdString(ice->url(mount))});
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString a = probe("/own"), b = probe("/global");
    EXPECT_TRUE(a.contains(QStringLiteral("icy-name=Own Name"))) << a.toStdString() << ice->errorLog();
    EXPECT_TRUE(a.contains(QStringLiteral("icy-genre=Rock"))) << a.toStdString();
    EXPECT_TRUE(b.contains(QStringLiteral("icy-name=Global Station"))) << b.toStdString();
    EXPECT_TRUE(b.contains(QStringLiteral("icy-genre=Jazz"))) << b.toStdString();
}

// The StreamTitle texts a listener asking for ICY metadata gets within `seconds`.
QStringList icyTitles(const std::string& url, int seconds)
{
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-D"), QStringLiteral("-"),
                                     QStringLiteral("-H"), QStringLiteral("Icy-MetaData: 1"), QStringLiteral("--max-time"),
                                     QString::number(seconds), QString::fromStdString(url)});
    p.waitForFinished(seconds * 1000 + 10000);
    const QByteArray all = p.readAllStandardOutput();
    const qsizetype hdrEnd = all.indexOf("\r\n\r\n");
    QStringList titles;
    if (hdrEnd < 0) return titles;
    const QByteArray hdr = all.left(hdrEnd).toLower();
    const qsizetype mi = hdr.indexOf("icy-metaint:");
    if (mi < 0) return titles;
    const int metaint = hdr.mid(mi + 12, hdr.indexOf('\r', mi) - mi - 12).trimmed().toInt();
    qsizetype at = hdrEnd + 4;
    while (metaint > 0 && at + metaint < all.size()) {
        at += metaint;
        const int len = (unsigned char)all[at] * 16;
        const QByteArray meta = all.mid(at + 1, len);
        at += 1 + len;
        const qsizetype t = meta.indexOf("StreamTitle='");
        if (t >= 0) titles << QString::fromLatin1(meta.mid(t + 13, meta.indexOf("';", t) - t - 13));
    }
    return titles;
}

TEST_F(IcecastOutputs, TitlesGoOutOncePerChangeInTheEncodingOfTheirKind)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    addIcecast(QStringLiteral("/tmp3"), 0);
    addIcecast(QStringLiteral("/togg"), 1);
    m_tone.start();
    broadcast_main::StartOutput(0);
    broadcast_main::StartOutput(1);
    ASSERT_TRUE(waitConnected(0));
    ASSERT_TRUE(waitConnected(1));
    auto updates = [&](const std::string& mount) { return metadataUpdates(ice, mount); };
    ASSERT_TRUE(waitUntil([&] { return !statsFor(ice, "/tmp3").empty() && !statsFor(ice, "/togg").empty(); }, 10000));
    // Icecast takes a title for an Ogg mount only once it has read the stream's Vorbis header
    // (the encoder's first pages may come late on a busy machine).
    ASSERT_TRUE(waitUntil([&] { return ice->errorLog().find("seen initial vorbis header") != std::string::npos; }, 10000))
        << ice->errorLog();
    waitUntil([] { return false; }, 500);
    const QString title = QStringLiteral("Caf\u00e9 & \"Bar\" \u4e2d");
    setTitle(title);
    ASSERT_TRUE(waitUntil([&] { return updates("/tmp3") == 1 && updates("/togg") == 1; }, 10000))
        << ice->errorLog();
    setTitle(title); // unchanged: nothing sent
    broadcast_main::SetCastTitle(title);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(updates("/tmp3"), 1);
    EXPECT_EQ(updates("/togg"), 1);
    // The bytes that arrived (icecast logs them as they came): MP3 on Icecast with iEncoding 0
    // in the ANSI code page, "?" for what it lacks; Ogg Vorbis in UTF-8.
    const std::string log = ice->errorLog();
    EXPECT_NE(log.find("/tmp3 changed to \"Caf\xE9 & \"Bar\" ?\""), std::string::npos) << log;
    EXPECT_NE(log.find("/togg changed to \"Caf\xC3\xA9 & \"Bar\" \xE4\xB8\xAD\""), std::string::npos) << log;
    EXPECT_EQ(broadcast_main::GetCastTitle(), title);
    // An MP3 listener gets the title.
    setTitle(QStringLiteral("Second Song"));
    ASSERT_TRUE(waitUntil([&] { return updates("/tmp3") == 2; }, 10000));
    // (the burst a new listener gets may still carry the title before)
    const QStringList titles = icyTitles(ice->url("/tmp3"), 3);
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last(), QStringLiteral("Second Song"));
    // A title with line breaks (from a tag) goes out on one line, each break a blank.
    setTitle(QStringLiteral("Line one\r\nLine two\nthree"));
    ASSERT_TRUE(waitUntil([&] { return updates("/tmp3") == 3; }, 10000));
    const QStringList lines = icyTitles(ice->url("/tmp3"), 3);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Line one Line two three"));
}

// An Ogg mount refuses titles until icecast has read the stream's first header page. A title
// sent before that (here the encoder starts writing 3 s after the connection) is sent again
// until the mount takes it, with no warning.
TEST_F(IcecastOutputs, AnOggTitleRefusedBeforeTheStreamHeaderIsSentAgain)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* e = m_settings.CustomEncoders()->Add();
    e->CommandLine = QStringLiteral("sh -c \"sleep 3 && exec oggenc -Q -r -B 16 -C 2 -R {samplerate} -b 96 -o - -\"");
    e->ContentType = QStringLiteral("application/ogg");
    addIcecast(QStringLiteral("/lateheader"), 7);
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    const QString title = QStringLiteral("Sent Before The Header");
    setTitle(title);
    auto requests = [&] { // (the only mount here; icecast logs no query)
        const std::string log = ice->accessLog();
        int n = 0;
        for (size_t at = 0; (at = log.find("GET /admin/metadata ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // refused at first (no header yet) ...
    ASSERT_TRUE(waitUntil([&] { return requests() >= 1; }, 10000)) << ice->accessLog();
    // ... then taken once the header has come
    ASSERT_TRUE(waitUntil([&] { return metadataUpdates(ice, "/lateheader") == 1; }, 20000)) << ice->errorLog();
    EXPECT_GE(requests(), 2);
    EXPECT_NE(ice->errorLog().find("/lateheader changed to \"Sent Before The Header\""), std::string::npos);
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(metadataUpdates(ice, "/lateheader"), 1); // taken: not sent again
    EXPECT_TRUE(reports().filter(QStringLiteral("Title update failed")).isEmpty()) << reports().join('\n').toStdString();
}

// An Opus mount never takes a title (icecast answers that it will not accept updates): the
// warning goes out once per connection, not at every title, while an MP3 mount beside it takes
// each one; a new connection is told again, once. (The connection is made older than the time
// an Ogg mount is given to read its stream's header, so a refusal counts at once.)
TEST_F(IcecastOutputs, AMountThatRefusesTitlesIsReportedOncePerConnection)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* opus = addIcecast(QStringLiteral("/refuses.opus"), 5);
    opus->iSampleRate = 48000;
    addIcecast(QStringLiteral("/takes.mp3"), 0);
    m_tone.start();
    const QString warning = QStringLiteral("[W37] Warning! Title update failed (Output 1)");
    int titles = 0;
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        for (int i = 0; i < 2; ++i) broadcast_main::StartOutput(i);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(waitConnected(i)) << reports().join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return !statsFor(ice, "/refuses.opus").empty() && !statsFor(ice, "/takes.mp3").empty(); },
                              10000));
        {
            TBroadcastLock lock;
            opus->FConnectedTS -= 60000;
        }
        for (int k = 0; k < 3; ++k) {
            const std::string title = "Track " + std::to_string(++titles);
            setTitle(QString::fromStdString(title));
            // (the MP3 output comes after the Opus one in each pass)
            ASSERT_TRUE(waitUntil([&] { return ice->errorLog().find("/takes.mp3 changed to \"" + title + "\"") != std::string::npos; },
                                  10000))
                << ice->errorLog();
        }
        EXPECT_EQ(reports().filter(warning).size(), connection) << reports().join('\n').toStdString();
        for (int i = 0; i < 2; ++i) broadcast_main::StopOutput(i);
    }
    EXPECT_EQ(reports().filter(QStringLiteral("Title update failed")).size(), 2) << reports().join('\n').toStdString();
}

TEST_F(IcecastOutputs, WrongPasswordIsReportedAndRetried)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* o = addIcecast(QStringLiteral("/wrong"));
    o->sPassword = QStringLiteral("not-the-password");
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitReport(QStringLiteral("Cannot start broadcasting"), 15000));
    EXPECT_TRUE(reports().contains(QStringLiteral("[E49] Cannot start broadcasting (output 1) Error 49 (access is denied)")))
        << reports().join('\n').toStdString();
    {
        TBroadcastLock lock;
        EXPECT_EQ(o->ConnectError, QStringLiteral("[E49] Cannot start broadcasting (output 1) Error 49 (access is denied)"));
    }
    ASSERT_TRUE(waitUntil([&] { return !results().empty(); }, 2000));
    EXPECT_EQ(results()[0], std::make_pair(0, 1));
    // the retry after ReconnectMS fails the same way
    ASSERT_TRUE(waitUntil([&] { return reports().filter(QStringLiteral("[E49]")).size() >= 2; }, 8000));
}

TEST_F(IcecastOutputs, BadServerTextsAndClosedPortsAreReportedNotFatal)
{
    addOutput(QStringLiteral("127.0.0.1:abc"));       // Shoutcast form with a junk port
    addOutput(QStringLiteral("127.0.0.1:1/mount"));   // nobody listens
    addOutput(QStringLiteral("[IA]:x"));               // built-in server without a port
    for (int i = 0; i < 3; ++i) broadcast_main::StartOutput(i);
    ASSERT_TRUE(waitUntil([&] { return reports().filter(QStringLiteral("Cannot start broadcasting")).size() >= 3; }, 15000))
        << reports().join('\n').toStdString();
    EXPECT_TRUE(reports().contains(QStringLiteral("[E2] Cannot start broadcasting (output 1) Error 2 (unable to open the file/invalid server address)")));
    EXPECT_TRUE(reports().contains(QStringLiteral("[E2] Cannot start broadcasting (output 2) Error 2 (unable to open the file/invalid server address)")));
    EXPECT_TRUE(reports().filter(QStringLiteral("(output 3)")).size() >= 1);
    // (each failure's reconnect timer is set on the main thread after its report)
    EXPECT_TRUE(waitUntil([] { return broadcast_main::PendingReconnectTimers() == 3; }, 15000))
        << broadcast_main::PendingReconnectTimers() << "\n" << reports().join(u'\n').toStdString();
}

TEST_F(IcecastOutputs, MissingOrFailingEncoderPrograms)
{
    auto* e = m_settings.CustomEncoders()->Add();
    e->CommandLine = QStringLiteral("no-such-encoder-program -");
    auto* dies = m_settings.CustomEncoders()->Add();
    dies->CommandLine = QStringLiteral("false");
    dies->ContentType = QStringLiteral("audio/mpeg");
    addIcecast(QStringLiteral("/missing"), 7);
    addIcecast(QStringLiteral("/past"), 9);    // custom encoder past the list
    addIcecast(QStringLiteral("/dies"), 8);
    addIcecast(QStringLiteral("/heaac"), 3);   // no libfdk_aac in this ffmpeg
    m_tone.start();
    for (int i = 0; i < 4; ++i) broadcast_main::StartOutput(i);
    EXPECT_TRUE(reports().contains(QStringLiteral("Cannot start encoder for broadcasting (output 1). Error code: 44")));
    EXPECT_TRUE(reports().contains(QStringLiteral("Cannot start encoder for broadcasting (output 2). Error code: 44")));
    ASSERT_TRUE(waitReport(QStringLiteral("Encoder closed (output 3) - possibly unsupported format. Restarting..."), 15000))
        << reports().join('\n').toStdString();
    ASSERT_TRUE(waitReport(QStringLiteral("Encoder closed (output 4) - possibly unsupported format. Restarting..."), 15000))
        << reports().join('\n').toStdString();
    EXPECT_GE(broadcast_main::PendingReconnectTimers(), 2);
    // The timers restart the outputs after ReconnectMS.
    const int before = reports().filter(QStringLiteral("Cannot start encoder")).size();
    ASSERT_TRUE(waitUntil([&] { return reports().filter(QStringLiteral("Cannot start encoder")).size() > before; }, 5000));
}

TEST_F(IcecastOutputs, ServerLossRestartsAndTheTitleFollows)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* o = addIcecast(QStringLiteral("/lost"));
    o->ReconnectMS = 2500;
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0));
    setTitle(QStringLiteral("Before The Loss"));
    auto updates = [&] { return metadataUpdates(ice, "/lost"); };
    ASSERT_TRUE(waitUntil([&] { return updates() == 1; }, 10000));
    ice->kill();
    const QString closed = QStringLiteral("Server connection closed (output 1) Restarting...");
    ASSERT_TRUE(waitReport(closed, 15000)) << reports().join('\n').toStdString();
    // First retry after 1000 ms, then every ReconnectMS: judged from the times of the
    // output's own reports, not from how fast this test polls.
    const QString failed = QStringLiteral("[E2] Cannot start broadcasting (output 1)");
    waitUntil([&] { return reportTimes(failed).size() >= 2; }, 15000);
    const auto attempts = reportTimes(failed);
    ASSERT_GE(attempts.size(), 2u) << reports().join('\n').toStdString();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    const auto lost = reportTimes(closed).front();
    EXPECT_LT(ms(attempts[0] - lost), 2400);
    EXPECT_GE(ms(attempts[1] - attempts[0]), 2300);
    std::string why;
    ASSERT_TRUE(ice->restart(&why)) << why;
    ASSERT_TRUE(waitUntil([&] { return connected(0) && !statsFor(ice, "/lost").empty(); }, 15000));
    // The current title goes out again on the new connection.
    ASSERT_TRUE(waitUntil([&] { return updates() == 2; }, 10000)) << ice->errorLog();
}

// A source that stalls (nothing plays, no silence produced) on a server that drops a source
// silent for 3 s, the output resampling it: the mount and its listener stay for 10 s, the listener gets bytes all
// along at the stream's rate, and what it hears is the tone, the stall's length of silence
// and the tone again on the same connection. A source the server then kills while nothing
// plays is noticed, reported and back at the first retry, after 1 s (not the output's 5 s).
TEST_F(IcecastOutputs, AStalledSourceKeepsItsMountAndAKilledOneComesBack)
{
    testutil::IcecastServer ice;
    ice.setSourceTimeout(3);
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    const std::string mount = "/quiet";
    auto* o = addOutput(QStringLiteral("127.0.0.1:%1%2").arg(ice.port()).arg(QString::fromStdString(mount)), 0,
                        QString::fromStdString(ice.sourcePassword()));
    o->ReconnectMS = 5000;
    o->iSampleRate = 32000; // resampled from the source's 44100 Hz
    m_settings.ReconnectImmediatelyFirstTime = true;
    const auto listed = [&] { return !statsFor(&ice, mount).empty(); };
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0));
    ASSERT_TRUE(waitUntil(listed, 10000)) << ice.errorLog();

    const QString heard = m_dir.filePath(QStringLiteral("heard.mp3"));
    QProcess listener;
    listener.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--max-time"),
                                            QStringLiteral("30"), QStringLiteral("-o"), heard,
                                            QString::fromStdString(ice.url(mount))});
    ASSERT_TRUE(listener.waitForStarted(10000));
    waitUntil([] { return false; }, 3000);

    // The stall: 10 s, sampled every 250 ms.
    m_tone.stop();
    const auto stalled = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - stalled).count();
    };
    double lastGrowth = 0, longestWait = 0;
    qint64 size = QFileInfo(heard).size(), at3 = -1;
    int unlisted = 0;
    while (since() < 10.0) {
        waitUntil([] { return false; }, 250);
        const qint64 now = QFileInfo(heard).size();
        if (now > size) {
            longestWait = std::max(longestWait, since() - lastGrowth);
            lastGrowth = since();
            size = now;
        }
        if (at3 < 0 && since() >= 3.0) at3 = now;
        if (!listed()) ++unlisted;
    }
    longestWait = std::max(longestWait, since() - lastGrowth);
    const double rate = double(size - at3) / (since() - 3.0);
    EXPECT_EQ(unlisted, 0) << ice.errorLog();
    // (below the server's 3 s, with room for the 250 ms between looks)
    EXPECT_LT(longestWait, 2.5) << "the listener got nothing for " << longestWait << " s";
    // 128 kbit/s: 16000 bytes a second, paced by the clock (neither starved nor flooded).
    EXPECT_GT(rate, 16000 * 0.8);
    EXPECT_LT(rate, 16000 * 1.2);
    m_settings.UpdateEncoderStatus();
    {
        TBroadcastLock lock;
        EXPECT_EQ(o->Status, QStringLiteral("active"));
    }
    EXPECT_TRUE(reports().filter(QStringLiteral("Server connection closed")).isEmpty()) << reports().join('\n').toStdString();

    // The tone again on the same connection.
    m_tone.start();
    waitUntil([] { return false; }, 4000);
    listener.terminate();
    listener.waitForFinished(10000);
    EXPECT_EQ(results().size(), 1u);
    // 100 ms windows: 1 the tone, 0 silence, -1 anything else; the runs of each in order.
    const std::vector<std::int16_t> pcm = decodeWithFfmpeg(heard, 0);
    std::vector<std::pair<int, int>> runs;
    for (size_t w = 0; w + 4410 <= pcm.size(); w += 4410) {
        double rms = 0;
        for (size_t i = w; i < w + 4410; ++i) rms += double(pcm[i]) * pcm[i];
        rms = std::sqrt(rms / 4410) / 32768.0;
        const int kind = rms < 0.001 ? 0 : rms > 0.05 && toneShare(pcm.data() + w, 4410, 440, 44100) > 0.8 ? 1 : -1;
        if (runs.empty() || runs.back().first != kind) runs.push_back({kind, 0});
        ++runs.back().second;
    }
    std::vector<std::pair<int, int>> longRuns; // runs of at least half a second
    for (const auto& r : runs)
        if (r.second >= 5) longRuns.push_back(r);
    ASSERT_EQ(longRuns.size(), 3u) << runs.size() << " runs";
    EXPECT_EQ(longRuns[0].first, 1);
    EXPECT_EQ(longRuns[1].first, 0);
    EXPECT_EQ(longRuns[2].first, 1);
    // The stall's length of silence (10 s), neither shortened nor stretched.
    EXPECT_GE(longRuns[1].second, 95);
    EXPECT_LE(longRuns[1].second, 110);

    // Killed by the server's admin while nothing plays.
    m_tone.stop();
    waitUntil([] { return false; }, 2000);
    ice.adminGet("/admin/killsource?mount=" + mount);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitReport(QStringLiteral("Server connection closed (output 1) Restarting..."), 5000))
        << reports().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return results().size() == 2 && listed(); }, 10000)) << reports().join('\n').toStdString();
    // (the first retry after 1 s, not the output's 5 s)
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count(), 4.0);
    EXPECT_EQ(results()[1], std::make_pair(0, 0));
}

// A mix that plays digital silence (a station that produces silence while nothing plays), on
// a server that drops a source silent for 3 s: for 8 s every format's mount stays listed, a
// listener of each gets bytes at least every two seconds (Opus pages come once a second) and
// each output stays "active", with nothing reported.
TEST_F(IcecastOutputs, EveryFormatKeepsItsMountThroughDigitalSilence)
{
    testutil::IcecastServer ice;
    ice.setSourceTimeout(3);
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    struct Row {
        const char* mount;
        int format;
        int rate;
        QString file{};
        std::unique_ptr<QProcess> listener{};
        qint64 size = 0, lastGrowth = 0, longestWait = 0;
        int unlisted = 0, inactive = 0;
    } rows[] = {{"/zero.mp3", 0, 44100}, {"/zero.ogg", 1, 44100}, {"/zero.opus", 5, 48000}, {"/zero.aac", 2, 44100},
                {"/zero.flac", 4, 44100}};
    const int count = int(std::size(rows));
    for (const Row& r : rows) {
        auto* o = addOutput(QStringLiteral("127.0.0.1:%1%2").arg(ice.port()).arg(QLatin1String(r.mount)), r.format,
                            QString::fromStdString(ice.sourcePassword()));
        o->iSampleRate = r.rate;
    }
    m_tone.setFrequency(0); // exact zeros
    m_tone.start();
    for (int i = 0; i < count; ++i) broadcast_main::StartOutput(i);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(waitConnected(i)) << rows[i].mount << reports().join('\n').toStdString();
    for (Row& r : rows) {
        ASSERT_TRUE(waitUntil([&] { return !statsFor(&ice, r.mount).empty(); }, 10000)) << r.mount << ice.errorLog();
        r.file = m_dir.filePath(QString::fromLatin1(r.mount + 1));
        r.listener = std::make_unique<QProcess>();
        r.listener->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--max-time"),
                                                   QStringLiteral("60"), QStringLiteral("-o"), r.file,
                                                   QString::fromStdString(ice.url(r.mount))});
    }
    // (once each stream's audio flows: a listener gets the header pages at once)
    for (Row& r : rows) EXPECT_TRUE(waitUntil([&] { return QFileInfo(r.file).size() >= 4096; }, 15000)) << r.mount;
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    for (Row& r : rows) r.size = QFileInfo(r.file).size();
    while (ms() < 8000) {
        waitUntil([] { return false; }, 100);
        const std::string xml = ice.adminGet("/admin/stats");
        m_settings.UpdateEncoderStatus();
        for (int i = 0; i < count; ++i) {
            Row& r = rows[i];
            if (const qint64 now = QFileInfo(r.file).size(); now > r.size) {
                r.longestWait = std::max(r.longestWait, ms() - r.lastGrowth);
                r.lastGrowth = ms();
                r.size = now;
            }
            r.unlisted += xml.find(std::string("<source mount=\"") + r.mount + "\"") == std::string::npos;
            TBroadcastLock lock;
            r.inactive += m_settings.BOutputs()->GetItem(i)->Status != QLatin1String("active");
        }
    }
    for (Row& r : rows) {
        SCOPED_TRACE(r.mount);
        r.longestWait = std::max(r.longestWait, ms() - r.lastGrowth);
        EXPECT_EQ(r.unlisted, 0) << ice.errorLog();
        EXPECT_LT(r.longestWait, 2000) << "the listener got nothing for " << r.longestWait << " ms";
        EXPECT_EQ(r.inactive, 0);
        EXPECT_EQ(r.listener->state(), QProcess::Running) << "the listener was dropped";
        r.listener->kill();
        r.listener->waitForFinished(10000);
    }
    EXPECT_TRUE(reports().isEmpty()) << reports().join('\n').toStdString();
}

// While nothing plays (the source has stalled) on a server that drops a source silent for 3 s,
// an encoder that dies, one that hangs (stopped: it takes and writes nothing) and one that
// never writes a byte: each output says so ("Encoder closed", or "Server connection closed"
// once the server has dropped the silent source, not at a send that never comes), is connected
// again, and is never "active" for two seconds over a mount the server has dropped (the reader
// looks at its socket four times a second; the rest is the server's and a loaded machine's).
TEST_F(IcecastOutputs, AnEncoderThatDiesHangsOrWritesNothingWhileStoppedIsReportedAndReconnected)
{
    namespace cast = platform::sound::cast;
    testutil::IcecastServer ice;
    ice.setSourceTimeout(3);
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    auto* mute = m_settings.CustomEncoders()->Add();
    mute->CommandLine = QStringLiteral("sh -c \"cat >/dev/null\"");
    mute->ContentType = QStringLiteral("audio/mpeg");
    struct Row {
        const char* name;
        const char* mount;
        int format;
        int signal; // sent to the encoder program once nothing plays (0: none)
        const char* says;
        qint64 staleSince = -1, longestStale = 0;
        bool reconnected = false;
    } rows[] = {{"dies", "/dies", 0, SIGKILL, "Encoder closed (output 1) - possibly unsupported format. Restarting..."},
                {"hangs", "/hangs", 0, SIGSTOP, "Server connection closed (output 2) Restarting..."},
                {"writes nothing", "/mute", 7, 0, "Server connection closed (output 3) Restarting..."}};
    const int count = int(std::size(rows));
    for (const Row& r : rows)
        addOutput(QStringLiteral("127.0.0.1:%1%2").arg(ice.port()).arg(QLatin1String(r.mount)), r.format,
                  QString::fromStdString(ice.sourcePassword()));
    m_tone.start();
    for (int i = 0; i < count; ++i) broadcast_main::StartOutput(i);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(waitConnected(i)) << rows[i].name << reports().join('\n').toStdString();
    m_tone.stop();
    waitUntil([] { return false; }, 1500); // the stall's silence goes out
    for (int i = 0; i < count; ++i) {
        if (!rows[i].signal) continue;
        int pid;
        {
            TBroadcastLock lock;
            pid = cast::encodePid(m_settings.BOutputs()->GetItem(i)->hEncoder);
        }
        ASSERT_GT(pid, 0) << rows[i].name;
        ASSERT_EQ(::kill(pid_t(pid), rows[i].signal), 0) << rows[i].name;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    const auto connects = [&](int i) {
        int n = 0;
        for (const auto& r : results()) n += r == std::make_pair(i, 0);
        return n;
    };
    auto done = [&] {
        for (const Row& r : rows)
            if (!r.reconnected) return false;
        return true;
    };
    while (!done() && ms() < 20000) {
        waitUntil([] { return false; }, 100);
        const std::string xml = ice.adminGet("/admin/stats");
        m_settings.UpdateEncoderStatus();
        for (int i = 0; i < count; ++i) {
            Row& r = rows[i];
            const bool listed = xml.find(std::string("<source mount=\"") + r.mount + "\"") != std::string::npos;
            bool active;
            {
                TBroadcastLock lock;
                active = m_settings.BOutputs()->GetItem(i)->Status == QLatin1String("active");
            }
            if (active && !listed) {
                if (r.staleSince < 0) r.staleSince = ms();
                r.longestStale = std::max(r.longestStale, ms() - r.staleSince);
            } else {
                r.staleSince = -1;
            }
            r.reconnected = r.reconnected || (!reports().filter(QLatin1String(r.says)).isEmpty() && connects(i) >= 2 && listed);
        }
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(reports().filter(QLatin1String(r.says)).isEmpty()) << reports().join('\n').toStdString();
        EXPECT_TRUE(r.reconnected) << reports().join('\n').toStdString() << ice.errorLog();
        EXPECT_LT(r.longestStale, 2000) << "\"active\" over a dropped mount";
    }
}

// With the player module's handler (it stops an output whose connection failed, often before
// the failure's own notification runs), the reconnects go on: a refused password is tried
// again every ReconnectMS for as long as it fails, and a mount whose icecast was away for 5 s
// is back at the first attempt after icecast answers, with its title.
TEST_F(IcecastOutputs, ReconnectsGoOnAfterThePlayerStopsAFailedOutput)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    useModuleHandler();
    auto* wrong = addIcecast(QStringLiteral("/wrongpw"));
    wrong->sPassword = QStringLiteral("not-the-password");
    wrong->ReconnectMS = 500;
    auto* back = addIcecast(QStringLiteral("/comesback"));
    back->ReconnectMS = 500;
    m_tone.start();
    broadcast_main::StartOutput(1);
    ASSERT_TRUE(waitConnected(1)) << reports().join('\n').toStdString();
    setTitle(QStringLiteral("Still The Same Station"));
    ASSERT_TRUE(waitUntil([&] { return metadataUpdates(ice, "/comesback") == 1; }, 10000)) << ice->errorLog();

    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // Gaps between the failures of one output over a stretch (the start counts as one).
    const auto longestGap = [&](const QString& text, std::chrono::steady_clock::time_point from,
                                std::chrono::steady_clock::time_point to) {
        std::vector<std::chrono::steady_clock::time_point> t{from};
        for (auto at : reportTimes(text))
            if (at >= from && at <= to) t.push_back(at);
        t.push_back(to);
        long long gap = 0;
        for (size_t i = 1; i < t.size(); ++i) gap = std::max<long long>(gap, ms(t[i] - t[i - 1]));
        return std::make_pair(gap, int(t.size()) - 2);
    };
    const auto t0 = std::chrono::steady_clock::now();
    broadcast_main::StartOutput(0);
    waitUntil([] { return false; }, 10000);
    const auto [gap, attempts] = longestGap(QStringLiteral("[E49] Cannot start broadcasting (output 1)"), t0,
                                            std::chrono::steady_clock::now());
    EXPECT_LE(gap, 1500) << reports().join('\n').toStdString();
    EXPECT_GE(attempts, 7);

    // icecast away for 5 s: output 2 keeps trying, and is back at the first attempt after
    // icecast answers. Judged from the times of the output's own failure reports, not from
    // how fast this test polls.
    const QString failed = QStringLiteral("Cannot start broadcasting (output 2)");
    ice->kill();
    const auto lost = std::chrono::steady_clock::now();
    waitUntil([] { return false; }, 5000);
    const auto [awayGap, awayAttempts] = longestGap(failed, lost, std::chrono::steady_clock::now());
    EXPECT_LE(awayGap, 2500) << reports().join('\n').toStdString(); // the first retry comes after 1000 ms
    EXPECT_GE(awayAttempts, 3);
    // (the reconnect timers wait while this thread starts icecast)
    std::string why;
    ASSERT_TRUE(ice->restart(&why)) << why;
    const auto answers = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return connected(1) && !statsFor(ice, "/comesback").empty(); }, 15000))
        << reports().join('\n').toStdString();
    // Only the attempt that was on its way when icecast answered may still fail.
    int lateFailures = 0;
    for (auto at : reportTimes(failed)) lateFailures += at > answers;
    EXPECT_LE(lateFailures, 1) << "an attempt failed after icecast answered\n" << reports().join('\n').toStdString();
    // (icecast's log goes on over its restart)
    EXPECT_TRUE(waitUntil([&] { return metadataUpdates(ice, "/comesback") == 2; }, 10000)) << ice->errorLog();
}

// An encoder is freed with its output's mixer. Freed that way (not by StopOutput) the output
// reports "Encoder terminated" once and reconnects after ReconnectMS; StopOutput says nothing.
TEST_F(IcecastOutputs, AnEncoderFreedWithItsMixerIsReportedAndRestarted)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    auto* o = addIcecast(QStringLiteral("/freed"));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0));
    snd::Handle mix;
    std::uint32_t first;
    {
        TBroadcastLock lock;
        mix = o->MixChan;
        first = o->hEncoder;
    }
    ASSERT_TRUE(snd::freeChannel(mix));
    const QString terminated = QStringLiteral("Encoder terminated (output 1) Restarting...");
    ASSERT_TRUE(waitReport(terminated, 10000)) << reports().join('\n').toStdString();
    // (the report's own time: this test may see it late)
    const auto freedAt = reportTimes(terminated).front();
    auto running = [&] {
        TBroadcastLock lock;
        return o->hEncoder != 0 && o->hEncoder != first && o->ReaderThrd != nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return running() && !statsFor(ice, "/freed").empty(); }, 15000))
        << reports().join('\n').toStdString();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freedAt).count(),
              1300);
    broadcast_main::StopOutput(0);
    waitUntil([] { return false; }, 500);
    const QStringList all = reports();
    EXPECT_EQ(all.filter(terminated).size(), 1) << all.join('\n').toStdString();
    EXPECT_TRUE(all.filter(QStringLiteral("Encoder closed")).isEmpty()) << all.join('\n').toStdString();
    EXPECT_TRUE(all.filter(QStringLiteral("Server connection closed")).isEmpty()) << all.join('\n').toStdString();
}

// The encoder layer: a stop tells a procedure still set that the encoder was freed, once;
// a stop after the procedure was removed tells nobody.
TEST(EncoderLayer, StopNotifiesFreedOnlyWhileANotificationIsSet)
{
    namespace cast = platform::sound::cast;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> got;
    auto proc = [&](cast::EncHandle, int status) {
        std::lock_guard lock(m);
        got.push_back(status);
        cv.notify_all();
    };
    cast::EncoderSpec spec; // no program: a handle only
    const cast::EncHandle a = cast::encodeStart(spec);
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(cast::encodeSetNotify(a, proc));
    ASSERT_TRUE(cast::encodeStop(a));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    }
    const cast::EncHandle b = cast::encodeStart(spec);
    ASSERT_TRUE(cast::encodeSetNotify(b, proc));
    ASSERT_TRUE(cast::encodeSetNotify(b, nullptr));
    ASSERT_TRUE(cast::encodeStop(b));
    EXPECT_FALSE(cast::encodeStop(a)); // already freed: no second notification
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(m);
    EXPECT_EQ(got, std::vector<int>{cast::NotifyFreed});
}

// The encoder's 16-bit input: blocks converted several samples at a time give the bytes of the
// sample-by-sample conversion, at every position in a block (the vector steps and the tail),
// for clipping, NaN and ties; and a real program reading the encoder's input receives them.
TEST(EncoderLayer, SixteenBitInputIsTheSameInBlocksAsOneByOne)
{
    namespace cast = platform::sound::cast;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        int out;
    };
    std::vector<Case> cases = {{0.0f, 0},        {-0.0f, 0},        {1.0f, 32767},     {-1.0f, -32767},
                               {1.0001f, 32767}, {-1.5f, -32767},   {7.0f, 32767},     {inf, 32767},
                               {-inf, -32767},   {nan, 0},          {-nan, 0},         {0.5f, 16384},
                               {-0.5f, -16384},  {0.75f, 24575},    {1e-30f, 0},       {-1e-30f, 0},
                               {0.25f, 8192},    {-0.25f, -8192},   {1.0f / 32767, 1}, {0.999999f, 32767}};
    // Products that fall exactly on a half: ties go to the even neighbour.
    int evenTies = 0, oddTies = 0;
    for (int k = 0; k < 4000; ++k) {
        const float v = float((k + 0.5) / 32767.0);
        if (v * 32767.0f != float(k) + 0.5f) continue;
        cases.push_back({v, k % 2 ? k + 1 : k});
        cases.push_back({-v, k % 2 ? -(k + 1) : -k});
        ++(k % 2 ? oddTies : evenTies);
    }
    ASSERT_GT(evenTies, 0);
    ASSERT_GT(oddTies, 0);
    auto sample = [](const char* p) { return int(std::int16_t(std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8))); };
    const size_t n = cases.size();
    for (size_t shift = 0; shift < 8; ++shift) {
        std::vector<float> in(n + shift, 0.25f);
        for (size_t i = 0; i < n; ++i) in[shift + i] = cases[i].in;
        std::vector<char> block(in.size() * 2), single(in.size() * 2);
        cast::packPcm(in.data(), in.size(), 16, block.data());
        cast::packPcmOneByOne(in.data(), in.size(), 16, single.data());
        ASSERT_EQ(block, single) << "shift " << shift;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(sample(&block[(shift + i) * 2]), cases[i].out) << "value " << cases[i].in << " shift " << shift;
    }
    // A sweep across the whole range and past it, with every rounding in between.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
    std::vector<float> sweep(1 << 18);
    for (float& v : sweep) v = dist(rng);
    for (size_t i = 0; i < sweep.size(); i += 3) sweep[i] = float((int(i % 65537) - 32768) + 0.5) / 32767.0f;
    std::vector<char> block(sweep.size() * 2), single(sweep.size() * 2);
    cast::packPcm(sweep.data(), sweep.size(), 16, block.data());
    cast::packPcmOneByOne(sweep.data(), sweep.size(), 16, single.data());
    EXPECT_EQ(0, std::memcmp(block.data(), single.data(), block.size()));

    // Through a real program on the encoder's input.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("pcm.raw")).toStdString();
    cast::EncoderSpec spec;
    spec.argv = {"/bin/sh", "-c", "cat > '" + file + "'"};
    spec.channels = 1;
    const cast::EncHandle enc = cast::encodeStart(spec);
    ASSERT_NE(enc, 0u);
    ASSERT_TRUE(cast::encodeSetPaused(enc, false));
    std::vector<float> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = cases[i].in;
    ASSERT_TRUE(cast::encodeWrite(enc, in.data(), int(n), 5000));
    ASSERT_TRUE(cast::encodeFinish(enc, 5000));
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    ASSERT_EQ(size_t(got.size()), n * 2);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(sample(got.constData() + i * 2), cases[i].out) << "value " << cases[i].in;
}

TEST_F(IcecastOutputs, ATimerFiringAfterBroadcastingWasSwitchedOffRestartsNothing)
{
    auto* o = addIcecast(QStringLiteral("/off"));
    broadcast_main::StartReconnectTimer(30, o->ID);
    m_settings.bEnableBroadcast = false;
    waitUntil([] { return false; }, 300);
    TBroadcastLock lock;
    EXPECT_EQ(o->hEncoder, 0u);
    EXPECT_EQ(broadcast_main::PendingReconnectTimers(), 0);
}

TEST_F(IcecastOutputs, ListenerCountsFollowWithinOnePass)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    addIcecast(QStringLiteral("/count"));
    // A relay reading the same mount: admin "user:password" reads /admin/stats.
    auto* relay = addOutput(QString());
    relay->bUseRelay = true;
    relay->iRelayType = 1;
    relay->sRelayAddress = QStringLiteral("127.0.0.1:%1").arg(ice->port());
    relay->sRelayMount = QStringLiteral("/count");
    relay->sAdminPassword = QString::fromStdString("admin:" + ice->adminPassword());
    // And one with the bare source password: the mount's client list with user "source".
    auto* relay2 = addOutput(QString());
    relay2->bUseRelay = true;
    relay2->iRelayType = 1;
    relay2->sRelayAddress = relay->sRelayAddress;
    relay2->sRelayMount = QStringLiteral("/count");
    relay2->sAdminPassword = QString::fromStdString(ice->sourcePassword());
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0));
    broadcast_stats::StartStatsReader(&m_settings);
    broadcast_stats::ReadAllNow();
    {
        TBroadcastLock lock;
        EXPECT_EQ(m_settings.BOutputs()->GetItem(0)->Listeners(), 0);
        EXPECT_EQ(m_settings.BOutputs()->GetItem(0)->StatsError, QString());
    }
    QProcess listener;
    listener.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                            QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QString::fromStdString(ice->url("/count"))});
    ASSERT_TRUE(waitUntil([&] { return element(statsFor(ice, "/count"), "listeners") == "1"; }, 10000));
    broadcast_stats::ReadAllNow();
    {
        TBroadcastLock lock;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m_settings.BOutputs()->GetItem(i)->Listeners(), 1) << i << " "
                << m_settings.BOutputs()->GetItem(i)->StatsError.toStdString();
            EXPECT_EQ(m_settings.BOutputs()->GetItem(i)->PeakListeners(), 1) << i;
        }
    }
    EXPECT_EQ(broadcast_stats::GetTotalListeners(), 3);
    EXPECT_EQ(::broadcast_stats::GetListeners(), 3);
    listener.kill();
    listener.waitForFinished();
    broadcast_stats::StopStatsReader();
}

} // namespace
