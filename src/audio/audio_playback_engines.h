// The abstract playback engine (one playing item: its source, time marks, level terms and
// events) and the stream manager, a player's list of engines. The engine family that plays
// through the sound layer is in cv_engines.
#pragma once
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

#include "BaseType.h"
#include "audio_trackscan.h"
#include "messagewindow.h"

class IPlaybackHost;
class TAutoAmp;
class TPlaylistItem;
class TPreampValues;
class TPlaybackEngine;

// Raised for misuse of an engine (read-only mark, item of a regular engine).
class EPlaybackEngineError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum TTimeMarkType { tmFadeIn, tmFadeOut, tmFadeOutDuration, tmMix, tmCueIn, tmCueOut, tmLen, tmOutro, tmEndSilence };
using TTimeMarkTypes = TEnumSet<TTimeMarkType>;
enum TPlayerKind { pkDefault, pkNetworkStream, pkLineInput, pkVideo };
enum TPlaybackState { psNone, psPlay, psPause, psEnd };

using TPlaybackEvent = std::function<void(TPlaybackEngine* ASender)>;
// The "class" of an engine: makes an engine for an item string and a mixer.
using TPlaybackEngineClass = TPlaybackEngine* (*)(const QString& AFN, quint32 AMixer);
// May replace the engine class chosen for an item string.
using TStreamEngineGetStreamTypeEvent = std::function<void(const QString& AFN, TPlaybackEngineClass& AType)>;

template <class T>
TPlaybackEngine* NewPlaybackEngine(const QString& AFN, quint32 AMixer) {
    return new T(AFN, AMixer);
}
// The class value of engine type T.
template <class T>
constexpr TPlaybackEngineClass EngineClassOf() {
    return &NewPlaybackEngine<T>;
}

struct TPlaybackBed {
    bool Enabled = false;
    QString FN;
    double Level = 0; // dB
    bool IsVTBed = false;
};

// Scan results of the playing item, owned by the player.
struct TTrackData {
    TTrackData() {
        ScanData.PrescannedLength = -1;
        ScanData.DetectedMixPoint = -1;
    }
    TTrackScanData ScanData;
    bool Scanned = false;
    double ReplayGain = 0; // dB
};

class TPlaybackEngine {
public:
    // Stores the item string and the mixer; state psNone; makes the level terms, the
    // automatic gain and the bed.
    TPlaybackEngine(const QString& AFN, quint32 AMixer);
    virtual ~TPlaybackEngine();
    TPlaybackEngine(const TPlaybackEngine&) = delete;
    TPlaybackEngine& operator=(const TPlaybackEngine&) = delete;

    // ---- Virtual operations -------------------------------------------------------------
    // The stored mark; tmEndSilence is tmLen - tmCueOut.
    virtual qint32 GetTimeMark(TTimeMarkType AIndex) const;
    // Stores the mark; tmEndSilence raises "Assign to a read only property (tmEndSilence)".
    virtual void SetTimeMark(TTimeMarkType AIndex, qint32 Value);
    virtual TPlayerKind GetKind() const { return pkDefault; }
    // Time until the auto-intro voice starts / time left of it; -1 when there is none.
    virtual qint64 GetAJBeforeStart() = 0;
    virtual qint64 GetAJRemain() = 0;
    // Opens the source; a failure leaves a non-zero ErrorCode instead of raising.
    virtual void InitPlayback() = 0;
    // Joins the mixer, fades in, psPlay, arms the mark events; raises EAudioException.
    virtual void Play() = 0;
    // Stops at once and releases the source; psEnd.
    virtual void Stop() = 0;
    virtual void FadeIn() = 0;
    virtual void FadeOut() = 0;
    virtual void Pause(qint32 AFadeLen) = 0;
    virtual void Unpause(qint32 AFadeLen) = 0;
    virtual qint32 GetPlaybackPos() = 0;
    virtual void SetPlaybackPos(qint32 Value) = 0;
    virtual qint32 GetPlaybackLen() = 0;
    // tmCueOut.
    virtual qint32 GetPlaybackEndPos();
    // GetPlaybackLen - tmMix: the mix point as a position.
    virtual qint32 GetPlaybackMixPos();
    // Volume of the running fade, -1 when none runs.
    virtual double GetVolume() = 0;
    // (Re)arms the mix, fade-out, end, outro and preload events from the current marks.
    virtual void ProcessTimeMarks() = 0;
    // Arms OnDurationLimit for when the items of scheduler event AEventID have played more
    // than ADurationLimit seconds in total.
    virtual void SetDurationLimit(qint32 AEventID, qint32 ADurationLimit) = 0;
    // Loop was switched on or off.
    virtual void LoopChanged() {}
    // The sound-layer channel that sits in the player's mixer (0 for none).
    virtual quint32 GetStreamHandle() const { return 0; }

