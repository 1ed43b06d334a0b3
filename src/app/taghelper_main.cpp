// corvanta-taghelper: the out-of-process tag reader. Started by the player with one end of a
// socketpair ("--info <fd>") and the ANSI code page ("--codepage <n>"); announces itself,
// answers pings and serves tag requests through the in-process TagLib backend, one at a time.
// Ends when the player closes its end.
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TagBackend.h"
#include "TaggerExternal.h"
#include "cv_pipes.h"

namespace {

bool SendAll(int fd, const QByteArray& b)
{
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
            return true; // no records: the player sees the failure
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
    if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kReady, 0, 0, {}})))
        return 1;
    cv_pipes::TFrameReader reader;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0; // the player closed its end
        reader.Feed(buf, n);
        cv_pipes::TFrame f;
        while (reader.Next(f)) {
            if (f.Kind == cv_pipes::kPing) {
                if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, 1, {}})))
                    return 0;
            } else if (f.Kind == cv_pipes::kRequest) {
                // Accepted (answer 0) by its code; the reply follows when the work is done.
                const bool accepted = f.Value == TTagLibExternal::kReadTags ||
                                      f.Value == TTagLibExternal::kReadTagsWithPicture ||
                                      f.Value == TTagLibExternal::kWriteTags ||
                                      f.Value == TTagLibExternal::kReadAudioProperties;
                if (!SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, accepted ? 0u : 1u, {}})))
                    return 0;
                QByteArray reply;
                if (accepted)
                    Serve(f.Value, f.Payload, reply);
                if (accepted && !SendAll(fd, cv_pipes::EncodeFrame({cv_pipes::kReply, f.Seq, 0, reply})))
                    return 0;
            }
        }
        if (reader.Broken())
            return 1;
    }
}
