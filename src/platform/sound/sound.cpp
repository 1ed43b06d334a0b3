// The public calls of the sound layer: argument checks, error codes, handle look-ups.
#include <cmath>

#include "channel.h"
#include "effects.h"
#include "filedecoder.h"
#include "mixer.h"
#include "netstream.h"
#include "streams.h"

namespace platform::sound {

using namespace detail;

namespace {

// Accepts rates of 1 to 384000 and 1 to 32 channels. A bad rate and a bad channel count set
// different error codes, and the rate is checked first, so it decides the code when both are
// wrong.
bool validFormat(int rate, int channels) {
    if (rate <= 0 || rate > 384000) {
        setError(ErrFrequency);
        return false;
    }
    if (channels <= 0 || channels > 32) {
        setError(ErrIllegalParam);
        return false;
    }
    return true;
}

// Last step of the create calls: the device number is written before registration, so whoever
// finds the channel by its handle sees it filled in. A handle of 0 from the registry is reported
// as ErrMemory.
Handle publish(const ChannelPtr& ch) {
    ch->device = currentDevice();
    Handle h = registerChannel(ch);
    setError(h ? ErrOk : ErrMemory);
    return h;
}

// Clears the thread's error code and passes the value through, so a success return is a single
// expression. Callers name T where the value's own type is not the return type.
template <typename T>
T ok(T value) {
    setError(ErrOk);
    return value;
}

} // namespace

Handle createFileStream(const std::string& path, std::uint32_t flags, std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length < 0) {
        setError(ErrIllegalParam);
        return 0;
    }
    int error = 0;
    // The maker reports its reason through error, which becomes the thread's error code only when
    // no channel came back.
    ChannelPtr ch = makeFileChannel(path, flags, offset, length, error);
    if (!ch) {
        setError(error);
        return 0;
    }
    return publish(ch);
}

double fileStreamSeconds(const std::string& path) {
    FileDecoder dec;
    const int error = dec.open(path, 0, 0);
    if (error != 0) {
        setError(error);
        return -1;
    }
    // 88200 frames at a rate of 44100 give 2.0. An unknown length gives 0.0 and still counts as
    // success; -1 is kept for a file that does not open.
    return ok(dec.length > 0 && dec.rate > 0 ? double(dec.length) / dec.rate : 0.0);
}

Handle createURLStream(const std::string& url, std::uint32_t flags, NetStatusProc status,
                       const std::atomic<bool>* cancel) {
    int error = 0;
    ChannelPtr ch = makeUrlChannel(url, flags, status, cancel, error);
    if (!ch) {
        // A failure that left no code is reported as ErrFileOpen, so a handle of 0 never comes
        // with ErrOk.
        setError(error ? error : ErrFileOpen);
        return 0;
    }
    return publish(ch);
}

std::int64_t streamFilePosition(Handle channel, FilePosition what) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    const std::int64_t r = urlFilePosition(ch.get(), what);
    if (r < 0) {
        setError(ErrIllegalParam);
        return -1;
    }
    return ok(r);
}

bool channelTags(Handle channel, TagKind kind, std::vector<std::string>& tags) {
    // Emptied before the look-up, so a stale handle does not leave strings of an earlier call in
    // the caller's list.
    tags.clear();
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (!urlTags(ch.get(), kind, tags)) {
        setError(ErrFileFormat);
        return false;
    }
    return ok(true);
}

Handle createProcStream(int rate, int channels, std::uint32_t flags, StreamProc proc) {
    if (!validFormat(rate, channels)) return 0;
    return publish(makeProcChannel(rate, channels, flags, std::move(proc)));
}

Handle createPushStream(int rate, int channels, std::uint32_t flags) {
    if (!validFormat(rate, channels)) return 0;
    return publish(makePushChannel(rate, channels, flags));
}

Handle createDummyStream(int rate, int channels, std::uint32_t flags) {
    if (!validFormat(rate, channels)) return 0;
    return publish(makeDummyChannel(rate, channels, flags));
}

Handle createMixer(int rate, int channels, std::uint32_t flags) {
    if (!validFormat(rate, channels)) return 0;
    return publish(std::make_shared<Mixer>(rate, channels, flags));
}

