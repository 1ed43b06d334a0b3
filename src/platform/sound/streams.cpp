#include "streams.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "devices/framering.h"
#include "filedecoder.h"
#include "realtime.h"

namespace platform::sound::detail {

void samplesToFloat(const void* in, bool isFloat, float* out, std::size_t samples) {
    if (isFloat) {
        std::memcpy(out, in, samples * sizeof(float));
        return;
    }
    const auto* s = static_cast<const std::int16_t*>(in);
    for (std::size_t i = 0; i < samples; ++i) out[i] = s[i] / 32768.0f;
}

void floatToSamples(const float* in, bool isFloat, void* out, std::size_t samples) {
    if (isFloat) {
        std::memcpy(out, in, samples * sizeof(float));
        return;
    }
    auto* d = static_cast<std::int16_t*>(out);
    for (std::size_t i = 0; i < samples; ++i) {
        float v = std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
        d[i] = static_cast<std::int16_t>(std::lrint(v));
    }
}

namespace {

// A file channel: the decoder runs on a worker thread that keeps a ring of decoded frames
// filled, so the pulling thread only copies, without a lock. The worker fills the ring and
// sleeps until the ring is half empty, then refills it in one go: a few wake-ups a second
// rather than one per block pulled. A live pull (realtime.h) never waits for the worker: what
// is not decoded yet is a source underrun; other pulls wait for the data, so offline
// rendering gets every frame. The worker runs at the feeder priority once the channel is
// pulled live.
//
// Seeks: the thread that holds the channel's pull lock asks (a target and a new serial); the
// worker seeks the decoder and notes where in the ring the new data begins; the puller drops
// what came before that. Only the worker writes the ring, only the puller reads it.
//
// Loops: a looping channel's worker goes on from the start of the file when it reaches the
// end, and notes where in the ring the file begins again (the wrap); the puller stops there,
// as at an end, and its seek back to the start takes the data that follows at once. So a
// loop needs nothing of the worker at the loop point. One wrap is noted at a time: a worker
// that reaches the end again before the puller passed the last wrap waits for it, with the
// file's last frames not yet written. The end and the wrap are noted before the last frames
// are written, so the puller meets them with the last frame.
class FileChannel final : public Channel {
    // What the worker shares with the channel; the worker keeps it alive, so a channel freed
    // on a live thread lets its worker go without joining it.
    struct Shared {
        Shared(std::unique_ptr<FileDecoder> d, int capacity, int channels)
            : dec(std::move(d)), ring(capacity, channels), refillAt(capacity / 2) {}
        std::unique_ptr<FileDecoder> dec;
        FrameRing ring;
        const int refillAt;
        std::atomic<std::uint32_t> wake{0};    // bumped to wake the worker
        std::atomic<std::uint32_t> dataSeq{0}; // bumped by the worker after each write, seek, end
        std::atomic<int> dataWaiters{0};       // threads sleeping on dataSeq
        std::atomic<bool> idle{true};          // the worker sleeps until woken (so it starts)
        std::atomic<bool> begun{false};        // the worker was woken for its first decode
        std::atomic<bool> stop{false};
        std::atomic<bool> live{false};         // pulled live: the worker raises its priority
        std::atomic<std::int64_t> seekTarget{0};
        std::atomic<std::uint64_t> seekSerial{0};   // seeks asked for
        std::atomic<std::uint64_t> servedSerial{0}; // the last one the worker served
        std::atomic<bool> seekOk{true};
        std::atomic<std::uint64_t> newDataFrom{0};  // ring position where the served seek's data begins
        // Where the data of a seek serial ends (a ring position), marked before that data is
        // written, so the puller sees the end with the last frame.
        std::atomic<std::uint64_t> eofPos{0};
        std::atomic<std::uint64_t> eofSerial{~0ull};
        // Where the file begins again in the ring (kNoWrap: no wrap waiting), for seek serial
        // wrapSerial; the worker sets it, the puller clears it when it loops there.
        std::atomic<std::uint64_t> wrapPos{kNoWrap};
        std::atomic<std::uint64_t> wrapSerial{~0ull};
        std::atomic<bool> loop{false}; // the channel loops (the puller keeps it up to date)

