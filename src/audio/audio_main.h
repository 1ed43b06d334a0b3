// The audio set-up of the program: the sound layer started on the no-sound device, the main,
// music and microphone mixers, the main DSP hook and the optional low- and high-pass filters
// on the output mix, the seven logical outputs opened on sound cards (and re-opened after a
// device loss), and the microphone and line-input consumers.
//
// Output methods, as stored in the settings (codes unchanged):
//   0 plain device   - a sound-layer device (ALSA through PortAudio; ":default" is ALSA's
//                      default device, ":decode" the no-sound device)
//   1 WASAPI         - the same devices with a slot mixer at the device's format; the
//                      exclusive mode needs an ALSA "hw:" device and falls back to shared
//                      once, with a report
//   2 ASIO           - channel-routed: the slot's Chan1/Chan2 pick the output channels of a
//                      JACK or ALSA device
// Slots that use one device share it: the device plays a bus mixer of all its slots and is
// closed with the last of them.
//
// The main chain of effects runs on the dummy channel MainMixerDSPChan() (the work channel of
// the "Main" TDSPManager): every effect or DSP set on that channel processes the output mix
// (the music mix alone when the system setting SeparateMicAndMusicDSP is on), through the
// main DSP hook at priority 2.
#pragma once
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "BaseType.h"

class TSystemIni;
class TPlayerIni;
class TOutputDevice;
namespace platform {
class Timer;
}

// One output slot of the output table.
struct TSplitter {
    quint32 Handle = 0;   // the stream the device plays (or the slot mixer of a WASAPI slot)
    quint32 Splitter = 0; // split feeding a WASAPI slot mixer, else 0
    quint32 VolFX = 0;    // volume effect of a channel-routed slot, else 0
    qint32 InitResult = 0; // error code of the last initialisation, 0 = ok
    qint32 Volume = 100;  // 0..100, the volume last set (full until set)
};
using TSplitterArray = std::vector<TSplitter>;

using TAudioReportCallback = std::function<void(const QString& Text)>;

class TAudio : public TInputManager {
public:
    // ASystemIni nullptr: an own default settings object (the inputs use the same settings).
    // AReportErrorCb receives every report text of the audio set-up; the inputs report through
    // THvInput::SetErrorReportCallback.
    TAudio(TSystemIni* ASystemIni, TAudioReportCallback AReportErrorCb);
    ~TAudio() override;
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    // Inputs: microphone 0 on input slot 0, line inputs 0..2 on input slots 1..3.
    void InitInputs();
    void InitMic(qint32 AMicIdx, qint32 AMicDev);
    void InitLine(qint32 ALineIdx, qint32 ALineDev);
    THvInput* GetMic(qint32 Idx) const;
    THvInput* GetLine(qint32 Idx) const;
    THvInput* GetLineInput(qint32 AInputIdx) override;
    THvInput* GetMicInput(qint32 AInputIdx) override;
    void FreeMic(qint32 AMicIdx);

    // Mixers, the main DSP hook and the filters.
    void InitMixer();
    void SetMainDSP();
    void UpdateMixerFlags();
    void AddLPF();
    void AddHPF();

    // Outputs. AOutDev -1 = every slot of the mixer type. AMixer 0 = the main mixer.
    void InitMainOutputs(qint32 AOutDev);
    // Returns the slot's InitResult; a slot number outside the settings gives ErrIllegalParam
    // without touching the table. Never raises.
    qint32 InitOutput(qint32 AOutDev, quint32 AMixer);
    void FreeOutput(qint32 AOutDev);
    TSplitterArray GetOutputs() const;
    void SetVolume(qint32 AOutDev, qint32 AVolume);
    void ResetDeviceBuffer();

    // Device-loss notice (a device stopped or failed), as the periodic check gives it:
    // notification 1 = device disabled (first re-open after 5000 ms), 0x100 = device failure
    // (10 ms). The device is named by its identifier and its name. Every slot open on the
    // device is re-opened; a re-open that fails is tried again every kReinitRetryMs until the
    // device is back. One line reports the loss and one the recovery.
    void DeviceLossNotice(const QString& DeviceId, const QString& DeviceName, int Notification);
    // One pass of the periodic device check (the timer calls it every kDeviceCheckMs on the
    // main thread): lost streams and errors raised while the outputs pulled their audio; with
    // the playback debug log on, each device's underruns as they change (LogUnderruns).
    void CheckDevices();
    void LogUnderruns();
    static constexpr int kDeviceCheckMs = 250;
    static constexpr int kReinitRetryMs = 3000;