Handle createSplit(Handle source, std::uint32_t flags) {
    ChannelPtr src = lookup(source);
    if (!src) return 0;
    // A dummy has no data of its own that a split could copy.
    if (src->isDummy()) {
        setError(ErrNotAvailable);
        return 0;
    }
    return publish(makeSplit(src, flags));
}

bool freeChannel(Handle channel) {
    // This reference keeps the object alive until the call returns, even after the registry has
    // let go of it.
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    freeChannelObject(ch);
    return ok(true);
}

std::int64_t pushData(Handle push, const void* data, std::uint32_t bytes, bool end) {
    ChannelPtr ch = lookup(push);
    if (!ch) return -1;
    // Null for a channel of another kind, which turns pushing to a file or a mixer into
    // ErrNotAvailable.
    PushChannel* p = asPush(ch.get());
    if (!p) {
        setError(ErrNotAvailable);
        return -1;
    }
    // Only whole frames may be queued: at 4 bytes per frame 4096 bytes pass and 4098 are refused,
    // since a split frame would shift the channels of all that follows. Without data nothing is
    // queued, so the size is not checked.
    if (data && bytes % static_cast<std::uint32_t>(ch->bytesPerFrame()) != 0) {
        setError(ErrIllegalParam);
        return -1;
    }
    std::int64_t r = pushBytes(p, data, bytes, end);
    // On a negative result the error code is left as it stands after pushBytes.
    if (r >= 0) setError(ErrOk);
    return r;
}

std::int64_t getData(Handle channel, void* buffer, std::uint32_t bytes) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    if (!buffer && bytes > 0) {
        setError(ErrIllegalParam);
        return -1;
    }
    const int bpf = ch->bytesPerFrame();
    // Rounds down to whole frames: 1023 bytes at 4 bytes per frame ask for 255 frames, and the
    // last 3 bytes stay unwritten.
    const int frames = static_cast<int>(bytes / static_cast<std::uint32_t>(bpf));
    if (ch->isDummy()) {
        // The caller's buffer is float whatever the dummy's flags: run the effects over it.
        ch->runDsps(static_cast<float*>(buffer), static_cast<int>(bytes / (sizeof(float) * ch->chans)));
        return ok<std::int64_t>(bytes);
    }
    // A looping channel goes on to the pull even when it reports its end, as it may start again.
    if (ch->ended() && !(ch->flags.load() & FlagLoop)) {
        setError(ErrEnded);
        return -1;
    }
    const bool isFloat = ch->flags.load() & FlagFloat;
    int got;
    // Float channels are pulled straight into the caller's buffer; 16-bit ones go through a float
    // scratch buffer first, because pullRaw delivers float only.
    if (isFloat) {
        got = ch->pullRaw(static_cast<float*>(buffer), frames);
    } else {
        thread_local std::vector<float> tmp;
        tmp.resize(static_cast<std::size_t>(frames) * ch->chans);
        got = ch->pullRaw(tmp.data(), frames);
        // Converts just the frames that came, so after a short pull the rest of the caller's
        // buffer is untouched.
        floatToSamples(tmp.data(), false, buffer, static_cast<std::size_t>(got) * ch->chans);
    }
    return ok<std::int64_t>(static_cast<std::int64_t>(got) * bpf);
}

bool getInfo(Handle channel, ChannelInfo& info) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    info.rate = ch->rate;
    info.channels = ch->chans;
    info.flags = ch->flags.load();
    info.type = ch->type;
    info.bitsPerSample = ch->bytesPerSample() * 8;
    info.device = ch->device;
    info.fileName = ch->fileName;
    return ok(true);
}

// The checks run from the most final state to the least: ended, cut off by its length in the
// mixer, paused, stalled, and otherwise playing. Stopped is also the answer for a handle that is
// not found; the error code tells the two apart, being ErrOk for a real channel.
ActiveState isActive(Handle channel) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return ActiveState::Stopped;
    setError(ErrOk);
    if (ch->ended() && !ch->endSyncPending) return ActiveState::Stopped; // else its mixer still plays its last frames
    std::shared_ptr<MixerSource> link;
    {
        std::lock_guard g(ch->linkMutex);
        // The weak link is turned into an owning pointer under the lock, so the link outlives the
        // lock while its fields are read below.
        link = ch->mixerLink.lock();
    }
    if (link && link->ended) return ActiveState::Stopped; // its length in the mixer ran out
    // Pause is a flag of the link, not of the channel, so a channel outside a mixer is never
    // reported as Paused.
    if (link && (link->flags.load() & FlagSourcePause)) return ActiveState::Paused;
    if (ch->stalled() || ch->starved()) return ActiveState::Stalled;
    return ActiveState::Playing;
}

