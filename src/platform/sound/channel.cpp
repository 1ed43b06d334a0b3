/*
 * Keeps the table of open channels and runs each channel's pull pipeline. Callers turn a handle
 * into a channel through the locked table. A pull then takes frames from the source's produce(),
 * stops at position syncs, runs the DSP list over each piece and measures peaks; pullFrames adds
 * silence and volume on top. The pull mutex covers position and end state, a separate list mutex
 * covers the sync and DSP lists, and the volume has its own. Callbacks run from list snapshots
 * with the list mutex released, so they may add or remove entries. Freeing takes the handle out of
 * the table before the Free syncs fire.
 */
#include "channel.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "effects.h"
#include "mixer.h"

namespace platform::sound::detail {

namespace {

// Per thread, so a failure on one thread does not overwrite the code another is about to read. A
// successful lookup leaves the old value standing.
thread_local int t_lastError = 0;

// The generation is half of the handle: it changes when the slot is vacated, so handles given out
// earlier for the same index stop matching.
struct Slot {
    std::uint16_t generation = 1;
    ChannelPtr channel;
};

struct Registry {
    std::mutex mutex;
    std::vector<Slot> entries{1}; // index 0 is never used
    std::deque<std::uint32_t> freeSlots; // FIFO reuse keeps stale generations apart longer
};

Registry& registry() {
    static Registry* r = new Registry; // lives to the end of the process
    return *r;
}

// Holds weak references: the table does not keep an effect alive, and an entry whose effect is
// gone is found as null.
struct EffectTable {
    std::mutex mutex;
    std::map<DspHandle, std::weak_ptr<Effect>> effects;
};
EffectTable& effectTable() {
    static EffectTable* t = new EffectTable;
    return *t;
}

std::atomic<CurrentDeviceQuery> g_deviceQuery{nullptr};
std::atomic<bool> g_logVolume{false};

} // namespace

void setError(int code) { t_lastError = code; }

// The counter may wrap, so 0 is skipped and can stand for "no handle".
std::uint32_t nextId() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t id;
    do {
        id = ++counter;
    } while (id == 0);
    return id;
}

int currentDevice() {
    auto q = g_deviceQuery.load();
    return q ? q() : 0;
}

// Returns generation << 16 | index, or 0 when the table is full. Neither half is ever 0 for a real
// channel: index 1 in generation 1 gives 0x00010001, and the same slot used again gives
// 0x00020001.
Handle registerChannel(const ChannelPtr& ch) {
    Registry& r = registry();
    std::lock_guard g(r.mutex);
    std::uint32_t idx;
    // A vacated slot is reused only once more than 1024 are waiting or the table cannot grow;
    // until then new slots are appended. This spreads reuse out, since a 16-bit generation repeats
    // after 65535 uses of one slot.
    if (!r.freeSlots.empty() && (r.freeSlots.size() > 1024 || r.entries.size() >= 0xFFFF)) {
        idx = r.freeSlots.front();
        r.freeSlots.pop_front();
    } else if (r.entries.size() < 0xFFFF) {
        idx = static_cast<std::uint32_t>(r.entries.size());
        r.entries.emplace_back();
    } else {
        return 0;
    }
    Slot& s = r.entries[idx];
    s.channel = ch;
    Handle h = (static_cast<Handle>(s.generation) << 16) | idx;
    ch->handle = h;
    return h;
}

int ChannelsInTable() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    return int(r.entries.size() - 1 - r.freeSlots.size());
}

// The pointer is copied under the lock, so the caller's copy keeps the channel alive even if
// another thread frees the handle right afterwards.
ChannelPtr lookup(Handle h) {
    Registry& r = registry();
    std::uint32_t idx = h & 0xFFFF;
    std::uint16_t gen = static_cast<std::uint16_t>(h >> 16);
    {
        std::lock_guard g(r.mutex);
        if (idx != 0 && idx < r.entries.size() && r.entries[idx].generation == gen && r.entries[idx].channel)
            return r.entries[idx].channel;
    }
    setError(ErrHandle);
    return nullptr;
}

ChannelPtr unregisterChannel(Handle h) {
    Registry& r = registry();
    std::uint32_t idx = h & 0xFFFF;
    std::uint16_t gen = static_cast<std::uint16_t>(h >> 16);
    std::lock_guard g(r.mutex);
    if (idx == 0 || idx >= r.entries.size() || r.entries[idx].generation != gen || !r.entries[idx].channel)
        return nullptr;
    ChannelPtr ch = std::move(r.entries[idx].channel);
    r.entries[idx].channel.reset();
    // Generation 0 is skipped on wrap-around so that a handle cannot have an empty upper half.
    if (++r.entries[idx].generation == 0) r.entries[idx].generation = 1;
    r.freeSlots.push_back(idx);
    // The reference is handed out rather than dropped here, so a channel destructor does not run
    // while the table is locked.
    return ch;
}