        void wakeWorker() {
            wake.fetch_add(1, std::memory_order_release);
            rt::futexWake(wake, 1);
        }
        // Sleeps until the worker bumps dataSeq past `seen`.
        void waitData(std::uint32_t seen) {
            dataWaiters.fetch_add(1, std::memory_order_seq_cst);
            if (dataSeq.load(std::memory_order_seq_cst) == seen) rt::futexWait(dataSeq, seen);
            dataWaiters.fetch_sub(1, std::memory_order_seq_cst);
        }
        void bumpData() {
            dataSeq.fetch_add(1, std::memory_order_seq_cst);
            if (dataWaiters.load(std::memory_order_seq_cst) > 0) rt::futexWake(dataSeq, INT32_MAX);
        }
    };

public:
    FileChannel(std::unique_ptr<FileDecoder> dec, std::uint32_t flags)
        : Channel(dec->type, dec->rate, dec->channels, flags), length_(dec->length) {
        const int capacity = std::max(8192, rate); // a second of audio
        sh_ = std::make_shared<Shared>(std::move(dec), capacity, chans);
        sh_->loop.store(flags & FlagLoop);
        worker_ = std::thread([s = sh_] { run(*s); });
    }
    ~FileChannel() override { stopWorker(); }

    std::int64_t lengthFrames() const override { return length_; }
    void onFreed() override { stopWorker(); }
    void willBePulled() override {
        if (!sh_->begun.load(std::memory_order_acquire)) sh_->wakeWorker();
    }

protected:
    int produce(float* out, int frames) override {
        Shared& s = *sh_;
        const bool live = rt::isLive();
        if (live && !s.live.load(std::memory_order_relaxed)) {
            s.live.store(true, std::memory_order_relaxed);
            s.wakeWorker();
        }
        const bool loop = flags.load(std::memory_order_relaxed) & FlagLoop;
        if (s.loop.load(std::memory_order_relaxed) != loop) {
            s.loop.store(loop);
            if (s.idle.exchange(false)) s.wakeWorker();
        }
        int done = 0;
        for (;;) {
            const std::uint32_t seq = s.dataSeq.load(std::memory_order_acquire);
            const std::uint64_t asked = s.seekSerial.load(std::memory_order_acquire);
            if (asked != consumed_ && s.servedSerial.load(std::memory_order_acquire) == asked) takeSeek(asked);
            if (asked == consumed_) {
                // What is readable first: data past a wrap comes after the wrap was noted.
                int want = std::min(frames - done, s.ring.readable());
                const std::uint64_t wrap = s.wrapPos.load(std::memory_order_acquire);
                const bool wrapAhead =
                    wrap != kNoWrap && s.wrapSerial.load(std::memory_order_acquire) == consumed_;
                if (wrapAhead)
                    want = static_cast<int>(std::min<std::uint64_t>(want, wrap - s.ring.readFrames()));
                done += s.ring.read(out + static_cast<std::size_t>(done) * chans, want);
                wakeForRefill();
                if (wrapAhead && s.ring.readFrames() >= wrap) {
                    wrapReached_ = true;
                    eod_ = true;
                    break;
                }
                if (s.eofSerial.load(std::memory_order_acquire) == consumed_ &&
                    s.ring.readFrames() >= s.eofPos.load(std::memory_order_acquire)) {
                    eod_ = true;
                    break;
                }
                // At the file's end before the worker has noted it (the end, or the wrap of a
                // looping channel) a pull that may wait takes the note with the last frame:
                // otherwise the next pull would fire the position syncs sitting at the end
                // first, or not, as the worker happened to be quick.
                if (done == frames &&
                    (live || s.ring.readable() > 0 || length_ <= 0 || pos_.load() + done < length_))
                    break;
            }
            if (s.stop.load(std::memory_order_acquire)) {
                if (s.ring.readable() == 0) eod_ = true;
                break;
            }
            if (live) {
                rt::countSourceUnderrun();
                break;
            }
            if (s.idle.exchange(false)) s.wakeWorker();
            s.waitData(seq);
        }
        return done;
    }

