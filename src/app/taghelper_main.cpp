// corvanta-taghelper: the out-of-process tag reader. Started by the player with one end of a
// socketpair ("--info <fd>") and the ANSI code page ("--codepage <n>"); announces itself and
// serves tag requests through the in-process TagLib backend. The main thread only reads the
// channel: it answers pings at once, accepts requests and hands writes to a writer thread and
// everything else to a reader thread, so pings and reads are answered while a long write
// runs. Ends when the player closes its end, after finishing a write under way (at most 30 s).
#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "TagBackend.h"
#include "TaggerExternal.h"
#include "cv_pipes.h"

namespace {

std::mutex gSendLock; // whole frames, whichever thread sends

bool SendAll(int fd, const QByteArray& b)
{
    std::lock_guard lock(gSendLock);
    qint64 sent = 0;
    while (sent < b.size()) {
        const ssize_t n = ::send(fd, b.constData() + sent, size_t(b.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QString FileName(const QByteArray& payload)
{
    QString s = cv_pipes::RecordText(payload);
    const qsizetype zero = s.indexOf(QChar(0));
    return zero >= 0 ? s.left(zero) : s;
}

// The reply records of one accepted request; no records when it failed (the player refuses
// an empty reply).
bool Serve(quint32 code, const QByteArray& payload, QByteArray& reply)
{
    using cv_pipes::TextRecord;
    if (code == TTagLibExternal::kReadTags || code == TTagLibExternal::kReadTagsWithPicture) {
        QString t[13];
        quint64 year = 0, track = 0;
        QByteArray picture;
        TTaggerData d;
        d.need_picture = code == TTagLibExternal::kReadTagsWithPicture;
        d.picture_data = &picture;
        d.artist = &t[0];
        d.album = &t[1];
        d.title = &t[2];
        d.genre = &t[3];
        d.comment = &t[4];
        d.year = &year;
        d.replaygain_t = &t[5];
        d.replaygain_a = &t[6];
        d.tracknumber = &track;
        d.publisher = &t[7];
        d.albumartist = &t[8];
        d.lyrics = &t[9];
        d.composer = &t[10];
        d.copyright = &t[11];
        d.bpm = &t[12];
        const bool ok = TagBackend::ReadTag(FileName(payload), d) == 0;
        if (!ok) // a failed read answers no records, which the player refuses
            return true;
        reply = cv_pipes::EncodeRecords({TextRecord(t[0]), TextRecord(t[1]), TextRecord(t[2]), TextRecord(t[3]),
                                         TextRecord(t[4]), TextRecord(QString::number(year)), TextRecord(t[5]),
                                         TextRecord(t[6]), TextRecord(QString::number(track)), TextRecord(t[7]),
                                         TextRecord(t[8]), TextRecord(t[9]), TextRecord(t[10]), TextRecord(t[11]),
                                         TextRecord(t[12]), picture});
        return true;
    }
    if (code == TTagLibExternal::kWriteTags) {
        QList<QByteArray> r;
        if (!cv_pipes::SplitRecords(payload, 8, r))
            return true;
        TBasicTags b{cv_pipes::RecordText(r[1]),
                     cv_pipes::RecordText(r[2]),
                     cv_pipes::RecordText(r[3]),
                     cv_pipes::RecordText(r[4]),
                     cv_pipes::RecordText(r[5]),
                     cv_pipes::RecordText(r[6]).toULongLong(),
                     cv_pipes::RecordText(r[7]).toULongLong()};
        TTaggerData d;
        b.Bind(d);
        if (TagBackend::WriteTag(cv_pipes::RecordText(r[0]), d) != 0)
            return true; // no records: the player sees the failure (a report may precede)
        reply = cv_pipes::EncodeRecords({TextRecord(QStringLiteral("0"))});
        return true;
    }
    if (code == TTagLibExternal::kReadAudioProperties) {
        qint32 length = 0, bitrate = 0, samplerate = 0, channels = 0;
        if (TagBackend::ReadAudioProperties(FileName(payload), length, bitrate, samplerate, channels) != 0)
            return true;
        reply = cv_pipes::EncodeRecords({TextRecord(QString::number(length)), TextRecord(QString::number(bitrate)),
                                         TextRecord(QString::number(samplerate)),
                                         TextRecord(QString::number(channels))});
        return true;
    }
    return true;
}

// One worker thread and its queue of accepted requests.
class TWorker {
public:
    explicit TWorker(int fd) : FFd(fd), FThread([this] { Run(); }) {}
    void Push(cv_pipes::TFrame f)
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(std::move(f));
        FWake.notify_one();
    }
    // Finishes what was accepted, then ends; false when that takes longer than `ms`.
    bool Finish(int ms)
    {
        {
            std::lock_guard lock(FLock);
            FClosing = true;
            FWake.notify_one();
        }
        std::unique_lock lock(FLock);
        if (!FDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FFinished; }))
            return false;
        lock.unlock();
        FThread.join();
        return true;
    }

private:
    void Run()
    {
        for (;;) {
            cv_pipes::TFrame f;
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return FClosing || !FQueue.empty(); });
                if (FQueue.empty()) {
                    FFinished = true;
                    FDone.notify_all();
                    return;
                }
                f = std::move(FQueue.front());
                FQueue.pop_front();
            }
            gRefusal = {};
            QByteArray reply;
            Serve(f.Value, f.Payload, reply);
            if (!gRefusal.first.isEmpty())
                SendAll(FFd, cv_pipes::EncodeFrame({cv_pipes::kReport, f.Seq, 0,
                                                    cv_pipes::EncodeRecords({cv_pipes::TextRecord(gRefusal.first),
                                                                             cv_pipes::TextRecord(gRefusal.second)})}));
            SendAll(FFd, cv_pipes::EncodeFrame({cv_pipes::kReply, f.Seq, 0, reply}));
        }
    }

