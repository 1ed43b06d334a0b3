// The real player program under a Turkish locale (LC_ALL=tr_TR.UTF-8), where the C library
// does not take 'I' for the capital of 'i': protocol words still compare in ASCII. A relayed
// stream from the test tree's ICY server that writes its header names with capitals, a
// listener of the built-in server asking for titles with "Icy-MetaData: 1", and a remote
// request framed by "TRANSFER-ENCODING: chunked".
#include "c_locale.h"
#include "loopback_port.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "py_server.h"
#include "raw_http.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

// The stream's title is read (it is the item's title in playbackinfo, never the server's status
// line meanwhile) and served to a listener of the built-in server, whose answer holds
// icy-metaint; the chunked remote request is read whole (its form's unknown action answered);
// SIGTERM ends the program normally.
TEST(LocaleProgram, ProtocolWordsUnderATurkishLocale) {
    if (!testutil::HasCLocale(testutil::kTurkishLocale)) GTEST_SKIP() << testutil::kTurkishLocaleMissing;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString served = prog.path(QStringLiteral("served"));
    ASSERT_TRUE(QDir().mkpath(served));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20:sample_rate=44100",
                                   "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", served + QStringLiteral("/a.mp3")}));
    PyServer icy(QStringLiteral("stream_test_server.py"), {QStringLiteral("--dir"), served});
    ASSERT_GT(icy.port, 0) << "the ICY test server did not start";
    // "Icy-MetaInt: 8192" and "Icy-Br: 128"; paced at the stream's rate after a 2 s burst.
    const QString stream =
        icy.url(QStringLiteral("/stream?file=a.mp3&caps=1&br=128&metaint=8192&titles=Tone%20Title%20Ok&bps=16000&burst=32000"));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), ("#EXTM3U\n" + stream + "\n").toUtf8()));
    const int remote = testutil::freeLoopbackPort(), listen = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, remote,
                                              QStringLiteral("  bEnableBroadcast = True\r\n  BOutputs = <\r\n    item\r\n"
                                                             "      bEnabled = True\r\n      sServer = '[IL]:%1:5'\r\n"
                                                             "      iFormat = 0\r\n      iBitrate = 128\r\n    end>\r\n")
                                                  .arg(listen)));
    QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());
    env.insert(QStringLiteral("LC_ALL"), QLatin1String(testutil::kTurkishLocale));
    env.insert(QStringLiteral("LANG"), QLatin1String(testutil::kTurkishLocale));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));

    // The item's title while it connects and once it plays.
    QStringList titles;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && !titles.contains(QStringLiteral("Tone Title Ok")) && p.state() == QProcess::Running) {
        const QByteArray info = testutil::remoteGet(remote, QStringLiteral("pass=pw&action=playbackinfo"));
        const qsizetype at = info.indexOf("ITEMTITLE=\"");
        if (at >= 0) {
            const QString title = QString::fromUtf8(info.mid(at + 11, info.indexOf('"', at + 11) - at - 11));
            if (titles.isEmpty() || titles.last() != title) titles << title;
        }
        QThread::msleep(100);
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Tone Title Ok"))) << titles.join('|').toStdString() << "\n"
                                                                  << prog.eventLog().join('\n').toStdString();
    for (const QString& title : titles) EXPECT_FALSE(title.contains(QStringLiteral("HTTP/"))) << title.toStdString();

    // A listener asking for titles as players do.
    QProcess listener;
    const QString head = prog.path(QStringLiteral("listener.head")), body = prog.path(QStringLiteral("listener.mp3"));
    listener.start(QStringLiteral("curl"), {"-s", "--max-time", "3", "-H", "Icy-MetaData: 1", "-D", head, "-o", body,
                                            QStringLiteral("http://127.0.0.1:%1/").arg(listen)});
    ASSERT_TRUE(listener.waitForFinished(30000));
    EXPECT_TRUE(testutil::readFile(head).contains("icy-metaint:8192")) << testutil::readFile(head).toStdString();
    EXPECT_TRUE(testutil::readFile(body).contains("StreamTitle='Tone Title Ok")) << "no title in what the listener got";

    // A form in two chunks, framed by a header name in capitals.
    const std::string request = "POST / HTTP/1.1\r\nCONTENT-TYPE: application/x-www-form-urlencoded\r\n"
                                "TRANSFER-ENCODING: chunked\r\n\r\n9\r\npass=pw&a\r\n10\r\nction=nosuchform\r\n0\r\n\r\n";
    const testutil::RawReply reply = testutil::rawExchange(remote, testutil::filled(request, 0, 0));
    EXPECT_EQ(reply.status, 400) << reply.answer;
    EXPECT_EQ(testutil::bodyOf(reply.answer), "E005: Unknown action");

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
