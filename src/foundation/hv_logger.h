// Append-only log files written by a background thread per file. Log() only formats and
// queues; the writer appends queued lines in batches (CR LF endings, a byte-order mark at
// the start of a new file; a batch the disk cannot take whole leaves no part of it) and moves
// the file to its "_prv" name once it grows past its limit.
#pragma once
#include "hv_thread.h"

#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

// Told on the writer's thread how the batches fare: after the first batch, and whenever a
// batch fares otherwise than the one before (Ok false with the reason the batch was lost; Ok
// true once batches are written again).
using TLogWriteResultProc = std::function<void(bool Ok, const QString& Error)>;

class TLogWriter : public THvThread {
public:
    TLogWriter(const QString& AFN, int MaxSize, QStringConverter::Encoding Encoding, TLogWriteResultProc OnResult = {});

    // Queues one complete line (without its line break) and wakes the writer.
    void Queue(const QString& Line);
    // Wakes the writer (also when nothing was queued).
    void SetEvent();

protected:
    void Execute() override;
    void TerminatedSet() override { SetEvent(); }

private:
    // Empty when the batch was written, else why it was lost.
    QString WriteBatch(const QString& Text);

    QStringList Q;
    std::mutex L;
    std::condition_variable E;
    bool FSignalled = false;
    QString FFN;
    int FMaxSize;
    QStringConverter::Encoding FEncoding;
    TLogWriteResultProc FOnResult;
    int FLastResult = -1; // -1 no batch yet, 0 lost, 1 written
};

class TLog {
public:
    // Starts the writer; the file is not touched until the first batch. MaxSize in MiB,
    // 0 or less: no limit. A batch that cannot be written is lost; OnResult (when given) hears
    // of it.
    TLog(const QString& AFN, int MaxSize, QStringConverter::Encoding Encoding = QStringConverter::Utf8,
         TLogWriteResultProc OnResult = {});
    // Asks the writer to write what is queued and end; returns after at most 10 s.
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Queues one line; with AppendDateTime it is "[yyyy-mm-dd hh:nn:ss] S". Any thread.
    void Log(const QString& S, bool AppendDateTime = true);
    const QString& FN() const { return FFN; }

private:
    TLogWriter* LW = nullptr;
    QString FFN;
};

namespace hv_logger {

// Moves `FileName` to its "_prv" name (replacing an older one) when it is larger than
// MaxMiB MiB. Failures are ignored.
void RotateLog(const QString& FileName, int MaxMiB);
// "taglog.txt" -> "taglog_prv.txt"; a name without extension gets "_prv" at its end.
QString PrvFileName(const QString& FileName);

// The logs the program keeps: name (relative to the data folder unless noted), encoding,
// size limit in MiB.
struct TLogKind {
    const char* Name;
    QStringConverter::Encoding Encoding;
    int MaxMiB;
};
inline constexpr TLogKind TagLog{"Log/taglog.txt", QStringConverter::Utf8, 1};
inline constexpr TLogKind DatabaseLog{"Log/databaselog.txt", QStringConverter::Utf8, 3};
inline constexpr TLogKind PlaybackDebugLog{"playbackdebuglog.txt", QStringConverter::Utf8, 2};  // in the debug-log folder
inline constexpr TLogKind VideoLog{"Log/video.log", QStringConverter::Utf8, 2};
inline constexpr TLogKind TeaserLog{"Log/teaser.log", QStringConverter::Utf16LE, 5};  // lines without time stamp
inline constexpr TLogKind SongRequestLog{"Log/songrequest.txt", QStringConverter::Utf8, 2};
inline constexpr TLogKind RelayLog{"Log/relay.log", QStringConverter::Utf8, 2};
inline constexpr TLogKind OverlayLog{"Log/overlaylog.txt", QStringConverter::Utf8, 2};
inline constexpr TLogKind SweeperLog{"Log/sweeperlog.txt", QStringConverter::Utf8, 3};
inline constexpr TLogKind InternalServerLog{"Log/internalserver.txt", QStringConverter::Utf8, 2};  // under the server's base folder
inline constexpr TLogKind ReportLog{"", QStringConverter::Utf16LE, 0};  // the daily report; lines without time stamp

} // namespace hv_logger
