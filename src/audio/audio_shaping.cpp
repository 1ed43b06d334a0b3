/*
 * Shapes the level of playing audio with fades that run as DSP callbacks, and places voice
 * inserts, jingles and start delays in an item's mixer. A fade counts its steps on the audio side
 * in a shared state and reports its end by id; the owning list looks that id up and answers
 * whether the item ends, the channel pauses or nothing follows. Overlays go through placement
 * arithmetic first, then either wait for a position sync on the item's stream or join at once
 * while the item is put back later. Mixer starts, lengths and envelopes are in the mixer's bytes,
 * position syncs in the bytes of the stream they are set on.
 */
#include "audio_shaping.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "cv_engines.h"
#include "cv_utils.h"
#include "hv_utils.h"

using namespace platform::sound;

namespace audio_shaping {

double FadeCurveValue(TCrossfadeCurveShape ACurve, bool AReverse, double AStart, double t) {
    switch (ACurve) {
    case csParabolaDown:
        if (!AReverse) {
            const double u = std::min(t, 1.0) - 1.0;
            return 1.0 - (1.0 - AStart) * u * u;
        }
        return AStart - AStart * t * t;
    case csParabolaUp:
        if (!AReverse) return AStart + (1.0 - AStart) * t * t;
        {
            // Without the clamp the square would grow again once t passes 1, and a finished
            // fade-out would come back up.
            const double u = std::clamp(t, 0.0, 1.0) - 1.0;
            return AStart * u * u;
        }
    case csLine:
    default:
        return AStart + t;
    }
}

// Counts single samples over all channels, not frames: 1000 ms at 44100 Hz in stereo gives 88200.
// At least 1, so the result can be divided by.
std::int64_t FadeSamples(int ADurationMs, int ARate, int AChannels) {
    std::int64_t n = 1;
    if (std::int64_t(ARate) * 1000 * AChannels != 0)
        n = std::llround(double(ADurationMs) / 1000.0 * ARate * AChannels);
    return std::max<std::int64_t>(n, 1);
}

} // namespace audio_shaping

// ---- One fade ----------------------------------------------------------------------------

bool TSliderDSPData::TState::Process(float* samples, int count) {
    // Returns true once, in the block after the one that reached the end, so the last ramp has
    // gone out by then. From then on the Done branch keeps applying the final gain until the DSP
    // is removed; a finished fade-out therefore stays silent.
    double value = Value.load();
    if (Done.load()) {
        for (int i = 0; i < count; ++i) samples[i] = float(samples[i] * value);
        return false;
    }
    bool done = false;
    if (!Reverse && value >= 1.0) {
        value = 1.0;
        done = true;
    } else if (Reverse && value <= 0.0) {
        value = 0.0;
        // The sample count ends the fade when rounding leaves the line just short of 0 or 1; the
        // gain is then set to the exact end value.
        done = true;
    } else if (CurFrame > Frames) {
        value = Reverse ? 0.0 : 1.0;
        done = true;
    }
    if (done) {
        for (int i = 0; i < count; ++i) samples[i] = float(samples[i] * value);
        Value.store(value);
        Done.store(true);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        samples[i] = float(samples[i] * value);
        // CurFrame advances per sample, so the channels of one frame get slightly different gains;
        // Frames is counted in the same unit.
        const double t = Step * double(CurFrame);
        value = std::clamp(audio_shaping::FadeCurveValue(Curve, Reverse, StartValue, t), 0.0, 1.0);
        ++CurFrame;
    }
    Value.store(value);
    return false;
}

TSliderDSPData::TSliderDSPData(double AStart, int ADuration, bool AReverse, TDoneEvent AWnd, Handle AChan,
                               const ChannelInfo& AChanInfo, TCrossfadeCurveShape ACurve, std::int64_t ALateSamples)
    : FState(std::make_shared<TState>()) {
    static std::atomic<quint64> serial{0};
    FId = ++serial;
    FState->Value = AStart;
    FState->StartValue = AStart;
    FState->Reverse = AReverse;
    FState->Curve = ACurve;
    // Without a sample rate no DSP is installed and no done event will come.
    if (AChanInfo.rate == 0) return;
    // A fade that starts late is shortened so that it still ends on time: 88200 samples with 8820
    // late leave 79380. One that is later than its whole length keeps one sample.
    FState->Frames = std::max<std::int64_t>(
        audio_shaping::FadeSamples(ADuration, AChanInfo.rate, AChanInfo.channels) - std::max<std::int64_t>(ALateSamples, 0),
        1);
    if (ACurve == csLine) {
        // The line covers only the distance left: rising from 0.25 over 1000 samples the step is
        // 0.00075.
        FState->Step = (AReverse ? AStart : 1.0 - AStart) / double(FState->Frames);
        if (AReverse) FState->Step = -FState->Step;
    } else {
        FState->Step = 1.0 / double(FState->Frames);
    }
    FChan = AChan;
    // The callback holds the state by shared pointer and knows the fade only by id, so it never
    // touches this object, which may be deleted while a block is processed.
    auto state = FState;
    FDSPHandle = setDsp(
        AChan,
        [state, id = FId, wnd = std::move(AWnd)](DspHandle, Handle, float* samples, int frames, int channels) {
            if (state->Process(samples, frames * channels) && wnd) wnd(id);
        },
        1);
}

