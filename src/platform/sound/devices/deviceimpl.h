// The device objects behind the numbered device functions of devices.h.
#pragma once
#include "devices.h"
#include "sound.h"
#include "framering.h"
#include "../realtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::sound::detail {

// The mixing thread of a device that pulls its source on its own: started with the loop it
// runs, which polls stopping() or waits with waitFor()/waitUntil(); stop() wakes those waits
// and joins. stop() must not be called from the loop itself. The thread is live (realtime.h)
// and asks for the device priority.
// The output devices' mixing threads: their name.
inline constexpr char kMixingThreadName[] = "cv-mixing";

// How long the mixing thread took per block: a histogram written by that thread alone, read
// by anyone (10 us steps up to 2 ms, then 1 ms steps up to 200 ms).
class BlockTimes {
public:
    void add(int64_t us);
    void reset();
    int64_t count() const { return m_count.load(std::memory_order_relaxed); }
    int64_t maxUs() const { return m_max.load(std::memory_order_relaxed); }
    // The time that the given share of the blocks stayed within (the bucket's upper edge).
    int64_t percentileUs(double share) const;

private:
    static constexpr int kFine = 200;   // 0..2 ms in 10 us
    static constexpr int kCoarse = 199; // 2..200 ms in 1 ms, the last one open-ended
    static int bucketOf(int64_t us);
    static int64_t upperEdgeUs(int bucket);
    std::atomic<int64_t> m_buckets[kFine + kCoarse] = {};
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_max{0};
};

class MixingThread {
public:
    MixingThread() = default;
    ~MixingThread() { stop(); }
    MixingThread(const MixingThread&) = delete;
    MixingThread& operator=(const MixingThread&) = delete;

    void start(std::function<void()> loop);
    void stop();
    bool running() const { return m_thread.joinable(); }
    bool stopping() const { return m_quit.load(std::memory_order_relaxed); }
    // Wait; false when stop() was called (at once, without waiting out the time). A wake()
    // ends the wait early.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool waitFor(std::chrono::steady_clock::duration d) { return waitUntil(std::chrono::steady_clock::now() + d); }
    // Ends a wait now; never blocks (the sound card's callback calls it).
    void wake();

private:
    std::atomic<std::uint32_t> m_wake{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Spreads or maps `frames` frames of `inCh` channels to `outCh` channels.
void mapChannels(const float* in, int inCh, float* out, int outCh, int frames);

class OutputDevice {
public:
    explicit OutputDevice(DeviceInfo info) : m_info(std::move(info)) {}
    virtual ~OutputDevice() = default;

    const DeviceInfo& info() const { return m_info; }
    bool initialised() const { return m_initialised; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // Frames of one mixing block: 20 ms.
    int blockFrames() const { return std::max(1, m_rate / 50); }

    // All of these run under opMutex(); the result is an error code.
    int init(const DeviceOptions& options);
    void free();
    virtual int start();
    virtual int stop();
    virtual int render(int64_t frames, float* out);
    virtual void clearBuffer() {}
    virtual void fillStatus(DeviceStatus& status) const;

    int setSource(std::shared_ptr<FrameSource> source);
    // The output stopped on its own (device gone, host error); cleared by start() and init().
    void markLost(int hostError) {
        m_hostError = hostError;
        m_lost = true;
        m_started = false;
    }
    void setGone(bool gone, int hostError) {
        m_gone = gone;
        if (gone && m_initialised) markLost(hostError);
    }
    // 0 = follow the layer's bufferLength().
    void setBufferMs(int ms) { m_bufferMs.store(ms); }
    int bufferMs() const {
        const int own = m_bufferMs.load(std::memory_order_relaxed);
        return own > 0 ? own : bufferLength();
    }
    void setVolume(float v) { m_volume.store(v); }
    float volume() const { return m_volume.load(); }

    std::mutex& opMutex() { return m_opMutex; }

protected:
    virtual int open(const DeviceOptions&) { return ErrOk; }
    virtual void close() {}
    // Pulls `frames` frames of the source into `out` in the device's format (silence after
    // its end or without a source) and applies the volume; returns frames from the source.
    int produce(float* out, int frames);
    // produce() on the mixing thread: also times the block.
    int produceTimed(float* out, int frames);

    DeviceInfo m_info;
    std::atomic<bool> m_initialised{false};
    int m_rate = 48000;
    int m_channels = 2;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_sourceEnded{false};
    std::atomic<int64_t> m_framesPlayed{0};
    std::atomic<bool> m_lost{false};
    std::atomic<int> m_hostError{0};
    std::atomic<bool> m_gone{false};
    std::atomic<int> m_bufferMs{0};
    rt::OutputCounters m_counters;
    BlockTimes m_blockTimes;

private:
    std::mutex m_opMutex;
    rt::PiMutex m_sourceMutex; // held while the source is pulled
    std::shared_ptr<FrameSource> m_source;
    std::vector<float> m_scratch;
    std::atomic<float> m_volume{1.0f};
};

std::shared_ptr<OutputDevice> makeNoSoundDevice();
std::shared_ptr<OutputDevice> makeMemoryDevice();
std::shared_ptr<OutputDevice> makeWavFileDevice();
std::shared_ptr<OutputDevice> makePortAudioOutput(int paIndex, DeviceInfo info);

class RecordDevice {
public:
    explicit RecordDevice(DeviceInfo info) : m_info(std::move(info)) {}
    virtual ~RecordDevice();

    const DeviceInfo& info() const { return m_info; }
    bool initialised() const { return m_initialised; }
    bool isSoundCard() const { return m_info.kind == DeviceKind::PortAudio; }

    // Run under opMutex(); results are error codes.
    int init();
    void free();
    int start(const RecordOptions& options, CaptureProc proc);
    int stop();
    void fillStatus(RecordStatus& status) const;
    // For a call from within the capture procedure: the recording ends after it returns.
    bool onCaptureThread() const { return m_captureThread.load() == std::this_thread::get_id(); }
    void requestStop() { m_quit = true; }

    std::mutex& opMutex() { return m_opMutex; }

protected:
    // Starts feeding ring() in the given format; the caller has made the ring.
    virtual int openInput(const RecordOptions& options) = 0;
    virtual void closeInput() = 0;
    // Producer side: hands captured frames to the capture thread, counting what is lost.
    void feed(const float* frames, int count);
    FrameRing* ring() { return m_ring.get(); }

    std::atomic<bool> m_lost{false};
    std::atomic<int> m_hostError{0};
    std::atomic<int64_t> m_overruns{0};

private:
    void captureLoop(int blockFrames, int channels);

    DeviceInfo m_info;
    std::atomic<bool> m_initialised{false};
    std::mutex m_opMutex;
    std::unique_ptr<FrameRing> m_ring;
    CaptureProc m_proc;
    CaptureLostProc m_onLost;
    std::thread m_capture;
    std::atomic<std::thread::id> m_captureThread{};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_recording{false};
    std::atomic<int64_t> m_blocks{0};
};

std::shared_ptr<RecordDevice> makePortAudioInput(int paIndex, DeviceInfo info);
std::shared_ptr<RecordDevice> makeGeneratedInput(const std::string& name, std::shared_ptr<FrameSource> source);

} // namespace platform::sound::detail
