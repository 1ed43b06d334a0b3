// Fades, the level DSP and the channels mixed into an item: per-sample fades on the player's
// crossfade curve, pause and resume fades, the level terms of the item and of its mixed-in
// channels, a looping bed, a voice insert and an auto-intro laid over the music with
// ducking, and a silent start delay. The sound work itself is in audio_shaping.
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_host.h"
#include "audio_shaping.h"
#include "com_settings.h"
#include "cv_engines.h"
#include "cv_utils.h"

namespace snd = platform::sound;
namespace em = engine_msg;
using namespace audio_shaping;

namespace {

// The level DSP of a channel on its level terms, which the callback shares.
snd::DspHandle PreampDSP(snd::Handle AChan, const std::shared_ptr<TPreampValues>& APreamp, int APriority) {
    return SetLevelDsp(AChan, [APreamp] { return APreamp->GetSampleMultiplier(); }, APriority);
}

// Posts AMsg to the engine window from any thread.
TPost Poster(const platform::MessageWindow::Handle& AWnd, quint32 AMsg) {
    return [AWnd, AMsg] { cv_engines::PostEngineMessage(AWnd, AMsg); };
}

} // namespace

TOverlayTarget TPlaybackEngineBass::OverlayTarget() const {
    const TPlayerSettings& s = Settings();
    TOverlayTarget t;
    t.Mixer = FMixer;
    t.Stream = FStream;
    t.CueIn = GetTimeMark(tmCueIn);
    t.MusicAttForVT = s.MusicAttForVT;
    t.MusicAttForVTFade = s.MusicAttForVTFade;
    return t;
}

TEnvelopeParams TPlaybackEngineBass::AutoIntroEnvelopeParams() const {
    return {FAJLen, Settings().AutoIntroFadeIn, Settings().AutoIntroFadeOut};
}

TSliderDSPData::TDoneEvent TPlaybackEngineBass::FadeDoneEvent() const {
    return [wnd = IntWnd()](quint64 AFadeId) { cv_engines::PostEngineMessage(wnd, em::FadeDone, quintptr(AFadeId)); };
}

void TPlaybackEngineBass::PrepareExtras() {
    ApplyBed();
    ApplyVoiceover();
    ApplyAutoIntro();
    ApplyStartDelay();
}

void TPlaybackEngineBass::ApplyBed() {
    if (!FBed.Enabled || FBed.FN.isEmpty()) return;
    const snd::Handle bed = OpenMixedInFile(FBed.FN, true);
    if (!bed) return;
    try {
        ConvertToMixer();
        FBedPreamp = std::make_shared<TPreampValues>();
        FBedPreamp->SetGain(FBed.Level);
        PreampChanged();
        PreampDSP(bed, FBedPreamp, 0);
        AddBed(FMixer, bed, GetPlaybackEndPos());
    } catch (...) {
        snd::freeChannel(bed);
        throw;
    }
}

void TPlaybackEngineBass::ApplyVoiceover() {
    if (!FItem) return;
    TVIParams params;
    const QString fn = ChooseVoiceInsert(FItem->T, FIsSimpleStream, FPlayback && FPlayback->VoicetrackNow(),
                                         platform::Clock::instance().now(), params);
    if (fn.isEmpty()) return;
    const snd::Handle chan = OpenMixedInFile(fn);
    if (!chan) return;
    FVOLen = LengthMs(chan);
    qint64 pos = 0;
    if (!PlaceVoiceInsert(FItem->T.VoiceIns, params.Position, FVOLen, GetTimeMark(tmCueIn), pos)) {
        snd::freeChannel(chan);
        FVOPos = 0;
        FVOLen = 0;
        return;
    }
    FVOPos = pos;
    FVOPreamp = std::make_shared<TPreampValues>();
    FVOPreamp->SetGain(params.Level);
    PreampChanged();
    PreampDSP(chan, FVOPreamp, 2);
    FVOChan = chan;
    ConvertToMixer();
    ScheduleOverlay(OverlayTarget(), chan, FVOPos, FVOLen, Poster(IntWnd(), em::VoiceInsertStart),
                    Poster(IntWnd(), em::VoiceInsertEnd), nullptr);
}