std::int64_t getLength(Handle channel) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    std::int64_t len = ch->lengthFrames();
    // A negative frame count means the length is unknown; it must not be multiplied into a byte
    // count.
    if (len < 0) {
        setError(ErrNotAvailable);
        return -1;
    }
    // 44100 frames of 16-bit stereo are 176400 bytes, and the same length in float is 352800.
    return ok(len * ch->bytesPerFrame());
}

std::int64_t getPosition(Handle channel) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    if (ch->isDummy()) {
        setError(ErrNotAvailable);
        return -1;
    }
    return ok(ch->positionFrames() * ch->bytesPerFrame());
}

bool setPosition(Handle channel, std::int64_t bytes) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (bytes < 0) {
        setError(ErrPosition);
        return false;
    }
    // The byte position is rounded down to a frame: byte 10 at 4 bytes per frame seeks to frame 2.
    // A refused seek returns without touching the error code here.
    if (!ch->setPositionFrames(bytes / ch->bytesPerFrame())) return false;
    return ok(true);
}

double bytesToSeconds(Handle channel, std::int64_t bytes) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    // 176400 bytes at 4 bytes per frame and a rate of 44100 are 1.0 second; the division is done
    // in double, so parts of a frame count too.
    return ok(double(bytes) / ch->bytesPerFrame() / ch->rate);
}

std::int64_t secondsToBytes(Handle channel, double seconds) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    // The small addition makes up for rounding in the product: at a rate of 100, 0.29 seconds come
    // out as 28.999999999999996, which floor alone would turn into frame 28 instead of 29. The
    // result is a whole number of frames in bytes.
    return ok(static_cast<std::int64_t>(std::floor(seconds * ch->rate + 1e-9)) * ch->bytesPerFrame());
}

// The flags live in two places: loop, auto-free and the mixer flags on the channel, the source
// flags on its link to a mixer. Each half of the mask goes to its own place, and the answer joins
// both. Bits in neither group are ignored.
std::int64_t channelFlags(Handle channel, std::uint32_t flags, std::uint32_t mask) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return -1;
    constexpr std::uint32_t channelMask = FlagLoop | FlagAutoFree | FlagMixerNonStop | FlagMixerEnd;
    constexpr std::uint32_t sourceMask = FlagSourcePause | FlagSourceDownmix | FlagSourceNoRampIn;
    std::uint32_t cm = mask & channelMask;
    std::uint32_t cur = ch->flags.load();
    // A failed exchange reloads cur, so the new value is worked out again from what another thread
    // has just stored, and its change is kept. With FlagLoop in the mask and flags 0, only the
    // loop bit is cleared.
    while (!ch->flags.compare_exchange_weak(cur, (cur & ~cm) | (flags & cm))) {
    }
    // Source bits the channel itself may carry from its creation are hidden; the link has the ones
    // in force.
    std::uint32_t result = ch->flags.load() & ~sourceMask;
    std::shared_ptr<MixerSource> link;
    {
        std::lock_guard g(ch->linkMutex);
        link = ch->mixerLink.lock();
    }
    if (link) {
        std::uint32_t sm = mask & sourceMask;
        std::uint32_t sc = link->flags.load();
        while (!link->flags.compare_exchange_weak(sc, (sc & ~sm) | (flags & sm))) {
        }
        result |= link->flags.load();
    } else if (mask & sourceMask) {
        setError(ErrNotAvailable);
        return -1;
    }
    return ok<std::int64_t>(result);
}

