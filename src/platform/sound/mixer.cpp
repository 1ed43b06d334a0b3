#include "mixer.h"
#include "splittap.h"

#include "clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::sound::detail {

namespace {
constexpr int kRampInFrames = 64;

float envelopeAt(const std::vector<EnvelopeNode>& nodes, std::int64_t p) {
    if (p <= nodes.front().pos) return nodes.front().value;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const auto& a = nodes[i];
        const auto& b = nodes[i + 1];
        if (p < b.pos) {
            if (b.pos == a.pos) return b.value;
            return static_cast<float>(a.value + (double(b.value) - a.value) * double(p - a.pos) / double(b.pos - a.pos));
        }
    }
    return nodes.back().value;
}
} // namespace

MixerSource::~MixerSource() {
    if (swr) swr_free(&swr);
}

Mixer::Mixer(int r, int c, std::uint32_t f) : Channel(ChannelType::Mixer, r, c, f) {}

bool Mixer::addSource(const ChannelPtr& src, std::uint32_t f, std::int64_t delayFrames, std::int64_t lengthFrames,
                      bool atFrame) {
    // A mixer may not end up inside itself.
    for (Channel* c = this; c;) {
        if (c == src.get()) {
            setError(ErrIllegalParam);
            return false;
        }
        std::shared_ptr<MixerSource> link;
        {
            std::lock_guard g(c->linkMutex);
            link = c->mixerLink.lock();
        }
        auto m = link ? link->mixer.lock() : nullptr;
        c = m.get();
    }
    auto s = std::make_shared<MixerSource>();
    s->channel = src;
    s->mixer = std::static_pointer_cast<Mixer>(shared_from_this());
    s->flags = f & (FlagSourcePause | FlagSourceDownmix | FlagSourceNoRampIn);
    s->delayFrames = std::max<std::int64_t>(0, delayFrames);
    s->remainingFrames = lengthFrames > 0 ? lengthFrames : -1;
    {
        std::lock_guard g(src->linkMutex);
        if (src->mixerLink.lock()) {
            setError(ErrAlready);
            return false;
        }
        src->mixerLink = s;
    }
    if (f & FlagAutoFree) src->flags |= FlagAutoFree;
    src->willBePulled();
    std::lock_guard g(srcMutex_);
    if (atFrame) s->delayFrames = std::max<std::int64_t>(0, delayFrames - nextFrame_);
    s->origin = nextFrame_ + s->delayFrames;
    sources_.push_back(s);
    return true;
}

void Mixer::removeSource(const std::shared_ptr<MixerSource>& s) {
    s->removed = true;
    {
        std::lock_guard g(srcMutex_);
        sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
    }
    bool left = false;
    {
        std::lock_guard g(s->channel->linkMutex);
        if (s->channel->mixerLink.lock() == s) {
            s->channel->mixerLink.reset();
            left = true;
        }
    }
    if (left) releaseEndSync(*s->channel);
}

void releaseEndSync(Channel& ch) {
    // Out of the mixer the channel's end is its source's end again; one held back is due now
    // (unless the channel is being freed).
    ch.deferEndSync = false;
    if (ch.endSyncPending.exchange(false) && !ch.freed) ch.fireSyncs(SyncType::End, 0);
}

bool Mixer::withdrawSource(const std::shared_ptr<MixerSource>& s) {
    {
        std::lock_guard g(srcMutex_);
        if (s->sounded.load()) return false;
        s->removed = true;
        sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
    }
    std::lock_guard g(s->channel->linkMutex);
    if (s->channel->mixerLink.lock() == s) s->channel->mixerLink.reset();
    return true;
}

std::int64_t Mixer::sourceStartTime(const MixerSource& s) {
    std::lock_guard g(srcMutex_);
    if (s.sounded.load()) return s.soundedMs.load();
    if (clockMs_ < 0) return -1;
    const std::int64_t frame = s.origin.load(std::memory_order_relaxed);
    return clockMs_ + static_cast<std::int64_t>(std::floor(double(frame - clockFrame_) * 1000.0 / rate));
}

int Mixer::sourceCount() {
    std::lock_guard g(srcMutex_);
    return static_cast<int>(sources_.size());
}

