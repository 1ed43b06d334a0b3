// The network-stream fixture: tests/data/stream_test_server.py on a free loopback port,
// serving audio made once per test program by lame, oggenc, ffmpeg and sox (see the
// server's own description for its paths).
#pragma once
#include <sys/types.h>
#include <QString>
#include <QStringList>

namespace soundtest {

class StreamServer {
public:
    // Starts the server; `root` is the query that "/" and "/listen" serve. Fails the
    // calling test (ASSERT) when the audio cannot be made or the server cannot start.
    explicit StreamServer(const QString& root = QString());
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + pathAndQuery.
    QString url(const QString& pathAndQuery) const;
    // The folder of the served files: a.mp3 (10 s, CBR 128 kbit/s, 44.1 kHz stereo),
    // chain.ogg (two links: ARTIST=A TITLE=One, ARTIST=B TITLE=Two, 3 s each), a.wma (ASF,
    // 5 s), cover.png, page.html.
    static QString dir();
    // Lines "ms path" of the requests so far.
    QStringList requests() const;
    // Bytes of a.mp3.
    static qint64 mp3Size();

    // A loopback port that was bound and closed again: nothing listens there.
    static int deadPort();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace soundtest