void freeChannelObject(const ChannelPtr& ch) {
    // The exchange lets one caller through; repeated or concurrent frees, including one from a
    // Free sync, return at once.
    if (!ch || ch->freed.exchange(true)) return;
    unregisterChannel(ch->handle);
    detachFromMixer(*ch);
    ch->onFreed();
    // The Free syncs come last: the procedure still receives the handle's number, but a lookup of
    // it already fails.
    ch->fireSyncs(SyncType::Free, 0);
}

void registerEffect(DspHandle id, const std::shared_ptr<Effect>& fx) {
    std::lock_guard<std::mutex> g(effectTable().mutex);
    effectTable().effects[id] = fx;
}
void unregisterEffect(DspHandle id) {
    std::lock_guard<std::mutex> g(effectTable().mutex);
    effectTable().effects.erase(id);
}
std::shared_ptr<Effect> findEffect(DspHandle id) {
    std::lock_guard<std::mutex> g(effectTable().mutex);
    auto it = effectTable().effects.find(id);
    return it == effectTable().effects.end() ? nullptr : it->second.lock();
}

// Mono input is copied to every output, and mono output is the average of the inputs whatever
// `downmix` says. Otherwise, without `downmix`, surplus inputs are dropped and surplus outputs are
// silent.
void mapChannels(const float* in, int inCh, float* out, int outCh, int frames, bool downmix) {
    if (inCh == outCh) {
        std::copy(in, in + static_cast<std::size_t>(frames) * inCh, out);
        return;
    }
    for (int f = 0; f < frames; ++f) {
        const float* src = in + static_cast<std::size_t>(f) * inCh;
        float* dst = out + static_cast<std::size_t>(f) * outCh;
        if (inCh == 1) {
            for (int c = 0; c < outCh; ++c) dst[c] = src[0];
        } else if (outCh == 1) {
            float sum = 0;
            for (int c = 0; c < inCh; ++c) sum += src[c];
            dst[0] = sum / static_cast<float>(inCh);
        } else if (inCh > outCh && downmix) {
            // Fold the extra channels onto the outputs in turn, keeping the level.
            for (int c = 0; c < outCh; ++c) dst[c] = 0;
            std::vector<int> counts(outCh, 0);
            for (int c = 0; c < inCh; ++c) {
                // With 6 inputs and 2 outputs, output 0 sums inputs 0, 2 and 4 and output 1 sums
                // 1, 3 and 5; each is then divided by 3. The counts cannot be 0 because there are
                // more inputs than outputs.
                dst[c % outCh] += src[c];
                ++counts[c % outCh];
            }
            for (int c = 0; c < outCh; ++c) dst[c] /= static_cast<float>(counts[c]);
        } else {
            for (int c = 0; c < outCh; ++c) dst[c] = c < inCh ? src[c] : 0.0f;
        }
    }
}

// ---- Channel ---------------------------------------------------------------------------

Channel::Channel(ChannelType t, int r, int c, std::uint32_t f)
    : type(t), rate(r), chans(c), flags(f),
      syncs_(std::make_shared<const std::vector<std::shared_ptr<SyncEntry>>>()),
      dsps_(std::make_shared<const std::vector<std::shared_ptr<DspEntry>>>()) {
    for (auto& l : levels_) l.store(0.0f);
}

Channel::~Channel() = default;

std::shared_ptr<const std::vector<std::shared_ptr<SyncEntry>>> Channel::syncSnapshot() {
    std::lock_guard g(listMutex_);
    return syncs_;
}

std::shared_ptr<const std::vector<std::shared_ptr<DspEntry>>> Channel::dspSnapshot() {
    std::lock_guard g(listMutex_);
    return dsps_;
}

// Builds a new list and swaps it in, leaving the old one untouched for whoever is walking it. A
// sync added from a callback is therefore first seen with the next snapshot.
SyncHandle Channel::addSync(SyncType t, std::int64_t frame, bool once, SyncProc proc) {
    auto e = std::make_shared<SyncEntry>();
    e->id = nextId();
    e->type = t;
    e->frame = frame;
    e->once = once;
    e->proc = std::move(proc);
    std::lock_guard g(listMutex_);
    auto list = std::make_shared<std::vector<std::shared_ptr<SyncEntry>>>(*syncs_);
    list->push_back(e);
    syncs_ = std::move(list);
    if (t == SyncType::Position) hasPosSyncs_ = true;
    return e->id;
}

