#include "streams.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "filedecoder.h"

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
// filled, so the pulling thread only copies. The worker fills the ring and sleeps until the
// ring is half empty, then refills it in one go: a few wake-ups a second rather than one per
// block pulled.
class FileChannel final : public Channel {
public:
    FileChannel(std::unique_ptr<FileDecoder> dec, std::uint32_t flags)
        : Channel(dec->type, dec->rate, dec->channels, flags), dec_(std::move(dec)) {
        capacity_ = std::max(8192, rate); // a second of audio
        refillAt_ = capacity_ / 2;
        ring_.resize(static_cast<std::size_t>(capacity_) * chans);
        tmp_.resize(static_cast<std::size_t>(kChunk) * chans);
        worker_ = std::thread([this] { run(); });
    }
    ~FileChannel() override { stopWorker(); }

    std::int64_t lengthFrames() const override { return dec_->length; }
    void onFreed() override { stopWorker(); }

protected:
    int produce(float* out, int frames) override {
        std::unique_lock<std::mutex> lk(m_);
        int done = 0;
        while (done < frames) {
            if (count_ > 0) {
                int c = std::min(count_, frames - done);
                // At most two spans: up to the ring's end, then from its start.
                const int first = std::min(c, capacity_ - head_);
                std::copy_n(ring_.data() + static_cast<std::size_t>(head_) * chans, static_cast<std::size_t>(first) * chans,
                            out + static_cast<std::size_t>(done) * chans);
                std::copy_n(ring_.data(), static_cast<std::size_t>(c - first) * chans,
                            out + static_cast<std::size_t>(done + first) * chans);
                head_ = (head_ + c) % capacity_;
                count_ -= c;
                done += c;
                if (workerIdle_ && count_ <= refillAt_) workCv_.notify_one();
                continue;
            }
            if (workerEof_ || stop_) break;
            if (workerIdle_) workCv_.notify_one();
            dataCv_.wait(lk);
        }
        if (count_ == 0 && (workerEof_ || stop_)) eod_ = true;
        return done;
    }

    bool seekFrames(std::int64_t frame) override {
        std::unique_lock<std::mutex> lk(m_);
        if (stop_) {
            setError(ErrHandle);
            return false;
        }
        seekTarget_ = frame;
        seekRequested_ = true;
        seekDone_ = false;
        ++serial_;
        workCv_.notify_one();
        dataCv_.wait(lk, [this] { return seekDone_ || stop_; });
        if (!seekOk_ || stop_) {
            setError(ErrPosition);
            return false;
        }
        return true;
    }

private:
    static constexpr int kChunk = 2048;

    void run() {
        std::unique_lock<std::mutex> lk(m_);
        while (!stop_) {
            if (seekRequested_) {
                std::int64_t target = seekTarget_;
                seekRequested_ = false;
                lk.unlock();
                bool ok = dec_->seek(target);
                lk.lock();
                head_ = count_ = 0;
                workerEof_ = false;
                seekOk_ = ok;
                if (!seekRequested_) seekDone_ = true;
                dataCv_.notify_all();
                continue;
            }
            if (workerEof_ || capacity_ - count_ < kChunk) {
                // Full (or at the end): sleep until the ring is half empty.
                workerIdle_ = true;
                workCv_.wait(lk, [this] {
                    return stop_ || seekRequested_ || (!workerEof_ && count_ <= refillAt_);
                });
                workerIdle_ = false;
                continue;
            }
            std::uint64_t serial = serial_;
            lk.unlock();
            int got = dec_->decode(tmp_.data(), kChunk);
            lk.lock();
            if (serial != serial_) continue; // a seek came in meanwhile
            int tail = (head_ + count_) % capacity_;
            const int first = std::min(got, capacity_ - tail);
            std::copy_n(tmp_.data(), static_cast<std::size_t>(first) * chans, ring_.data() + static_cast<std::size_t>(tail) * chans);
            std::copy_n(tmp_.data() + static_cast<std::size_t>(first) * chans, static_cast<std::size_t>(got - first) * chans,
                        ring_.data());
            count_ += got;
            if (got < kChunk) workerEof_ = true;
            dataCv_.notify_all();
        }
    }

    void stopWorker() {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
            workCv_.notify_all();
            dataCv_.notify_all();
        }
        if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
    }

    std::unique_ptr<FileDecoder> dec_;
    std::mutex m_;
    std::condition_variable workCv_; // the worker waits here: room in the ring, a seek, the stop
    std::condition_variable dataCv_; // pullers and seekers wait here
    std::vector<float> ring_, tmp_;
    int capacity_ = 0, refillAt_ = 0, head_ = 0, count_ = 0;
    bool workerEof_ = false, stop_ = false, workerIdle_ = false;
    bool seekRequested_ = false, seekDone_ = false, seekOk_ = false;
    std::int64_t seekTarget_ = 0;
    std::uint64_t serial_ = 0;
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
        std::lock_guard<std::mutex> g(m_);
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
        }
        if (end) endMarked_ = true;
        return static_cast<std::int64_t>(queued_);
    }

protected:
    int produce(float* out, int frames) override {
        std::lock_guard<std::mutex> g(m_);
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
        if (endMarked_ && queued_ < bpf) eod_ = true;
        return got;
    }
    bool seekFrames(std::int64_t frame) override {
        if (frame != 0) {
            setError(ErrNotFile);
            return false;
        }
        std::lock_guard<std::mutex> g(m_);
        blocks_.clear();
        head_ = 0;
        queued_ = 0;
        return true;
    }

private:
    std::mutex m_;
    // The queued bytes: the pushed blocks, the first one from head_ on.
    std::deque<std::vector<std::uint8_t>> blocks_;
    // Blocks read out, kept for their memory (at most kSpareBlocks).
    static constexpr std::size_t kSpareBlocks = 16;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    bool endMarked_ = false;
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
