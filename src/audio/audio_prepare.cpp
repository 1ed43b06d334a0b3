#include "audio_prepare.h"

#include <QDebug>
#include <chrono>
#include <deque>
#include <thread>

#include "mainthread.h"
#include "playlist_services.h"

namespace snd = platform::sound;

bool TPrepareScan::operator==(const TPrepareScan& AOther) const {
    return ThresholdStart == AOther.ThresholdStart && ThresholdEnd == AOther.ThresholdEnd &&
           ReplayGain == AOther.ReplayGain && MixThreshold == AOther.MixThreshold && Prescan == AOther.Prescan &&
           Level == AOther.Level && StartSec == AOther.StartSec && EndSec == AOther.EndSec && Kinds == AOther.Kinds;
}

namespace {

std::mutex gOpenerLock;
audio_prepare::TOpener gOpener;
std::function<void(const QString&)> gBeforeScan;

snd::Handle openForEngine(const QString& AFileName, int& AError) {
    audio_prepare::TOpener opener;
    {
        std::lock_guard lock(gOpenerLock);
        opener = gOpener;
    }
    if (opener) return opener(AFileName, AError);
    // As a file engine opens its file (TPlaybackEngineFile::CreateStream).
    const snd::Handle h = snd::createFileStream(AFileName.toStdString(), snd::FlagDecode | snd::FlagFloat);
    AError = h ? 0 : snd::lastError();
    return h;
}

// The pool: a worker waits for work a while and then ends; a worker that is busy (or stuck in
// a read that never returns) is never waited for: a task that finds no idle worker gets a new
// one, up to the limit. Never destroyed (a stuck worker may still hold it at exit).
class TPreparePool {
public:
    static TPreparePool& Instance() {
        static TPreparePool* pool = new TPreparePool;
        return *pool;
    }

    void Submit(std::function<void()> ATask) {
        bool spawn = false;
        {
            std::lock_guard lock(FLock);
            FTasks.push_back(std::move(ATask));
            if (FIdle < int(FTasks.size()) && FWorkers < kMaxWorkers) {
                ++FWorkers;
                spawn = true;
            }
        }
        if (spawn) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::exception& e) {
                // No thread could be made: an idle or busy worker takes the task when it can.
                qWarning("Preparing worker not started: %s", e.what());
                std::lock_guard lock(FLock);
                --FWorkers;
            }
        }
        FWake.notify_one();
    }

    int Workers() {
        std::lock_guard lock(FLock);
        return FWorkers;
    }
    int Busy() {
        std::lock_guard lock(FLock);
        return FWorkers - FIdle;
    }

private:
    // Threads stuck in I/O count against this; the tasks beyond it wait in the queue.
    static constexpr int kMaxWorkers = 16;
    static constexpr auto kIdleEnd = std::chrono::seconds(30);

    void Work() {
        std::unique_lock lock(FLock);
        for (;;) {
            ++FIdle;
            const bool got = FWake.wait_for(lock, kIdleEnd, [this] { return !FTasks.empty(); });
            --FIdle;
            if (!got) {
                --FWorkers;
                return;
            }
            std::function<void()> task = std::move(FTasks.front());
            FTasks.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                qWarning("Preparing task failed: %s", e.what());
            } catch (...) {
                qWarning("Preparing task failed");
            }
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
    int FWorkers = 0;
    int FIdle = 0;
};

} // namespace

// ---- TPrepareJob -------------------------------------------------------------------------

TPrepareJob::TPrepareJob(TPrepareRequest ARequest) : FRequest(std::move(ARequest)), FEntry(FRequest.Entry) {}

TPrepareJob::~TPrepareJob() {
    if (FStream) snd::freeChannel(FStream);
}

qint64 TPrepareJob::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TPrepareJob::Has(TPhase APhase) const {
    std::lock_guard lock(FLock);
    return (FPhases & APhase) != 0;
}