void Mixer::onFreed() {
    std::vector<std::shared_ptr<MixerSource>> list;
    {
        std::lock_guard g(srcMutex_);
        list = sources_;
    }
    for (auto& s : list) {
        removeSource(s);
        if (s->channel->flags.load() & FlagAutoFree) freeChannelObject(s->channel);
    }
}

bool Mixer::seekFrames(std::int64_t) { return true; }

void detachFromMixer(Channel& ch) {
    std::shared_ptr<MixerSource> s;
    {
        std::lock_guard g(ch.linkMutex);
        s = ch.mixerLink.lock();
    }
    if (!s) return;
    if (auto m = s->mixer.lock()) {
        m->removeSource(s);
    } else {
        s->removed = true;
        releaseEndSync(ch);
    }
}

// How much of a sub-block a source gives before its next position sync, so that what the
// sync's callback changes (a cue-out's mute) acts from its frame on. A resampled source is
// pulled a frame or two ahead of what comes out: the sub-block stops short of the sync's
// frame, and the one that crosses it is a frame long (then the change lands within the
// resampler's filter of the frame, not a block ahead of it).
int Mixer::framesBeforeSync(const MixerSource& s, int frames) const {
    const std::int64_t toSync = s.channel->framesToNextSync();
    if (toSync == INT64_MAX) return frames;
    if (s.channel->rate == rate) return static_cast<int>(std::min<std::int64_t>(frames, toSync));
    const std::int64_t out = (toSync - 2) * rate / s.channel->rate;
    return static_cast<int>(std::clamp<std::int64_t>(out, 1, frames));
}

int Mixer::fetch(MixerSource& s, float* dst, int frames, bool& ended, bool& hadData) {
    Channel& ch = *s.channel;
    const bool downmix = s.flags.load() & FlagSourceDownmix;
    if (ch.rate == rate) {
        float* buf = dst;
        if (ch.chans != chans) {
            s.inBuf.resize(static_cast<std::size_t>(frames) * ch.chans);
            buf = s.inBuf.data();
        }
        int got = ch.pullRaw(buf, frames);
        if (got > 0) hadData = true;
        if (got < frames) {
            if (ch.ended() || ch.freed) {
                ended = true;
            } else { // stalled: silence for the rest
                std::fill(buf + static_cast<std::size_t>(got) * ch.chans, buf + static_cast<std::size_t>(frames) * ch.chans, 0.0f);
                got = frames;
            }
        }
        if (buf != dst) mapChannels(buf, ch.chans, dst, chans, got, downmix);
        return got;
    }
    if (!s.swr) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, ch.chans);
        if (swr_alloc_set_opts2(&s.swr, &layout, AV_SAMPLE_FMT_FLT, rate, &layout, AV_SAMPLE_FMT_FLT, ch.rate, 0,
                                nullptr) < 0 ||
            av_opt_set_int(s.swr, "filter_size", resampleFilterLength(), 0) < 0 || swr_init(s.swr) < 0) {
            av_channel_layout_uninit(&layout);
            if (s.swr) swr_free(&s.swr);
            ended = true;
            return 0;
        }
        av_channel_layout_uninit(&layout);
        ch.deferEndSync = true; // the channel's end is heard only once swr is drained
    }
    s.convBuf.resize(static_cast<std::size_t>(frames) * ch.chans);
    if (s.inBuf.empty()) s.inBuf.resize(ch.chans); // a non-null input pointer, also for 0 frames
    int got = 0;
    while (got < frames) {
        std::uint8_t* outp = reinterpret_cast<std::uint8_t*>(s.convBuf.data() + static_cast<std::size_t>(got) * ch.chans);
        if (!s.swrFlushed && !ch.ended() && !ch.freed) {
            // First what swr can give from what it holds (a non-null input of 0 frames does not
            // flush it), then only the source frames the rest of the block needs: swr keeps no
            // more than its filter's tail and a frame of rounding, so the source never runs
            // ahead of what is mixed.
            const std::uint8_t* held = reinterpret_cast<const std::uint8_t*>(s.inBuf.data());
            const int h = swr_convert(s.swr, &outp, frames - got, &held, 0);
            if (h < 0) {
                ended = true;
                break;
            }
            if (h > 0) {
                if (!s.feedPadded) hadData = true;
                got += h;
                continue;
            }
            int need = static_cast<int>((static_cast<std::int64_t>(frames - got) * ch.rate + rate - 1) / rate) + 1;
            s.inBuf.resize(static_cast<std::size_t>(need) * ch.chans);
            int n = ch.pullRaw(s.inBuf.data(), need);
            if (n > 0) hadData = true;
            s.feedPadded = false;
            if (n < need && !ch.ended() && !ch.freed) {
                std::fill(s.inBuf.begin() + static_cast<std::ptrdiff_t>(n) * ch.chans, s.inBuf.end(), 0.0f);
                n = need;
                s.feedPadded = true;
            }
            const std::uint8_t* inp = reinterpret_cast<const std::uint8_t*>(s.inBuf.data());
            int r = swr_convert(s.swr, &outp, frames - got, n > 0 ? &inp : nullptr, n);
            if (r < 0) {
                ended = true;
                break;
            }
            got += r;
            if (n <= 0) s.swrFlushed = true;
            continue;
        }
        int r = swr_convert(s.swr, &outp, frames - got, nullptr, 0);
        s.swrFlushed = true;
        if (r <= 0) {
            ended = true;
            break;
        }
        hadData = true;
        got += r;
    }
    // Every frame of the source has been given to the mix (or swr failed): its end is heard now.
    if (ended && ch.endSyncPending.exchange(false) && !ch.freed) ch.fireSyncs(SyncType::End, 0);
    mapChannels(s.convBuf.data(), ch.chans, dst, chans, got, downmix);
    return got;
}

