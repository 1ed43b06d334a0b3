// The recorder's reader thread: pulls the recording mixer so that its DSPs (the microphone
// chain and the capture) run. What it reads is discarded.
#pragma once
#include "hv_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class TReaderThrd : public THvThread {
public:
    static constexpr int kBufferBytes = 0x80000;
    static constexpr int kSleepMs = 50;

    TReaderThrd() : THvThread(true) {}
    ~TReaderThrd() override;

    // The channel to pull; 0 = idle. Once SetChan returns, the previous channel is no longer
    // being read. With a push stream as ASource (the channel's only source, at its format),
    // each pass reads only as much as that stream holds: the sound layer's mixer fills a read
    // it cannot serve with silence, which must not reach the take.
    quint32 Chan() const { return FChan.load(std::memory_order_acquire); }
    void SetChan(quint32 AChan, quint32 ASource = 0);
    // Asks the thread to end and waits for it.
    void Stop();
    // The next read runs now instead of after the rest of its pause.
    void Wake();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    std::atomic<quint32> FChan{0};
    quint32 FSource = 0; // under FReadLock
    int FFrameBytes = 4;  // under FReadLock
    std::mutex FReadLock; // held while a read runs
    std::mutex FWake;
    std::condition_variable FWakeCv;
    bool FWoken = false; // under FWake
};
