/*
 * Writes log lines to a file on a separate thread, so that the caller pays only for formatting and
 * queueing. TLog hands each line to its TLogWriter; the writer waits for a signal, takes the whole
 * queue in one swap, joins it into one text, appends that to the file and then checks the size
 * limit. The queue and the signal flag are shared under L. On destruction the writer is told to
 * terminate before it is released with a time limit, and it leaves its loop only once it finds the
 * queue empty.
 */
#include "hv_logger.h"

#include "clock.h"
#include "hv_utils_thread.h"
#include "logappend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <chrono>
#include <thread>

namespace {

QString FormatTimeStamp(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                  t.second());
    return QString::fromLatin1(buf);
}

// "yyyy-mm-dd hh:nn:ss" of the local wall-clock time. Under the real clock the text is made
// once per second and thread, since converting to local time is the costly part of Log().
QString TimeStamp() {
    const platform::Clock& clock = platform::Clock::instance();
    // Any other clock is asked on each call, because the cached text below is keyed to the system
    // time and would not follow it.
    if (!dynamic_cast<const platform::RealClock*>(&clock)) return FormatTimeStamp(clock.localNow());
    thread_local qint64 cachedSecond = -1;
    thread_local QString cached;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != cachedSecond) {
        cached = FormatTimeStamp(QDateTime::fromSecsSinceEpoch(second));
        cachedSecond = second;
    }
    return cached;
}

} // namespace

// ---- TLogWriter ----

TLogWriter::TLogWriter(const QString& AFN, int MaxSize, QStringConverter::Encoding Encoding,
                       TLogWriteResultProc OnResult)
    : THvThread(true), FFN(AFN), FMaxSize(MaxSize), FEncoding(Encoding), FOnResult(std::move(OnResult)) {}

void TLogWriter::Queue(const QString& Line) {
    {
        std::lock_guard<std::mutex> g(L);
        Q.append(Line);
        FSignalled = true;
    }
    E.notify_one();
}

void TLogWriter::SetEvent() {
    {
        std::lock_guard<std::mutex> g(L);
        FSignalled = true;
    }
    E.notify_one();
}

void TLogWriter::Execute() {
    NameThreadForDebugging("LogWriter");
    for (;;) {
        QStringList batch;
        {
            std::unique_lock<std::mutex> g(L);
            // The flag keeps a signal given while the writer was busy, so no wake-up is lost.
            // After Terminate() the wait is skipped and what is still queued is taken at once.
            if (!Terminated()) E.wait(g, [this] { return FSignalled; });
            FSignalled = false;  // auto-reset
            batch.swap(Q);
        }
        if (!batch.isEmpty()) {
            QString text;
            qsizetype len = 0;
            for (const QString& s : batch) len += s.size() + 2;
            text.reserve(len);
            for (const QString& s : batch) {
                text += s;
                text += QLatin1String("\r\n");
            }
            const QString error = WriteBatch(text);
            const int result = error.isEmpty() ? 1 : 0;
            // FLastResult starts at -1, so the first batch is reported whatever its result.
            if (FOnResult && result != FLastResult) FOnResult(result == 1, error);
            FLastResult = result;
        }
        if (FMaxSize > 0) hv_logger::RotateLog(FFN, FMaxSize);
        // Lines queued in quick succession share the next file access.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool pending;
        {
            std::lock_guard<std::mutex> g(L);
            // Lines queued during the pause earn one more round even after termination.
            pending = !Q.isEmpty();
        }
        if (Terminated() && !pending) break;
    }
}

QString TLogWriter::WriteBatch(const QString& Text) {
    // Any failure (folder cannot be made, file locked, disk full) loses this batch only, and
    // loses it whole: no part of it stays for the next batch to continue.
    QDir().mkpath(QFileInfo(FFN).absolutePath());
    return platform::appendLogLines(FFN, Text, FEncoding, true);
}

// ---- TLog ----

TLog::TLog(const QString& AFN, int MaxSize, QStringConverter::Encoding Encoding, TLogWriteResultProc OnResult)
    : FFN(AFN) {
    LW = new TLogWriter(AFN, MaxSize, Encoding, std::move(OnResult));
    try {
        LW->Start();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the writer is freed here.
        delete LW;
        LW = nullptr;
        throw;
    }
}

TLog::~TLog() {
    if (!LW) return;
    LW->Terminate();  // also wakes the writer
    hv_utils::FreeThreadInBackground(LW, 10000);
    LW = nullptr;
}

void TLog::Log(const QString& S, bool AppendDateTime) {
    if (!LW) throw std::runtime_error("Log writer not initialized.");
    if (AppendDateTime)
        LW->Queue(QLatin1Char('[') + TimeStamp() + QLatin1String("] ") + S);
    else
        LW->Queue(S);
}

// ---- rotation ----

namespace hv_logger {

QString PrvFileName(const QString& FileName) {
    const qsizetype sep = std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts only after the last separator: "a.b/log" becomes "a.b/log_prv".
    if (dot > sep) return FileName.left(dot) + QLatin1String("_prv") + FileName.mid(dot);
    return FileName + QLatin1String("_prv");
}

void RotateLog(const QString& FileName, int MaxMiB) {
    const qint64 size = QFileInfo(FileName).size();  // missing or unreadable: 0
    // The limit itself still passes: with 1 MiB a file of 1048576 bytes stays and one of 1048577
    // is moved.
    if (size <= static_cast<qint64>(MaxMiB) * 1048576) return;
    const QString prv = PrvFileName(FileName);
    // QFile::rename does not overwrite, so the older file has to go first.
    QFile::remove(prv);
    QFile::rename(FileName, prv);
}

} // namespace hv_logger
