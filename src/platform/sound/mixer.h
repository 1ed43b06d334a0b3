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
    int rampDone = 0;

    std::mutex envMutex;
    std::vector<EnvelopeNode> envelope; // positions in mixer frames

    // Resampling to the mixer's rate.
    SwrContext* swr = nullptr;
    bool swrFlushed = false;
    std::vector<float> inBuf, convBuf;
};

class Mixer final : public Channel {
public:
    Mixer(int rate, int channels, std::uint32_t flags);
    bool addSource(const ChannelPtr& src, std::uint32_t flags, std::int64_t delayFrames, std::int64_t lengthFrames);
    void removeSource(const std::shared_ptr<MixerSource>& s);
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
    std::mutex srcMutex_;
    std::vector<std::shared_ptr<MixerSource>> sources_;
    std::vector<float> tmp_, gains_, vgains_;
};

// Leaves the mixer the channel is in (no-op when none).
void detachFromMixer(Channel& ch);

// Shared buffer of one split source.
struct SplitGroup {
    std::recursive_mutex mutex; // the source's callbacks may reset a split
    ChannelPtr source;
    std::deque<float> buffer; // frames from bufferStart on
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