public:
    // The refusal of the write this thread runs (file, reason), for the player's report.
    static thread_local std::pair<QString, QString> gRefusal;

private:
    int FFd;
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    std::deque<cv_pipes::TFrame> FQueue;
    bool FClosing = false;
    bool FFinished = false;
    std::thread FThread;
};

thread_local std::pair<QString, QString> TWorker::gRefusal;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList args = app.arguments();
    int fd = -1;
    quint32 codePage = 0;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--info"))
            fd = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--codepage"))
            codePage = args[i + 1].toUInt();
    }
    if (fd < 0)
        return 2;
    TagBackend::SetTagCodePage(codePage);
    TagBackend::SetRefusalReport([](const QString& file, const QString& reason) {
        TWorker::gRefusal = {file, reason};
    });
    if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kReady, 0, 0, {}})))
        return 1;
    TWorker writer(fd), reader(fd);
    // The player closed its end (or the channel broke): what was accepted is finished, a
    // write within 30 s; then the helper ends.
    auto finish = [&](int code) {
        const bool done = writer.Finish(30000) && reader.Finish(1000);
        std::_Exit(done ? code : 1);
    };
    cv_pipes::TFrameReader frames;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            finish(0);
        frames.Feed(buf, n);
        cv_pipes::TFrame f;
        while (frames.Next(f)) {
            if (f.Kind == cv_pipes::kPing) {
                if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, 1, {}})))
                    finish(0);
            } else if (f.Kind == cv_pipes::kRequest) {
                // Accepted (answer 0) by its code; the reply follows when the work is done.
                const bool accepted = f.Value == TTagLibExternal::kReadTags ||
                                      f.Value == TTagLibExternal::kReadTagsWithPicture ||
                                      f.Value == TTagLibExternal::kWriteTags ||
                                      f.Value == TTagLibExternal::kReadAudioProperties;
                if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, accepted ? 0u : 1u, {}})))
                    finish(0);
                if (accepted)
                    (f.Value == TTagLibExternal::kWriteTags ? writer : reader).Push(std::move(f));
            }
        }
        if (frames.Broken())
            finish(1);
    }
}