bool TPrepareJob::WaitFor(TPhase APhase, qint64 ADeadlineMs) const {
    std::unique_lock lock(FLock);
    const qint64 left = ADeadlineMs - NowMs();
    if (left <= 0) return (FPhases & APhase) != 0;
    return FDone.wait_for(lock, std::chrono::milliseconds(left), [&] { return (FPhases & APhase) != 0; });
}

snd::Handle TPrepareJob::TakeStream() {
    std::lock_guard lock(FLock);
    return std::exchange(FStream, 0);
}

int TPrepareJob::OpenError() const {
    std::lock_guard lock(FLock);
    return FOpenError;
}

QString TPrepareJob::OpenReason() const {
    std::lock_guard lock(FLock);
    return FOpenReason;
}

TTrackScanData TPrepareJob::ScanData() const {
    std::lock_guard lock(FLock);
    return FScan;
}

bool TPrepareJob::Scanned() const {
    std::lock_guard lock(FLock);
    return FScanned;
}

std::unique_ptr<QByteArray> TPrepareJob::TakeArtwork() {
    std::lock_guard lock(FLock);
    return std::move(FArtwork);
}

void TPrepareJob::Cancel() {
    snd::Handle stream = 0;
    {
        std::lock_guard lock(FLock);
        FCancelled = true;
        FOnReady = nullptr;
        stream = std::exchange(FStream, 0);
    }
    if (stream) snd::freeChannel(stream);
}

void TPrepareJob::MarkTaken(TPhase APhase) {
    std::lock_guard lock(FLock);
    FTaken |= APhase;
}

bool TPrepareJob::Taken(TPhase APhase) const {
    std::lock_guard lock(FLock);
    return (FTaken & APhase) != 0;
}

void TPrepareJob::Finish(TPhase APhase) {
    {
        std::lock_guard lock(FLock);
        FPhases |= APhase;
    }
    FDone.notify_all();
    std::weak_ptr<TPrepareJob> self = weak_from_this();
    platform::queueInMainThread([self, APhase] {
        if (auto job = self.lock()) job->Deliver(APhase);
    });
}

void TPrepareJob::Deliver(TPhase APhase) {
    TReadyEvent event;
    {
        std::lock_guard lock(FLock);
        if (FCancelled || (FTaken & APhase) || !FOnReady) return;
        FTaken |= APhase;
        event = FOnReady;
    }
    // The handler may drop the last other reference to this job: it keeps the job alive.
    const std::shared_ptr<TPrepareJob> keep = shared_from_this();
    event(this, APhase);
}

void TPrepareJob::Run() {
    const QString& fn = FRequest.FileName;
    // Opened: the stream for the engine first, so that nothing else touches a file that does
    // not open; then the start of its sound. The tags come after: a slow tag reader never
    // holds an item that opened.
    snd::Handle stream = 0;
    int error = 0;
    if (FRequest.Open && !FCancelled) {
        stream = openForEngine(fn, error);
        if (!stream && error == 0) error = snd::ErrFileOpen;
    }
    const bool opened = !FRequest.Open || stream != 0;
    // The whole scan (start, end, mix point) runs beside the rest on a worker of its own, on a
    // stream of its own: it is what the item's marks take, the scan of the start below only
    // lets the item start before it is done.
    const bool scan = opened && FRequest.Scan && !FCancelled;
    if (scan) {
        std::shared_ptr<TPrepareJob> self = shared_from_this();
        TPreparePool::Instance().Submit([self] { self->RunScan(); });
    }
    TTrackScanData start;
    bool startScanned = false;
    if (scan && stream && !FCancelled && !Has(phScanned)) {
        // The start on the engine's own stream, which then goes back to its first frame.
        const TPrepareScan& sp = FRequest.ScanParams;
        TTrackScanner scanner(sp.ThresholdStart, sp.ThresholdEnd, sp.ReplayGain, sp.MixThreshold, sp.Prescan,
                              sp.Level, 0);
        scanner.SetChannel(stream);
        scanner.SetStartSec(sp.StartSec);
        scanner.SetEndSec(0);
        TTrackScanType kinds;
        if (sp.Kinds.contains(stSilence) && sp.StartSec < 0) kinds.include(stSilence);
        start = scanner.Scan(fn, kinds);
        snd::setPosition(stream, 0);
        // Nothing is known of the end yet: the item plays to it.
        start.end_sec = 0;
        start.end_bytes = 0;
        start.DetectedMixPoint = -1;
        startScanned = true;
    }
    {
        std::lock_guard lock(FLock);
        if (FCancelled) {
            if (stream) snd::freeChannel(stream);
        } else {
            FStream = stream;
        }
        FOpenError = stream || !FRequest.Open ? 0 : error;
        if (FRequest.Open && !stream) FOpenReason = QStringLiteral("the file could not be opened (error %1)").arg(error);
        // The whole scan may have come first.
        if (startScanned && !FScanned) {
            FScan = start;
            FScanned = true;
        }
    }
    Finish(phOpened);
    if (!scan) Finish(phScanned);

    TPlaylistEntry entry = FRequest.Entry;
    qint32 readRes = 0;
    std::unique_ptr<QByteArray> artwork;
    if (opened && FRequest.ReadTags && !FCancelled) {
        if (FRequest.WantArtwork) artwork = std::make_unique<QByteArray>();
        readRes = playlist_services::ReadTrackInfo(fn, entry, FRequest.TagFlags, artwork.get());
    }
    {
        std::lock_guard lock(FLock);
        FEntry = entry;
        FTagReadRes = readRes;
        FArtwork = std::move(artwork);
    }
    Finish(phTagged);
}

