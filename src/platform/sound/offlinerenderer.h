// Offline rendering: a memory sink that pulls a channel (usually a mixer) in blocks of B
// frames on its own pulling thread, like a sound card's mixing thread, and between blocks
// hands control to the main thread: the simulated clock advances by the block's duration
// (firing its timers) and the posted events and handed-over calls are delivered. Timers and
// audio so advance together, deterministically, as fast as the machine allows. What the
// pulling thread posts during a block is delivered when the clock starts its step over that
// block (at the block's start time), before the timers due within the step fire.
#pragma once
#include <QtGlobal>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound.h"

namespace platform {
class SimulatedClock;
}

namespace platform::sound {

class OfflineRenderer {
public:
    // Renders `source` (its own volume applied, as a device would). Call from the main thread.
    explicit OfflineRenderer(Handle source, int blockFrames = 240);
    ~OfflineRenderer();
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // The clock moved between blocks; by default the process clock when it is simulated.
    // With none, posted events are still delivered.
    void setClock(SimulatedClock* clock) { clock_ = clock; }
    // Runs after each block on the main thread, after the clock moved (e.g. to wait until
    // queued events are delivered).
    void setBetweenBlocks(std::function<void()> fn) { betweenBlocks_ = std::move(fn); }
    // Keep the rendered frames in output() (on by default).
    void setKeepOutput(bool keep) { keep_ = keep; }
    // While held, blocks are rendered and the clock moves with them, but the main thread does
    // nothing between them (no timer, no posted event, no call handed over), as when it is
    // busy: what came meanwhile is delivered, late, after the first block once released.
    void holdMainThread(bool hold) { held_ = hold; }

    // Renders at least `frames` frames, in whole blocks; stops early when the source ends.
    // Returns the frames rendered by this call.
    std::int64_t render(std::int64_t frames);
    // Renders block after block until `stop()` (checked between blocks) or `maxFrames`.
    std::int64_t renderUntil(const std::function<bool()>& stop, std::int64_t maxFrames);

    const std::vector<float>& output() const { return out_; }
    void clearOutput() { out_.clear(); }
    std::int64_t renderedFrames() const { return total_; }
    bool sourceEnded() const { return ended_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }

private:
    void pullLoop();
    bool renderBlock();

    std::shared_ptr<FrameSource> source_;
    int block_;
    int rate_ = 0, channels_ = 0;
    SimulatedClock* clock_ = nullptr;
    std::function<void()> betweenBlocks_;
    bool keep_ = true;
    bool held_ = false;
    std::vector<float> out_, buf_;
    std::int64_t total_ = 0;
    qint64 advancedMs_ = 0;
    bool ended_ = false;

    std::mutex m_;
    std::condition_variable cv_;
    bool request_ = false, done_ = false, quit_ = false;
    int lastGot_ = 0;
    std::thread thread_;
};

} // namespace platform::sound
