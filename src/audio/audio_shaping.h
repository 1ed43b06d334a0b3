// Sound shaping of one playing item: sample-accurate fades on three curve shapes, the level
// DSP, and the channels mixed into the item inside the engine's own mixer (a looping bed, a
// voice insert or auto-intro laid over the music with ducking, a silent start delay).
//
// Everything here works on sound-layer handles: `Mixer` is the engine's mixer (it sits in
// the player's mixer) and `Stream` the item's own decoding channel inside it. Callbacks that
// run on the pulling thread only post to the main thread.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BaseType.h"
#include "sound.h"

namespace audio_shaping {

// The gain of a fade at step `t` (before clamping), by the curve table:
//   csLine          up and down: start + t (t grows negative for a fade down)
//   csParabolaDown  up: 1 - (1 - start)(t - 1)^2       down: start - start * t^2
//   csParabolaUp    up: start + (1 - start) t^2         down: start (clamp(t, 0, 1) - 1)^2
// A parabola-down fade up holds 1 once t has passed 1 instead of falling again.
double FadeCurveValue(TCrossfadeCurveShape ACurve, bool AReverse, double AStart, double t);

// Length of a fade in samples, every interleaved sample counted: ms / 1000 x rate x
// channels, rounded, at least 1.
std::int64_t FadeSamples(int ADurationMs, int ARate, int AChannels);

} // namespace audio_shaping

// One fade on one channel: a DSP (priority 1) that multiplies each sample by the gain and
// steps the gain once per sample. When it has reached its end value it keeps applying it
// and reports its completion once through `Wnd` (on the pulling thread) with its serial
// number: the fade may be gone by the time the report is handled, and a new one may sit at
// its address.
class TSliderDSPData {
public:
    using TDoneEvent = std::function<void(quint64 AFadeId)>;

    // A channel with rate 0 in AChanInfo gives an inert fade (no DSP, not active). A fade
    // begun ALateSamples samples (all channels counted) after its point is that much shorter
    // and runs its whole curve in the rest, so that it still ends where it was to end.
    TSliderDSPData(double AStart, int ADuration, bool AReverse, TDoneEvent AWnd, platform::sound::Handle AChan,
                   const platform::sound::ChannelInfo& AChanInfo, TCrossfadeCurveShape ACurve,
                   std::int64_t ALateSamples = 0);
    // Stops the fade.
    ~TSliderDSPData();
    TSliderDSPData(const TSliderDSPData&) = delete;
    TSliderDSPData& operator=(const TSliderDSPData&) = delete;

    // Attached to a channel and its DSP in place.
    bool Active() const { return FChan != 0 && FDSPHandle != 0; }
    // Removes the DSP when active.
    void Stop();
    // The channel was freed: forget it, so that stopping later does not touch it.
    void DetachChannel() { FChan = 0; }

    // Current gain 0..1.
    double Value() const { return FState->Value.load(); }
    bool Reverse() const { return FState->Reverse; }
    bool Done() const { return FState->Done.load(); }
    std::int64_t Frames() const { return FState->Frames; }
    // Unique for the run.
    quint64 Id() const { return FId; }
    platform::sound::Handle Chan() const { return FChan; }

    // False for the fade down of a pause: at its end the channel is paused, not ended.
    bool StopOnFadeOutEnd = true;

    // The DSP body over `count` interleaved samples; true when the fade completed in it.
    struct TState {
        std::atomic<double> Value{0};
        double Step = 0;
        std::int64_t CurFrame = 0;
        std::int64_t Frames = 1;
        double StartValue = 0;
        TCrossfadeCurveShape Curve = csLine;
        bool Reverse = false;
        std::atomic<bool> Done{false};
        bool Process(float* samples, int count);
    };

private:
    // Shared with the DSP callback, which may run once more after its removal.
    std::shared_ptr<TState> FState;
    platform::sound::DspHandle FDSPHandle = 0;
    platform::sound::Handle FChan = 0;
    quint64 FId;
};