bool Channel::removeSync(SyncHandle id) {
    std::lock_guard g(listMutex_);
    auto list = std::make_shared<std::vector<std::shared_ptr<SyncEntry>>>();
    bool found = false;
    bool pos = false;
    for (const auto& e : *syncs_) {
        if (e->id == id) {
            e->removed = true; // a snapshot being walked skips it from now on
            found = true;
        } else {
            list->push_back(e);
            pos = pos || e->type == SyncType::Position;
        }
    }
    syncs_ = std::move(list);
    // Recomputed from what remains, so pulls skip the position check again once the last position
    // sync is gone.
    hasPosSyncs_ = pos;
    return found;
}

void Channel::fireSyncs(SyncType t, std::int64_t data) {
    auto list = syncSnapshot();
    for (const auto& e : *list) {
        if (e->type != t || e->removed) continue;
        if (e->once) {
            // Two threads may walk the same snapshot; the one that flips the flag first fires the
            // one-time sync and the other skips it.
            if (e->removed.exchange(true)) continue;
            removeSync(e->id);
        }
        if (e->proc) e->proc(e->id, handle.load(), data);
    }
}

DspHandle Channel::addDsp(DspProc proc, std::shared_ptr<Effect> fx, int priority) {
    auto e = std::make_shared<DspEntry>();
    e->id = nextId();
    e->priority = priority;
    e->proc = std::move(proc);
    e->fx = std::move(fx);
    std::lock_guard g(listMutex_);
    e->order = dspOrder_++;
    auto list = std::make_shared<std::vector<std::shared_ptr<DspEntry>>>(*dsps_);
    list->push_back(e);
    // Higher priority runs first; equal priorities run in the order they were added.
    std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
        return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
    });
    dsps_ = std::move(list);
    return e->id;
}

bool Channel::removeDsp(DspHandle id, bool wantEffect) {
    std::lock_guard g(listMutex_);
    auto list = std::make_shared<std::vector<std::shared_ptr<DspEntry>>>();
    bool found = false;
    for (const auto& e : *dsps_) {
        // The kind must match too: a callback's handle is not removed by a request for an effect,
        // nor the reverse.
        if (e->id == id && (e->fx != nullptr) == wantEffect) {
            e->removed = true;
            found = true;
        } else {
            list->push_back(e);
        }
    }
    dsps_ = std::move(list);
    return found;
}

void Channel::runDsps(float* samples, int frames) {
    if (frames <= 0) return;
    auto list = dspSnapshot();
    for (const auto& e : *list) {
        if (e->removed) continue;
        if (e->fx)
            e->fx->process(samples, frames, chans);
        else if (e->proc)
            e->proc(e->id, handle.load(), samples, frames, chans);
    }
}

// Returns fewer frames than asked when the source stalls, ends or is freed. The mutex is
// recursive, so callbacks running inside the pull can call back into this channel on the same
// thread.
int Channel::pullRaw(float* out, int frames) {
    // A live pull does not wait while another thread works on the channel (a seek): the
    // channel gives nothing for this block.
    std::unique_lock g(pullMutex_, std::defer_lock);
    if (rt::isLive()) {
        if (!g.try_lock()) {
            if (!freed && !ended_) rt::countSourceUnderrun();
            return 0;
        }
    } else {
        g.lock();
    }
    if (frames <= 0) return 0;
    if (freed || ended_) {
        stalled_ = false;
        return 0;
    }
    int done = 0;
    bool loopedEmpty = false;
    while (done < frames && !freed) {
        int want = frames - done;
        if (hasPosSyncs_) {
            // Fire the syncs sitting at the current frame, then stop the block at the next.
            auto list = syncSnapshot();
            std::int64_t p = pos_.load();
            std::int64_t next = INT64_MAX;
            for (const auto& e : *list) {
                if (e->type != SyncType::Position || e->removed) continue;
                // The generation marks the current pass. Pulling again at the same frame after a
                // stall does not fire the sync twice, while a seek or loop turn bumps the
                // generation and arms it again.
                if (e->frame == p && e->firedGeneration != posGeneration_) {
                    e->firedGeneration = posGeneration_;
                    if (e->once) {
                        if (e->removed.exchange(true)) continue;
                        removeSync(e->id);
                    }
                    // Position syncs report bytes in the channel's sample format: frame 150 of a
                    // 16-bit stereo channel is reported as 600.
                    if (e->proc) e->proc(e->id, handle.load(), e->frame * bytesPerFrame());
                } else if (e->frame > p) {
                    next = std::min(next, e->frame);
                }
            }
            // At frame 100 with a sync at 150, a request for 512 frames is cut to 50; the next
            // round fires the sync and asks for the other 462.
            if (next - p < want) want = static_cast<int>(next - p);
            if (freed || ended_) break;
        }
        float* dst = out + static_cast<std::size_t>(done) * chans;
        int got = produce(dst, want);
        if (got > 0) {
            runDsps(dst, got);
            pos_ += got;
            done += got;
            loopedEmpty = false;
        }
        if (eod_) {
            // `loopedEmpty` ends a looping source that gives nothing even after a rewind, which
            // would otherwise spin here forever. Any delivered frame clears it.
            bool loop = (flags.load() & FlagLoop) && lengthFrames() != 0 && !loopedEmpty;
            // A loop's turn fires the End syncs at once even when deferral is on; only the final
            // end is left pending.
            if (loop || !deferEndSync.load())
                fireSyncs(SyncType::End, 0);
            else
                endSyncPending = true;
            if (loop && seekFrames(0)) {
                eod_ = false;
                pos_ = 0;
                ++posGeneration_;
                loopedEmpty = got <= 0;
                continue;
            }
            ended_ = true;
            break;
        }
        if (got < want) {
            // The exchange makes the Stall sync fire on the change only, not for each short pull
            // of a long stall. Data 0 means stalled, 1 below means running again after a full
            // block.
            const bool was = stalled_.exchange(true);
            storeLevels(out, done);
            if (!was) fireSyncs(SyncType::Stall, 0);
            return done;
        }
    }
    const bool was = stalled_.exchange(false);
    storeLevels(out, done);
    if (was && !ended_) fireSyncs(SyncType::Stall, 1);
    return done;
}

