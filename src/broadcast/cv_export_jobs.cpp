// The export's worker pools: one per kind of job, workers started on demand (at most
// kMaxThreads per kind) and kept, so an export costs the main thread a queue hand-over and
// no thread start.
#include "cv_export_jobs.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hv_thread.h"
#include "mainthread.h"

namespace cv_export {

namespace {

std::atomic<int> gJobs[etKinds];

struct TPool {
    std::mutex M;
    std::condition_variable CV;
    std::deque<std::unique_ptr<TExportJob>> Queue;
    int Workers = 0;  // started, or being started
    int Idle = 0;     // waiting for a job
    int Starting = 0; // started and not yet waiting
};

TPool& Pool(TExportThreadKind Kind) {
    static auto* pools = new TPool[etKinds]; // never freed: idle workers wait on them at exit
    return pools[Kind];
}

const char* const kWorkerNames[etKinds] = {"cv_export file", "cv_export picture", "cv_export FTP", "cv_export HTTP"};

// Under the pool's lock: how many workers to start so that every waiting job has one and one
// more stays free for the next job (counted as started).
int WorkersWanted(TPool& P) {
    const int want = std::min(int(P.Queue.size()) + 1 - (P.Idle + P.Starting), kMaxThreads - P.Workers);
    if (want <= 0) return 0;
    P.Workers += want;
    P.Starting += want;
    return want;
}

void WorkerLoop(TExportThreadKind Kind);

void StartWorkers(TExportThreadKind Kind, int Count) {
    for (int i = 0; i < Count; ++i) {
        try {
            std::thread(WorkerLoop, Kind).detach();
        } catch (const std::system_error&) {
            TPool& p = Pool(Kind);
            std::lock_guard lock(p.M);
            p.Workers -= Count - i; // the workers there are take the queue
            p.Starting -= Count - i;
            return;
        }
    }
}

void WorkerLoop(TExportThreadKind Kind) {
    TThreadEx::NameThreadForDebugging(kWorkerNames[Kind]);
    platform::setCallerKeys({&gJobs}); // served by WaitForExportThreads
    TPool& p = Pool(Kind);
    std::unique_lock lock(p.M);
    --p.Starting;
    for (;;) {
        ++p.Idle;
        p.CV.wait(lock, [&] { return !p.Queue.empty(); });
        --p.Idle;
        std::unique_ptr<TExportJob> job = std::move(p.Queue.front());
        p.Queue.pop_front();
        const int more = WorkersWanted(p);
        lock.unlock();
        if (more) StartWorkers(Kind, more);
        try {
            job->Execute();
        } catch (...) {
        }
        job.reset(); // counts the export as done
        lock.lock();
    }
}

} // namespace

TExportJob::TExportJob(TExportThreadKind Kind) : FKind(Kind) { ++gJobs[Kind]; }
TExportJob::~TExportJob() { --gJobs[FKind]; }

namespace {

// To the pool of its kind (the dispatcher's thread).
void Hand(std::unique_ptr<TExportJob> Job) {
    const TExportThreadKind kind = Job->Kind();
    TPool& p = Pool(kind);
    bool start = false;
    {
        std::lock_guard lock(p.M);
        p.Queue.push_back(std::move(Job));
        if (p.Workers == 0) { // the first worker of the kind; it starts the others
            ++p.Workers;
            ++p.Starting;
            start = true;
        }
    }
    if (start) StartWorkers(kind, 1);
    p.CV.notify_one();
}

// The jobs handed over by the main thread. One dispatcher thread passes them to the pools,
// so the caller wakes at most one thread per burst of jobs (none while the dispatcher runs)
// and the workers it wakes cannot take the caller's processor.
struct TInbox {
    std::mutex M;
    std::condition_variable CV;
    std::vector<std::unique_ptr<TExportJob>> Jobs;
    bool Waiting = false; // the dispatcher sleeps
    bool Started = false;
};
TInbox& Inbox() {
    static auto* i = new TInbox; // never freed: the dispatcher waits on it at exit
    return *i;
}

void DispatchLoop() {
    TThreadEx::NameThreadForDebugging("cv_export jobs");
    TInbox& in = Inbox();
    std::vector<std::unique_ptr<TExportJob>> batch;
    for (;;) {
        {
            std::unique_lock lock(in.M);
            in.Waiting = true;
            in.CV.wait(lock, [&] { return !in.Jobs.empty(); });
            in.Waiting = false;
            batch.swap(in.Jobs);
        }
        for (auto& job : batch) Hand(std::move(job));
        batch.clear();
    }
}

} // namespace

void RunJob(std::unique_ptr<TExportJob> Job) {
    TInbox& in = Inbox();
    bool wake = false, start = false;
    {
        std::lock_guard lock(in.M);
        in.Jobs.push_back(std::move(Job));
        wake = in.Waiting;
        start = !in.Started;
        in.Started = true;
    }
    if (start) {
        try {
            std::thread(DispatchLoop).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(in.M);
            in.Started = false; // the next job tries again; this one waits in the inbox
        }
    } else if (wake) {
        in.CV.notify_one();
    }
}

int RunningThreads(TExportThreadKind Kind) { return gJobs[Kind].load(); }

bool WaitForExportThreads(int TimeoutMs) {
    // Real time: the station clock may stand still (simulated) while the workers run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        bool any = false;
        for (int k = 0; k < etKinds; ++k) any = any || RunningThreads(TExportThreadKind(k)) > 0;
        if (!any) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        platform::serveMainThreadCalls({&gJobs}); // the workers' report lines, nothing else
        QThread::msleep(2);
    }
}

int Shutdown(int WaitMs) {
    WaitForExportThreads(WaitMs);
    int dropped = 0;
    {
        std::vector<std::unique_ptr<TExportJob>> left;
        {
            TInbox& in = Inbox();
            std::lock_guard lock(in.M);
            left.swap(in.Jobs);
        }
        for (const auto& job : left) qWarning("Now-playing export not done (shutting down): %s", qUtf8Printable(job->What()));
        dropped += int(left.size());
    }
    for (int k = 0; k < etKinds; ++k) {
        std::deque<std::unique_ptr<TExportJob>> left;
        {
            TPool& p = Pool(TExportThreadKind(k));
            std::lock_guard lock(p.M);
            left.swap(p.Queue);
        }
        for (const auto& job : left) qWarning("Now-playing export not done (shutting down): %s", qUtf8Printable(job->What()));
        dropped += int(left.size());
    }
    int running = 0;
    for (int k = 0; k < etKinds; ++k) running += RunningThreads(TExportThreadKind(k));
    if (running > 0) qWarning("%d now-playing export(s) still running at shutdown", running);
    return dropped;
}

namespace {
std::atomic<bool> gCancelling{false};
}

const std::atomic<bool>& Cancelling() { return gCancelling; }

bool CancelRunning(int WaitMs) {
    gCancelling = true;
    const bool ended = WaitForExportThreads(WaitMs);
    if (ended) gCancelling = false; // else those left keep stopping
    else qWarning("Now-playing exports did not stop at shutdown");
    return ended;
}

} // namespace cv_export