// The fades of one engine, newest last, with what the engine does on pause, resume, stop
// and completion.
class TEngineFades {
public:
    TEngineFades() = default;
    TEngineFades(const TEngineFades&) = delete;
    TEngineFades& operator=(const TEngineFades&) = delete;

    // Gain of the newest fade while it is active, else ADefault.
    double GetFadeValue(double ADefault) const;
    // Frees every pause fade (StopOnFadeOutEnd false), newest first; others stay.
    void ClearPauseFades();
    // From the current gain (0 when none runs) up to full over ADuration ms; nothing more
    // (full level) when ADuration <= 0. Returns the new fade or nullptr.
    TSliderDSPData* DoFadeIn(int ADuration, platform::sound::Handle AStream,
                             const platform::sound::ChannelInfo& AChanInfo, TCrossfadeCurveShape ACurve,
                             TSliderDSPData::TDoneEvent AWnd);
    // From the current gain (1 when none runs) down over ADuration ms, less ALateSamples
    // when it begins that late (see TSliderDSPData). The fades it replaces go and it starts
    // from their product: all of them for a fade to the end; for a pause fade all but a
    // running fade to the end. When the fade is to end the item and
    // the item's channel is gone already, no fade is made and the result is nullptr with
    // `AEndNow` set.
    TSliderDSPData* DoFadeOut(int ADuration, bool AStopAtEnd, platform::sound::Handle AStream,
                              const platform::sound::ChannelInfo& AChanInfo, TCrossfadeCurveShape ACurve,
                              TSliderDSPData::TDoneEvent AWnd, bool& AEndNow, std::int64_t ALateSamples = 0);

    enum class TCompletion { None, EndItem, PauseChannel };
    // A fade reported its end: it is stopped; a fade down at 0 either ends the item or, for
    // a pause, pauses its channel in its mixer (done here). Fades no longer in the list
    // give None.
    TCompletion Complete(quint64 AFadeId);
    // Every fade forgets its channel (the channels are about to be freed).
    void DetachAll();
    // Frees every fade.
    void Clear() { FSliders.clear(); }

    int Count() const { return int(FSliders.size()); }
    TSliderDSPData* Find(quint64 AFadeId) const;

private:
    std::vector<std::unique_ptr<TSliderDSPData>> FSliders;
};

