// The presenter's microphone: microphone input 0 on the microphone mixer, optionally gated by
// its own level (it opens when someone speaks and closes after a pause), with an optional
// looping music bed under it. One instance for the run; the main player asks it to re-decide
// the bed at every music start and stop (TMicrophoneBase::UpdateBedState).
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "BaseType.h"
#include "messagewindow.h"

class TAudio;
class TSystemIni;

// Called with 1 when the microphone channel starts and 0 when it stops.
using TMicStateCallback = std::function<void(qint32 AState)>;

namespace cv_mic {

// The gate's state, shared with the DSP on the microphone channel (which may outlive the
// microphone object while its queued audio plays out).
struct TGateState {
    std::mutex L;
    bool FActive = false;
    qint64 SilenceStart = 0;
    qint64 SoundStart = 0;
    // Fixed while the channel runs.
    float Threshold = 1.0f;
    qint64 Attack = 0, Release = 0;
    int FadeIn = 0, FadeOut = 0;
    quint32 Chan = 0;
    platform::MessageWindow::Handle Wnd;
};

// The gate over one block of interleaved samples (audio thread): decisions under the lock,
// the message posted, the volume slide started after the lock. Non-finite samples count as 0.
void MicGateDSP(TGateState& AState, const float* ASamples, int ACount);
// Multiplies every sample by 10^(L/20), L clamped to -50..50 dB; samples that are not finite
// become 0, and a level that is not finite counts as 0 dB.
void BedLevelDSP(float* ASamples, int ACount, double ALevelDb);

} // namespace cv_mic

class TMicrophone : public TMicrophoneBase {
public:
    // AAudio / ASettings nullptr: the data module's audio set-up and the program's settings,
    // looked up at each call.
    explicit TMicrophone(TAudio* AAudio = nullptr, TSystemIni* ASettings = nullptr);
    ~TMicrophone() override;
    TMicrophone(const TMicrophone&) = delete;
    TMicrophone& operator=(const TMicrophone&) = delete;

    // Switches the microphone on; false when there is no microphone input or no channel.
    bool Start();
    // Switches the microphone and the bed off.
    void Stop();
    void UpdateBedState(bool AMusicPlaying) override;
    void StartBed();
    void StopBed();
    void StopMic();

    void SetWindow(const platform::MessageWindow::Handle& AWnd) { FWnd = AWnd; }
    void SetStateCallback(TMicStateCallback ACallback) { FStateCallback = std::move(ACallback); }
    // Whether music plays now (default: the main player's engines).
    std::function<bool()> MusicPlaying;

    bool Active() const;
    quint32 MicChan() const { return FMicChan; }
    quint32 BedChan() const { return FBedChan; }
    bool BedState() const { return FBedState; }
    // The gate of the running channel (tests feed it blocks directly); nullptr when off.
    cv_mic::TGateState* Gate() const { return FGate.get(); }

private:
    TAudio* Audio() const;
    TSystemIni* Settings() const;

    TAudio* FAudio;
    TSystemIni* FSettings;
    std::shared_ptr<cv_mic::TGateState> FGate;
    quint32 FMicChan = 0;
    quint32 FBedChan = 0;
    bool FBedState = true;
    platform::MessageWindow::Handle FWnd;
    TMicStateCallback FStateCallback;
};

namespace cv_mic {

// The one microphone of the process (created on first use, freed at exit).
TMicrophone* Microphone();

// The station's microphone switch (the main window's button, commands, the remote action):
// without a capture method on input slot 0 it does nothing. Otherwise the archive records
// only while on (when set so), microphone input 0 is bound on first use, the microphone
// starts or stops, the main player's music slides under it (and back, with the next track
// after it when asked), and the monitor output is muted while it is on (when asked).
// Returns whether the microphone is on afterwards (false when it could not be started).
bool SwitchMicrophone(bool AOn);
// The switch's state: the microphone was switched on and started.
bool MicrophoneOn();
// True while the switch holds the monitor output muted ("Mute monitor when MIC on").
bool MonitorMutedByMic();
// The monitor's volume when the microphone gives it back, by the main window's volume rules
// (its slider, its mutes); while none is set, the volume the monitor had before.
void SetMonitorVolumeSource(std::function<int()> ASource);

} // namespace cv_mic
