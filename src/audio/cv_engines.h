// The engine family that plays an item through the sound layer, and the program-wide
// carrier of engine events.
//
// TPlaybackEngineBass plays one item as one decoding channel in the player's mixer. It arms
// syncs at the item's time marks (mix, fade-out, cue-out, end, outro, preload); the sync
// callbacks run on the thread that pulls the audio and only hand a message to TMsgThread,
// which delivers it to the engine's private window on the main thread, in the order the
// syncs fired. Messages for an engine that is gone are dropped. Fades, the level DSP and
// the channels mixed into the item live in cv_engines_fades.cpp.
#pragma once
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "audio_playback_engines.h"
#include "audio_shaping.h"
#include "messagewindow.h"
#include "sound.h"

namespace platform {
class Timer;
}
class TPlayerSettings;

// Messages of an engine's window.
namespace engine_msg {
constexpr quint32 WM_TIMER = platform::msg::WM_TIMER;
constexpr quint32 MixSync = platform::msg::WM_APP;            // mix point
constexpr quint32 EndSync = platform::msg::WM_APP + 1;        // end, cue-out, or a stopping fade without channel
constexpr quint32 FadeOutSync = platform::msg::WM_APP + 2;    // fade-out point
constexpr quint32 FadeDone = platform::msg::WM_APP + 3;       // a fade finished; wParam = the fade
constexpr quint32 VoiceInsertStart = platform::msg::WM_APP + 4;
constexpr quint32 VoiceInsertEnd = platform::msg::WM_APP + 5;
constexpr quint32 AutoIntroStart = platform::msg::WM_APP + 6;
constexpr quint32 AutoIntroEnd = platform::msg::WM_APP + 7;
constexpr quint32 OutroSync = platform::msg::WM_APP + 8;
constexpr quint32 StartSilenceEnd = platform::msg::WM_APP + 9;
constexpr quint32 PreloadSync = platform::msg::WM_APP + 10;
constexpr quint32 DurationLimit = platform::msg::WM_APP + 11;
// wParam of EndSync: the stream's own end; a stopping fade with nothing left to fade (the
// item ends, looping or not). The cue-out sends 0.
constexpr quintptr EndOfChannel = 1;
constexpr quintptr StopNow = 2;
// wParam of MixSync: the point ahead of the mix point where the next item is made ready to
// join at the mix point (OnHandOver).
constexpr quintptr MixAhead = 3;
} // namespace engine_msg

// An armed duration limit: the scheduler event, its limit in seconds and the window told
// when the event's items have played longer.
class TDurationLimitData {
public:
    qint32 FLimit = 0;
    qint32 FEventID = 0;
    platform::MessageWindow::Handle FWnd;
    std::atomic<bool> FDone{false};
    std::atomic<bool> FHold{false}; // audio read that is never heard (cue-in pre-roll, seek copy)
};

// Holds the count of a duration limit while the engine reads audio that is not heard.
class THoldDurationLimit {
public:
    explicit THoldDurationLimit(TDurationLimitData* AData) : FData(AData) {
        if (FData) FData->FHold = true;
    }
    ~THoldDurationLimit() {
        if (FData) FData->FHold = false;
    }
    THoldDurationLimit(const THoldDurationLimit&) = delete;
    THoldDurationLimit& operator=(const THoldDurationLimit&) = delete;

private:
    TDurationLimitData* FData;
};

// The program-wide carrier of engine events. Send() may be called on any thread; the
// messages are delivered on the main thread, one after the other in the order they were
// sent, each to its window (dropped when the window is gone). GetCount() is the number of
// messages not yet delivered (including the one being delivered).
class TMsgThread {
public:
    TMsgThread();
    ~TMsgThread();
    TMsgThread(const TMsgThread&) = delete;
    TMsgThread& operator=(const TMsgThread&) = delete;

    void Send(const platform::MessageWindow::Handle& AWnd, quint32 AMsg, quintptr AWParam, qintptr ALParam);
    int GetCount() const { return FCount.load() + FCount2.load(); }
    // Messages sent from now on are dropped; queued ones are discarded.
    void Terminate();

private:
    struct TMessageItem {
        platform::MessageWindow::Handle Wnd;
        quint32 Msg;
        quintptr WParam;
        qintptr LParam;
    };
    void Deliver();

    std::mutex FSync;
    std::deque<TMessageItem> FList;
    std::atomic<int> FCount{0};  // queued
    std::atomic<int> FCount2{0}; // being delivered
    bool FDeliveryPosted = false;
    bool FTerminated = false;
    std::unique_ptr<platform::MessageWindow> FWnd; // on the main thread
};

