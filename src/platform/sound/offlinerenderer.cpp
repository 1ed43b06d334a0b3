#include "offlinerenderer.h"

#include "clock.h"
#include "mainthread.h"

namespace platform::sound {

OfflineRenderer::OfflineRenderer(Handle source, int blockFrames)
    : source_(frameSource(source)), block_(blockFrames > 0 ? blockFrames : 240) {
    clock_ = dynamic_cast<SimulatedClock*>(&Clock::instance());
    if (source_) {
        rate_ = source_->sampleRate();
        channels_ = source_->channelCount();
        buf_.resize(static_cast<std::size_t>(block_) * channels_);
    } else {
        ended_ = true;
    }
    thread_ = std::thread([this] { pullLoop(); });
}

OfflineRenderer::~OfflineRenderer() {
    {
        std::lock_guard<std::mutex> g(m_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void OfflineRenderer::pullLoop() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait(lk, [this] { return request_ || quit_; });
        if (quit_) return;
        request_ = false;
        lk.unlock();
        int got = source_ ? source_->pullFrames(buf_.data(), block_) : 0;
        lk.lock();
        lastGot_ = got;
        done_ = true;
        lk.unlock();
        cv_.notify_all();
        lk.lock();
    }
}

bool OfflineRenderer::renderBlock() {
    if (ended_) return false;
    {
        std::lock_guard<std::mutex> g(m_);
        request_ = true;
        done_ = false;
    }
    cv_.notify_all();
    // A plain wait: what the pulling thread posts meanwhile is delivered after the block,
    // never during it, so the outcome does not depend on timing. (Callbacks on the pulling
    // thread only compute or post; one that blocked on the main thread would hang here.)
    {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return done_; });
    }
    const int got = lastGot_;
    if (keep_) out_.insert(out_.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(got) * channels_);
    total_ += got;
    if (got < block_) ended_ = true;
    // Time moves by whole milliseconds, kept exact over many blocks.
    const qint64 targetMs = rate_ > 0 ? total_ * 1000 / rate_ : 0;
    const qint64 step = targetMs - advancedMs_;
    advancedMs_ = targetMs;
    if (held_ && clock_) {
        clock_->pass(step);
        return got > 0;
    }
    if (clock_)
        clock_->advance(step);
    else
        SimulatedClock::deliverPosted();
    serveMainThreadCalls();
    if (betweenBlocks_) betweenBlocks_();
    return got > 0;
}

std::int64_t OfflineRenderer::render(std::int64_t frames) {
    const std::int64_t start = total_;
    while (total_ - start < frames && renderBlock()) {
    }
    return total_ - start;
}

std::int64_t OfflineRenderer::renderUntil(const std::function<bool()>& stop, std::int64_t maxFrames) {
    const std::int64_t start = total_;
    while (total_ - start < maxFrames && !stop() && renderBlock()) {
    }
    return total_ - start;
}

} // namespace platform::sound