// A sync exactly at the current position is not counted, since the next pullRaw fires it before
// producing anything. At position 100 with syncs at 100 and 150 the result is 50.
std::int64_t Channel::framesToNextSync() {
    if (!hasPosSyncs_) return INT64_MAX;
    auto list = syncSnapshot();
    const std::int64_t p = pos_.load();
    std::int64_t next = INT64_MAX;
    for (const auto& e : *list)
        if (e->type == SyncType::Position && !e->removed && e->frame > p) next = std::min(next, e->frame - p);
    return next;
}

bool Channel::seekFrames(std::int64_t) {
    setError(ErrNotFile);
    return false;
}

// Waits for a pull in progress, then moves the source and clears the end state, so an ended
// channel can be pulled again.
bool Channel::setPositionFrames(std::int64_t frame) {
    std::lock_guard g(pullMutex_);
    if (frame < 0) {
        setError(ErrPosition);
        return false;
    }
    std::int64_t len = lengthFrames();
    // A negative length means unknown and sets no upper limit. Frame 0 is accepted even for an
    // empty source.
    if (len >= 0 && frame > 0 && frame >= len) {
        setError(ErrPosition);
        return false;
    }
    if (!seekFrames(frame)) return false;
    pos_ = frame;
    ++posGeneration_;
    eod_ = false;
    ended_ = false;
    return true;
}

// A stall is filled up with zeros, so a result shorter than `frames` tells the consumer that the
// channel has ended or was freed. The volume slide advances over the silence as well.
int Channel::pullFrames(float* out, int frames) {
    int got = pullRaw(out, frames);
    if (got < frames && !ended_ && !freed) {
        std::fill(out + static_cast<std::size_t>(got) * chans, out + static_cast<std::size_t>(frames) * chans, 0.0f);
        got = frames;
    }
    applyOwnVolume(out, got);
    return got;
}

const float* Channel::volumeGains(int frames, int consumerRate, std::vector<float>& gains, bool& slideEnded,
                                  bool& freeNow) {
    slideEnded = false;
    freeNow = false;
    std::lock_guard g(volMutex);
    if (!vol.sliding) {
        const float gain = volumeGain(vol.value);
        if (gain == 1.0f) return nullptr;
        gains.assign(frames, gain);
        return gains.data();
    }
    // The length is fixed once, at the first consumer's rate: 500 ms at 44100 Hz is 22050 frames.
    // The minimum of 1 keeps the division below valid for a slide of 0 ms.
    if (vol.slideFrames < 0)
        vol.slideFrames = std::max<std::int64_t>(1, std::llround(double(vol.slideMs) * consumerRate / 1000.0));
    gains.resize(frames);
    const double span = double(vol.to) - double(vol.from);
    for (int i = 0; i < frames; ++i) {
        if (vol.sliding) {
            // Counted before the value is computed, so the last frame lands exactly on the target:
            // 1 to 0 over 4 frames gives 0.75, 0.5, 0.25, 0. The rest of the block keeps the
            // target.
            ++vol.slideDone;
            if (vol.slideDone >= vol.slideFrames) {
                vol.value = vol.to;
                vol.sliding = false;
                slideEnded = true;
                freeNow = vol.freeAtEnd;
            } else {
                vol.value = static_cast<float>(vol.from + span * double(vol.slideDone) / double(vol.slideFrames));
            }
        }
        gains[i] = vol.value;
    }
    // The slide runs linearly in the volume value and the curve is applied afterwards, so
    // `vol.value` stays on the scale the caller set.
    if (g_logVolume.load(std::memory_order_relaxed))
        for (int i = 0; i < frames; ++i) gains[i] = volumeGain(gains[i]);
    return gains.data();
}