bool setAttribute(Handle channel, Attribute, float value) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    // Written as a negation so that NaN is refused along with negative values. There is no upper
    // limit.
    if (!(value >= 0.0f)) {
        setError(ErrIllegalParam);
        return false;
    }
    std::lock_guard g(ch->volMutex);
    ch->vol.value = value;
    // Ends a running slide, which would otherwise move the volume away from the value just set.
    ch->vol.sliding = false;
    return ok(true);
}

bool getAttribute(Handle channel, Attribute, float& value) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    std::lock_guard g(ch->volMutex);
    value = ch->vol.value;
    return ok(true);
}

bool slideAttribute(Handle channel, Attribute, float target, int ms) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    // Exactly -1 asks for a fade to silence and then freeing; other negative targets are refused
    // below, as is NaN.
    const bool freeAtEnd = target == -1.0f;
    if ((!freeAtEnd && !(target >= 0.0f)) || ms < 0) {
        setError(ErrIllegalParam);
        return false;
    }
    {
        std::lock_guard g(ch->volMutex);
        VolumeState& v = ch->vol;
        // Starts from the present value, so a slide that replaces a running one goes on from where
        // that one had got, without a jump.
        v.from = v.value;
        v.to = freeAtEnd ? 0.0f : target;
        v.freeAtEnd = freeAtEnd;
        v.slideMs = ms;
        v.slideFrames = -1;
        v.slideDone = 0;
        v.sliding = true;
        // With no time to slide over, the target is in force at once and no consumer has to pull
        // the channel to get there.
        if (ms == 0) {
            v.value = v.to;
            v.sliding = false;
        }
    }
    setError(ErrOk);
    // Called after the block above has released volMutex, and with the local copy of freeAtEnd, so
    // the volume state is not read again without its lock.
    if (ms == 0) ch->finishSlide(freeAtEnd);
    return true;
}

bool isSliding(Handle channel, Attribute) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    std::lock_guard g(ch->volMutex);
    return ok(ch->vol.sliding);
}

bool getLevel(Handle channel, float* peaks, int channels) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (!peaks || channels <= 0) {
        setError(ErrIllegalParam);
        return false;
    }
    ch->readLevels(peaks, channels);
    return ok(true);
}

namespace {
// A null channel passes through without a new error code, keeping the one of the failed look-up; a
// channel of another type sets its own. The type check is what makes the cast below valid. The
// pointer returned does not own the mixer.
Mixer* asMixer(const ChannelPtr& ch) {
    if (!ch) return nullptr;
    if (ch->type != ChannelType::Mixer) {
        setError(ErrNotAvailable);
        return nullptr;
    }
    return static_cast<Mixer*>(ch.get());
}
// Gives an owning pointer to the source's mixer link, or null when there is none; the lock covers
// only the copy.
std::shared_ptr<MixerSource> linkOf(Channel& ch) {
    std::lock_guard g(ch.linkMutex);
    return ch.mixerLink.lock();
}
} // namespace

bool mixerAddChannel(Handle mixer, Handle source, std::uint32_t flags, std::int64_t startBytes, std::int64_t lengthBytes) {
    // Held to the end of the call: mx is a bare pointer into this object.
    ChannelPtr m = lookup(mixer);
    Mixer* mx = asMixer(m);
    if (!mx) return false;
    ChannelPtr src = lookup(source);
    if (!src) return false;
    if (src->isDummy() || startBytes < 0 || lengthBytes < 0) {
        setError(ErrIllegalParam);
        return false;
    }
    const int bpf = mx->bytesPerFrame();
    // Start and length are in the mixer's format, not the source's: at 8 bytes per frame a start
    // of 352800 becomes frame 44100. When addSource refuses, its result is passed on without a new
    // error code.
    if (!mx->addSource(src, flags, startBytes / bpf, lengthBytes / bpf)) return false;
    return ok(true);
}

bool mixerAddChannelAt(Handle mixer, Handle source, std::uint32_t flags, std::int64_t atBytes) {
    ChannelPtr m = lookup(mixer);
    Mixer* mx = asMixer(m);
    if (!mx) return false;
    ChannelPtr src = lookup(source);
    if (!src) return false;
    if (src->isDummy() || atBytes < 0) {
        setError(ErrIllegalParam);
        return false;
    }
    // The final true marks the position as a point on the mixer's timeline instead of a delay from
    // the next mixed frame; the 0 before it sets no length limit.
    if (!mx->addSource(src, flags, atBytes / mx->bytesPerFrame(), 0, true)) return false;
    return ok(true);
}

