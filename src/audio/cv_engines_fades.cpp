// Fades, the level DSP and the channels mixed into an item, as far as the engine base needs
// them to play: the level DSP applies the level terms; fades are immediate (a fade-in starts
// at full level, a fade-out ends the item at once, a pause holds the channel at once); no
// bed, voice insert, auto-intro or start delay is mixed in yet.
#include "audio_levels.h"
#include "cv_engines.h"

namespace snd = platform::sound;

// One fade on one channel.
class TSliderDSPData {};

void TPlaybackEngineBass::PrepareExtras() {}

void TPlaybackEngineBass::SetLevelDSP() {
    const snd::Handle stream = GetStream();
    if (!stream) return;
    if (FLevelDSP) snd::removeDsp(stream, FLevelDSP);
    // The level terms are shared with the callback, which may still run once after the engine went.
    std::shared_ptr<TPreampValues> preamp = FPreamp;
    FLevelDSP = snd::setDsp(
        stream,
        [preamp](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
            const float m = float(preamp->GetSampleMultiplier());
            if (m == 1.0f) return;
            const int n = frames * channels;
            for (int i = 0; i < n; ++i) samples[i] *= m;
        },
        2);
}

void TPlaybackEngineBass::PreampChanged() {}

void TPlaybackEngineBass::DoFadeOut(qint32, bool AStopAtEnd) {
    if (AStopAtEnd) {
        cv_engines::PostEngineMessage(IntWnd(), engine_msg::EndSync);
    } else {
        snd::channelFlags(GetStream(), snd::FlagSourcePause, snd::FlagSourcePause);
    }
}

void TPlaybackEngineBass::FadesMessage(quint32, quintptr) {}

void TPlaybackEngineBass::DetachFades() {}

void TPlaybackEngineBass::FreeFades() {
    qDeleteAll(FSliders);
    FSliders.clear();
}

void TPlaybackEngineBass::FadeIn() {}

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

void TPlaybackEngineBass::Unpause(qint32) {
    if (FPlaybackState == psEnd) return;
    FPlaybackState = psPlay;
    snd::channelFlags(GetStream(), 0, snd::FlagSourcePause);
}

double TPlaybackEngineBass::GetVolume() { return -1; }

qint64 TPlaybackEngineBass::GetAJBeforeStart() { return -1; }

qint64 TPlaybackEngineBass::GetAJRemain() { return -1; }