TSliderDSPData::~TSliderDSPData() { Stop(); }

// Takes the gain off the channel, so stopping a fade below 1 brings the sound back to full level
// unless another fade takes over or the channel is paused. A second call does nothing.
void TSliderDSPData::Stop() {
    if (!Active()) return;
    removeDsp(FChan, FDSPHandle);
    FDSPHandle = 0;
}

// ---- The fades of an engine --------------------------------------------------------------

double TEngineFades::GetFadeValue(double ADefault) const {
    // Looks at the newest fade only; DoFadeOut, in contrast, multiplies the fades it replaces.
    if (!FSliders.empty() && FSliders.back()->Active()) return FSliders.back()->Value();
    return ADefault;
}

void TEngineFades::ClearPauseFades() {
    // Runs backwards so that an erase does not shift the entries still to be visited. Fade-ins go
    // too, since they do not carry StopOnFadeOutEnd.
    for (auto i = FSliders.size(); i-- > 0;)
        if (!FSliders[i]->StopOnFadeOutEnd) FSliders.erase(FSliders.begin() + std::ptrdiff_t(i));
}

TSliderDSPData* TEngineFades::DoFadeIn(int ADuration, Handle AStream, const ChannelInfo& AChanInfo,
                                       TCrossfadeCurveShape ACurve, TSliderDSPData::TDoneEvent AWnd) {
    // Read before the pause fades are erased, so that a resume during a pause fade rises from the
    // level reached and not from 0.
    const double start = GetFadeValue(0);
    ClearPauseFades();
    // With no duration the old fades are still gone, so their gain ends at once and no done event
    // follows.
    if (ADuration <= 0) return nullptr;
    FSliders.push_back(
        std::make_unique<TSliderDSPData>(start, ADuration, false, std::move(AWnd), AStream, AChanInfo, ACurve));
    return FSliders.back().get();
}

TSliderDSPData* TEngineFades::DoFadeOut(int ADuration, bool AStopAtEnd, Handle AStream, const ChannelInfo& AChanInfo,
                                        TCrossfadeCurveShape ACurve, TSliderDSPData::TDoneEvent AWnd, bool& AEndNow,
                                        std::int64_t ALateSamples) {
    AEndNow = false;
    // The new fade takes over from the fades it replaces, starting from their product: a
    // fade to the end replaces every fade (the item's own fade-out, a pause fade, a fade-in),
    // a pause fade the pause fades and the fade-ins; a fade to the end that runs stays under
    // a pause. So no step, and no second fade steepening the first.
    double start = 1;
    for (auto i = FSliders.size(); i-- > 0;) {
        TSliderDSPData& f = *FSliders[i];
        const bool toTheEnd = f.Reverse() && f.StopOnFadeOutEnd;
        if (!AStopAtEnd && toTheEnd) continue;
        // Finished fades stay in the list without a DSP and must not count. A fade-in at 0.5 under
        // a pause fade at 0.4 gives a start of 0.2, the level heard now.
        if (f.Active()) start *= f.Value();
        FSliders.erase(FSliders.begin() + std::ptrdiff_t(i));
    }
    if (AStopAtEnd) {
        // A stream with no sources left, or whose handle is no longer valid, would not run the DSP
        // and so never report the end. AEndNow tells the caller to end the item itself. A negative
        // count only means the number could not be had, so the channel's state decides.
        const int sources = mixerSourceCount(AStream);
        bool gone = sources == 0;
        if (sources < 0) gone = isActive(AStream) == ActiveState::Stopped && lastError() == ErrHandle;
        if (gone) {
            AEndNow = true;
            return nullptr;
        }
    }
    // A duration of 0 still makes a fade, of one sample, so the end arrives through the same done
    // event as usual.
    FSliders.push_back(std::make_unique<TSliderDSPData>(start, std::max(ADuration, 0), true, std::move(AWnd), AStream,
                                                        AChanInfo, ACurve, ALateSamples));
    FSliders.back()->StopOnFadeOutEnd = AStopAtEnd;
    return FSliders.back().get();
}