namespace audio_shaping {

using TPost = std::function<void()>;

// Program-wide: voice inserts are played (on at start; the command words "enablevo" and
// "disablevo" switch it).
inline std::atomic<bool> VoiceInsertsEnabled{true};

// The voice file to insert into an item with record AT, or empty when none is due: inserts
// are enabled; the record asks for one (VoiceIns >= 0) with parameters that parse into
// AParams; the engine is a simple stream or the player plays no voice track now; a draw of
// 1..100 is within the probability; it has not expired at ANow. A folder as path gives a
// random playable file in it (none when it has none).
QString ChooseVoiceInsert(const TPlaylistEntry& AT, bool AIsSimpleStream, bool AVoicetrackNow, TDateTime ANow,
                          TVIParams& AParams);

// What the mixed-in channels need of the engine. `Stream` must sit in `Mixer`.
struct TOverlayTarget {
    platform::sound::Handle Mixer = 0;
    platform::sound::Handle Stream = 0;
    qint32 CueIn = 0;             // ms of the item where it starts
    qint32 MusicAttForVT = -4;    // dB the music is lowered by under an overlay
    qint32 MusicAttForVTFade = 600; // ms of the slide down and back
};

// The level DSP: multiplies every sample by `AMultiplier()` unless that is exactly 1.
platform::sound::DspHandle SetLevelDsp(platform::sound::Handle AChan, std::function<double()> AMultiplier,
                                       int APriority);

// A decoding float stream of a file; 0 when it cannot be opened.
platform::sound::Handle OpenMixedInFile(const QString& AFN, bool ALoop = false);
// Length of a channel in ms, rounded.
qint32 LengthMs(platform::sound::Handle AChan);
// Bytes of the mixer's format for `AMs` ms (0 for negative times).
std::int64_t MixerBytes(platform::sound::Handle AMixer, double AMs);

// Adds a (looping) bed from the item's start for AEndPosMs ms. Raises EAudioException.
void AddBed(platform::sound::Handle AMixer, platform::sound::Handle ABed, qint32 AEndPosMs);

// Where a voice insert of AVOLen ms lies in the item: it starts at AVoiceIns, or with
// APosition 1 ends there. False (drop it) when it would end before the cue-in.
bool PlaceVoiceInsert(qint32 AVoiceIns, qint32 APosition, qint32 AVOLen, qint32 ACueIn, qint64& AVOPos);
// Where an auto-intro of AAJLen ms lies: it ends at APos, or with AStartAt starts there.
// False (drop it) when it would end before the cue-in. AStart is where it starts.
bool PlaceAutoIntro(qint64 APos, bool AStartAt, qint32 AAJLen, qint32 ACueIn, qint64& AStart);

// The auto-intro envelope in bytes of the mixer's format: silent at 0, full after the fade
// in (50 ms when it is 0 or less), full until ALen - fade out, silent at ALen. Node
// positions never decrease (a jingle shorter than its fades peaks where they meet).
std::vector<platform::sound::EnvelopeNode> AutoIntroEnvelope(platform::sound::Handle AMixer, qint32 ALen,
                                                             qint32 AFadeIn, qint32 AFadeOut);
// Sets that envelope on AChan in AMixer. Raises EAudioException.
void SetAutoIntroEnvelope(platform::sound::Handle AChan, platform::sound::Handle AMixer, qint32 ALen, qint32 AFadeIn,
                          qint32 AFadeOut);

struct TEnvelopeParams {
    qint32 Len = 0, FadeIn = 0, FadeOut = 0;
};

// Lays AChan (ALen ms) over the item from AStart ms of the item. When that lies after the
// cue-in a one-time position sync on the item posts AStartMsg (the caller then runs
// StartOverlay); otherwise the overlay begins at once, the item starts |AStart - cue-in| ms
// later, and the music is lowered at once. AEnvelope (auto-intro) shapes the overlay.
// AEndMsg is posted MusicAttForVTFade ms before the overlay ends and when it is freed.
// Raises EAudioException.
void ScheduleOverlay(const TOverlayTarget& ATarget, platform::sound::Handle AChan, qint64 AStart, qint32 ALen,
                     TPost AStartMsg, TPost AEndMsg, const TEnvelopeParams* AEnvelope);
// The overlay starts now: it joins the mixer and the music slides down.
void StartOverlay(const TOverlayTarget& ATarget, platform::sound::Handle AChan, qint32 ALen, TPost AEndMsg,
                  const TEnvelopeParams* AEnvelope);
// The overlay ends: the music slides back to full.
void EndOverlay(const TOverlayTarget& ATarget);

// Time until the auto-intro starts: -1 when it has stopped (or there is none), else the
// distance from the item's position to its start, at least 0.
qint64 AJBeforeStart(platform::sound::Handle AAJChan, qint64 AAJPosStart, qint32 APlaybackPos);
// Time left of the auto-intro: -1 while it is not (yet) in the engine's mixer or its
// position cannot be read.
qint64 AJRemain(platform::sound::Handle AAJChan, platform::sound::Handle AMixer, qint32 AAJLen);

// Puts ADelayMs of silence before the item: the item re-joins the mixer that much later,
// and AOnFreed is posted when the silence has run out and was freed. Returns the silent
// stream. Raises EAudioException.
platform::sound::Handle ApplyStartDelay(platform::sound::Handle AMixer, platform::sound::Handle AStream,
                                        qint32 ADelayMs, TPost AOnFreed);

} // namespace audio_shaping