// What `read` gives of a source's live link and its mixer; -1 (not available) when the source
// is in no mixer.
template <class Read>
std::int64_t readMixerLink(Handle source, Read read) {
    ChannelPtr src = lookup(source);
    if (!src) return -1;
    auto link = linkOf(*src);
    auto m = link ? link->mixer.lock() : nullptr;
    // A link can still be reachable after its source was taken out, so the removed mark is checked
    // besides the pointers. Holding m keeps the mixer alive while read runs.
    if (!m || link->removed) {
        setError(ErrNotAvailable);
        return -1;
    }
    return read(*link, *m);
}

std::int64_t mixerSourceStart(Handle source) {
    return readMixerLink(source, [](auto& link, auto& m) {
        return ok<std::int64_t>(link.origin.load(std::memory_order_relaxed) * m.bytesPerFrame());
    });
}

std::int64_t mixerSourceStartTime(Handle source) {
    return readMixerLink(source, [](auto& link, auto& m) -> std::int64_t {
        // Negative while the mixer has no block time to reckon from, which is reported like a
        // source without a mixer.
        const std::int64_t t = m.sourceStartTime(link);
        if (t < 0) {
            setError(ErrNotAvailable);
            return -1;
        }
        return ok<std::int64_t>(t);
    });
}

bool mixerWithdrawChannel(Handle source) {
    ChannelPtr src = lookup(source);
    if (!src) return false;
    auto link = linkOf(*src);
    auto m = link ? link->mixer.lock() : nullptr;
    // The checks stop at the first that fails, so withdrawSource is asked only about a link still
    // in use. Its own refusal, when the source has already begun, gives the same error code as
    // having no mixer.
    if (!m || link->removed || !m->withdrawSource(link)) {
        setError(ErrNotAvailable);
        return false;
    }
    return ok(true);
}

bool mixerRemoveChannel(Handle source) {
    ChannelPtr src = lookup(source);
    if (!src) return false;
    auto link = linkOf(*src);
    if (!link) {
        setError(ErrNotAvailable);
        return false;
    }
    detachFromMixer(*src);
    // Leaving the mixer counts as the end for an auto-free channel. It is detached first, and src
    // keeps the object alive through both steps.
    if (src->flags.load() & FlagAutoFree) freeChannelObject(src);
    return ok(true);
}

int mixerSourceCount(Handle mixer) {
    Mixer* mx = asMixer(lookup(mixer));
    if (!mx) return -1;
    return ok(mx->sourceCount());
}

Handle mixerOf(Handle source) {
    ChannelPtr src = lookup(source);
    if (!src) return 0;
    auto link = linkOf(*src);
    auto m = link ? link->mixer.lock() : nullptr;
    if (!m) {
        setError(ErrNotAvailable);
        return 0;
    }
    // The handle is read from the mixer object itself, as the link knows the mixer only by
    // pointer.
    return ok<Handle>(m->handle.load());
}

bool mixerSetEnvelope(Handle source, const std::vector<EnvelopeNode>& nodes) {
    ChannelPtr src = lookup(source);
    if (!src) return false;
    auto link = linkOf(*src);
    auto m = link ? link->mixer.lock() : nullptr;
    if (!m) {
        setError(ErrNotAvailable);
        return false;
    }
    const int bpf = m->bytesPerFrame();
    // The new nodes are built aside, so one bad node refuses the whole list and leaves the old
    // envelope in force. An empty list passes and clears the envelope.
    std::vector<EnvelopeNode> frames;
    for (const auto& n : nodes) {
        // Order is checked after rounding to frames, and equal positions are allowed: at 8 bytes
        // per frame, nodes at 0, 800 and 804 become frames 0, 100 and 100. A node that falls back
        // to an earlier frame is refused, as is a negative or NaN value.
        if (n.pos < 0 || (!frames.empty() && n.pos / bpf < frames.back().pos) || !(n.value >= 0.0f)) {
            setError(ErrIllegalParam);
            return false;
        }
        frames.push_back({n.pos / bpf, n.value});
    }
    // Taken only for the exchange, so whoever else needs the envelope does not wait for the checks
    // above.
    std::lock_guard g(link->envMutex);
    link->envelope = std::move(frames);
    return ok(true);
}