int Mixer::produce(float* out, int frames) {
    // The block's source list reuses the mixer's vector (produce runs under the channel's pull
    // lock); a nested call on the same thread, if a callback ever made one, takes its own.
    std::vector<std::shared_ptr<MixerSource>> own;
    const bool nested = mixing_;
    std::vector<std::shared_ptr<MixerSource>>& snap = nested ? own : snap_;
    const std::int64_t blockStart = mixedFrames_;
    {
        std::lock_guard g(srcMutex_);
        snap.assign(sources_.begin(), sources_.end());
        if (!nested) {
            nextFrame_ = blockStart + frames;
            clockFrame_ = blockStart;
            clockMs_ = platform::Clock::instance().monotonicMs();
            // Sources whose first frame falls in this block are heard from now on: a withdrawal
            // decided under this lock either comes before (nothing of it is mixed) or finds it so.
            for (auto& s : sources_) {
                if (s->sounded.load(std::memory_order_relaxed) || (s->flags.load() & FlagSourcePause)) continue;
                const std::int64_t origin = s->origin.load(std::memory_order_relaxed);
                if (origin >= nextFrame_) continue;
                const double into = double(std::max<std::int64_t>(0, origin - blockStart)) * 1000.0 / rate;
                s->soundedMs.store(clockMs_ + static_cast<std::int64_t>(std::floor(into)));
                s->sounded.store(true);
            }
        }
    }
    if (!nested) mixedFrames_ += frames;
    mixing_ = true;
    struct Done {
        std::vector<std::shared_ptr<MixerSource>>& list;
        bool& flag;
        bool nested;
        ~Done() {
            list.clear();
            if (!nested) flag = false;
        }
    } done{snap, mixing_, nested};
    std::fill(out, out + static_cast<std::size_t>(frames) * chans, 0.0f);
    int maxEnd = 0;
    bool anyLive = false; // a source may still give frames
    bool anyData = false; // a source gave frames of its own or is still in its start delay
    for (auto& sp : snap) {
        MixerSource& s = *sp;
        if (s.removed || s.ended) continue;
        const std::uint32_t sf = s.flags.load();
        if (sf & FlagSourcePause) {
            s.origin.fetch_add(frames, std::memory_order_relaxed);
            anyLive = true;
            continue;
        }
        int off = 0;
        if (s.delayFrames > 0) {
            off = static_cast<int>(std::min<std::int64_t>(s.delayFrames, frames));
            s.delayFrames -= off;
            anyData = true;
            if (off == frames) {
                anyLive = true;
                continue;
            }
        }
        int want = frames - off;
        if (s.remainingFrames >= 0) want = static_cast<int>(std::min<std::int64_t>(want, s.remainingFrames));
        bool srcEnded = false;
        bool slideEnded = false, freeNow = false;
        int got = 0;
        // Sub-blocks end at the source's position syncs, so that what their callbacks change
        // (volume, flags) applies from the sync's frame on. A resampled source that stood
        // still in this block (it gave fewer frames than asked) gives the rest of it as
        // silence in one piece: its sync waits for its frames.
        bool stood = false;
        while (got < want && !srcEnded && !s.removed) {
            int n = want - got;
            if (!stood) n = framesBeforeSync(s, n);
            tmp_.resize(static_cast<std::size_t>(n) * chans);
            int g = fetch(s, tmp_.data(), n, srcEnded, anyData);
            if (g <= 0) break;
            stood = stood || s.feedPadded;
            bool se = false, fn = false;
            const float* vg = s.channel->volumeGains(g, rate, vgains_, se, fn);
            slideEnded = slideEnded || se;
            freeNow = freeNow || fn;
            const bool needRamp = !(sf & FlagSourceNoRampIn) && s.rampDone < kRampInFrames;
            std::unique_lock envLock(s.envMutex);
            const bool useEnv = !s.envelope.empty();
            float* o = out + static_cast<std::size_t>(off + got) * chans;
            if (vg || useEnv || needRamp) {
                gains_.resize(g);
                for (int i = 0; i < g; ++i) {
                    float gn = vg ? vg[i] : 1.0f;
                    if (useEnv) gn *= envelopeAt(s.envelope, s.playedFrames + i);
                    if (needRamp && s.rampDone + i < kRampInFrames) gn *= float(s.rampDone + i + 1) / kRampInFrames;
                    gains_[i] = gn;
                }
                envLock.unlock();
                for (int i = 0; i < g; ++i)
                    for (int c = 0; c < chans; ++c)
                        o[static_cast<std::size_t>(i) * chans + c] += tmp_[static_cast<std::size_t>(i) * chans + c] * gains_[i];
            } else {
                envLock.unlock();
                std::size_t cnt = static_cast<std::size_t>(g) * chans;
                for (std::size_t i = 0; i < cnt; ++i) o[i] += tmp_[i];
            }
            s.rampDone = std::min(kRampInFrames, s.rampDone + g);
            s.playedFrames += g;
            if (s.remainingFrames >= 0) s.remainingFrames -= g;
            got += g;
        }
        maxEnd = std::max(maxEnd, off + got);
        if (got > 0 && !nested) s.origin.store(blockStart + off + got - s.playedFrames, std::memory_order_relaxed);
        if (slideEnded) s.channel->finishSlide(freeNow);
        if (srcEnded || s.remainingFrames == 0) {
            s.ended = true;
            if (s.channel->flags.load() & FlagAutoFree) freeChannelObject(s.channel);
        } else if (!s.removed) {
            // A source whose last frame closed this block gives no more (unless its resampler
            // still holds frames of it).
            const bool spent = s.channel->ended() && !s.swr;
            if (!spent) anyLive = true;
        }
    }
    const std::uint32_t mf = flags.load();
    if ((mf & FlagMixerEnd) && !anyLive) {
        // A source added while this block was mixed (an end sync handing over to the next
        // part) keeps the mixer going: the spent ones end at the next pull, as they would.
        std::lock_guard g(srcMutex_);
        for (auto& s : sources_)
            if (!s->removed && !s->ended && std::find(snap.begin(), snap.end(), s) == snap.end()) anyLive = true;
    }
    if ((mf & FlagMixerEnd) && !anyLive) {
        // The sources whose last frame closed this block end with it, and so does the mixer:
        // the syncs at its end frame never fire before its end (a next pull would fire them).
        for (auto& sp : snap) {
            MixerSource& s = *sp;
            if (s.removed || s.ended) continue;
            s.ended = true;
            if (s.channel->flags.load() & FlagAutoFree) freeChannelObject(s.channel);
        }
        eod_ = true;
        return maxEnd;
    }
    // Without the non-stop flag a mixer whose sources give nothing stalls (no data), so its
    // consumers see that nothing plays; with it, it delivers silence.
    if (!(mf & FlagMixerNonStop) && !anyData) {
        std::fill(out, out + static_cast<std::size_t>(frames) * chans, 0.0f);
        return 0;
    }
    return frames;
}