    quint32 MainMixer() const { return FMainMixer; }
    quint32 MainMixerDSPChan() const { return FMainMixerDSPChan; }
    quint32 MusicMixer() const { return FMusicMixer; }
    quint32 MicMixer() const { return FMicMixer; }
    quint32 MicMixerSplit() const { return FMicMixerSplit; }
    qint64 MixerStart() const { return FMixerStart; }
    TSplitterArray Outputs() const { return GetOutputs(); }
    TSystemIni* SystemIni() const { return FSystemIni; }
    // Sound-layer device number an open slot plays on, -1 when closed.
    int OutputDeviceNumber(qint32 AOutDev) const;

private:
    struct TDeviceBus;
    struct TSlotRun {
        int Device = -1;       // sound-layer device
        quint32 Routed = 0;    // channel-routed slot: the stream that places its channels
        QString Driver;        // identifier of the device
        quint32 Mixer = 0;     // the mixer the slot was opened on (0 = the main mixer)
        QString AwaitDriver;   // the device the slot lost and waits to be re-opened on
    };
    // A lost device whose slots wait to be re-opened.
    struct TOutage {
        QString Driver, Name, Output;
        bool Reopened = false; // some slot of it has been re-opened
        bool Done = false;
        bool Firing = false;
        int Tries = 0;   // its re-open is running (it is not dropped meanwhile)
        std::unique_ptr<platform::Timer> Timer;
    };

    void ApplyConfig();
    void ResizeOutputs();
    void EnsureInput(QList<THvInput*>& AList, qint32 AIdx, qint32 ASlot);
    void InitDeviceOutput(qint32 AOutDev, quint32 AMixer, bool WasapiMethod);
    void InitWasapiOutput(qint32 AOutDev, quint32 AMixer);
    void InitAsioOutput(qint32 AOutDev, quint32 AMixer);
    // Opens the device for a slot (or joins its open bus); channels 0 = the bus's default.
    TDeviceBus& AttachBus(qint32 AOutDev, int ADevice, const TOutputDevice& ASlot, int AChannels);
    // Closes a slot, keeping what a re-open after a device loss needs.
    void CloseOutput(qint32 AOutDev);
    void AddToBus(TDeviceBus& ABus, quint32 AStream);
    // A slot leaves the device's bus; the device closes with its last slot.
    void DetachBus(int ADevice, quint32 AStream);
    void RetryOutage(TOutage* AOutage);
    // Ends the outage whose slots no longer wait, reporting the recovery once.
    void FinishOutages();
    void FreeMixers();
    void FreeDevices();
    TPlayerIni* PlayerIni() const;
    void Report(const QString& Text) const;

    quint32 FMainMixer = 0;
    quint32 FMicMixerSplit = 0;
    quint32 FMusicMixer = 0;
    quint32 FMicMixer = 0;
    TSystemIni* FSystemIni = nullptr;
    std::unique_ptr<TSystemIni> FOwnSystemIni;
    std::unique_ptr<TPlayerIni> FOwnPlayerIni;
    quint32 FMainDSP = 0;
    quint32 FMainDSPChan = 0;
    quint32 FMainMixerDSPChan = 0;
    qint64 FMixerStart = 0;
    quint32 FLPF = 0;
    quint32 FHPF = 0;
    bool FDefaultSystemIni = false;
    QList<THvInput*> FMics;
    QList<THvInput*> FLineIns;
    TSplitterArray FOutputs;
    mutable std::shared_mutex FSplitterLock;
    std::atomic<bool> FDestroying{false};
    TAudioReportCallback FReportErrorCb;

    std::vector<TSlotRun> FSlots; // main thread only
    std::map<int, std::unique_ptr<TDeviceBus>> FBuses;
    std::unique_ptr<platform::Timer> FDeviceCheck;
    std::vector<std::unique_ptr<TOutage>> FOutages;
};

namespace audio_main {

// "Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2", else "Device <n>".
QString GetOutputName(qint32 Slot);
// The calling thread's last sound-layer error when it is 0 or 14; otherwise raises
// EAudioException with it.
qint32 CheckBassError();
qint32 CheckAsioError();
// Tick (ms) of the last run of the main DSP hook; 0 before the first.
qint64 GetLastMainDspTick();
// Format add-ons: FFmpeg reads every format, so there is nothing to load.
void LoadBassPlugins(const QString& Folder, bool KeepList);
// Installs the device lists of the sound layer as the settings' device-list provider and as
// the UI service's sound-device list (done by TAudio; idempotent).
void InstallDeviceLists();
// Sound-layer device of ALSA's default output (PortAudio device "default"), else the
// layer's default output; -1 when there is none.
int DefaultOutputDevice();

} // namespace audio_main
