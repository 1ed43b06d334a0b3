/*
 * Provides the loader operations by sending requests to a separate helper process. Each bound
 * function encodes its arguments as records, passes them to Request and decodes the reply by
 * position. Request takes every call through the same steps: check the helper, arm the channel,
 * send, wait for the answer, then for the reply, all matched by sequence number. gRequestLock is
 * held throughout, except that a write gives it up once accepted, so reads can go on meanwhile.
 * WriteArtwork stays empty, so SaveArtwork returns false with this loader.
 */
#include "TaggerExternal.h"

#include <QCoreApplication>
#include <mutex>

#include "cv_helper.h"
#include "TagBackend.h"
#include "cv_pipes.h"

namespace {

// The reader's request lock: one request at a time, whichever thread asks.
std::mutex gRequestLock;

// Missing or malformed numbers become 0, which the tagger shows as empty text.
quint64 Number(const QByteArray& r)
{
    bool ok = false;
    const quint64 v = cv_pipes::RecordText(r).trimmed().toULongLong(&ok);
    return ok ? v : 0;
}

qint32 Number32(const QByteArray& r)
{
    bool ok = false;
    const qint32 v = cv_pipes::RecordText(r).trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

namespace TaggerExternal {

QByteArray FileNamePayload(const QString& fn) { return cv_pipes::TextRecord(fn) + QByteArray(2, '\0'); }

} // namespace TaggerExternal

QString TTagLibExternal::DefaultHelperProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/corvanta-taghelper");
}

// The code page is fixed here with the helper's arguments, so a different one takes a new loader;
// ApplySettings sets HelperCodePage before it rebuilds.
TTagLibExternal::TTagLibExternal(const QString& AHelperProgram, quint32 ACodePage)
    : FHelper(std::make_unique<THelperProcess>(
          AHelperProgram,
          QStringList{QStringLiteral("--info"), QStringLiteral("WNDHANDLE"), QStringLiteral("--codepage"),
                      QString::number(ACodePage)},
          true))
{
    // The functions capture this, so a copy of one must not outlive the loader.
    ReadTag = [this](const QString& fn, TTaggerData& data) {
        QList<QByteArray> r;
        // The 16 records are known by position: 0 to 4 texts, 5 year, 6 and 7 gains, 8 track
        // number, 9 to 14 texts, 15 the picture bytes. The indexes below rely on Request having
        // split the reply into that many; on failure no output is touched.
        const int rc = Request(data.need_picture ? kReadTagsWithPicture : kReadTags,
                               TaggerExternal::FileNamePayload(fn), 16, r);
        if (rc != 0)
            return -1;
        QString* texts[] = {data.artist, data.album, data.title, data.genre, data.comment};
        for (int i = 0; i < 5; ++i)
            if (texts[i])
                *texts[i] = cv_pipes::RecordText(r[i]);
        if (data.year)
            *data.year = Number(r[5]);
        QString* more[] = {data.replaygain_t, data.replaygain_a};
        for (int i = 0; i < 2; ++i)
            if (more[i])
                *more[i] = cv_pipes::RecordText(r[6 + i]);
        if (data.tracknumber)
            *data.tracknumber = Number(r[8]);
        QString* rest[] = {data.publisher, data.albumartist, data.lyrics, data.composer, data.copyright, data.bpm};
        for (int i = 0; i < 6; ++i)
            if (rest[i])
                *rest[i] = cv_pipes::RecordText(r[9 + i]);
        if (data.picture_data)
            *data.picture_data = r[15];
        return 0;
    };
    WriteTag = [this](const QString& fn, TTaggerData& data) {
        const auto text = [](const QString* s) { return cv_pipes::TextRecord(s ? *s : QString()); };
        // Eight records in a fixed order. Null members are sent as empty text or 0 and not left
        // out, because a skipped record would shift the ones after it.
        const QByteArray payload = cv_pipes::EncodeRecords(
            {cv_pipes::TextRecord(fn), text(data.artist), text(data.album), text(data.title), text(data.genre),
             text(data.comment), cv_pipes::TextRecord(QString::number(data.year ? *data.year : 0)),
             cv_pipes::TextRecord(QString::number(data.tracknumber ? *data.tracknumber : 0))});
        QList<QByteArray> r;
        return Request(kWriteTags, payload, 1, r) == 0 ? 0 : -1;
    };
    ReadAudioProperties = [this](const QString& fn, qint32& length, qint32& bitrate, qint32& samplerate,
                                 qint32& channels) {
        // Zeroed first, so a failed request does not leave older values behind.
        length = bitrate = samplerate = channels = 0;
        QList<QByteArray> r;
        if (Request(kReadAudioProperties, TaggerExternal::FileNamePayload(fn), 4, r) != 0)
            return -1;
        length = Number32(r[0]);
        bitrate = Number32(r[1]);
        samplerate = Number32(r[2]);
        channels = Number32(r[3]);
        return 0;
    };
    // The helper takes its code page from its command line.
    SetCodePage = [](quint32) {};
}

// Defined here, where THelperProcess is a complete type, as unique_ptr needs for deleting it.
TTagLibExternal::~TTagLibExternal() = default;

int TTagLibExternal::Request(quint32 ACode, const QByteArray& AData, qint64 AExpectedRecords,
                             QList<QByteArray>& ARecords)
{
    // A unique_lock, because the write branch has to release it before the function ends.
    std::unique_lock lock(gRequestLock);
    ARecords.clear();
    if (!FHelper->CheckProcess())
        return -1;
    cv_pipes::TPipeServer& ch = FHelper->Channel();
    if (!ch.StartReceive(kArmTimeoutMs))
        return -1;
    cv_pipes::TFrame req;
    req.Kind = cv_pipes::kRequest;
    req.Seq = ch.NextSeq();
    req.Value = ACode;
    req.Payload = AData;
    // Registered before Send, so the number is already expected when the helper responds; the
    // guard below withdraws it on every way out.
    ch.Expect(req.Seq);
    struct TForget {
        cv_pipes::TPipeServer& ch;
        quint32 seq;
        ~TForget() { ch.Forget(seq); }
    } forget{ch, req.Seq};
    cv_pipes::TFrame answer, reply;
    // The answer only accepts or refuses the request: a Value other than 0 ends it here, and the
    // result comes later as a separate reply.
    if (!ch.Send(req, kSendTimeoutMs) || !ch.WaitFor(cv_pipes::kAnswer, req.Seq, kSendTimeoutMs, answer) ||
        answer.Value != 0)
        return -1;
    if (ACode == kWriteTags) {
        // The write is marked before the lock is released, so no other request gets in between
        // acceptance and the mark. The lock must be gone before the wait, since WaitForWriteReply
        // takes this non-recursive mutex itself when the helper falls silent.
        FHelper->BeginWrite();
        lock.unlock();
        const bool got = WaitForWriteReply(req.Seq, reply);
        FHelper->EndWrite();
        cv_pipes::TFrame report;
        // A timeout of 0 picks up a report that is already there and does not delay a write that
        // has none.
        if (got && ch.WaitFor(cv_pipes::kReport, req.Seq, 0, report)) {
            QList<QByteArray> r;
            if (cv_pipes::SplitRecords(report.Payload, 2, r))
                TagBackend::ReportRefusal(cv_pipes::RecordText(r[0]), cv_pipes::RecordText(r[1]));
        }
        if (!got)
            return -1;
    } else if (!ch.WaitFor(cv_pipes::kReply, req.Seq, kReplyTimeoutMs, reply)) {
        return -1;
    }
    if (!cv_pipes::SplitRecords(reply.Payload, AExpectedRecords, ARecords))
        return -1;
    return 0;
}

bool TTagLibExternal::WaitForWriteReply(quint32 ASeq, cv_pipes::TFrame& AReply)
{
    cv_pipes::TPipeServer& ch = FHelper->Channel();
    // Remembered because other requests run during the wait and may bring up a new helper, which
    // must not be ended for the silence of this one.
    const pid_t helper = FHelper->Pid();
    qint64 heard = cv_pipes::NowMs(); // the acceptance just came
    // There is no limit on the whole write, only on silence: each round waits kWritePingMs for the
    // reply and then pings, so a long save goes on as long as frames keep coming.
    for (;;) {
        if (ch.WaitFor(cv_pipes::kReply, ASeq, kWritePingMs, AReply))
            return true;
        if (!ch.IsOpen())
            return false; // the helper ended
        // The maximum keeps the acceptance as the earliest starting point, so an older LastHeard
        // cannot shorten the allowed silence.
        heard = std::max(heard, ch.LastHeard());
        if (cv_pipes::NowMs() - heard >= kWriteSilenceMs)
            break;
        // Any frame shows the helper is alive; the answer to this ping is one.
        cv_pipes::TFrame ping;
        ping.Kind = cv_pipes::kPing;
        ping.Seq = ch.NextSeq();
        // The result of the ping is not needed: a closed channel or the silence limit ends the
        // loop in a later round.
        ch.Send(ping, kSendTimeoutMs);
    }
    // Silent for 5 s in the middle of a write: the helper is taken as hung and ended.
    std::lock_guard lock(gRequestLock);
    // Compared under gRequestLock, so no request can replace the helper between the check and its
    // end.
    if (FHelper->Pid() == helper)
        FHelper->EndHelper();
    return false;
}
