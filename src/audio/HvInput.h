// Recording inputs shared among their consumers. A consumer (THvInput) is bound to an input
// slot of the system settings; consumers whose slots are set up identically share one source
// (TInputSrc), which records from the device once and hands every block to one stream per
// consumer channel.
//
// Input methods (stored codes): 0 plain recording (a sound-layer recording device: PortAudio
// input or a generated input; ":default" is the default input), 1 WASAPI (the same devices, at
// stereo, a mono slot copying left to right), 2 ASIO (channel-routed: Chan1 and Chan2 pick the
// channels of the device).
//
// Errors never raise to the consumer: they go to the report callback and CreateChan gives 0.
// A recording device that stops on its own (unplugged, sound server gone) is reported once
// and closed; the consumers' streams keep what they queued, and the next channel asked for
// opens the device again.
#pragma once
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

class TSystemIni;
class TPlayerIni;
class TInputSrcBase;
class TSoundDevice;

// An error of an input's device or channel.
class EInputAudioException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class THvInput {
public:
    THvInput();
    ~THvInput();
    THvInput(const THvInput&) = delete;
    THvInput& operator=(const THvInput&) = delete;

    TInputSrcBase* Input() const { return FInput; }
    qint32 InputIdx() const { return FInputIdx; }
    void SetInputIdx(qint32 Value);
    // Amplification of the source in dB (-50..50 applied); shared by every consumer of it.
    qint32 Amp() const;
    void SetAmp(qint32 Value);

    // A new push stream fed with the recorded audio (Flags: sound-layer channel flags), or a
    // dummy stream that runs its effects over every recorded block; 0 on failure.
    quint32 CreateChan(std::uint32_t Flags);
    quint32 CreateDummyChan(std::uint32_t Flags);
    // Delayed: the stream plays what it has queued, then ends and is removed.
    void FreeChan(quint32 Stream, bool Delayed);
    // Empties the queues of this consumer's push streams: a consumer that was not read for a
    // while (its output device was away) goes on from now instead of lagging behind.
    void DropQueued();

    // Receives every input error text.
    static void SetErrorReportCallback(std::function<void(const QString&)> ACallback);
    // The settings whose input slots the consumers use (nullptr: the program-wide ones).
    static void SetSettings(TSystemIni* ASystemIni);

private:
    void ReleaseChans();

    TInputSrcBase* FInput = nullptr;
    QString FInputHash;
    qint32 FInputIdx = -1;
};

class TInputSrcBase {
public:
    virtual ~TInputSrcBase() = default;
    virtual quint32 GetNewChan(THvInput* S, std::uint32_t Flags, bool Dummy) = 0;
    virtual void StopChan(quint32 Stream, bool DelOnly) = 0;
    virtual void StopChanDelayed(quint32 Stream) = 0;
    virtual void StopAllChans(THvInput* AInput) = 0;
    virtual void DropQueued(THvInput* AInput) = 0;

    qint32 Amp() const { return FAmp->load(); }
    void SetAmp(qint32 v) { FAmp->store(v); }
    qint32 InputIdx() const { return FInputIdx; }
    void SetInputIdx(qint32 v);
    const QString& Hash() const { return FHash; }

protected:
    // Shared with the streams' amplification callbacks, which may outlive the source.
    std::shared_ptr<std::atomic<qint32>> FAmp = std::make_shared<std::atomic<qint32>>(0);
    qint32 FInputIdx = -1;
    QString FHash;
};

class TInputSrc final : public TInputSrcBase {
public:
    TInputSrc();
    ~TInputSrc() override;

    quint32 GetNewChan(THvInput* S, std::uint32_t Flags, bool Dummy) override;
    void StopChan(quint32 Stream, bool DelOnly) override;
    void StopChanDelayed(quint32 Stream) override;
    void StopAllChans(THvInput* AInput) override;
    void DropQueued(THvInput* AInput) override;

    bool GetKeepAlive() const;
    bool DeviceInitialized() const { return FDeviceInitialized; }
    int ChannelCount() const { return int(FChanList.size()); }

    struct TChan {
        quint32 Chan = 0;
        quint32 Sync = 0;
        THvInput* Obj = nullptr;
        bool Dummy = false;
        bool StopFlag = false;
        bool Stopped = false;
        bool Downmix = false;
    };
    // Shared with the recording procedure.
    struct TData {
        std::vector<TChan> Chan;
        std::shared_mutex L;
        int RecC1 = -1, RecC2 = -1; // channel-routed: device channels taken
        int DevChannels = 0;        // channels the device records
        int Channels = 0;           // channels of the streams
        std::vector<float> Block;   // recording thread only
        std::vector<float> Scratch; // recording thread only: what a dummy channel processes
    };

private:
    // Opens the slot's device and sets the format of the channels; recording starts with
    // StartDevice.
    void InitDevice(std::uint32_t Flags);
    void SetFormat();
    void StartDevice();
    // The device of recording `Run` stopped on its own: closed and reported, once.
    void DeviceLost(quint64 Run);
    void StopDevice();
    void PublishChans();
    void WaitPrebuffer(quint32 Stream);

    int FChannels = 2;
    int FRate = 48000;
    qint64 FPrebufferBytes = 0;
    bool FDeviceInitialized = false;
    bool FRecording = false;
    quint64 FRecordRun = 0; // counts the recordings started
    int FRecDev = -1, FRecApi = -1, FRecC1 = -1, FRecC2 = -1;
    std::vector<TChan> FChanList;
    std::shared_ptr<TData> FData;
    std::shared_ptr<bool> FAlive; // checked by queued free-sync notices
};

namespace HvInput {

// Key of an input slot: Chan1, Chan2, resolved device, Method, Stereo, EventDriven, KeepAlive,
// each "%8d" (56 characters).
QString MakeInputKey(qint32 AInputIdx);
// Reports "<text>: <code> (<description>)" with the calling thread's last sound-layer error.
void ReportInputError(const QString& Text);
// Reports that a recording device stopped on its own (unplugged, sound server gone).
void ReportInputLoss(const QString& DeviceName);
// Frees the sources no consumer uses.
void FreeUnusedSources();
// Number of live sources (for tests and diagnostics).
int SourceCount();
// The recording procedure: hands one recorded block to every channel of a source.
void RecordFeed(TInputSrc::TData& Data, const float* Samples, int Frames);
constexpr qint64 kMaxQueuedBytes = 10485760;

// The factory input slot 0 (method -2: "the default recording device") bound to it, in the
// settings object only: method 1 on the device SelectDefaultInput names. Any other method is
// left alone. The player does this at its start and the recorder at its own, so both record
// from the device the settings' Recording card shows.
void PickDefaultInput(TSystemIni& ASettings);
// The sound layer's default recording device into the slot (the last one flagged default
// wins; none: the slot keeps its id and name).
void SelectDefaultInput(TSoundDevice& ASlot);

} // namespace HvInput
