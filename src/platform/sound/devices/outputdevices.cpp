#include "deviceimpl.h"
#include "clock.h"
#include "sound.h"
#include "wavfilewriter.h"

#include <portaudio.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    m_thread = std::thread([loop = std::move(loop)] {
        // The thread that feeds the card runs ahead of the program's other work where the
        // system allows it (a process without the right keeps the normal level), so a busy
        // machine delays the sound last.
        pthread_setname_np(pthread_self(), kMixingThreadName);
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kMixingThreadNice);
        loop();
    });
}

void MixingThread::stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool MixingThread::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_until(lock, deadline, [this] { return m_quit.load(); });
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

int OutputDevice::produce(float* out, int frames) {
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
        const PaError err = Pa_StartStream(m_stream);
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
        // machine even when the ring is full.
        params.suggestedLatency = std::max(dev->defaultHighOutputLatency, bufferMs() / 1000.0);
        const int block = blockFrames();
        m_ring = std::make_unique<FrameRing>(m_rate * 2 + 2 * block, m_channels);
        m_underruns = 0;
        m_clear = false;
        m_refilling = false;
        m_maxCallback = 0;
        PaError err = Pa_OpenStream(&m_stream, nullptr, &params, m_rate, paFramesPerBufferUnspecified,
                                    paNoFlag, &PortAudioOutput::callback, this);
        if (err != paNoError) {
            m_stream = nullptr;
            return mapPaError(err);
        }
        Pa_SetStreamFinishedCallback(m_stream, &PortAudioOutput::finished);
        m_mixer.start([this] { mixLoop(); });
        // Start the card only once the ring holds a buffer's worth, so it never starts dry.
        for (int i = 0; i < 500 && m_ring->readable() < std::min(bufferFramesFor(bufferMs(), m_rate), m_ring->capacity()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_stopRequested = false;
        err = Pa_StartStream(m_stream);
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
            // At least two of the card's largest requests, so one request never empties the ring.
            const int wanted = std::max(bufferFramesFor(bufferMs(), m_rate), 2 * m_maxCallback.load(std::memory_order_relaxed));
            const int target = std::clamp(wanted, block, m_ring->capacity() - block);
            const int readable = m_ring->readable();
            if (readable < target) {
                produce(buf.data(), block);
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
        if (frames > self->m_maxCallback.load(std::memory_order_relaxed))
            self->m_maxCallback.store(frames, std::memory_order_relaxed);
        if (flags & paOutputUnderflow) self->m_underruns.fetch_add(1, std::memory_order_relaxed);
        if (self->m_clear.exchange(false, std::memory_order_acq_rel)) {
            self->m_ring->discard();
            self->m_refilling.store(true, std::memory_order_relaxed);
        }
        const int got = self->m_ring->read(out, frames);
        if (got < frames) {
            std::memset(out + size_t(got) * size_t(self->m_channels), 0,
                        size_t(frames - got) * size_t(self->m_channels) * sizeof(float));
            if (!self->m_refilling.load(std::memory_order_relaxed))
                self->m_underruns.fetch_add(1, std::memory_order_relaxed);
        } else {
            self->m_refilling.store(false, std::memory_order_relaxed);
        }
        self->m_framesPlayed.fetch_add(got, std::memory_order_relaxed);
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
    std::atomic<int> m_maxCallback{0};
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
                produce(buf.data(), block);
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