void TPlaybackEngineBass::ApplyAutoIntro() {
    if (!FAutoIntro.Enabled) return;
    const snd::Handle chan = OpenMixedInFile(FAutoIntro.FN);
    if (!chan) return;
    FAJLen = LengthMs(chan);
    qint64 start = 0;
    if (!PlaceAutoIntro(FAutoIntro.Pos, FAutoIntro.StartAt, FAJLen, GetTimeMark(tmCueIn), start)) {
        snd::freeChannel(chan);
        FAJLen = 0;
        return;
    }
    const TPlayerSettings& s = Settings();
    FAJPreamp = std::make_shared<TPreampValues>();
    double gain = 0;
    if (cv_utils::GetReplayGain(FAutoIntro.T, s.ReplayGainType, s.ReplayGainPreampRG, s.ReplayGainPreampNoRG, gain))
        FAJPreamp->SetReplayGain(gain);
    FAJPreamp->SetTagLevel(FAutoIntro.T.Level);
    PreampChanged();
    PreampDSP(chan, FAJPreamp, 2);
    FAJChan = chan;
    ConvertToMixer();
    const TEnvelopeParams env = AutoIntroEnvelopeParams();
    ScheduleOverlay(OverlayTarget(), chan, start, FAJLen, Poster(IntWnd(), em::AutoIntroStart),
                    Poster(IntWnd(), em::AutoIntroEnd), &env);
    FAJPosStart = start;
}

void TPlaybackEngineBass::ApplyStartDelay() {
    if (FStartDelay <= 0) return;
    FSilenceNow = true;
    ConvertToMixer();
    audio_shaping::ApplyStartDelay(FMixer, FStream, FStartDelay, Poster(IntWnd(), em::StartSilenceEnd));
}

void TPlaybackEngineBass::SetLevelDSP() {
    const snd::Handle stream = GetStream();
    if (!stream) return;
    if (FLevelDSP) snd::removeDsp(stream, FLevelDSP);
    FLevelDSP = PreampDSP(stream, FPreamp, 2);
}

void TPlaybackEngineBass::PreampChanged() {
    const double forMixed = FPreamp->GetLevelForMixed();
    for (TPreampValues* p : {FAJPreamp.get(), FVOPreamp.get(), FBedPreamp.get()})
        if (p) p->SetGain2(forMixed);
}

void TPlaybackEngineBass::DoFadeIn(qint32 ADuration) {
    FSliders.DoFadeIn(ADuration, GetStream(), FChanInfo, Settings().CrossfadeCurve, FadeDoneEvent());
}

void TPlaybackEngineBass::DoFadeOut(qint32 ADuration, bool AStopAtEnd, qint64 ALateSamples) {
    bool endNow = false;
    FSliders.DoFadeOut(ADuration, AStopAtEnd, GetStream(), FChanInfo, Settings().CrossfadeCurve, FadeDoneEvent(),
                       endNow, ALateSamples);
    if (endNow) cv_engines::PostEngineMessage(IntWnd(), em::EndSync);
}

void TPlaybackEngineBass::FadesMessage(quint32 AMsg, quintptr AWParam) {
    switch (AMsg) {
    case em::FadeDone:
        if (FSliders.Complete(quint64(AWParam)) == TEngineFades::TCompletion::EndItem) ProcessEndSync();
        break;
    case em::VoiceInsertStart:
        if (FVOChan && FMixer)
            StartOverlay(OverlayTarget(), FVOChan, FVOLen, Poster(IntWnd(), em::VoiceInsertEnd), nullptr);
        break;
    case em::AutoIntroStart:
        if (FAJChan && FMixer) {
            const TEnvelopeParams env = AutoIntroEnvelopeParams();
            StartOverlay(OverlayTarget(), FAJChan, FAJLen, Poster(IntWnd(), em::AutoIntroEnd), &env);
        }
        break;
    case em::VoiceInsertEnd:
    case em::AutoIntroEnd:
        if (FStream) EndOverlay(OverlayTarget());
        break;
    default:
        break;
    }
}

void TPlaybackEngineBass::DetachFades() { FSliders.DetachAll(); }

void TPlaybackEngineBass::FreeFades() { FSliders.Clear(); }

void TPlaybackEngineBass::FadeIn() { DoFadeIn(GetTimeMark(tmFadeIn)); }

void TPlaybackEngineBass::FadeOut() {
    RemoveSyncs();
    DoFadeOut(GetTimeMark(tmFadeOutDuration), true);
}

void TPlaybackEngineBass::Pause(qint32 AFadeLen) {
    if (FPlaybackState == psEnd) return;
    FPlaybackState = psPause;
    if (AFadeLen != 0)
        DoFadeOut(AFadeLen, false);
    else
        snd::channelFlags(GetStream(), snd::FlagSourcePause, snd::FlagSourcePause);
}

void TPlaybackEngineBass::Unpause(qint32 AFadeLen) {
    if (FPlaybackState == psEnd) return;
    FPlaybackState = psPlay;
    snd::channelFlags(GetStream(), 0, snd::FlagSourcePause);
    DoFadeIn(AFadeLen);
}

double TPlaybackEngineBass::GetVolume() { return FSliders.GetFadeValue(-1); }

qint64 TPlaybackEngineBass::GetAJBeforeStart() { return AJBeforeStart(FAJChan, FAJPosStart, GetPlaybackPos()); }

qint64 TPlaybackEngineBass::GetAJRemain() { return AJRemain(FAJChan, FMixer, FAJLen); }
