#include "deviceimpl.h"
#include "clock.h"
#include "sound.h"
#include "wavfilewriter.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform::sound::detail {

void mapChannels(const float* in, int inCh, float* out, int outCh, int frames) {
    for (int f = 0; f < frames; ++f) {
        const float* s = in + size_t(f) * size_t(inCh);
        float* d = out + size_t(f) * size_t(outCh);
        if (inCh == 1) {
            std::fill(d, d + outCh, s[0]);
        } else if (outCh == 1) {
            float sum = 0;
            for (int c = 0; c < inCh; ++c) sum += s[c];
            d[0] = sum / float(inCh);
        } else {
            for (int c = 0; c < outCh; ++c) d[c] = c < inCh ? s[c] : 0.0f;
        }
    }
}

// --- MixingThread ---

void MixingThread::start(std::function<void()> loop) {
    stop();
    m_quit = false;
    rt::startHelper();
    m_thread = std::thread([loop = std::move(loop)] {
        // The thread that feeds the card runs ahead of the program's other work where the
        // system allows it (a process without the right keeps the normal level), so a busy
        // machine delays the sound last; it never waits for a thread below it.
        pthread_setname_np(pthread_self(), kMixingThreadName);
        rt::raiseCurrentThread(rt::Priority::Device);
        rt::setLive(true);
        loop();
    });
}

void MixingThread::stop() {
    if (!m_thread.joinable()) return;
    m_quit = true;
    wake();
    m_thread.join();
}

void MixingThread::wake() {
    m_wake.fetch_add(1, std::memory_order_release);
    rt::futexWake(m_wake, 1);
}

bool MixingThread::waitUntil(std::chrono::steady_clock::time_point deadline) {
    const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
    if (m_quit.load()) return false;
    rt::futexWaitFor(m_wake, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()).count());
    return !m_quit.load();
}

// --- BlockTimes ---

int BlockTimes::bucketOf(int64_t us) {
    if (us < 2000) return int(std::max<int64_t>(0, us) / 10);
    return kFine + int(std::min<int64_t>((us - 2000) / 1000, kCoarse - 1));
}

int64_t BlockTimes::upperEdgeUs(int bucket) {
    if (bucket < kFine) return int64_t(bucket + 1) * 10;
    return 2000 + int64_t(bucket - kFine + 1) * 1000;
}

