// Preparing an item for air off the main thread. A preparation opens the item's file for its
// engine, reads its tags and scans it for silence and its mix point, each on a worker of a
// small pool; the main thread hands in a value snapshot of what it needs and only ever takes
// finished results. Results come in three phases: opened (the stream or the open's error, the
// scan of the start), tagged (the tags) and scanned (the whole scan: the end's silence and the
// mix point too), each handed to the main thread as it is ready, or taken there with a
// bounded wait that runs nothing else meanwhile. A worker stuck in I/O (a share that hangs) is left behind, never joined: the
// pool makes another for the rest, and a result nobody takes any more is freed.
#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "BaseType.h"
#include "audio_trackscan.h"
#include "sound.h"

// The inputs of the track scan as the player gives them (thresholds are linear amplitudes,
// gains and levels dB; start and end in seconds, -1 for not given).
struct TPrepareScan {
    double ThresholdStart = 0;
    double ThresholdEnd = 0;
    double ReplayGain = 0;
    double MixThreshold = -1;
    bool Prescan = false;
    double Level = 0;
    double StartSec = -1;
    double EndSec = -1;
    TTrackScanType Kinds;

    bool operator==(const TPrepareScan& AOther) const;
    bool operator!=(const TPrepareScan& AOther) const { return !(*this == AOther); }
};

// What a preparation is asked to do: values only, never a pointer into a list.
struct TPrepareRequest {
    QString FileName;      // the resolved name
    qint32 ItemId = 0;     // the row it was made for
    bool Open = false;     // open the file's stream for a file engine
    bool ReadTags = false; // read the tags into a copy of Entry (flag TagFlags)
    qint32 TagFlags = 1;
    bool WantArtwork = false;
    TPlaylistEntry Entry;
    bool Scan = false;     // scan with ScanParams
    TPrepareScan ScanParams;
};

class TPrepareJob : public std::enable_shared_from_this<TPrepareJob> {
public:
    // The tags come after the opened phase; the whole scan runs beside both: it may come
    // before either.
    enum TPhase { phOpened = 1, phScanned = 2, phTagged = 4 };
    using TReadyEvent = std::function<void(TPrepareJob* AJob, TPhase APhase)>;

    explicit TPrepareJob(TPrepareRequest ARequest);
    // Frees a stream nobody took.
    ~TPrepareJob();
    TPrepareJob(const TPrepareJob&) = delete;
    TPrepareJob& operator=(const TPrepareJob&) = delete;

    const TPrepareRequest& Request() const { return FRequest; }
    // The phase's result is in (any thread).
    bool Has(TPhase APhase) const;
    // Waits until the phase is in, at most until ADeadlineMs on the monotonic real-time count
    // (NowMs()); runs nothing else meanwhile. True when it is in.
    bool WaitFor(TPhase APhase, qint64 ADeadlineMs) const;
    // Milliseconds of the real-time monotonic count the waits use.
    static qint64 NowMs();

    // ---- Results (main thread, once the phase is in) -------------------------------------
    // The opened stream, handed over once (0 when the open failed or it was taken).
    platform::sound::Handle TakeStream();
    // The open's error code (sound-layer numbers; 0 when it opened) and its reason.
    int OpenError() const;
    QString OpenReason() const;
    // The tags read into the request's record, and the read flags (once tagged).
    const TPlaylistEntry& Entry() const { return FEntry; }
    qint32 TagReadRes() const { return FTagReadRes; }
    // The artwork read with the tags, handed over once (null when not asked for).
    std::unique_ptr<QByteArray> TakeArtwork();
    // The scan as far as it went: the start with the opened phase, everything with the
    // scanned one. Scanned() is false when no scan was asked for or the file did not open.
    TTrackScanData ScanData() const;
    bool Scanned() const;

    // Nobody takes the results any more: the handler is dropped, a stream not taken is freed
    // (now or when the worker brings it), and the worker stops after its current step.
    void Cancel();
    bool Cancelled() const { return FCancelled.load(); }
    // Called on the main thread when a phase is in that was not taken by a wait; at most once
    // per phase, never after Cancel().
    void SetOnReady(TReadyEvent AEvent) { FOnReady = std::move(AEvent); }
    // The phase was taken on the main thread: its handler is not called for it any more.
    void MarkTaken(TPhase APhase);
    bool Taken(TPhase APhase) const;

    // Runs the preparation (on a worker).
    void Run();

private:
    // The whole scan (on a worker of its own).
    void RunScan();
    void Finish(TPhase APhase);
    void Deliver(TPhase APhase);

    const TPrepareRequest FRequest;
    mutable std::mutex FLock;
    mutable std::condition_variable FDone;
    int FPhases = 0; // TPhase bits in
    int FTaken = 0;  // TPhase bits taken or delivered on the main thread
    std::atomic<bool> FCancelled{false};
    TReadyEvent FOnReady;

    platform::sound::Handle FStream = 0;
    int FOpenError = 0;
    QString FOpenReason;
    TPlaylistEntry FEntry;
    qint32 FTagReadRes = 0;
    std::unique_ptr<QByteArray> FArtwork;
    TTrackScanData FScan;
    bool FScanned = false;
};

namespace audio_prepare {

// Opens a file for a file engine: the stream, or 0 with the sound layer's error code in
// AError. Any thread.
using TOpener = std::function<platform::sound::Handle(const QString& AFileName, int& AError)>;
// Replaces the opener (nullptr: the sound layer's file stream, as a file engine opens it).
// For tests that stand in a share whose open never returns.
void SetOpener(TOpener AOpener);
// Called on the worker before the whole scan of a file (nullptr: nothing). For tests that
// hold a scan back.
void SetBeforeScan(std::function<void(const QString& AFileName)> AHook);

// Starts a preparation on the pool and returns at once.
std::shared_ptr<TPrepareJob> Start(TPrepareRequest ARequest);
// Runs a task on the pool, after every task given here before it has run (writes the main
// thread must not wait for, kept in their order); returns at once.
void RunInOrder(std::function<void()> ATask);

// The scan as the player asks it, on an opened or a new stream.
TTrackScanData ScanFile(const QString& AFileName, const TPrepareScan& AScan);

// Workers of the pool now, and those busy (for tests and the debug log).
int WorkerCount();
int BusyWorkers();

} // namespace audio_prepare