void Channel::applyOwnVolume(float* samples, int frames) {
    if (frames <= 0) return;
    thread_local std::vector<float> gains;
    bool slideEnded = false, freeNow = false;
    const float* g = volumeGains(frames, rate, gains, slideEnded, freeNow);
    if (g) {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < chans; ++c) samples[static_cast<std::size_t>(f) * chans + c] *= g[f];
    }
    // Done after volumeGains has released volMutex, because the SlideEnd procedures may want to
    // set the volume or start another slide.
    if (slideEnded) finishSlide(freeNow);
}

void Channel::finishSlide(bool freeNow) {
    fireSyncs(SyncType::SlideEnd, 0);
    // Needs the channel to be owned by a shared_ptr. If a SlideEnd procedure has already freed it,
    // this does nothing.
    if (freeNow) freeChannelObject(shared_from_this());
}

// Replaces the peaks with those of this block, after DSPs and before volume. An empty block keeps
// the previous values, and channels past the eighth are not measured.
void Channel::storeLevels(const float* samples, int frames) {
    if (frames <= 0) return;
    int n = std::min(chans, kMaxLevelChannels);
    float peaks[kMaxLevelChannels] = {};
    if (kMaxLevelChannels % chans == 0) {
        // 1, 2, 4 or 8 channels: eight running maxima over the interleaved samples (lane k
        // holds channel k % chans), a loop the compiler turns into vector code.
        constexpr int kLanes = kMaxLevelChannels;
        float lane[kLanes] = {};
        const std::size_t total = static_cast<std::size_t>(frames) * chans;
        std::size_t i = 0;
        for (; i + kLanes <= total; i += kLanes)
            for (int k = 0; k < kLanes; ++k) {
                const float v = std::fabs(samples[i + k]);
                lane[k] = lane[k] < v ? v : lane[k];
            }
        // The tail starts at a multiple of 8, so lane 0 is again channel 0. Five stereo frames are
        // 10 samples: one round of 8, then lanes 0 and 1.
        for (int k = 0; i < total; ++i, ++k) lane[k] = std::max(lane[k], std::fabs(samples[i]));
        for (int k = 0; k < kLanes; ++k) peaks[k % chans] = std::max(peaks[k % chans], lane[k]);
    } else {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < n; ++c)
                peaks[c] = std::max(peaks[c], std::fabs(samples[static_cast<std::size_t>(f) * chans + c]));
    }
    for (int c = 0; c < n; ++c) levels_[c].store(peaks[c], std::memory_order_relaxed);
}

void Channel::readLevels(float* peaks, int n) const {
    for (int c = 0; c < n; ++c) peaks[c] = c < std::min(chans, kMaxLevelChannels) ? levels_[c].load() : 0.0f;
}

} // namespace platform::sound::detail

namespace platform::sound {

int openChannelCount() { return detail::ChannelsInTable(); }

int lastError() { return detail::t_lastError; }

void setCurrentDeviceQuery(CurrentDeviceQuery query) { detail::g_deviceQuery = query; }

// Applies to all channels from the next gain computed; stored volume values do not change.
void setVolumeCurve(VolumeCurve curve) { detail::g_logVolume = curve == VolumeCurve::Logarithmic; }
VolumeCurve volumeCurve() { return detail::g_logVolume ? VolumeCurve::Logarithmic : VolumeCurve::Linear; }

float volumeGain(float value) {
    if (!detail::g_logVolume.load(std::memory_order_relaxed)) return value;
    if (value <= 0.0f) return 0.0f;
    // Every 0.2 of volume is a factor of 10 (20 dB): 1 gives 1, 0.8 gives 0.1, 0.6 gives 0.01. The
    // formula would leave 0.00001 at 0, hence the separate case for true silence.
    return static_cast<float>(std::pow(10.0, 5.0 * (double(value) - 1.0)));
}

} // namespace platform::sound