class TPlaybackEngineBass : public TPlaybackEngine {
public:
    // On the main thread. Makes the engine's window; the watchdog timer when it is switched on.
    TPlaybackEngineBass(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineBass() override;

    void SetTimeMark(TTimeMarkType AIndex, qint32 Value) override;
    qint64 GetAJBeforeStart() override;
    qint64 GetAJRemain() override;
    void InitPlayback() override;
    void Play() override;
    void Stop() override { DoStop(); }
    void FadeIn() override;
    void FadeOut() override;
    void Pause(qint32 AFadeLen) override;
    void Unpause(qint32 AFadeLen) override;
    qint32 GetPlaybackPos() override;
    void SetPlaybackPos(qint32 Value) override;
    qint32 GetPlaybackLen() override { return FLength; }
    double GetVolume() override;
    void ProcessTimeMarks() override;
    void SetDurationLimit(qint32 AEventID, qint32 ADurationLimit) override;
    quint32 GetStreamHandle() const override { return GetStream(); }
    // A looping item's stream starts again at its end frame by itself.
    void LoopChanged() override;

    // The channel in the player's mixer: the engine's mixer once made, else the item's stream.
    platform::sound::Handle GetStream() const { return FMixer ? FMixer : FStream; }
    // The engine's own window (for tests and the engine family).
    platform::MessageWindow::Handle IntWnd() const;

    // Engine events not yet delivered, program-wide.
    static bool CheckQueuedEvents();

protected:
    // Offset between the item position and the channel position, ms.
    virtual qint64 GetPosAdjust() { return 0; }
    // The item reached its end.
    virtual void ProcessEndSync();
    // The mix point was reached: OnMixEvent once.
    virtual void ProcessMixSync();
    // Releases every channel; psEnd.
    virtual void DoStop();
    // Makes FStream and sets FLength (and FNoDuration); leaves FStream 0 on failure.
    virtual void CreateStream() = 0;
    virtual quint32 GetLastErrorCode() { return quint32(platform::sound::lastError()); }

    // Puts the item's stream into a mixer of its own (for channels mixed into the item).
    void ConvertToMixer();
    void SetAllSyncs();
    void RemoveSyncs();
    // Arms the sync at the stream's own end (none while FNoDuration, unless AWithoutDuration:
    // a stream known to end although its length is not).
    void SetEndPointSync(bool AWithoutDuration = false);
    // The stream-end watchdog may end this engine. Engines whose mixer stalls on purpose
    // (between inner items, while being built) end through their own events instead.
    virtual bool WatchdogApplies() const { return true; }
    qint64 MsToBytes(qint64 AMs) const;
    bool NoPositionSyncs();
    const TPlayerSettings& Settings() const;
    bool IsMixDown() const;

    platform::sound::ChannelInfo FChanInfo;
    platform::sound::Handle FStream = 0;
    platform::sound::Handle FMixer = 0;
    qint32 FLength = 0;
    bool FNoDuration = false;

    // ---- Fades, levels and mixed-in channels (cv_engines_fades.cpp) ---------------------
    // Before the item joins the player's mixer: bed, voice insert, auto-intro, start delay.
    void PrepareExtras();
    // The level DSP on GetStream() (priority 2).
    void SetLevelDSP();
    // The level terms of the engine changed.
    void PreampChanged();
    // Fades down over ADuration ms; at the end the item stops (AStopAtEnd) or pauses. A fade
    // begun ALateSamples samples after its point is that much shorter (it ends on time).
    void DoFadeOut(qint32 ADuration, bool AStopAtEnd, qint64 ALateSamples = 0);
    // Fades up from the current gain over ADuration ms (none for 0 or less).
    void DoFadeIn(qint32 ADuration);
    // Ends the item from the message carrier, looping or not.
    void PostStopNow();
    // Messages of the fades and the mixed-in channels (FadeDone .. AutoIntroEnd).
    void FadesMessage(quint32 AMsg, quintptr AWParam);
    // The channels are about to be freed: fades let go of them.
    void DetachFades();
    void FreeFades();
    void ApplyBed();
    void ApplyVoiceover();
    void ApplyAutoIntro();
    void ApplyStartDelay();
    audio_shaping::TOverlayTarget OverlayTarget() const;
    audio_shaping::TEnvelopeParams AutoIntroEnvelopeParams() const;
    // Reports a finished fade to the engine window (from the pulling thread).
    TSliderDSPData::TDoneEvent FadeDoneEvent() const;

    TEngineFades FSliders;
    platform::sound::DspHandle FLevelDSP = 0;
    platform::sound::Handle FVOChan = 0;
    std::shared_ptr<TPreampValues> FVOPreamp; // shared with the level DSPs
    platform::sound::Handle FAJChan = 0;
    qint32 FAJLen = 0;
    qint64 FAJPosStart = 0;
    std::shared_ptr<TPreampValues> FAJPreamp;
    qint64 FItemOffset = 0; // ms of the engine's mixer before the item itself starts
    // The sound part of a start: extras, cue-in, level DSP, marks' syncs, fade-in, and the
    // channel into the player's mixer, at once or (AAtBytes >= 0) at that point of its
    // timeline. Raises EAudioException when the mixer does not take it.
    void StartSound(qint64 AAtBytes);
    // The mix point told to the owner ahead (OnHandOver) no longer holds: it is told so.
    void WithdrawHandOver();
    qint64 FHandOverAt = -1; // the point told to the owner, -1 for none
    // The stream's byte position when it joined the player's mixer; -1 once it was sought.
    std::int64_t FJoinPos = -1;

private:
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    platform::sound::SyncHandle PosSync(qint64 AMs, quint32 AMsg);
    void SetCueOutSync();
    void SetMixPointSync();
    void SetMixAheadSync();
    void SetFadeOutSync();
    void SetOutroSync();
    // Where the outro event fires, ms into the item.
    qint32 OutroPoint() const { return FLength - GetTimeMark(tmOutro); }
    void WatchdogTimer();
    void SeekToCueIn();
    // AFiredAt: 1 + the stream's byte position where the fade-out sync fired, 0 when the
    // point was found passed without it.
    void FadeOutSync(quintptr AFiredAt);
    void OutroSync();
    void PreloadSync();
    void StartSilenceEnd();
    void DurationLimitReached();

    // The hand-over ahead of the mix point: the mixer frame where the mix point plays, -1
    // when it is not known (the item was sought, loops, or is not in the player's mixer).
    qint64 MixPointAt();
    // Where the next item joins, ms into the stream (as the position syncs count).
    qint64 JoinPointMs();
    void ProcessMixAhead();

    platform::sound::SyncHandle FSyncMix = 0, FSyncPreload = 0, FSyncEnd = 0, FSyncCueOut = 0, FSyncFadeOut = 0,
                                FSyncOutro = 0, FSyncMixAhead = 0;
    bool FEndSyncCalled = false;
    bool FEndFromChannel = false; // the end message came from the stream's own end
    bool FForceEnd = false;       // the end of a stopping fade: a looping item ends too
    bool FStopping = false;       // fading out to its end (FadeOut): no resume
    qint32 FSyncMixPos = 0, FSyncFadeOutPos = 0;
    bool FFadeOutSyncCalled = false, FOutroSyncCalled = false, FMixSyncCalled = false, FDurationEventCalled = false,
         FPreloadSyncCalled = false;
    std::unique_ptr<platform::MessageWindow> FIntWnd;
    std::unique_ptr<platform::Timer> FWatchdog;
    bool FRegularSeek = false;
    std::shared_ptr<TDurationLimitData> FDurationLimitData;
    platform::sound::DspHandle FDurationLimitDSP = 0;
};

// Base of the engines whose source cannot seek: a seek shifts the item's clock instead.
class TPlaybackEngineBassCustomSeek : public TPlaybackEngineBass {
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    qint32 GetPlaybackPos() override;
    void SetPlaybackPos(qint32 Value) override;

protected:
    qint64 GetPosAdjust() override { return FPosAdjust; }
    qint64 FPosAdjust = 0;
};

class TPlaybackEngineFile : public TPlaybackEngineBass {
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    ~TPlaybackEngineFile() override;
    bool PlayAt(qint64 AAtBytes) override;
    // The file's stream as a preparing worker opened it (0 with the open's error code):
    // InitPlayback takes it instead of opening the file on the calling thread. The engine owns
    // the stream from here on.
    void SetPreparedStream(platform::sound::Handle AStream, int AError);

protected:
    void CreateStream() override;
    quint32 GetLastErrorCode() override;

private:
    bool FPrepared = false;
    platform::sound::Handle FPreparedStream = 0;
    int FPreparedError = 0;
};

class TPlaybackEnginePause : public TPlaybackEngineBassCustomSeek {
public:
    using TPlaybackEngineBassCustomSeek::TPlaybackEngineBassCustomSeek;

protected:
    void CreateStream() override;
};

class TPlaybackEngineDTMF : public TPlaybackEngineBass {
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;

protected:
    void CreateStream() override;
};

namespace cv_engines {

// The one carrier of engine events (made on first use from the main thread).
TMsgThread& MsgThread();
// Hands a message for an engine window to the carrier. Any thread.
void PostEngineMessage(const platform::MessageWindow::Handle& AWnd, quint32 AMsg, quintptr AWParam = 0,
                       qintptr ALParam = 0);
// The calling thread's sound-layer error when it counts as success (0, 14); otherwise
// raises EAudioException with it.
int CheckBassError();
// Endless silence: fills every request with zero bytes.
std::uint32_t SilenceStreamProc(void* ABuffer, std::uint32_t ALength);
// The engine class for an item string: pause, DTMF, network address or file.
TPlaybackEngineClass DefaultEngineClass(const QString& AFN);
// Seconds played so far by the items of a scheduler event with a duration limit.
double DurationLimitTotal(qint32 AEventID);

// Set once at start-up: every engine checks every 200 ms whether its stream ended unnoticed.
extern std::atomic<bool> EngineWatchdogEnabled;
// Called after every engine stop (installed by the player data module).
extern std::function<void()> OnEngineStopped;

} // namespace cv_engines
