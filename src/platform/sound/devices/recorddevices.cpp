/*
 * Moves recorded audio from an input to the caller's procedure through a FrameRing. The input
 * writes on its own thread and a capture thread reads blocks and calls the procedure, so a slow
 * procedure does not hold up a sound card's callback. The base class runs the ring, the capture
 * thread and the counters; openInput() and closeInput() are filled in once with a PortAudio stream
 * and once with a thread that pulls a FrameSource. init() has to come before start(), and stop()
 * releases the ring only when both its writer and its reader have ended.
 */
#include "deviceimpl.h"
#include "sound.h"

#include <portaudio.h>

#include <chrono>

namespace platform::sound::detail {

// Stops nothing itself: by now the derived part with its closeInput() is gone, and destroying a
// joinable std::thread ends the program. Each derived destructor therefore calls stop() first.
RecordDevice::~RecordDevice() = default;

int RecordDevice::init() {
    if (m_initialised) return ErrAlready;
    m_initialised = true;
    return ErrOk;
}

void RecordDevice::free() {
    stop();
    m_initialised = false;
}

int RecordDevice::start(const RecordOptions& options, CaptureProc proc) {
    if (!m_initialised) return ErrInit;
    // A thread whose loop has ended stays joinable until joined, so m_recording tells a running
    // recording from a finished one that still needs its input closed.
    if (m_capture.joinable()) {
        if (m_recording) return ErrAlready;
        stop(); // the previous recording ended by its procedure
    }
    if (!proc) return ErrIllegalParam;
    if (options.sampleRate < 1000 || options.sampleRate > 384000) return ErrFrequency;
    if (options.channels < 1 || options.channels > 32) return ErrSampleFormat;
    // A block is at most one second, which bounds the ring below at eight. At 48000 Hz, blocks of
    // 960 frames give max(96000, 7680) = 96000 frames; blocks of 48000 give 384000.
    if (options.blockFrames < 1 || options.blockFrames > options.sampleRate) return ErrIllegalParam;
    // Room for two seconds or eight blocks, whichever is more.
    m_ring = std::make_unique<FrameRing>(std::max(options.sampleRate * 2, options.blockFrames * 8), options.channels);
    m_proc = std::move(proc);
    m_onLost = options.onLost;
    m_overruns = 0;
    m_blocks = 0;
    m_lost = false;
    m_hostError = 0;
    m_quit = false;
    // Set before the input opens, because the input may deliver before openInput() returns and
    // feed() drops what comes while this is false.
    m_recording = true;
    const int err = openInput(options);
    if (err != ErrOk) {
        m_recording = false;
        m_ring.reset();
        m_proc = nullptr;
        m_onLost = nullptr;
        return err;
    }
    m_capture = std::thread([this, b = options.blockFrames, c = options.channels] { captureLoop(b, c); });
    return ErrOk;
}

int RecordDevice::stop() {
    if (!m_capture.joinable()) return ErrOk;
    m_quit = true;
    // A thread cannot join itself, so a stop from inside the procedure only sets m_quit. The
    // input, ring and procedure stay until a later stop() or start() on another thread cleans up.
    if (onCaptureThread()) return ErrOk; // ends after the procedure returns
    // The writer goes first, then the reader is joined; only then can the ring be released, as
    // both use it without a lock.
    closeInput();
    m_capture.join();
    m_recording = false;
    m_proc = nullptr;
    m_onLost = nullptr;
    m_ring.reset();
    return ErrOk;
}

void RecordDevice::fillStatus(RecordStatus& status) const {
    status.initialised = m_initialised;
    status.recording = m_recording;
    status.lost = m_lost;
    status.hostError = m_hostError;
    status.overruns = m_overruns;
    status.blocksDelivered = m_blocks;
}

void RecordDevice::feed(const float* frames, int count) {
    if (!m_recording.load(std::memory_order_relaxed)) return;
    // A short write keeps what fits and loses the rest: with room for 100 of 480 frames, 380 are
    // dropped and the overrun count rises by one, not by 380.
    if (m_ring->write(frames, count) < count) m_overruns.fetch_add(1, std::memory_order_relaxed);
}

void RecordDevice::captureLoop(int blockFrames, int channels) {
    m_captureThread = std::this_thread::get_id();
    std::vector<float> block(size_t(blockFrames) * size_t(channels));
    while (!m_quit) {
        const int readable = m_ring->readable();
        if (readable < blockFrames) {
            // Looked at only when less than a block is left, so full blocks go out first: 2500
            // frames in blocks of 960 arrive as 960, 960 and 580.
            if (m_lost.load()) {
                // The card stopped on its own after its last frames reached the ring: those
                // frames, then the notice, and the recording ends.
                if (readable > 0) {
                    m_ring->read(block.data(), readable);
                    m_blocks.fetch_add(1, std::memory_order_relaxed);
                    if (!m_proc(block.data(), readable, channels)) break;
                }
                // Not reached when the procedure returned false for the last frames, and skipped
                // when it asked to stop.
                if (m_onLost && !m_quit) m_onLost(m_hostError.load());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        m_ring->read(block.data(), blockFrames);
        m_blocks.fetch_add(1, std::memory_order_relaxed);
        if (!m_proc(block.data(), blockFrames, channels)) break;
    }
    m_recording = false;
    m_captureThread = std::thread::id{};
}

namespace {

class PortAudioInput final : public RecordDevice {
public:
    PortAudioInput(int paIndex, DeviceInfo info) : RecordDevice(std::move(info)), m_paIndex(paIndex) {}
    ~PortAudioInput() override {
        stop();
        closeInput();
    }

protected:
    int openInput(const RecordOptions& options) override {
        const PaDeviceInfo* dev = Pa_GetDeviceInfo(m_paIndex);
        if (!dev) return ErrDevice;
        PaStreamParameters params{};
        params.device = m_paIndex;
        params.channelCount = options.channels;
        params.sampleFormat = paFloat32;
        // PortAudio takes seconds, bufferLength() is in milliseconds; the device's own high
        // latency is the lower limit.
        params.suggestedLatency = std::max(dev->defaultHighInputLatency, bufferLength() / 1000.0);
        PaError err = Pa_OpenStream(&m_stream, &params, nullptr, options.sampleRate, paFramesPerBufferUnspecified,
                                    paNoFlag, &PortAudioInput::callback, this);
        if (err != paNoError) {
            m_stream = nullptr;
            return err == paInvalidSampleRate ? ErrFrequency : err == paInvalidChannelCount ? ErrSampleFormat : ErrDriver;
        }
        // An earlier closeInput() left this true, and finished() would then take a real loss for a
        // requested stop.
        m_stopRequested = false;
        Pa_SetStreamFinishedCallback(m_stream, &PortAudioInput::finished);
        if (Pa_StartStream(m_stream) != paNoError) {
            closeInput();
            return ErrStart;
        }
        return ErrOk;
    }

    void closeInput() override {
        if (!m_stream) return;
        // Must precede the stop, which itself triggers finished().
        m_stopRequested = true;
        Pa_StopStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }

private:
    // Real-time thread: copies into the ring, nothing else.
    static int callback(const void* input, void*, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioInput*>(user);
        // Overflows reported by the host share the counter with feed()'s short writes, so one
        // callback can add two.
        if (flags & paInputOverflow) self->m_overruns.fetch_add(1, std::memory_order_relaxed);
        if (input) self->feed(static_cast<const float*>(input), int(frameCount));
        return paContinue;
    }

    // Called when the stream stops; when nobody asked for it, the card is gone (the capture
    // thread hands on what it gave, then reports the loss). The host API's own error number
    // is kept, as for the outputs.
    static void finished(void* user) {
        auto* self = static_cast<PortAudioInput*>(user);
        if (!self->m_stopRequested) {
            const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            // The error is stored before m_lost, since the capture thread reads it once it sees
            // that flag. A missing or zero host code becomes paUnanticipatedHostError.
            self->m_hostError = host && host->errorCode != 0 ? int(host->errorCode) : int(paUnanticipatedHostError);
            self->m_lost = true;
        }
    }

    int m_paIndex;
    PaStream* m_stream = nullptr;
    std::atomic<bool> m_stopRequested{false};
};

// An input whose audio comes from a FrameSource, delivered as fast as the capture thread
// takes it: recording runs without a sound card.
class GeneratedInput final : public RecordDevice {
public:
    GeneratedInput(DeviceInfo info, std::shared_ptr<FrameSource> source)
        : RecordDevice(std::move(info)), m_source(std::move(source)) {}
    ~GeneratedInput() override {
        stop();
        closeInput();
    }

protected:
    int openInput(const RecordOptions& options) override {
        // Channels are converted by mapChannels(), but nothing here resamples, so the rates must
        // be equal.
        if (options.sampleRate != m_source->sampleRate() || m_source->channelCount() < 1) return ErrSampleFormat;
        m_stopProducer = false;
        m_producer = std::thread([this, ch = options.channels] { produce(ch); });
        return ErrOk;
    }

    void closeInput() override {
        m_stopProducer = true;
        if (m_producer.joinable()) m_producer.join();
    }

private:
    void produce(int channels) {
        const int block = std::max(1, m_source->sampleRate() / 50);
        const int srcCh = m_source->channelCount();
        std::vector<float> in(size_t(block) * size_t(srcCh)), out(size_t(block) * size_t(channels));
        while (!m_stopProducer) {
            // Waits for room instead of letting feed() drop frames. A block is 20 ms and the ring
            // at least two seconds, so one fits once the capture thread has read enough.
            if (ring()->writable() < block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int n = m_source->pullFrames(in.data(), block);
            // The source's end stops only this thread; m_lost stays unset and the recording
            // remains on until it is stopped.
            if (n <= 0) break;
            mapChannels(in.data(), srcCh, out.data(), channels, std::min(n, block));
            feed(out.data(), std::min(n, block));
        }
    }

    std::shared_ptr<FrameSource> m_source;
    std::thread m_producer;
    std::atomic<bool> m_stopProducer{false};
};

} // namespace

std::shared_ptr<RecordDevice> makePortAudioInput(int paIndex, DeviceInfo info) {
    return std::make_shared<PortAudioInput>(paIndex, std::move(info));
}

std::shared_ptr<RecordDevice> makeGeneratedInput(const std::string& name, std::shared_ptr<FrameSource> source) {
    // The source is used here already, so it must not be null.
    const int channels = source->channelCount();
    return std::make_shared<GeneratedInput>(
        DeviceInfo{name, "generated:" + name, DeviceEnabled, DeviceKind::Generated, channels}, std::move(source));
}

} // namespace platform::sound::detail