void TPrepareJob::RunScan() {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(gOpenerLock);
        hook = gBeforeScan;
    }
    if (hook && !FCancelled) hook(FRequest.FileName);
    if (!FCancelled) {
        const TTrackScanData all = audio_prepare::ScanFile(FRequest.FileName, FRequest.ScanParams);
        std::lock_guard lock(FLock);
        FScan = all;
        FScanned = true;
    }
    Finish(phScanned);
}

// ---- The pool ----------------------------------------------------------------------------

namespace audio_prepare {

void SetOpener(TOpener AOpener) {
    std::lock_guard lock(gOpenerLock);
    gOpener = std::move(AOpener);
}

void SetBeforeScan(std::function<void(const QString&)> AHook) {
    std::lock_guard lock(gOpenerLock);
    gBeforeScan = std::move(AHook);
}

std::shared_ptr<TPrepareJob> Start(TPrepareRequest ARequest) {
    auto job = std::make_shared<TPrepareJob>(std::move(ARequest));
    TPreparePool::Instance().Submit([job] { job->Run(); });
    return job;
}

namespace {
// The tasks in order: one drain task on the pool at a time runs them.
std::mutex gOrderLock;
std::deque<std::function<void()>> gOrdered;
bool gDraining = false;

void drainInOrder() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(gOrderLock);
            if (gOrdered.empty()) {
                gDraining = false;
                return;
            }
            task = std::move(gOrdered.front());
            gOrdered.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            qWarning("Task failed: %s", e.what());
        } catch (...) {
            qWarning("Task failed");
        }
    }
}
} // namespace

void RunInOrder(std::function<void()> ATask) {
    bool start = false;
    {
        std::lock_guard lock(gOrderLock);
        gOrdered.push_back(std::move(ATask));
        start = !std::exchange(gDraining, true);
    }
    if (start) TPreparePool::Instance().Submit(drainInOrder);
}

TTrackScanData ScanFile(const QString& AFileName, const TPrepareScan& AScan) {
    TTrackScanner scanner(AScan.ThresholdStart, AScan.ThresholdEnd, AScan.ReplayGain, AScan.MixThreshold,
                          AScan.Prescan, AScan.Level, 0);
    scanner.SetStartSec(AScan.StartSec);
    scanner.SetEndSec(AScan.EndSec);
    return scanner.Scan(AFileName, AScan.Kinds);
}

int WorkerCount() { return TPreparePool::Instance().Workers(); }
int BusyWorkers() { return TPreparePool::Instance().Busy(); }

} // namespace audio_prepare