    bool seekFrames(std::int64_t frame) override {
        Shared& s = *sh_;
        if (s.stop.load()) {
            setError(ErrHandle);
            return false;
        }
        // Back to the start at the wrap, with no other seek waiting: the data is there.
        const bool atWrap =
            wrapReached_ && frame == 0 && s.seekSerial.load(std::memory_order_acquire) == consumed_;
        wrapReached_ = false;
        if (atWrap) {
            std::uint64_t wrap = s.ring.readFrames();
            s.wrapPos.compare_exchange_strong(wrap, kNoWrap, std::memory_order_acq_rel);
            if (s.idle.exchange(false)) s.wakeWorker();
            return true;
        }
        s.seekTarget.store(frame, std::memory_order_relaxed);
        const std::uint64_t asked = s.seekSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
        s.wakeWorker();
        // A live puller (a loop back to the start) takes the new data when it comes.
        if (rt::isLive()) return true;
        for (;;) {
            const std::uint32_t seq = s.dataSeq.load(std::memory_order_acquire);
            if (s.servedSerial.load(std::memory_order_acquire) >= asked || s.stop.load()) break;
            s.waitData(seq);
        }
        if (s.stop.load() || !s.seekOk.load()) {
            setError(ErrPosition);
            return false;
        }
        takeSeek(s.seekSerial.load(std::memory_order_acquire));
        return true;
    }

private:
    static constexpr int kChunk = 2048;
    static constexpr std::uint64_t kNoWrap = ~0ull;

    // Puller side: the worker served seek `serial`; what the ring held before it goes.
    void takeSeek(std::uint64_t serial) {
        Shared& s = *sh_;
        s.ring.discardTo(s.newDataFrom.load(std::memory_order_acquire));
        consumed_ = serial;
        wrapReached_ = false;
        if (s.idle.exchange(false)) s.wakeWorker();
    }

    void wakeForRefill() {
        Shared& s = *sh_;
        if (s.ring.readable() > s.refillAt) return;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (s.idle.exchange(false)) s.wakeWorker();
    }

    static void run(Shared& s) {
        const int chans = s.ring.channels();
        std::vector<float> tmp(static_cast<std::size_t>(kChunk) * static_cast<std::size_t>(chans));
        std::uint64_t serial = 0;
        bool eof = false;            // at the end, and the end is noted
        bool atEnd = false;          // the file's last frames are decoded (`held` of them, in tmp)
        int held = 0;
        std::int64_t sinceStart = 0; // frames decoded since the last seek or wrap
        bool raised = false;
        // Nothing is decoded before the channel is first pulled or moved: one opened only for
        // its length costs no decoding. Any wake-up (a pull, a seek, the stop) starts it.
        while (s.wake.load(std::memory_order_acquire) == 0 && !s.stop.load(std::memory_order_acquire))
            rt::futexWait(s.wake, 0);
        s.begun.store(true, std::memory_order_release);
        s.idle.store(false);
        while (!s.stop.load(std::memory_order_acquire)) {
            if (!raised && s.live.load(std::memory_order_relaxed)) {
                rt::raiseCurrentThread(rt::Priority::Feeder);
                raised = true;
            }
            const std::uint64_t asked = s.seekSerial.load(std::memory_order_acquire);
            if (asked != serial) {
                serial = asked;
                const bool ok = s.dec->seek(s.seekTarget.load(std::memory_order_relaxed));
                eof = atEnd = false;
                held = 0;
                sinceStart = 0;
                s.wrapPos.store(kNoWrap, std::memory_order_release);
                s.seekOk.store(ok);
                s.newDataFrom.store(s.ring.writtenFrames(), std::memory_order_release);
                s.servedSerial.store(serial, std::memory_order_release);
                s.bumpData();
                continue;
            }
            if (atEnd) {
                // The file's last frames go into the ring only once what follows them is noted
                // (the wrap, or the end), so that the puller stops with the last frame however
                // far behind it the worker runs: a puller that read them first would play on
                // past the end of the file (and meet its position there) before it loops or ends.
                // A looping channel goes on from the start once no other wrap waits; the end is
                // noted as such when the channel no longer loops.
                const bool loop = s.loop.load();
                if (loop && s.wrapPos.load(std::memory_order_acquire) == kNoWrap && sinceStart > 0 &&
                    s.dec->seek(0)) {
                    s.wrapSerial.store(serial, std::memory_order_relaxed);
                    s.wrapPos.store(s.ring.writtenFrames() + static_cast<std::uint64_t>(held), std::memory_order_release);
                    s.ring.write(tmp.data(), held);
                    atEnd = false;
                    held = 0;
                    sinceStart = 0;
                    s.bumpData();
                    continue;
                }
                if (!loop || sinceStart == 0 || s.wrapPos.load(std::memory_order_acquire) == kNoWrap) {
                    noteEnd(s, serial, held);
                    s.ring.write(tmp.data(), held);
                    atEnd = false;
                    held = 0;
                    eof = true;
                    s.bumpData();
                    continue;
                }
            }
            if (eof || atEnd || s.ring.writable() < kChunk) {
                // Full (or at the end): sleep until the ring is half empty, a seek or the stop.
                // Idle is set anew before every look: a puller that cleared it to wake us
                // early would otherwise not wake us again.
                for (;;) {
                    const std::uint32_t w = s.wake.load(std::memory_order_acquire);
                    s.idle.store(true);
                    std::atomic_thread_fence(std::memory_order_seq_cst);
                    if (s.stop.load() || s.seekSerial.load() != serial || (!raised && s.live.load()) ||
                        (!eof && !atEnd && s.ring.readable() <= s.refillAt) ||
                        (atEnd && (!s.loop.load() || s.wrapPos.load() == kNoWrap)))
                        break;
                            rt::futexWait(s.wake, w);
                }
                s.idle.store(false);
                continue;
            }
            const int got = s.dec->decode(tmp.data(), kChunk);
            // A full chunk may end the file as well: the decoder looks one frame ahead.
            const bool last = got < kChunk || s.dec->atEnd();
            if (s.seekSerial.load(std::memory_order_acquire) != serial) continue; // a seek came in meanwhile
            sinceStart += got;
            if (last) {
                atEnd = true; // written above, after the wrap or the end is noted
                held = got;
                continue;
            }
            s.ring.write(tmp.data(), got);
            s.bumpData();
        }
        s.bumpData();
    }

