// The out-of-process tag loader: every tag request goes to the tag helper program over its
// channel under the reader's request lock. Any failure of the helper (not running, no
// answer, refused, no reply in time, wrong record count) gives -1.
//
// A write may take long (a large file, a slow share): once the helper has accepted it, its
// reply is awaited outside the request lock, so reads go on meanwhile (the helper serves them
// beside the write). The write keeps pinging the helper and gives up only when the helper
// ends or stays silent for kWriteSilenceMs; only then is the helper ended.
#pragma once
#include <QString>
#include <memory>

#include "Tagger.h"

class THelperProcess;
namespace cv_pipes {
struct TFrame;
}

class TTagLibExternal : public TTagLibLoaderBase {
public:
    // Request codes.
    static constexpr quint32 kReadTags = 1;
    static constexpr quint32 kReadTagsWithPicture = 9;
    static constexpr quint32 kWriteTags = 2;
    static constexpr quint32 kReadAudioProperties = 4;
    static constexpr int kArmTimeoutMs = 350;
    static constexpr int kSendTimeoutMs = 450;
    static constexpr int kReplyTimeoutMs = 500;
    static constexpr int kWriteSilenceMs = 5000;
    static constexpr int kWritePingMs = 1000;

    // AHelperProgram: the helper's full path (default: "corvanta-taghelper" beside the
    // program); ACodePage: the ANSI code page it uses for Latin-1 tag texts.
    explicit TTagLibExternal(const QString& AHelperProgram = DefaultHelperProgram(), quint32 ACodePage = 0);
    ~TTagLibExternal() override;

    static QString DefaultHelperProgram();

    // One request: the helper's answer 0 with the reply's records in ARecords, else -1.
    int Request(quint32 ACode, const QByteArray& AData, qint64 AExpectedRecords, QList<QByteArray>& ARecords);

    THelperProcess& Helper() { return *FHelper; }

private:
    // The reply of an accepted write, awaited without the request lock.
    bool WaitForWriteReply(quint32 ASeq, cv_pipes::TFrame& AReply);

    std::unique_ptr<THelperProcess> FHelper;
};

namespace TaggerExternal {

// The request payload of codes 1, 9 and 4: the file name in UTF-16LE, zero-terminated.
QByteArray FileNamePayload(const QString& fn);

} // namespace TaggerExternal