// ---- Split -----------------------------------------------------------------------------

namespace {
constexpr std::int64_t kSplitBufferSeconds = 10;
}

Split::Split(std::shared_ptr<SplitGroup> group, std::uint32_t f)
    : Channel(ChannelType::Split, group->source->rate, group->source->chans, f), group_(std::move(group)) {}

ChannelPtr makeSplit(const ChannelPtr& source, std::uint32_t flags) {
    // Splits of one source share its group; the group hangs on the source's first split.
    static std::mutex groupsMutex;
    static std::vector<std::weak_ptr<SplitGroup>> groups;
    std::shared_ptr<SplitGroup> group;
    {
        std::lock_guard<std::mutex> g(groupsMutex);
        groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& w) { return w.expired(); }), groups.end());
        for (auto& w : groups) {
            auto sg = w.lock();
            if (sg && sg->source == source) group = sg;
        }
        if (!group) {
            group = std::make_shared<SplitGroup>();
            group->source = source;
            groups.push_back(group);
        }
    }
    auto split = std::make_shared<Split>(group, flags);
    source->willBePulled();
    std::lock_guard g(group->mutex);
    split->readFrame = group->bufferStart + static_cast<std::int64_t>(group->buffer.size()) / source->chans;
    group->members.push_back(split);
    return split;
}

