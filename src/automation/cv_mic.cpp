/*
 * Runs the presenter's microphone from the switch down to the audio blocks. SwitchMicrophone works
 * on the one shared TMicrophone, then moves the music slider and mutes or restores the monitor
 * output. Start puts a decoding channel of input 0 on the microphone mixer and, with the sidechain
 * set, attaches MicGateDSP to it; UpdateBedState then decides whether the looping bed joins the
 * same mixer. The gate state is shared between the controlling thread and the audio callback, so
 * FActive is read and written under its lock once the channel runs.
 */
#include "cv_mic.h"

#include <algorithm>
#include <cmath>

#include "HvInput.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "cv_mainplayer.h"
#include "service_hooks.h"
#include "cv_uac.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "dm_services.h"
#include "sound.h"

namespace snd = platform::sound;

namespace cv_mic {

void MicGateDSP(TGateState& S, const float* ASamples, int ACount) {
    float peak = 0.0f;
    for (int i = 0; i < ACount; ++i) {
        // The isfinite test also keeps an infinite sample from becoming the peak, which would
        // count as sound above any threshold.
        const float a = std::fabs(ASamples[i]);
        if (a > peak && std::isfinite(a)) peak = a;
    }
    int decision = -1; // -1 none, 0 close, 1 open
    {
        std::lock_guard lock(S.L);
        // A start time of 0 means that the count is not running. The comparisons with the delay
        // are strict: with Release 500 and silence first seen at 1000, the gate still holds at
        // 1500 and closes with the first block after that.
        const qint64 now = platform::Clock::instance().monotonicMs();
        if (S.FActive) {
            if (peak < S.Threshold && S.SilenceStart == 0) S.SilenceStart = now;
            // One block above the threshold cancels the pause count, so short gaps between words
            // do not close the gate. A peak equal to the threshold neither starts nor cancels it.
            if (peak > S.Threshold) S.SilenceStart = 0;
            if (S.SilenceStart != 0 && now - S.SilenceStart > S.Release) decision = 0;
        } else {
            if (peak > S.Threshold && S.SoundStart == 0) S.SoundStart = now;
            if (S.SoundStart != 0 && now - S.SoundStart > S.Attack) decision = 1;
        }
        if (decision >= 0) {
            // Both counts restart from nothing at a change, so a time left from the old state
            // cannot trigger the next decision.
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
    // Decibels to an amplitude factor: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1.
    const float gain = float(std::pow(10.0, level / 20.0));
    for (int i = 0; i < ACount; ++i) ASamples[i] = std::isfinite(ASamples[i]) ? ASamples[i] * gain : 0.0f;
}

TMicrophone* Microphone() {
    static TMicrophone mic;
    return &mic;
}

namespace {
bool g_switchOn = false;
bool g_monitorMuted = false;  // the switch muted the monitor
qint32 g_monitorVolume = -1; // the monitor's volume before the microphone muted it
std::function<int()> g_monitorSource;
} // namespace

bool MicrophoneOn() { return g_switchOn; }
bool MonitorMutedByMic() { return g_monitorMuted; }
void SetMonitorVolumeSource(std::function<int()> ASource) { g_monitorSource = std::move(ASource); }

bool SwitchMicrophone(bool AOn) {
    TSystemIni* sys = com_settings::SystemIni();
    TInputDevicesList* inputs = sys ? sys->Inputs() : nullptr;
    // Method is read from slot 0, so the count has to be tested first. The switch is recorded as
    // off here even if it was on before.
    if (!inputs || inputs->Count() == 0 || inputs->Items(0)->Method < 0) return g_switchOn = false;
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (ini && ini->StreamArchiveOn && ini->StreamArchiveMicOnly)
        if (const auto& f = dm_services::Services().Broadcast.SetArchiveMode) f(AOn);
    TAudio* audio = dm_player::Audio();
    if (audio && !audio->GetMic(0)) audio->InitMic(0, 0);
    bool started = false;
    if (AOn)
        started = Microphone()->Start();
    else
        Microphone()->Stop();
    // Switching off leaves started false, as does a failed Start, so the recorded state follows
    // the result and not the request.
    g_switchOn = started;

    TPlayback* player = dm_player::MainPlayback();
    TVolumeSlider* slider = player ? player->VolSliderMic() : nullptr;
    // With the sidechain set, switching on does not lower the music here; the target is 0, as when
    // switching off. The gate reports its own changes through WM_MIC_GATE.
    if (slider && (!AOn || sys->MicSidechain)) {
        slider->StartSlider(player->GetStreamMicAtt(), 0, sys->MicMusicFade);
        const TProfile* profile = com_settings::CurrentProfile();
        if (!AOn && profile && profile->NextTrackAfterMicOff && !sys->MicSidechain &&
            (player->GetPlaybackState() == psPlay || player->Options()->Break()) && UAC::HasPerm(ucPlayback, false)) {
            cv_report::AddReport(QStringLiteral("Next track after mic off"), rtPlayback);
            if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoNextTrack();
        }
    } else if (slider && started) {
        slider->StartSlider(player->GetStreamMicAtt(), sys->MicMusicVol, sys->MicMusicFadeOut);
    }
    const TProfile* profile = com_settings::CurrentProfile();
    if (audio && AOn && profile && profile->MuteMonitorWhenMicOn) {
        const TSplitterArray outs = audio->GetOutputs();
        // The volume is saved only at the first mute. Switching on again while muted would
        // otherwise save the 0 set below and lose the real value.
        if (outs.size() > 1 && !g_monitorMuted) g_monitorVolume = outs[1].Volume;
        audio->SetVolume(1, 0);
        g_monitorMuted = true;
    } else if (audio && !AOn && g_monitorMuted) {
        // What the volume rules give now: a slider moved while the microphone was on counts.
        g_monitorMuted = false;
        // The muted flag is already cleared, so a source that asks MonitorMutedByMic() sees the
        // mute as over. Without a source the saved volume is used, and 100 if none was saved.
        audio->SetVolume(1, g_monitorSource ? g_monitorSource() : g_monitorVolume >= 0 ? g_monitorVolume : 100);
        g_monitorVolume = -1;
    }
    return g_switchOn;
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

// Tells whether the gate is open, not just whether a channel exists: a gate closed by silence
// gives false too.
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
    // Each start gets a fresh gate. The DSP of an earlier channel holds its own shared pointer, so
    // it never sees the new channel's settings.
    auto gate = std::make_shared<cv_mic::TGateState>();
    // The gate begins open, so the first words are heard without waiting for the attack time.
    gate->FActive = true;
    gate->Threshold = float(std::pow(10.0, s->MicSidechainThreshold / 20.0));
    gate->Attack = s->MicSidechainAttack;
    gate->Release = s->MicSidechainRelease;
    gate->FadeIn = std::max(0, s->MicSidechainFadeIn);
    gate->FadeOut = std::max(0, s->MicSidechainFadeOut);
    gate->Wnd = FWnd;
    FMicChan = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
    if (!FMicChan) return false; // no microphone: nothing changes
    // Chan must be set before the DSP is attached, because the callback reads it without the lock.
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
    // This has to come after FGate is set, since the bed starts only while Active() is true.
    UpdateBedState(music);
    return true;
}

void TMicrophone::StopMic() {
    // The callback gets 0 even if no channel was running, and Start passes through here first, so
    // a successful start reports 0 and then 1.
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
    // The bed is held back only when music plays and the setting limits it to times without music.
    // Any call that allows it while the gate is open reopens the file, so the bed begins anew.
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
    // Silenced before it joins the mixer, so the fade-in starts from nothing instead of a burst at
    // full volume.
    snd::setAttribute(bed, snd::Attribute::Volume, 0.0f);
    snd::slideAttribute(bed, snd::Attribute::Volume, 1.0f, std::max(0, s->MicBedFadeIn));
    // The level is copied into the DSP, so a changed setting counts from the next StartBed. It is
    // applied to the samples and leaves the volume attribute free for the fades.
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
    // Forgotten at once while the old stream is still fading, so StartBed can open a new one that
    // overlaps it.
    FBedChan = 0;
}