bool splitReset(Handle split) {
    ChannelPtr ch = lookup(split);
    if (!ch) return false;
    // Has to come before the cast below, which checks nothing itself.
    if (ch->type != ChannelType::Split) {
        setError(ErrNotAvailable);
        return false;
    }
    static_cast<Split*>(ch.get())->reset();
    return ok(true);
}

SyncHandle setSync(Handle channel, SyncType type, std::int64_t param, std::uint32_t syncFlags, SyncProc proc) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return 0;
    // Only position syncs use param; for the other types its value is ignored and frame 0 is
    // stored.
    if (!proc || (type == SyncType::Position && param < 0)) {
        setError(ErrIllegalParam);
        return 0;
    }
    std::int64_t frame = type == SyncType::Position ? param / ch->bytesPerFrame() : 0;
    // Bits other than SyncOnce are dropped here.
    return ok(ch->addSync(type, frame, syncFlags & SyncOnce, std::move(proc)));
}

bool removeSync(Handle channel, SyncHandle sync) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (!ch->removeSync(sync)) {
        setError(ErrHandle);
        return false;
    }
    return ok(true);
}

void raiseMetadataSync(Handle channel) {
    // A stale handle fires nothing; there is no result, so only the error code shows it.
    if (ChannelPtr ch = lookup(channel)) {
        setError(ErrOk);
        ch->fireSyncs(SyncType::Metadata, 0);
    }
}

DspHandle setDsp(Handle channel, DspProc proc, int priority) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return 0;
    if (!proc) {
        setError(ErrIllegalParam);
        return 0;
    }
    // addDsp serves callbacks and effects alike: here the effect is null, in setFx the callback
    // is.
    return ok(ch->addDsp(std::move(proc), nullptr, priority));
}

bool removeDsp(Handle channel, DspHandle dsp) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (!ch->removeDsp(dsp, false)) {
        setError(ErrHandle);
        return false;
    }
    return ok(true);
}

FxHandle setFx(Handle channel, EffectType type, int priority) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return 0;
    // Effects are made for the channel's own rate, which their filters and times depend on.
    auto fx = makeEffect(type, ch->rate);
    if (!fx) {
        setError(ErrIllegalType);
        return 0;
    }
    FxHandle h = ch->addDsp(nullptr, fx, priority);
    // Registered under the same handle, so setFxParams and getFxParams find the effect without
    // being told its channel.
    registerEffect(h, fx);
    return ok(h);
}

bool removeFx(Handle channel, FxHandle fx) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return false;
    if (!ch->removeDsp(fx, true)) {
        setError(ErrHandle);
        return false;
    }
    // Reached only when the channel really had this effect; a handle paired with the wrong channel
    // leaves the effect registered and adjustable.
    unregisterEffect(fx);
    return ok(true);
}

bool setFxParams(FxHandle fx, const EffectParams& params) {
    auto e = findEffect(fx);
    if (!e) {
        setError(ErrHandle);
        return false;
    }
    // Refused when the parameters do not suit the effect, for example GainParams given to a
    // compressor.
    if (!e->setParams(params)) {
        setError(ErrIllegalParam);
        return false;
    }
    return ok(true);
}

bool getFxParams(FxHandle fx, EffectParams& params) {
    auto e = findEffect(fx);
    if (!e) {
        setError(ErrHandle);
        return false;
    }
    // params is read as well as written: for the equaliser, its band field selects which band is
    // returned.
    if (!e->getParams(params)) {
        setError(ErrIllegalParam);
        return false;
    }
    return ok(true);
}

std::shared_ptr<FrameSource> frameSource(Handle channel) {
    ChannelPtr ch = lookup(channel);
    if (!ch) return nullptr;
    // Tells the channel that a consumer is coming before the consumer gets it, so this happens
    // ahead of the first pull.
    ch->willBePulled();
    setError(ErrOk);
    // The channel is itself the frame source, and the shared pointer keeps it alive after its
    // handle has been freed.
    return ch;
}

} // namespace platform::sound