void Split::reset() {
    std::lock_guard g(group_->mutex);
    readFrame = group_->bufferStart + static_cast<std::int64_t>(group_->buffer.size()) / chans;
}

void Split::onFreed() {
    std::lock_guard g(group_->mutex);
    auto& m = group_->members;
    m.erase(std::remove_if(m.begin(), m.end(), [this](const auto& w) { auto p = w.lock(); return !p || p.get() == this; }), m.end());
}

int Split::produce(float* out, int frames) {
    SplitGroup& g = *group_;
    std::unique_lock lock(g.mutex);
    auto bufEnd = [&] { return g.bufferStart + static_cast<std::int64_t>(g.buffer.size()) / chans; };
    if (readFrame < g.bufferStart) readFrame = g.bufferStart; // this reader lagged too far
    std::int64_t avail = bufEnd() - readFrame;
    const bool readOnly = flags.load() & FlagSplitReadOnly;
    if (avail < frames && !g.sourceEnded && !readOnly) {
        int need = static_cast<int>(frames - avail);
        g.pullBuf.resize(static_cast<std::size_t>(need) * chans);
        int n = g.source->pullRaw(g.pullBuf.data(), need);
        g.buffer.append(g.pullBuf.data(), static_cast<std::size_t>(n) * chans);
        if (n < need && (g.source->ended() || g.source->freed)) g.sourceEnded = true;
        avail = bufEnd() - readFrame;
    }
    int copied = static_cast<int>(std::min<std::int64_t>(avail, frames));
    const float* from = g.buffer.begin() + static_cast<std::ptrdiff_t>(readFrame - g.bufferStart) * chans;
    std::copy(from, from + static_cast<std::ptrdiff_t>(copied) * chans, out);
    readFrame += copied;

    // Keep what the slowest reader still needs, within the buffer limit.
    std::int64_t minRead = readFrame;
    for (auto& w : g.members)
        if (auto p = w.lock()) minRead = std::min(minRead, p->readFrame);
    minRead = std::max(minRead, bufEnd() - kSplitBufferSeconds * rate);
    if (minRead > g.bufferStart) {
        g.buffer.dropFront(static_cast<std::size_t>(minRead - g.bufferStart) * chans);
        g.bufferStart = minRead;
    }
    if (copied < frames && g.sourceEnded && readFrame >= bufEnd()) eod_ = true;
    return copied;
}

} // namespace platform::sound::detail

namespace platform::sound {

namespace {
std::atomic<int> g_resampleFilterLength{32};
} // namespace

void setResampleQuality(int level) {
    static constexpr int kLengths[] = {8, 16, 32, 64, 128};
    g_resampleFilterLength.store(kLengths[std::clamp(level, 0, 4)], std::memory_order_relaxed);
}

int resampleFilterLength() { return g_resampleFilterLength.load(std::memory_order_relaxed); }

} // namespace platform::sound
