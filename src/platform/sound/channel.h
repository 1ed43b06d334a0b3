// Inside of the sound layer: the channel base with its pull pipeline (syncs split the block
// at their frame, DSPs run in priority order, levels are measured), the handle table and the
// volume state that consumers apply.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "realtime.h"
#include "sound.h"

namespace platform::sound::detail {

void setError(int code);

struct SyncEntry {
    SyncHandle id = 0;
    SyncType type = SyncType::End;
    std::int64_t frame = 0; // Position syncs
    bool once = false;
    SyncProc proc;
    std::atomic<bool> removed{false};
    std::uint64_t firedGeneration = ~0ull;
};

class Effect;

struct DspEntry {
    DspHandle id = 0;
    int priority = 0;
    std::uint64_t order = 0;
    DspProc proc;                 // a callback, or
    std::shared_ptr<Effect> fx;   // a built-in effect
    std::atomic<bool> removed{false};
};

// Volume attribute with its slide. Advanced by whoever applies it, per processed frame.
struct VolumeState {
    float value = 1.0f;
    bool sliding = false;
    float from = 1.0f, to = 1.0f;
    bool freeAtEnd = false;
    int slideMs = 0;
    std::int64_t slideFrames = -1; // fixed at the consumer's rate on first use
    std::int64_t slideDone = 0;
};

class MixerSource;
class Mixer;

class Channel : public FrameSource, public std::enable_shared_from_this<Channel> {
public:
    Channel(ChannelType type, int rate, int channels, std::uint32_t flags);
    ~Channel() override;

    const ChannelType type;
    const int rate;
    const int chans;
    std::atomic<std::uint32_t> flags;
    int device = 0;
    std::string fileName;
    std::atomic<Handle> handle{0};
    std::atomic<bool> freed{false};

    int bytesPerSample() const { return (flags.load() & FlagFloat) ? 4 : 2; }
    int bytesPerFrame() const { return chans * bytesPerSample(); }

    // Frames with DSPs/effects applied (no volume). Fewer than asked: ended() or stalled.
    int pullRaw(float* out, int frames);
    // FrameSource for devices and renderers: pullRaw, silence while stalled, own volume.
    int pullFrames(float* out, int frames) override;
    int sampleRate() const override { return rate; }
    int channelCount() const override { return chans; }

    virtual std::int64_t lengthFrames() const { return -1; }
    // Moves the decode position; false with the error set.
    bool setPositionFrames(std::int64_t frame);
    std::int64_t positionFrames() const { return pos_.load(); }
    bool ended() const { return ended_.load(); }
    // Frames from the decode position to the next armed position sync (INT64_MAX: none), so
    // a consumer can apply what a sync callback changes from its exact frame.
    std::int64_t framesToNextSync();
    bool stalled() const { return stalled_.load(); }
    // A source waiting for data it has not got yet (a network stream with an empty buffer).
    virtual bool starved() const { return false; }
    virtual bool isDummy() const { return false; }

    // Syncs, DSPs, effects (copy-on-write lists: the pulling thread takes a snapshot).
    SyncHandle addSync(SyncType type, std::int64_t frame, bool once, SyncProc proc);
    bool removeSync(SyncHandle id);
    void fireSyncs(SyncType type, std::int64_t data);
    DspHandle addDsp(DspProc proc, std::shared_ptr<Effect> fx, int priority);
    bool removeDsp(DspHandle id, bool wantEffect);
    void runDsps(float* samples, int frames);

    // Volume attribute.
    std::mutex volMutex;
    VolumeState vol;
    // Computes the gain of the next `frames` consumer frames at `consumerRate` into `gains`
    // (nullptr result: all exactly 1) and advances the slide. Sets `slideEnded`/`freeNow`.
    const float* volumeGains(int frames, int consumerRate, std::vector<float>& gains, bool& slideEnded,
                             bool& freeNow);
    // Applies the own volume to interleaved frames (device/renderer consumer) and handles
    // the slide's end.
    void applyOwnVolume(float* samples, int frames);
    void finishSlide(bool freeNow);

    void storeLevels(const float* samples, int frames);
    void readLevels(float* peaks, int n) const;

    // Set by a mixer that resamples the channel: the End syncs of its final end (not of a
    // loop's turn) wait until the mixer has output the resampler's last frames; until then
    // `endSyncPending` is set and the channel counts as playing. The mixer fires them, or
    // leaving the mixer does.
    std::atomic<bool> deferEndSync{false};
    std::atomic<bool> endSyncPending{false};

    // Mixer membership (guarded by linkMutex).
    std::mutex linkMutex;
    std::weak_ptr<MixerSource> mixerLink;

    // Called once when the handle is freed (after it left the table).
    virtual void onFreed() {}
    // Called when a consumer that pulls live takes the channel (a mixer, a split, a device):
    // a source that prepares its data only on demand starts now.
    virtual void willBePulled() {}

protected:
    // Raw frames of the source. Set eod_ once the last frame has been delivered; returning
    // fewer than asked without eod_ means no data for now (stalled).
    virtual int produce(float* out, int frames) = 0;
    virtual bool seekFrames(std::int64_t frame);
    std::atomic<bool> eod_{false};

    // Held while the channel is pulled or moved; a live pull only tries it (never waits).
    std::recursive_mutex pullMutex_;
    std::atomic<std::int64_t> pos_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stalled_{false};
    std::uint64_t posGeneration_ = 0; // bumped on every jump of the position

private:
    std::mutex listMutex_;
    std::shared_ptr<const std::vector<std::shared_ptr<SyncEntry>>> syncs_;
    std::shared_ptr<const std::vector<std::shared_ptr<DspEntry>>> dsps_;
    std::uint64_t dspOrder_ = 0;
    std::atomic<bool> hasPosSyncs_{false};
    static constexpr int kMaxLevelChannels = 8;
    std::atomic<float> levels_[kMaxLevelChannels];

    std::shared_ptr<const std::vector<std::shared_ptr<SyncEntry>>> syncSnapshot();
    std::shared_ptr<const std::vector<std::shared_ptr<DspEntry>>> dspSnapshot();
};

using ChannelPtr = std::shared_ptr<Channel>;

// Handle table: 32-bit handles with a generation, so a stale handle is told apart.
Handle registerChannel(const ChannelPtr& ch);
ChannelPtr lookup(Handle h); // sets error 5 when invalid
int ChannelsInTable();
ChannelPtr unregisterChannel(Handle h);
// Frees a channel object (already looked up): leaves the table, its mixer, fires free syncs.
void freeChannelObject(const ChannelPtr& ch);
std::uint32_t nextId(); // for sync/DSP handles
int currentDevice();

// Global effect table, for setFxParams by handle alone.
void registerEffect(DspHandle id, const std::shared_ptr<Effect>& fx);
void unregisterEffect(DspHandle id);
std::shared_ptr<Effect> findEffect(DspHandle id);

// Channel layout mapping used by mixers: `in` has inCh channels, `out` outCh.
void mapChannels(const float* in, int inCh, float* out, int outCh, int frames, bool downmix);

} // namespace platform::sound::detail
