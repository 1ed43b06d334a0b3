#include "cv_mic.h"

#include <algorithm>
#include <cmath>

#include "HvInput.h"
#include "audio_main.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "sound.h"

namespace snd = platform::sound;

namespace cv_mic {

void MicGateDSP(TGateState& S, const float* ASamples, int ACount) {
    float peak = 0.0f;
    for (int i = 0; i < ACount; ++i) {
        const float a = std::fabs(ASamples[i]);
        if (a > peak && std::isfinite(a)) peak = a;
    }
    int decision = -1; // -1 none, 0 close, 1 open
    {
        std::lock_guard lock(S.L);
        const qint64 now = platform::Clock::instance().monotonicMs();
        if (S.FActive) {
            if (peak < S.Threshold && S.SilenceStart == 0) S.SilenceStart = now;
            if (peak > S.Threshold) S.SilenceStart = 0;
            if (S.SilenceStart != 0 && now - S.SilenceStart > S.Release) decision = 0;
        } else {
            if (peak > S.Threshold && S.SoundStart == 0) S.SoundStart = now;
            if (S.SoundStart != 0 && now - S.SoundStart > S.Attack) decision = 1;
        }
        if (decision >= 0) {
            S.SoundStart = 0;
            S.SilenceStart = 0;
            S.FActive = decision == 1;
            S.Wnd.post(platform::msg::WM_MIC_GATE, quintptr(decision), 0);
        }
    }
    if (decision == 1) snd::slideAttribute(S.Chan, snd::Attribute::Volume, 1.0f, S.FadeIn);
    else if (decision == 0) snd::slideAttribute(S.Chan, snd::Attribute::Volume, 0.0f, S.FadeOut);
}

void BedLevelDSP(float* ASamples, int ACount, double ALevelDb) {
    const double level = std::isfinite(ALevelDb) ? std::clamp(ALevelDb, -50.0, 50.0) : 0.0;
    const float gain = float(std::pow(10.0, level / 20.0));
    for (int i = 0; i < ACount; ++i) ASamples[i] = std::isfinite(ASamples[i]) ? ASamples[i] * gain : 0.0f;
}

TMicrophone* Microphone() {
    static TMicrophone mic;
    return &mic;
}

} // namespace cv_mic

TMicrophone::TMicrophone(TAudio* AAudio, TSystemIni* ASettings) : FAudio(AAudio), FSettings(ASettings) {}

TMicrophone::~TMicrophone() {
    // At process exit the sound layer may be gone already: only forget.
    FStateCallback = nullptr;
}

TAudio* TMicrophone::Audio() const {
    return FAudio ? FAudio : dm_player::Audio();
}

TSystemIni* TMicrophone::Settings() const {
    return FSettings ? FSettings : com_settings::SystemIni();
}

bool TMicrophone::Active() const {
    if (!FGate) return false;
    std::lock_guard lock(FGate->L);
    return FGate->FActive;
}

bool TMicrophone::Start() {
    StopMic();
    TAudio* audio = Audio();
    THvInput* in = audio ? audio->GetMic(0) : nullptr;
    TSystemIni* s = Settings();
    if (!in || !s) return false;
    in->SetAmp(s->MicPreamp);
    auto gate = std::make_shared<cv_mic::TGateState>();
    gate->FActive = true;
    gate->Threshold = float(std::pow(10.0, s->MicSidechainThreshold / 20.0));
    gate->Attack = s->MicSidechainAttack;
    gate->Release = s->MicSidechainRelease;
    gate->FadeIn = std::max(0, s->MicSidechainFadeIn);
    gate->FadeOut = std::max(0, s->MicSidechainFadeOut);
    gate->Wnd = FWnd;
    FMicChan = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
    if (!FMicChan) return false; // no microphone: nothing changes
    gate->Chan = FMicChan;
    FGate = gate;
    snd::splitReset(audio->MicMixerSplit());
    snd::mixerAddChannel(audio->MicMixer(), FMicChan, snd::FlagAutoFree);
    if (FStateCallback) FStateCallback(1);
    if (s->MicSidechain)
        snd::setDsp(
            FMicChan,
            [gate](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
                cv_mic::MicGateDSP(*gate, samples, frames * channels);
            },
            0);
    bool music = false;
    if (MusicPlaying) music = MusicPlaying();
    else if (TPlayback* p = dm_player::MainPlayback()) music = p->StreamManager() && p->StreamManager()->IsMusic();
    UpdateBedState(music);
    return true;
}

void TMicrophone::StopMic() {
    if (FStateCallback) FStateCallback(0);
    if (FGate) {
        std::lock_guard lock(FGate->L);
        FGate->FActive = false;
    }
    TAudio* audio = Audio();
    THvInput* in = audio ? audio->GetMic(0) : nullptr;
    if (in && FMicChan) in->FreeChan(FMicChan, true);
    FMicChan = 0;
}

void TMicrophone::Stop() {
    StopMic();
    StopBed();
}

void TMicrophone::UpdateBedState(bool AMusicPlaying) {
    const TSystemIni* s = Settings();
    FBedState = !(AMusicPlaying && s && s->MicBedWhenNoMusicOnly);
    if (FBedState && Active()) StartBed();
    else StopBed();
}

void TMicrophone::StartBed() {
    StopBed();
    TSystemIni* s = Settings();
    TAudio* audio = Audio();
    if (!s || !audio || !s->MicUseBed) return;
    const snd::Handle bed =
        snd::createFileStream(s->MicBedFN.toStdString(), snd::FlagDecode | snd::FlagFloat | snd::FlagLoop);
    if (!bed) {
        cv_utils::ReportPlaybackError(
            QStringLiteral("Microphone bed \"%1\" cannot be opened (error %2)").arg(s->MicBedFN).arg(snd::lastError()));
        return;
    }
    FBedChan = bed;
    snd::setAttribute(bed, snd::Attribute::Volume, 0.0f);
    snd::slideAttribute(bed, snd::Attribute::Volume, 1.0f, std::max(0, s->MicBedFadeIn));
    const double level = s->MicBedLevel;
    snd::setDsp(
        bed,
        [level](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
            cv_mic::BedLevelDSP(samples, frames * channels, level);
        },
        0);
    snd::mixerAddChannel(audio->MicMixer(), bed, snd::FlagAutoFree);
}

void TMicrophone::StopBed() {
    if (!FBedChan) return;
    const TSystemIni* s = Settings();
    // Fades out, then the layer frees it.
    snd::slideAttribute(FBedChan, snd::Attribute::Volume, -1.0f, s ? std::max(0, s->MicBedFadeOut) : 0);
    FBedChan = 0;
}