void BlockTimes::add(int64_t us) {
    m_buckets[bucketOf(us)].fetch_add(1, std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
    if (us > m_max.load(std::memory_order_relaxed)) m_max.store(us, std::memory_order_relaxed);
}

void BlockTimes::reset() {
    for (auto& b : m_buckets) b.store(0, std::memory_order_relaxed);
    m_count.store(0, std::memory_order_relaxed);
    m_max.store(0, std::memory_order_relaxed);
}

int64_t BlockTimes::percentileUs(double share) const {
    int64_t total = 0;
    for (const auto& b : m_buckets) total += b.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    const auto within = int64_t(std::ceil(double(total) * share));
    int64_t seen = 0;
    for (int i = 0; i < kFine + kCoarse; ++i) {
        seen += m_buckets[i].load(std::memory_order_relaxed);
        if (seen >= within) return std::min(upperEdgeUs(i), maxUs());
    }
    return maxUs();
}

// --- OutputDevice ---

int OutputDevice::init(const DeviceOptions& options) {
    if (m_initialised) return ErrAlready;
    if (options.sampleRate < 1000 || options.sampleRate > 384000) return ErrFrequency;
    if (options.channels < 1 || options.channels > 32) return ErrSampleFormat;
    if (m_gone) return ErrDriver;
    m_rate = options.sampleRate;
    m_bufferMs = options.bufferMs > 0 ? std::clamp(options.bufferMs, 20, 2000) : 0;
    m_channels = options.channels;
    m_sourceEnded = false;
    m_framesPlayed = 0;
    m_lost = false;
    m_hostError = 0;
    m_counters.sourceUnderruns = 0;
    m_blockTimes.reset();
    const int err = open(options);
    if (err != ErrOk) return err;
    m_initialised = true;
    m_started = true;
    return ErrOk;
}

void OutputDevice::free() {
    if (!m_initialised) return;
    close();
    setSource(nullptr);
    m_initialised = false;
    m_started = false;
}

int OutputDevice::start() {
    m_lost = false;
    m_hostError = 0;
    m_started = true;
    return ErrOk;
}

int OutputDevice::stop() {
    m_started = false;
    return ErrOk;
}

int OutputDevice::render(int64_t, float*) { return ErrIllegalType; }

void OutputDevice::fillStatus(DeviceStatus& status) const {
    status.initialised = m_initialised;
    status.started = m_initialised && m_started;
    status.sourceEnded = m_sourceEnded;
    status.framesPlayed = m_framesPlayed;
    status.lost = m_lost;
    status.hostError = m_hostError;
    status.sourceUnderruns = m_counters.sourceUnderruns.load(std::memory_order_relaxed);
    status.blocksMixed = m_blockTimes.count();
    status.blockTimeMaxUs = m_blockTimes.maxUs();
    status.blockTimeP9999Us = m_blockTimes.percentileUs(0.9999);
}

int OutputDevice::setSource(std::shared_ptr<FrameSource> source) {
    if (source && (source->sampleRate() != m_rate || source->channelCount() < 1)) return ErrSampleFormat;
    std::shared_ptr<FrameSource> old;
    {
        std::lock_guard lock(m_sourceMutex);
        old = std::move(m_source);
        m_source = std::move(source);
        m_sourceEnded = false;
    }
    return ErrOk; // `old` is released here, outside the lock
}

int OutputDevice::produceTimed(float* out, int frames) {
    const auto t0 = std::chrono::steady_clock::now();
    const int got = produce(out, frames);
    m_blockTimes.add(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    return got;
}

int OutputDevice::produce(float* out, int frames) {
    rt::PullScope scope(&m_counters);
    std::lock_guard lock(m_sourceMutex);
    int got = 0;
    if (m_source && !m_sourceEnded) {
        const int srcCh = m_source->channelCount();
        float* target = out;
        if (srcCh != m_channels) {
            m_scratch.resize(size_t(frames) * size_t(srcCh));
            target = m_scratch.data();
        }
        while (got < frames) {
            const int n = m_source->pullFrames(target + size_t(got) * size_t(srcCh), frames - got);
            if (n <= 0) {
                m_sourceEnded = true;
                break;
            }
            got += std::min(n, frames - got);
        }
        if (srcCh != m_channels) mapChannels(target, srcCh, out, m_channels, got);
    }
    std::fill(out + size_t(got) * size_t(m_channels), out + size_t(frames) * size_t(m_channels), 0.0f);
    const float vol = m_volume.load(std::memory_order_relaxed);
    if (vol != 1.0f) {
        for (size_t i = 0, n = size_t(frames) * size_t(m_channels); i < n; ++i) out[i] *= vol;
    }
    return got;
}

namespace {

// --- Memory and WAV-file devices: pulled only when asked to render ---

class RenderDevice : public OutputDevice {
public:
    using OutputDevice::OutputDevice;

    int render(int64_t frames, float* out) override {
        if (frames < 0) return ErrIllegalParam;
        if (!out && !writesFile()) return ErrIllegalParam;
        const int block = blockFrames();
        m_block.resize(size_t(block) * size_t(m_channels));
        for (int64_t done = 0; done < frames;) {
            const int n = int(std::min<int64_t>(block, frames - done));
            float* dst = out ? out + size_t(done) * size_t(m_channels) : m_block.data();
            produce(dst, n);
            if (writesFile() && !m_writer.append(dst, n)) return ErrFileOpen;
            done += n;
            m_framesPlayed += n;
        }
        return ErrOk;
    }

protected:
    bool writesFile() const { return m_info.kind == DeviceKind::WavFile; }

    int open(const DeviceOptions& options) override {
        if (!writesFile()) return ErrOk;
        if (options.filePath.empty()) return ErrIllegalParam;
        return m_writer.open(options.filePath, m_rate, m_channels, options.fileFormat) ? ErrOk : ErrFileOpen;
    }
    void close() override { m_writer.close(); }

private:
    WavFileWriter m_writer;
    std::vector<float> m_block;
};

// --- PortAudio sound card ---

int mapPaError(PaError err) {
    switch (err) {
    case paInvalidSampleRate: return ErrFrequency;
    case paInvalidChannelCount:
    case paSampleFormatNotSupported: return ErrSampleFormat;
    case paDeviceUnavailable: return ErrBusy;
    case paInsufficientMemory: return ErrMemory;
    default: return ErrDriver;
    }
}

int bufferFramesFor(int ms, int rate) { return int(int64_t(ms) * rate / 1000); }

// The shortest host buffer of a device that a sound server plays.
constexpr int kServerBufferMs = 250;

// An ALSA device other than a card's own ("hw:", "plughw:"): the PCMs of plug-ins, where
// "default" is usually a sound server.
bool throughSoundServer(const PaDeviceInfo& dev) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(dev.hostApi);
    if (!api || api->type != paALSA || !dev.name) return false;
    const std::string name = dev.name;
    return name.find("(hw:") == std::string::npos && name.find("(plughw:") == std::string::npos;
}

// Runs `fn` on a short-lived thread at the device priority, so the threads that the host API
// starts meanwhile (PortAudio's callback thread, the ALSA plug-in's own thread that talks to a
// sound server) inherit it rather than the caller's ordinary level.
template <class Fn> auto onRaisedThread(Fn fn) {
    decltype(fn()) result{};
    std::thread([&] {
        rt::raiseCurrentThread(rt::Priority::Device);
        result = fn();
    }).join();
    return result;
}

class PortAudioOutput final : public OutputDevice {
public:
    PortAudioOutput(int paIndex, DeviceInfo info) : OutputDevice(std::move(info)), m_paIndex(paIndex) {}
    ~PortAudioOutput() override { close(); }

    int start() override {
        if (!m_stream) return ErrInit;
        if (Pa_IsStreamActive(m_stream) == 1) return ErrAlready;
        m_stopRequested = false;
        m_lost = false;
        m_hostError = 0;
        m_refilling = true;
        const PaError err = onRaisedThread([this] { return Pa_StartStream(m_stream); });
        if (err != paNoError) return ErrStart;
        m_started = true;
        return ErrOk;
    }

    int stop() override {
        if (!m_stream) return ErrInit;
        m_stopRequested = true;
        Pa_StopStream(m_stream);
        m_started = false;
        return ErrOk;
    }

    void clearBuffer() override { m_clear = true; }

    void fillStatus(DeviceStatus& status) const override {
        OutputDevice::fillStatus(status);
        status.underruns = m_underruns;
        status.hostUnderruns = m_hostUnderruns;
    }

protected:
    int open(const DeviceOptions& options) override {
        const PaDeviceInfo* dev = Pa_GetDeviceInfo(m_paIndex);
        if (!dev) return ErrDevice;
        PaStreamParameters params{};
        params.device = m_paIndex;
        params.channelCount = m_channels;
        params.sampleFormat = paFloat32;
        // The card's own buffer is as long as ours: short host buffers underflow on a busy
        // machine even when the ring is full. An ALSA device that is not the card itself
        // ("default", "pulse", "pipewire": a sound server behind a plug-in) gets at least
        // kServerBufferMs: the server's own thread that takes our audio runs at an ordinary
        // level, and on a machine whose cores are all busy it answers late by more than the
        // 75 ms of a station's usual setting.
        double latency = std::max(dev->defaultHighOutputLatency, bufferMs() / 1000.0);
        if (throughSoundServer(*dev)) latency = std::max(latency, kServerBufferMs / 1000.0);
        params.suggestedLatency = latency;
        const int block = blockFrames();
        m_ring = std::make_unique<FrameRing>(m_rate * 2 + 2 * block, m_channels);
        m_underruns = 0;
        m_hostUnderruns = 0;
        m_clear = false;
        m_refilling = true; // the host's first requests fill its buffer: no underrun yet
        m_maxCallback = 0;
        PaError err = onRaisedThread([&] {
            return Pa_OpenStream(&m_stream, nullptr, &params, m_rate, paFramesPerBufferUnspecified, paNoFlag,
                                 &PortAudioOutput::callback, this);
        });
        if (err != paNoError) {
            m_stream = nullptr;
            return mapPaError(err);
        }
        Pa_SetStreamFinishedCallback(m_stream, &PortAudioOutput::finished);
        // The host fills its whole buffer at the start, at once: the ring holds that much
        // (and our own buffer's worth) before the card starts, so it never starts dry.
        const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
        const int hostFrames = info ? int(info->outputLatency * m_rate) : 0;
        const int startFrames = std::min(std::max(bufferFramesFor(bufferMs(), m_rate), hostFrames + block), m_ring->capacity() - block);
        m_startFrames = startFrames;
        m_mixer.start([this] { mixLoop(); });
        for (int i = 0; i < 500 && m_ring->readable() < startFrames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_stopRequested = false;
        err = onRaisedThread([this] { return Pa_StartStream(m_stream); });
        if (err != paNoError) {
            close();
            return ErrStart;
        }
        return ErrOk;
    }

    void close() override {
        if (!m_stream) return;
        m_stopRequested = true;
        Pa_StopStream(m_stream);
        m_mixer.stop();
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }

private:
    // The mixing thread: keeps the ring filled to the buffer length in 20 ms blocks. With the
    // ring full it sleeps until the card has played half a block below the buffer length
    // (2 ms at the least), rather than looking every 2 ms.
    void mixLoop() {
        const int block = blockFrames();
        std::vector<float> buf(size_t(block) * size_t(m_channels));
        while (!m_mixer.stopping()) {
            // At least three of the card's largest requests: after a delay the host asks for
            // several in a row, and the callback wakes this thread at once when it takes some.
            const int wanted = std::max({bufferFramesFor(bufferMs(), m_rate), 3 * m_maxCallback.load(std::memory_order_relaxed),
                                         m_startFrames.load(std::memory_order_relaxed)});
            const int target = std::clamp(wanted, block, m_ring->capacity() - block);
            m_target.store(target, std::memory_order_relaxed);
            const int readable = m_ring->readable();
            if (readable < target) {
                produceTimed(buf.data(), block);
                m_ring->write(buf.data(), block);
            } else {
                const int64_t us = int64_t(readable - target + block / 2) * 1000000 / m_rate;
                m_mixer.waitFor(std::chrono::microseconds(std::clamp<int64_t>(us, 2000, 10000)));
            }
        }
    }

    // Real-time thread: copies from the ring, nothing else.
    static int callback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioOutput*>(user);
        auto* out = static_cast<float*>(output);
        const int frames = int(frameCount);
        thread_local bool raised = false;
        if (!raised) {
            // Inherited from the thread that started the stream, unless the host API chose
            // otherwise: then asked for here, once.
            raised = true;
            int policy = SCHED_OTHER;
            sched_param param{};
            if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy == SCHED_OTHER)
                rt::raiseCurrentThread(rt::Priority::Device);
            rt::setLive(true);
        }
        if (frames > self->m_maxCallback.load(std::memory_order_relaxed))
            self->m_maxCallback.store(frames, std::memory_order_relaxed);
        if (self->m_clear.exchange(false, std::memory_order_acq_rel)) {
            self->m_ring->discard();
            self->m_refilling.store(true, std::memory_order_relaxed);
        }
        // One underrun per callback that found the ring short or heard from the host that
        // the card (or the sound server) ran dry; none while the ring fills after a start.
        const bool refilling = self->m_refilling.load(std::memory_order_relaxed);
        const int got = self->m_ring->read(out, frames);
        if (self->m_ring->readable() < self->m_target.load(std::memory_order_relaxed)) self->m_mixer.wake();
        if (got < frames)
            std::memset(out + size_t(got) * size_t(self->m_channels), 0,
                        size_t(frames - got) * size_t(self->m_channels) * sizeof(float));
        else
            self->m_refilling.store(false, std::memory_order_relaxed);
        if (!refilling && (got < frames || (flags & paOutputUnderflow))) {
            self->m_underruns.fetch_add(1, std::memory_order_relaxed);
            if (got == frames) self->m_hostUnderruns.fetch_add(1, std::memory_order_relaxed);
        }
        // Once the host's buffer is full, the ring keeps its usual length.
        if (self->m_framesPlayed.fetch_add(got, std::memory_order_relaxed) + got >= self->m_startFrames.load(std::memory_order_relaxed))
            self->m_startFrames.store(0, std::memory_order_relaxed);
        return paContinue;
    }

    // Called when the stream stops; when nobody asked for it, the card is gone. The host
    // API's own error number (ALSA: a negative errno, -ENODEV for a removed card) is kept.
    static void finished(void* user) {
        auto* self = static_cast<PortAudioOutput*>(user);
        if (!self->m_stopRequested) {
            const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            self->markLost(host && host->errorCode != 0 ? int(host->errorCode) : int(paUnanticipatedHostError));
        }
    }

    int m_paIndex;
    PaStream* m_stream = nullptr;
    std::unique_ptr<FrameRing> m_ring;
    MixingThread m_mixer;
    std::atomic<bool> m_clear{false};
    std::atomic<bool> m_refilling{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int64_t> m_underruns{0};
    std::atomic<int64_t> m_hostUnderruns{0};
    std::atomic<int> m_maxCallback{0};
    std::atomic<int> m_startFrames{0}; // the ring's length until the host's buffer is full
    std::atomic<int> m_target{0};      // the ring's length the mixing thread keeps
};

// --- No sound: the source is pulled in real time and discarded ---

// Frames at `rate` in `d`, exact over any length of time.
int64_t framesIn(std::chrono::steady_clock::duration d, int rate) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return ns / 1000000000 * rate + ns % 1000000000 * rate / 1000000000;
}

// Time of `frames` frames at `rate`.
std::chrono::nanoseconds durationOf(int64_t frames, int rate) {
    return std::chrono::nanoseconds(frames / rate * 1000000000 + frames % rate * 1000000000 / rate);
}

class NoSoundDevice final : public OutputDevice {
public:
    using OutputDevice::OutputDevice;
    ~NoSoundDevice() override { m_mixer.stop(); }

    int start() override {
        OutputDevice::start();
        if (!m_mixer.running()) m_mixer.start([this] { renderLoop(); });
        return ErrOk;
    }

    int stop() override {
        m_mixer.stop();
        return OutputDevice::stop();
    }

protected:
    int open(const DeviceOptions&) override {
        m_mixer.start([this] { renderLoop(); });
        return ErrOk;
    }
    void close() override { m_mixer.stop(); }

private:
    // Longest stall made up for by rendering faster than real time; beyond it the missed time
    // is skipped, as a sound card skips what it missed in an underrun.
    static constexpr int kMaxCatchUpMs = 1000;
    // The thread wakes once per this much audio (five 20 ms blocks) and renders the blocks
    // that fell due meanwhile, instead of waking for every block. Nothing hears this device:
    // only its pace and its blocks matter, and both stay those of the clock.
    static constexpr int kWakeMs = 100;

    // Renders 20 ms blocks as they fall due against a start time, so the pace follows the
    // steady clock without drift and never runs ahead of it. While another clock is installed
    // (tests on simulated time render the mixers themselves) nothing is pulled, and the pace
    // starts anew afterwards.
    void renderLoop() {
        using clock = std::chrono::steady_clock;
        const int block = blockFrames();
        const int64_t maxLag = int64_t(m_rate) * kMaxCatchUpMs / 1000;
        const int64_t batch = std::max<int64_t>(1, int64_t(m_rate) * kWakeMs / 1000 / block) * block;
        std::vector<float> buf(size_t(block) * size_t(m_channels));
        clock::time_point start = clock::now();
        int64_t done = 0;
        while (!m_mixer.stopping()) {
            if (!platform::Clock::isRealTime()) {
                if (!m_mixer.waitFor(std::chrono::milliseconds(20))) return;
                start = clock::now();
                done = 0;
                continue;
            }
            const int64_t due = framesIn(clock::now() - start, m_rate);
            done = std::max(done, due - maxLag);
            while (due - done >= block && !m_mixer.stopping() && platform::Clock::isRealTime()) {
                produceTimed(buf.data(), block);
                m_framesPlayed.fetch_add(block, std::memory_order_relaxed);
                done += block;
            }
            m_mixer.waitUntil(start + durationOf(done + batch, m_rate));
        }
    }

    MixingThread m_mixer;
};

} // namespace

std::shared_ptr<OutputDevice> makeNoSoundDevice() {
    return std::make_shared<NoSoundDevice>(DeviceInfo{"No sound", "nosound", DeviceEnabled, DeviceKind::NoSound});
}

std::shared_ptr<OutputDevice> makeMemoryDevice() {
    return std::make_shared<RenderDevice>(DeviceInfo{"Memory", "memory", DeviceEnabled, DeviceKind::Memory});
}

std::shared_ptr<OutputDevice> makeWavFileDevice() {
    return std::make_shared<RenderDevice>(DeviceInfo{"WAV file", "wavfile", DeviceEnabled, DeviceKind::WavFile});
}

std::shared_ptr<OutputDevice> makePortAudioOutput(int paIndex, DeviceInfo info) {
    return std::make_shared<PortAudioOutput>(paIndex, std::move(info));
}

} // namespace platform::sound::detail