    // ---- Non-virtual operations ---------------------------------------------------------
    // Scans the file of AT for its silent start and end (when ACutSilence and a bound is
    // unset) and sets tmCueIn / tmCueOut from the result.
    void ScanTrack(const TPlaylistEntry& AT, bool ACutSilence);
    const TTrackScanData& ScanData() const { return FScanData; }
    // Only for a simple stream (else raises "Attempt to change item for regular engine.");
    // the caller keeps ownership of Value.
    void SetItem(TPlaylistItem* Value);
    // The player's own copy of the item it starts: a clone the engine owns.
    void AssignItemClone(const TPlaylistItem* AItem);
    TPlaylistItem* Item() const { return FItem; }
    void SetLoop(bool Value) {
        FLoop = Value;
        LoopChanged();
    }
    void SetAutoIntro(const TAJParams& Value) { FAutoIntro = Value; }
    // "%p %s" to the playback debug log when it is enabled.
    void EngineDebugLog(const QString& S);
    // The engine's own window when set, else the player's.
    platform::MessageWindow::Handle GetMsgWnd() const;

    // ---- Properties ---------------------------------------------------------------------
    qint32 TimeMark(TTimeMarkType AIndex) const { return GetTimeMark(AIndex); }
    TTimeMarkTypes TimeMarkFixed;
    qint32 DurationLimitEventId() const { return FDurationLimitEventId; }
    TPlaybackState PlaybackState() const { return FPlaybackState; }
    TPreampValues* Preamp() const { return FPreamp.get(); }
    TPreampValues* BedPreamp() const { return FBedPreamp.get(); }
    TAutoAmp* AutoAmp() const { return FAutoAmp.get(); }
    quint32 ErrorCode() const { return FErrorCode; }
    TPlayerKind Kind() const { return GetKind(); }
    const QString& FN() const { return FFN; }
    qint32 ItemId() const { return FItemId; }
    void SetItemId(qint32 V) { FItemId = V; }
    bool HasReplayGain() const { return FHasReplayGain; }
    void SetHasReplayGain(bool V) { FHasReplayGain = V; }
    TPlaybackBed& Bed() { return FBed; }
    qint64 VOPos() const { return FVOPos; }
    qint32 VOLen() const { return FVOLen; }
    const TAJParams& AutoIntro() const { return FAutoIntro; }
    qint32 StartDelay() const { return FStartDelay; }
    void SetStartDelay(qint32 V) { FStartDelay = V; }
    bool IsVoicetrack() const { return FIsVoicetrack; }
    // A voice track is never ducked for voice tracks: its second gain (which it may have got
    // from the player while another voice track played) goes back to 0 dB.
    void SetIsVoicetrack(bool V);
    bool SilenceNow() const { return FSilenceNow; }
    bool Loop() const { return FLoop; }
    bool IsPrelisten() const { return FIsPrelisten; }
    void SetIsPrelisten(bool V) { FIsPrelisten = V; }
    bool IsSimpleStream() const { return FIsSimpleStream; }
    void SetIsSimpleStream(bool V) { FIsSimpleStream = V; }
    IPlaybackHost* Playback() const { return FPlayback; }
    void SetPlayback(IPlaybackHost* V) { FPlayback = V; }
    quint32 PlaybackMixer() const { return FPlaybackMixer; }
    // The engine's own message window (an invalid handle = the player's window).
    void SetWnd(const platform::MessageWindow::Handle& V) { FWnd = V; }

    TPlaybackEvent OnMixEvent;
    TPlaybackEvent OnEndEvent;
    TPlaybackEvent OnFadeOutEvent;
    TPlaybackEvent OnOutroEvent;
    TPlaybackEvent OnStartSilenceEnd;
    TPlaybackEvent OnPreloadEvent;
    TPlaybackEvent OnUpdate;
    TPlaybackEvent OnDurationLimit;

    // Joining the next item to this one without a gap. An engine that knows where on the
    // player's mixer its mix point will play tells its owner that much ahead: OnHandOver with
    // the point (bytes of the player's mixer's timeline), and again with -1 when the point no
    // longer holds (a seek, a loop, a moved mix mark). Its mix event still comes at the point.
    std::function<void(TPlaybackEngine*, qint64)> OnHandOver;
    // Sets the item's sound up ahead of its start so that it begins at AAtBytes of the player's
    // mixer's timeline; Play() then only makes it the playing item. False when this engine
    // cannot (it is left as it was only when nothing had been set up; see Booked()).
    virtual bool PlayAt(qint64 AAtBytes) {
        (void)AAtBytes;
        return false;
    }
    // The sound is set up by PlayAt() and Play() has not come yet.
    bool Booked() const { return FBooked; }

protected:
    void Fire(const TPlaybackEvent& AEvent) {
        if (AEvent) AEvent(this);
    }

