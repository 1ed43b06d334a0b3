// Mixers (sources with delay, length, envelope, resampling) and splits.
#pragma once
#include <deque>

#include "channel.h"

struct SwrContext;

namespace platform::sound::detail {

// One source inside a mixer. Fields other than the atomics belong to the mixing thread,
// except the envelope (envMutex).
class MixerSource {
public:
    ~MixerSource();
    ChannelPtr channel;
    std::weak_ptr<Mixer> mixer;
    std::atomic<std::uint32_t> flags{0};
    std::atomic<bool> removed{false};
    std::atomic<bool> ended{false};
    std::int64_t delayFrames = 0;
    std::int64_t remainingFrames = -1; // -1 = no length limit
    std::int64_t playedFrames = 0;     // since the source started (envelope position)
    // The mixer frame (on its timeline, see Mixer::nextFrame) at which the source's first
    // frame was mixed, or will be; moved on while the source is paused.
    std::atomic<std::int64_t> origin{0};
    // Set by the mixing thread (under the mixer's source lock) when it takes the block in which
    // the source's first frame is mixed: from then on the source has been heard.
    std::atomic<bool> sounded{false};
    // Then: the process clock's time (ms) at which its first frame was mixed.
    std::atomic<std::int64_t> soundedMs{-1};
    int rampDone = 0;

    std::mutex envMutex;
    std::vector<EnvelopeNode> envelope; // positions in mixer frames

    // Resampling to the mixer's rate.
    SwrContext* swr = nullptr;
    bool swrFlushed = false;
    // The last pull from the channel came short and was padded with silence: what swr still
    // holds is then no news from the source, so a stalled source lets its mixer stall.
    bool feedPadded = false;
    std::vector<float> inBuf, convBuf;
};

class Mixer final : public Channel {
public:
    Mixer(int rate, int channels, std::uint32_t flags);
    // With `atFrame` the source starts at that frame of the mixer's timeline (at once when it
    // has passed), else `delayFrames` after the next mixed frame.
    bool addSource(const ChannelPtr& src, std::uint32_t flags, std::int64_t delayFrames, std::int64_t lengthFrames,
                   bool atFrame = false);
    void removeSource(const std::shared_ptr<MixerSource>& s);
    // Removes the source only while none of its frames has been mixed; false (the source
    // stays) once the mixing thread has taken the block in which it starts. Decided under the
    // source lock, so a source withdrawn here is never heard.
    bool withdrawSource(const std::shared_ptr<MixerSource>& s);
    // The process clock's monotonic time (ms) at which the mixing thread mixed the source's
    // first frame, or at its present pace will; -1 before the mixer's first block.
    std::int64_t sourceStartTime(const MixerSource& s);
    int sourceCount();
    void onFreed() override;

protected:
    int produce(float* out, int frames) override;
    bool seekFrames(std::int64_t frame) override;

private:
    // Converted frames of one source at the mixer's rate and layout; returns frames
    // delivered (fills silence while the source stalls); sets `ended` at its end and
    // `hadData` when the source gave at least one frame of its own.
    int fetch(MixerSource& s, float* dst, int frames, bool& ended, bool& hadData);
    int framesBeforeSync(const MixerSource& s, int frames) const;
    std::mutex srcMutex_;
    std::vector<std::shared_ptr<MixerSource>> sources_;
    // The mixer's timeline: frames of the blocks mixed so far (the mixing thread's), and the
    // frame at which a source added now is first mixed (the end of the block being mixed;
    // written under srcMutex_).
    std::int64_t mixedFrames_ = 0;
    std::int64_t nextFrame_ = 0;
    // The mixer's sample clock: the first frame of the last block mixed and the process
    // clock's time when the mixing thread took it (under srcMutex_; -1 before the first block).
    std::int64_t clockFrame_ = 0;
    std::int64_t clockMs_ = -1;
    // The sources of the block being mixed (kept between blocks for its capacity; emptied at
    // the end of each block so that removed sources go at once).
    std::vector<std::shared_ptr<MixerSource>> snap_;
    bool mixing_ = false;
    std::vector<float> tmp_, gains_, vgains_;
};

// Leaves the mixer the channel is in (no-op when none).
void detachFromMixer(Channel& ch);
// The channel left its mixer: its end is its source's end again (fires an End held back).
void releaseEndSync(Channel& ch);

// Shared buffer of one split source.
// The samples a split group keeps, in one vector read from `head` on. Taking from the front
// moves `head`; the kept part moves back to the start once `head` passes the middle. Its
// capacity stays, so a running group allocates nothing per block.
struct SplitBuffer {
    std::vector<float> data;
    std::size_t head = 0;
    std::size_t size() const { return data.size() - head; }
    const float* begin() const { return data.data() + head; }
    void append(const float* p, std::size_t n) { data.insert(data.end(), p, p + n); }
    void dropFront(std::size_t n) {
        head += n;
        if (head >= data.size()) {
            data.clear();
            head = 0;
        } else if (head > data.size() / 2) {
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
};

struct SplitGroup {
    rt::PiRecursiveMutex mutex; // the source's callbacks may reset a split
    ChannelPtr source;
    SplitBuffer buffer;          // frames from bufferStart on
    std::vector<float> pullBuf;  // what one pull from the source gives
    std::int64_t bufferStart = 0;
    bool sourceEnded = false;
    std::vector<std::weak_ptr<class Split>> members;
};

class Split final : public Channel {
public:
    Split(std::shared_ptr<SplitGroup> group, std::uint32_t flags);
    void reset();
    std::int64_t readFrame = 0;
    void onFreed() override;

protected:
    int produce(float* out, int frames) override;

private:
    std::shared_ptr<SplitGroup> group_;
};

ChannelPtr makeSplit(const ChannelPtr& source, std::uint32_t flags);

} // namespace platform::sound::detail