    // The data of seek `serial` ends `frames` frames past where the ring is written to now
    // (noted before they are written).
    static void noteEnd(Shared& s, std::uint64_t serial, int frames) {
        s.eofPos.store(s.ring.writtenFrames() + static_cast<std::uint64_t>(frames), std::memory_order_release);
        s.eofSerial.store(serial, std::memory_order_release);
    }

    void stopWorker() {
        if (!sh_) return;
        const bool begun = sh_->begun.load(std::memory_order_acquire);
        sh_->stop.store(true, std::memory_order_release);
        sh_->wakeWorker();
        sh_->bumpData();
        if (!worker_.joinable()) return;
        // A live thread never waits for the worker to wind up: it ends on its own, as does one
        // that never decoded (it only has to wake up and go).
        if (worker_.get_id() == std::this_thread::get_id() || rt::isLive() || !begun)
            worker_.detach();
        else
            worker_.join();
    }

    const std::int64_t length_;
    std::shared_ptr<Shared> sh_;
    std::uint64_t consumed_ = 0; // the seek serial whose data the puller reads
    bool wrapReached_ = false;   // the puller stopped at a wrap (its seek to 0 takes it)
    std::thread worker_;
};

class ProcChannel final : public Channel {
public:
    ProcChannel(int r, int c, std::uint32_t f, StreamProc proc) : Channel(ChannelType::Stream, r, c, f), proc_(std::move(proc)) {}

protected:
    int produce(float* out, int frames) override {
        const bool isFloat = flags.load() & FlagFloat;
        const std::uint32_t bpf = static_cast<std::uint32_t>(bytesPerFrame());
        buf_.resize(static_cast<std::size_t>(frames) * bpf);
        std::uint32_t r = proc_ ? proc_(buf_.data(), static_cast<std::uint32_t>(frames) * bpf) : kStreamProcEnd;
        bool end = r & kStreamProcEnd;
        std::uint32_t bytes = std::min<std::uint32_t>(r & ~kStreamProcEnd, static_cast<std::uint32_t>(frames) * bpf);
        int got = static_cast<int>(bytes / bpf);
        samplesToFloat(buf_.data(), isFloat, out, static_cast<std::size_t>(got) * chans);
        if (end) eod_ = true;
        return got;
    }

private:
    StreamProc proc_;
    std::vector<std::uint8_t> buf_;
};

class DummyChannel final : public Channel {
public:
    DummyChannel(int r, int c, std::uint32_t f) : Channel(ChannelType::Dummy, r, c, f) {}
    bool isDummy() const override { return true; }

protected:
    int produce(float*, int) override { return 0; }
};

} // namespace

class PushChannel final : public Channel {
public:
    PushChannel(int r, int c, std::uint32_t f) : Channel(ChannelType::Push, r, c, f) {}