    std::array<qint32, tmEndSilence> FTimeMarks{};
    std::unique_ptr<TAutoAmp> FAutoAmp;
    TPlaybackBed FBed;
    std::shared_ptr<TPreampValues> FPreamp; // shared with the level DSP of the audio thread
    qint32 FStartDelay = 0;
    bool FBooked = false;
    platform::MessageWindow::Handle FWnd;
    qint32 FItemId = 0;
    IPlaybackHost* FPlayback = nullptr;
    TTrackScanData FScanData;
    bool FHasReplayGain = false;
    TAJParams FAutoIntro;
    TPlaylistItem* FItem = nullptr;
    bool FOwnsItem = false;
    bool FLoop = false;
    bool FIsVoicetrack = false;
    bool FIsPrelisten = false;
    bool FIsSimpleStream = false;
    qint32 FDurationLimitEventId = 0;
    qint64 FVOPos = 0;
    qint32 FVOLen = 0;
    QString FFN;
    quint32 FPlaybackMixer = 0;
    quint32 FErrorCode = 0;
    TPlaybackState FPlaybackState = psNone;
    std::shared_ptr<TPreampValues> FBedPreamp; // shared with the bed's level DSP
    bool FSilenceNow = false;
};

class TStreamManager {
public:
    TStreamManager(quint32 AMixer, quint32 AMixerNoDSP, IPlaybackHost* APlayback = nullptr);
    // Drops a queued clean-up, then frees every engine.
    ~TStreamManager();
    TStreamManager(const TStreamManager&) = delete;
    TStreamManager& operator=(const TStreamManager&) = delete;

    // An engine for AFN (ItemId of the current playlist's current track, InitPlayback done)
    // at index 0. The caller checks ErrorCode of engine 0. ABeforeInit is given the engine
    // before it opens its source (a stream opened ahead).
    TPlaybackEngine* NewStream(const QString& AFN, bool ANoDSP,
                               const std::function<void(TPlaybackEngine*)>& ABeforeInit = nullptr);
    // An engine outside the list, owned by the caller, for secondary players and tools.
    // AMixer 0 = the music mixer.
    TPlaybackEngine* NewSimpleStream(const QString& AFN, quint32 AMixer, const platform::MessageWindow::Handle& AWnd);
    // Puts a preloaded engine at index 0 (the list owns it from then on).
    void InsertStream(TPlaybackEngine* AEngine);

    TPlaybackEngine* GetStream(qint32 AIndex) const { return FList.at(AIndex); }
    qint32 GetCount() const { return qint32(FList.size()); }
    qint32 Count() const { return GetCount(); }
    TPlaybackEngine* GetMainStream() const { return FList.isEmpty() ? nullptr : FList.first(); }
    const QList<TPlaybackEngine*>& List() const { return FList; }
    // Any engine in psPlay or psPause.
    bool IsMusic() const;
    // Queues the clean-up to the main thread (never runs it at once), so no engine is
    // freed inside its own event.
    void CleanupStreams();
    void UpdateMicBed();
    // Voice-track ducking of the music and of the voice track's bed.
    void UpdateVTLevels();
    // The class the manager would use for AFN (hook applied).
    TPlaybackEngineClass GetEngineClass(const QString& AFN) const;

    IPlaybackHost* Playback() const { return FPlayback; }
    quint32 Mixer() const { return FMixer; }
    quint32 MixerNoDSP() const { return FMixerNoDSP; }

    TStreamEngineGetStreamTypeEvent OnGetStreamType;

    // An engine for AFN outside the list (levels applied, not opened), owned by the caller:
    // the player's preload.
    TPlaybackEngine* CreateEngine(const QString& AFN, bool ANoDSP);

private:
    void ApplyStreamLevels(TPlaybackEngine* AEngine) const;
    void DoCleanupStreams();

    quint32 FMixer;
    quint32 FMixerNoDSP;
    QList<TPlaybackEngine*> FList; // owned
    IPlaybackHost* FPlayback;
    // Cleared when the manager goes, so a queued clean-up finds nothing to do.
    std::shared_ptr<TStreamManager*> FSelf;
    bool FCleanupQueued = false;
};
