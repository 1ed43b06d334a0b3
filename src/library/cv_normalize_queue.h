// The normalisation queue: whole folders are queued with a target level, and one worker
// thread of lowest priority measures each file in turn (first in, first out) and stores the
// gain in the file's additional information (Level), or clears stored gains. The queue is
// not saved; waiting files are lost when the program ends.
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "hv_thread.h"

struct TNormalizeQueueItem {
    QString FN;          // full file name
    double Target = 0;   // dB
    bool Skip = false;   // leave files that already have a gain
    bool Remove = false; // clear the stored gain instead of measuring
};

class TNormalizeQueueThrd : public THvThread {
public:
    TNormalizeQueueThrd();
    ~TNormalizeQueueThrd() override;

    void AddToQueue(const QStringList& AList, double ATarget, bool ASkip, bool ARemove);
    void ClearQueue();
    qint32 GetQueueSize();
    // Wakes the worker: work may be waiting.
    void SetEvent();

    // The abort test of the measurements: the terminated flag. Before answering, when more
    // than 300 ms have passed since the last pause, it pauses for 50 ms, so that a long
    // measurement yields the processor regularly.
    bool GetTerminated();

    static constexpr qint64 kWorkMs = 300;
    static constexpr int kPauseMs = 50;

protected:
    void Execute() override;
    void TerminatedSet() override { SetEvent(); }
    // Sleeps on the worker thread.
    virtual void Pause(int Ms);
    // Reads, measures and stores one file.
    void ProcessItem(const TNormalizeQueueItem& AItem);

private:
    void ResetEvent();
    void WaitEvent();

    std::deque<TNormalizeQueueItem> FList;
    std::mutex CS;
    qint64 FLastSleep = 0;
    // Manual-reset event, initially not set.
    std::mutex FEventLock;
    std::condition_variable FEventCond;
    bool FEvent = false;
};

class TNormalizeQueue {
public:
    TNormalizeQueue() = default;
    ~TNormalizeQueue();
    TNormalizeQueue(const TNormalizeQueue&) = delete;
    TNormalizeQueue& operator=(const TNormalizeQueue&) = delete;

    // Queues every file directly in AFolder (no sub-folders), in name order. False, and
    // nothing queued, for an empty, missing, unreadable or too long path or one that is no
    // folder. Starts the worker when there is none.
    bool AddFolder(const QString& AFolder, double ANormalizeTarget, bool ASkip, bool ARemove);
    // Drops the waiting files; the file being measured is finished. Always true.
    bool ClearQueue();
    // Files waiting (0 without worker).
    qint32 GetQueueSize();
    // Wakes and terminates the worker, waits for it and frees it. The file being measured
    // stores nothing.
    void StopThread();

private:
    bool EnsureThread();

    std::mutex FLock;
    std::unique_ptr<TNormalizeQueueThrd> FThrd;
};

namespace cv_normalize_queue {

// The program's one queue (the remote "normalize" action feeds it); stopped with
// StopThread() when the program ends.
TNormalizeQueue& NormalizeQueue();

} // namespace cv_normalize_queue
