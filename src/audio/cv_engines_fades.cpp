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
    FItemOffset = 0;
    ApplyVoiceover();
    ApplyAutoIntro();
    ApplyStartDelay();
    // Last: the bed lasts until the item's cue-out, wherever the item starts in its mixer.
    ApplyBed();
}

void TPlaybackEngineBass::ApplyBed() {
    if (!FBed.Enabled || FBed.FN.isEmpty()) return;
    const snd::Handle bed = OpenMixedInFile(FBed.FN, true);
    if (!bed) return;
    try {
        ConvertToMixer();
        FBedPreamp = std::make_shared<TPreampValues>();
        // The bed's level is a level, not the player's gain slider: -31 dB and below stay
        // quiet instead of muting (the slider's mute rule is on the gain term only).
        FBedPreamp->SetTagLevel(FBed.Level);
        PreampChanged();
        PreampDSP(bed, FBedPreamp, 0);
        AddBed(FMixer, bed, qint32(GetPlaybackEndPos() + FItemOffset));
    } catch (const EAudioException& e) {
        // The item plays on without its bed.
        snd::freeChannel(bed);
        FBedPreamp.reset();
        EngineDebugLog(QStringLiteral("Bed not added: %1").arg(QString::fromUtf8(e.what())));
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
    FVOPreamp->SetTagLevel(params.Level); // a level: quiet, never muted (see ApplyBed)
    PreampChanged();
    PreampDSP(chan, FVOPreamp, 2);
    FVOChan = chan;
    ConvertToMixer();
    ScheduleOverlay(OverlayTarget(), chan, FVOPos, FVOLen, Poster(IntWnd(), em::VoiceInsertStart),
                    Poster(IntWnd(), em::VoiceInsertEnd), nullptr);
    if (FVOPos <= GetTimeMark(tmCueIn)) FItemOffset = GetTimeMark(tmCueIn) - FVOPos;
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
    if (start <= GetTimeMark(tmCueIn)) FItemOffset = GetTimeMark(tmCueIn) - start;
}

void TPlaybackEngineBass::ApplyStartDelay() {
    if (FStartDelay <= 0) return;
    FSilenceNow = true;
    ConvertToMixer();
    audio_shaping::ApplyStartDelay(FMixer, FStream, FStartDelay, Poster(IntWnd(), em::StartSilenceEnd));
    FItemOffset = FStartDelay;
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
    if (endNow) PostStopNow();
}

void TPlaybackEngineBass::FadesMessage(quint32 AMsg, quintptr AWParam) {
    switch (AMsg) {
    case em::FadeDone:
        if (FSliders.Complete(quint64(AWParam)) == TEngineFades::TCompletion::EndItem) {
            if (FLoop && !FStopping) {
                // The own fade-out of a looping item: it starts again, at full level.
                if (TSliderDSPData* f = FSliders.Find(quint64(AWParam))) f->Stop();
                ProcessEndSync();
                break;
            }
            // Faded out to its end: the item ends, also when it loops.
            FForceEnd = true;
            ProcessEndSync();
            FForceEnd = false;
        }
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
    FStopping = true;
    // No mix, preload or outro event follows a fade to the end, nor the item's own fade-out
    // (a second fade would multiply with this one). The stream's end and the cue-out stay
    // armed: they end the item should the fade outlast it.
    for (snd::SyncHandle* s : {&FSyncMix, &FSyncOutro, &FSyncPreload, &FSyncFadeOut}) {
        if (*s && FStream) snd::removeSync(FStream, *s);
        *s = 0;
    }
    FMixSyncCalled = FFadeOutSyncCalled = FOutroSyncCalled = FPreloadSyncCalled = true;
    if (FPlaybackState == psPause) {
        // A paused channel produces no blocks, so a fade on it never runs: the silent item
        // simply ends.
        PostStopNow();
        return;
    }
    qint32 len = GetTimeMark(tmFadeOutDuration);
    if (!FLoop && FLength > 0 && !NoPositionSyncs()) {
        // The fade reaches silence by the cue-out at the latest, so the item never stops
        // above silence when it is begun in its last moments.
        const qint32 left = GetTimeMark(tmCueOut) - GetPlaybackPos();
        if (left <= 0) {
            PostStopNow();
            return;
        }
        len = std::min(len, left);
    }
    DoFadeOut(len, true);
}

void TPlaybackEngineBass::PostStopNow() { cv_engines::PostEngineMessage(IntWnd(), em::EndSync, em::StopNow); }

void TPlaybackEngineBass::Pause(qint32 AFadeLen) {
    if (FPlaybackState == psEnd) return;
    if (FStopping) {
        // Fading out to its end: paused, it would never finish; it ends now.
        PostStopNow();
        return;
    }
    if (FPlaybackState == psPause) {
        // Already paused or pausing: a second fade would sit on a silent channel at full
        // gain and the resume would start from there. A cut pauses at once.
        if (AFadeLen == 0) snd::channelFlags(GetStream(), snd::FlagSourcePause, snd::FlagSourcePause);
        return;
    }
    FPlaybackState = psPause;
    if (AFadeLen != 0)
        DoFadeOut(AFadeLen, false);
    else
        snd::channelFlags(GetStream(), snd::FlagSourcePause, snd::FlagSourcePause);
}

void TPlaybackEngineBass::Unpause(qint32 AFadeLen) {
    if (FPlaybackState == psEnd || FStopping) return;
    FPlaybackState = psPlay;
    // The fade-in is on before the channel plays again, so no block slips out at full level.
    DoFadeIn(AFadeLen);
    snd::channelFlags(GetStream(), 0, snd::FlagSourcePause);
}

double TPlaybackEngineBass::GetVolume() { return FSliders.GetFadeValue(-1); }

qint64 TPlaybackEngineBass::GetAJBeforeStart() { return AJBeforeStart(FAJChan, FAJPosStart, GetPlaybackPos()); }

qint64 TPlaybackEngineBass::GetAJRemain() { return AJRemain(FAJChan, FMixer, FAJLen); }