TSliderDSPData* TEngineFades::Find(quint64 AFadeId) const {
    for (const auto& f : FSliders)
        if (f->Id() == AFadeId) return f.get();
    return nullptr;
}

// The done event brings an id because the fade may have been replaced before the event is handled;
// an unknown id is ignored. A finished fade-in has gain 1, so taking its DSP off is not heard.
TEngineFades::TCompletion TEngineFades::Complete(quint64 AFadeId) {
    TSliderDSPData* AFade = Find(AFadeId);
    if (!AFade) return TCompletion::None;
    if (AFade->Reverse() && AFade->Value() <= 0) {
        // The silent gain stays on until the channel is paused or the item has ended, so no
        // block plays at full level in between.
        if (AFade->StopOnFadeOutEnd) return TCompletion::EndItem;
        if (AFade->Chan()) channelFlags(AFade->Chan(), FlagSourcePause, FlagSourcePause);
        AFade->Stop();
        return TCompletion::PauseChannel;
    }
    AFade->Stop();
    return TCompletion::None;
}

void TEngineFades::DetachAll() {
    for (auto& f : FSliders) f->DetachChannel();
}

// ---- Mixed-in channels -------------------------------------------------------------------

namespace audio_shaping {

namespace {
// Every call must succeed (or report "already").
template <typename T>
T check(T result) {
    // The call has already run as the argument, so the check sees its error code; the result is
    // passed through unjudged.
    cv_engines::CheckBassError();
    return result;
}
} // namespace

// AMultiplier is called once per block inside the DSP callback, so it must be quick and fit to run
// there; a new value takes effect at the next block as a step.
DspHandle SetLevelDsp(Handle AChan, std::function<double()> AMultiplier, int APriority) {
    return setDsp(
        AChan,
        [m = std::move(AMultiplier)](DspHandle, Handle, float* samples, int frames, int channels) {
            const double f = m();
            if (f == 1.0) return;
            const int n = frames * channels;
            for (int i = 0; i < n; ++i) samples[i] = float(samples[i] * f);
        },
        APriority);
}

Handle OpenMixedInFile(const QString& AFN, bool ALoop) {
    if (AFN.isEmpty()) return 0;
    return createFileStream(AFN.toStdString(), FlagDecode | FlagFloat | (ALoop ? std::uint32_t(FlagLoop) : 0u));
}

// A length that cannot be had counts as 0.
qint32 LengthMs(Handle AChan) {
    const std::int64_t len = getLength(AChan);
    if (len < 0) return 0;
    return qint32(std::llround(bytesToSeconds(AChan, len) * 1000.0));
}

std::int64_t MixerBytes(Handle AMixer, double AMs) { return secondsToBytes(AMixer, std::max(AMs, 0.0) / 1000.0); }

void AddBed(Handle AMixer, Handle ABed, qint32 AEndPosMs) {
    check(mixerAddChannel(AMixer, ABed, FlagAutoFree, 0, MixerBytes(AMixer, AEndPosMs)));
}

// An empty result means no insert. AParams is filled before the later tests, so it may hold values
// even then.
QString ChooseVoiceInsert(const TPlaylistEntry& AT, bool AIsSimpleStream, bool AVoicetrackNow, TDateTime ANow,
                          TVIParams& AParams) {
    if (!VoiceInsertsEnabled.load() || AT.VoiceIns < 0) return QString();
    if (!cv_utils::ParseVoiceInsParams(AT.VoiceInsParams, AParams)) return QString();
    if (!AIsSimpleStream && AVoicetrackNow) return QString();
    // The draw is 1 to 100: a Probability of 30 passes for 1 to 30, 0 never passes and 100 does
    // every time.
    if (QRandomGenerator::global()->bounded(1, 101) > AParams.Probability) return QString();
    if (AParams.Expiration && ANow > AParams.Expires) return QString();
    // A path that is not a folder is returned as it stands, without a test that the file exists or
    // is supported. From a folder one supported file of its top level is drawn.
    if (!QFileInfo(AParams.Path).isDir()) return AParams.Path;
    QStringList playable;
    for (const QFileInfo& f : QDir(AParams.Path).entryInfoList(QDir::Files))
        if (cv_utils::IsSupportedSearchRec(f.fileName())) playable << f.filePath();
    if (playable.isEmpty()) return QString();
    return playable.at(QRandomGenerator::global()->bounded(qsizetype(playable.size())));
}

// With APosition 1 the insert ends at AVoiceIns: 10000 with a length of 4000 starts at 6000. It is
// refused when it would be over before the cue-in, yet AVOPos is set all the same. An accepted
// start may lie before the cue-in or below 0; ScheduleOverlay then delays the item.
bool PlaceVoiceInsert(qint32 AVoiceIns, qint32 APosition, qint32 AVOLen, qint32 ACueIn, qint64& AVOPos) {
    AVOPos = AVoiceIns;
    if (APosition == 1) AVOPos -= AVOLen;
    if (APosition == 1 && AVoiceIns < ACueIn) return false;
    if (APosition == 0 && qint64(AVoiceIns) + AVOLen < ACueIn) return false;
    return true;
}

// APos is the jingle's start when AStartAt is set, otherwise its end; the first line turns both
// into the end. For 20000 and a length of 5000 the start is 20000 or 15000. False when the jingle
// would end before the cue-in.
bool PlaceAutoIntro(qint64 APos, bool AStartAt, qint32 AAJLen, qint32 ACueIn, qint64& AStart) {
    if (AStartAt) APos += AAJLen;
    AStart = APos - AAJLen;
    return APos >= ACueIn;
}

// The clamps keep the nodes in rising order when the fades are longer than the jingle. A length of
// 3000 with fade-in 0 and fade-out 500 gives nodes at 0, 50, 2500 and 3000 ms; with fade-out 4000
// the fall begins at 50.
std::vector<EnvelopeNode> AutoIntroEnvelope(Handle AMixer, qint32 ALen, qint32 AFadeIn, qint32 AFadeOut) {
    const std::int64_t end = MixerBytes(AMixer, ALen);
    const std::int64_t in = std::min(MixerBytes(AMixer, AFadeIn > 0 ? AFadeIn : 50), end);
    const std::int64_t out = std::max(MixerBytes(AMixer, double(ALen) - AFadeOut), in);
    return {{0, 0.0f}, {in, 1.0f}, {std::min(out, end), 1.0f}, {end, 0.0f}};
}

void SetAutoIntroEnvelope(Handle AChan, Handle AMixer, qint32 ALen, qint32 AFadeIn, qint32 AFadeOut) {
    if (!mixerSetEnvelope(AChan, AutoIntroEnvelope(AMixer, ALen, AFadeIn, AFadeOut))) throw EAudioException(lastError());
}

namespace {
// The end of an overlay: MusicAttForVTFade ms before its end, and when it is freed.
void ArmOverlayEnd(const TOverlayTarget& ATarget, Handle AChan, qint32 ALen, const TPost& AEndMsg) {
    // An overlay longer than the slide posts twice, before its end and again when freed, so the
    // receiver must bear a repeat. Both posts come from a sync callback.
    auto post = [AEndMsg](SyncHandle, Handle, std::int64_t) {
        if (AEndMsg) AEndMsg();
    };
    // An overlay shorter than the slide has no such point: the music stays down under it
    // and comes back up when it is freed.
    if (ALen > ATarget.MusicAttForVTFade) {
        const std::int64_t at = secondsToBytes(AChan, (ALen - ATarget.MusicAttForVTFade) / 1000.0);
        check(setSync(AChan, SyncType::Position, std::max<std::int64_t>(at, 0), SyncOnce, post));
    }
    check(setSync(AChan, SyncType::Free, 0, SyncOnce, post));
}

// Joins an overlay to the item's mixer: a jingle with its envelope already on (so its first
// block is shaped too), a voice insert with the mixer's ramp-in (its first sample need not
// be zero).
void JoinOverlay(const TOverlayTarget& ATarget, Handle AChan, const TEnvelopeParams* AEnvelope) {
    if (!AEnvelope) {
        check(mixerAddChannel(ATarget.Mixer, AChan, FlagAutoFree));
        return;
    }
    // Joined paused so that no block plays before the envelope is on; clearing the flag below lets
    // it start.
    check(mixerAddChannel(ATarget.Mixer, AChan, FlagAutoFree | FlagSourceNoRampIn | FlagSourcePause));
    SetAutoIntroEnvelope(AChan, ATarget.Mixer, AEnvelope->Len, AEnvelope->FadeIn, AEnvelope->FadeOut);
    check(channelFlags(AChan, 0, FlagSourcePause));
}

// Takes the item out of the mixer and puts it back to start ADelayBytes later.
void RejoinLater(Handle AMixer, Handle AStream, std::int64_t ADelayBytes) {
    // Auto-free is off between the removal and the new add, because the same handle has to survive
    // being out of the mixer.
    check(channelFlags(AStream, 0, FlagAutoFree));
    check(mixerRemoveChannel(AStream));
    check(mixerAddChannel(AMixer, AStream, FlagAutoFree | FlagSourceNoRampIn, ADelayBytes));
}
} // namespace

void ScheduleOverlay(const TOverlayTarget& ATarget, Handle AChan, qint64 AStart, qint32 ALen, TPost AStartMsg,
                     TPost AEndMsg, const TEnvelopeParams* AEnvelope) {
    // An overlay that starts after the cue-in is not joined here: only AStartMsg is posted at that
    // point, and StartOverlay has to do the rest. AChan must stay open until then.
    if (ATarget.CueIn < AStart) {
        const std::int64_t at = secondsToBytes(ATarget.Stream, double(AStart) / 1000.0);
        check(setSync(ATarget.Stream, SyncType::Position, at, SyncOnce,
                      [AStartMsg](SyncHandle, Handle, std::int64_t) {
                          if (AStartMsg) AStartMsg();
                      }));
        return;
    }
    // Both syncs are set before the overlay can play its first block.
    ArmOverlayEnd(ATarget, AChan, ALen, AEndMsg);
    JoinOverlay(ATarget, AChan, AEnvelope);
    // The overlay starts now and the item waits for the difference: cue-in 2000 and start -1000
    // delay it by 3000 ms. AStartMsg is not posted on this path, and the music is set to its
    // lowered level outright, as nothing of it has to slide.
    RejoinLater(ATarget.Mixer, ATarget.Stream, MixerBytes(ATarget.Mixer, double(std::llabs(AStart - ATarget.CueIn))));
    check(setAttribute(ATarget.Stream, Attribute::Volume, float(hv_utils::DBToLevel(ATarget.MusicAttForVT))));
}

// For an overlay that begins while the item is playing, so the music slides down instead of
// jumping.
void StartOverlay(const TOverlayTarget& ATarget, Handle AChan, qint32 ALen, TPost AEndMsg,
                  const TEnvelopeParams* AEnvelope) {
    JoinOverlay(ATarget, AChan, AEnvelope);
    check(slideAttribute(ATarget.Stream, Attribute::Volume, float(hv_utils::DBToLevel(ATarget.MusicAttForVT)),
                         ATarget.MusicAttForVTFade));
    ArmOverlayEnd(ATarget, AChan, ALen, AEndMsg);
}

void EndOverlay(const TOverlayTarget& ATarget) {
    // The target is full level, so a second call for the same overlay changes nothing more. The
    // result is not checked, so a failed slide is passed over.
    slideAttribute(ATarget.Stream, Attribute::Volume, 1.0f, ATarget.MusicAttForVTFade);
}

// -1 means there is no jingle to wait for, 0 that its start has been reached.
qint64 AJBeforeStart(Handle AAJChan, qint64 AAJPosStart, qint32 APlaybackPos) {
    if (!AAJChan || isActive(AAJChan) == ActiveState::Stopped) return -1;
    return std::max<qint64>(0, AAJPosStart - APlaybackPos);
}

qint64 AJRemain(Handle AAJChan, Handle AMixer, qint32 AAJLen) {
    if (!AAJChan || !AMixer || mixerOf(AAJChan) != AMixer) return -1;
    const std::int64_t pos = getPosition(AAJChan);
    if (pos < 0) return -1;
    // The played time is cut to whole ms, so the rest is rounded up: 5000 less 1999.7 played gives
    // 3001.
    return AAJLen - qint64(std::trunc(bytesToSeconds(AAJChan, pos) * 1000.0));
}

Handle ApplyStartDelay(Handle AMixer, Handle AStream, qint32 ADelayMs, TPost AOnFreed) {
    const std::int64_t d = MixerBytes(AMixer, ADelayMs);
    const Handle silence = check(createProcStream(44100, 2, FlagDecode | FlagFloat, cv_engines::SilenceStreamProc));
    // Set before the silence joins the mixer, so its end cannot be missed. The returned handle is
    // valid only until the silence is freed.
    check(setSync(silence, SyncType::Free, 0, SyncOnce, [AOnFreed](SyncHandle, Handle, std::int64_t) {
        if (AOnFreed) AOnFreed();
    }));
    check(channelFlags(AStream, 0, FlagAutoFree));
    check(mixerRemoveChannel(AStream));
    // The silence gets d as its length and the item d as its start, so the item follows on exactly
    // where the silence stops; both must use the same value.
    check(mixerAddChannel(AMixer, silence, FlagAutoFree | FlagSourceNoRampIn, 0, d));
    check(mixerAddChannel(AMixer, AStream, FlagAutoFree | FlagSourceNoRampIn, d));
    return silence;
}

} // namespace audio_shaping