    std::int64_t put(const void* data, std::uint32_t bytes, bool end) {
        std::lock_guard g(m_);
        if (data && bytes > 0) {
            if (endMarked_) {
                setError(ErrEnded);
                return -1;
            }
            if (static_cast<std::int64_t>(queued_) + bytes > kPushQueueLimitBytes) {
                setError(ErrMemory);
                return -1;
            }
            // Each push is kept as its own block: one copy, and no growing buffer to move. A
            // block already read out lends its memory when it is large enough.
            const auto* p = static_cast<const std::uint8_t*>(data);
            std::vector<std::uint8_t> block;
            if (!spare_.empty() && spare_.back().capacity() >= bytes) {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
            block.assign(p, p + bytes);
            blocks_.push_back(std::move(block));
            queued_ += bytes;
            fed_ = true;
        }
        if (end) endMarked_ = true;
        return static_cast<std::int64_t>(queued_);
    }

protected:
    int produce(float* out, int frames) override {
        std::lock_guard g(m_);
        const std::size_t bpf = static_cast<std::size_t>(bytesPerFrame());
        const bool isFloat = flags.load() & FlagFloat;
        int got = 0;
        while (got < frames && queued_ >= bpf) {
            // pushData takes whole frames only, so every block holds whole frames.
            std::vector<std::uint8_t>& front = blocks_.front();
            const std::size_t avail = front.size() - head_;
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frames - got), avail / bpf));
            samplesToFloat(front.data() + head_, isFloat, out + static_cast<std::size_t>(got) * chans,
                           static_cast<std::size_t>(n) * chans);
            head_ += static_cast<std::size_t>(n) * bpf;
            queued_ -= static_cast<std::size_t>(n) * bpf;
            got += n;
            if (head_ == front.size()) {
                if (spare_.size() < kSpareBlocks) spare_.push_back(std::move(front));
                blocks_.pop_front();
                head_ = 0;
            }
        }
        if (endMarked_ && queued_ < bpf)
            eod_ = true;
        else if (got < frames && fed_ && rt::isLive())
            rt::countSourceUnderrun(); // its producer is behind
        return got;
    }
    bool seekFrames(std::int64_t frame) override {
        if (frame != 0) {
            setError(ErrNotFile);
            return false;
        }
        std::lock_guard g(m_);
        blocks_.clear();
        head_ = 0;
        queued_ = 0;
        return true;
    }

private:
    rt::PiMutex m_;
    // The queued bytes: the pushed blocks, the first one from head_ on.
    std::deque<std::vector<std::uint8_t>> blocks_;
    // Blocks read out, kept for their memory (at most kSpareBlocks).
    static constexpr std::size_t kSpareBlocks = 16;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    bool endMarked_ = false;
    bool fed_ = false; // data was pushed at some time
};

PushChannel* asPush(Channel* ch) { return ch && ch->type == ChannelType::Push ? static_cast<PushChannel*>(ch) : nullptr; }

std::int64_t pushBytes(PushChannel* p, const void* data, std::uint32_t bytes, bool end) { return p->put(data, bytes, end); }

ChannelPtr makeFileChannel(const std::string& path, std::uint32_t flags, std::int64_t offset, std::int64_t length, int& error) {
    auto dec = std::make_unique<FileDecoder>();
    error = dec->open(path, offset, length);
    if (error != 0) return nullptr;
    auto ch = std::make_shared<FileChannel>(std::move(dec), flags);
    ch->fileName = path;
    return ch;
}

ChannelPtr makeProcChannel(int rate, int channels, std::uint32_t flags, StreamProc proc) {
    return std::make_shared<ProcChannel>(rate, channels, flags, std::move(proc));
}

ChannelPtr makePushChannel(int rate, int channels, std::uint32_t flags) {
    return std::make_shared<PushChannel>(rate, channels, flags);
}

ChannelPtr makeDummyChannel(int rate, int channels, std::uint32_t flags) {
    return std::make_shared<DummyChannel>(rate, channels, flags);
}

} // namespace platform::sound::detail
