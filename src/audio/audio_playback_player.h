// The player: TPlayback plays the rows of its current playlist one after another through its
// stream manager, with its hidden message window, its two timers, the levels that apply to
// all its engines, the playback debug log and its reports. Its implementation is split by
// topic: structure, window and levels (audio_playback_player.cpp), starting an item
// (audio_playback_start.cpp), time marks of the playing engine and start times
// (audio_playback_marks.cpp), the next item and the preload (audio_playback_next.cpp), the
// transport and the engine events (audio_playback_events.cpp), and the preparations that
// open, read and scan items off the main thread (audio_playback_prepare.cpp). Main thread only.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

#include "BaseType.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_host.h"
#include "audio_playback_timemarks.h"
#include "listener_list.h"

namespace platform {
class MessageWindow;
class Timer;
} // namespace platform
class TFileTypesArray;
class TPlFileType;
struct TFXParams;
class TPlaybackOptions;
class TPlaybackQueue;
class TPlayerSettings;
class TPrepareJob;
struct TPrepareScan;
class TProfileSettings;
class TSliderUpdateThread;
class TTrackSelector;
class TVolumeSlider;

// An item as it was started: the row, a clone owned by the record, its playlist.
struct TPlaybackStartedTrack {
    TPlaylistItem* OriginalItem = nullptr; // not owned
    qint32 OriginalIndex = -1;
    std::unique_ptr<TPlaylistItem> Item;   // clone
    qint32 Index = -1;
    TPlaylist* Playlist = nullptr;         // not owned
    qint32 FileType = 1;

    void Init();
    void Reset();
    void Update(TPlaylist* APlaylist, TPlaylistItem* AItem, qint32 AIndex);
    void SetIndex(qint32 AIndex) { Index = AIndex; }
    void SetFileType(qint32 AFileType) { FileType = AFileType; }
    void Assign(const TPlaybackStartedTrack& ASource);
};

// Hooks the owner gives the player.
struct TPlaybackExternalProcs {
    // A played file, or a downloaded list taken in: the owner may delete a downloaded file.
    std::function<void(const QString& AFileName)> GetFileAllowDelete;
    // The command executor.
    TExecCmdHandler ExecCmd;
    bool IsSecondary = false;

    void Init(TExecCmdHandler AExecCmd, std::function<void(const QString&)> AGetFileAllowDelete);
    void SetIsSecondary() { IsSecondary = true; }
};

// The next item opened in advance.
struct TPreloadedTrack {
    QString FN;
    TPlaybackEngine* E = nullptr; // owned until it starts
    TPlaylistEntry T;
    qint32 TagReadRes = 0;
    bool NeedSendTitle = false;
    QString StreamTitle;
    TTrackData* TrackData = nullptr; // owned
    QByteArray* Artwork = nullptr;   // owned
    // The preparation whose scan of the end and the mix point is still to come into TrackData.
    std::shared_ptr<TPrepareJob> Job;

    bool Check(const QString& AFN) const;
    // AFree also cancels the preparation.
    void Reset(bool AFree);
};

// The shuffle choice: the chosen row, kept while the row is still there, and the weighted
// selector of the playlist it was prepared for.
struct TSelectedRandomTrack {
    TSelectedRandomTrack();
    ~TSelectedRandomTrack();
    qint32 Index = -1;
    qint32 ItemId = 0;
    std::unique_ptr<TTrackSelector> Selector; // made on first use
    TPlaylist* Playlist = nullptr;            // not owned

    // Prepares the selector for APlaylist (a new history when the list or its size changed).
    void InitSelector(TPlaylist* APlaylist);
};

class TPlayback : public IPlaybackHost, public IPlaylistPlayer {
public:
    using TBeforePlayEvent = std::function<void(TPlayback* ASender, bool ASkipped)>;
    using TAfterPlayEvent = std::function<void(TPlayback* ASender, bool AError)>;
    using TStopEvent = std::function<void(TPlayback* ASender, bool ABreak)>;
    using TNotifyEvent = std::function<void(TPlayback* ASender)>;
    using TPlaylistChangeEvent = std::function<void(TPlayback* ASender, TPlaylist* APlaylist)>;
    using TPlayerCreatedEvent = std::function<void(TPlayback* ASender, TPlaybackEngine* APlayer)>;
    // Report types: 0 error, 1 information, 2 playlist insertion, 3 command executed.
    using TReportEvent = std::function<void(const QString& AMsg, qint32 AType)>;
    using TCustomSliderEvent = std::function<void(TPlayback* ASender, double APosition)>;
    using TAllowPlaycountEvent = std::function<void(TPlayback* ASender, bool& AAllow)>;

    TPlayback(quint32 AMixer, quint32 AMixerNoDSP, TTrackListBase* ATrackList, TGetCurrentTime AGetTimeFunc);
    ~TPlayback() override;
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // The program ends: playlists stop loading; IsShutdown tells.
    static void Shutdown();
    static bool IsShutdown();
    // A new run in the same process (the window tests start one per case).
    static void ResetShutdown();
    // Switches the shared "playbackdebuglog.txt" in ADir on for every player.
    static void EnableDebugLog(const QString& ADir);
    static bool IsDebugLogEnabled();
    static void PlaybackDebugLog(const QString& S);

    // ---- Transport ---------------------------------------------------------------------
    // Starts the current row of the current playlist; AFadeLen >= 0 fades out what plays.
    void Play(qint32 AFadeLen, bool AManual);
    // Replaces row AIndex by the tracks of the folder or playlist file it names.
    qint32 ExpandPlaylistItem(TPlaylist* APlaylist, qint32 AIndex);
    // Stops every engine: a fade of AFadeOutMs (0 = at once); a second stop cuts at once.
    void Stop(qint32 AFadeOutMs);
    void Pause(qint32 AFadeLen);
    void Unpause(qint32 AFadeLen);
    // Fades out what plays over AFadeLen ms and starts the next item (a manual next).
    void Next(qint32 AFadeLen);
    // Fades out what plays and starts the playable row before the current one, if any.
    void Prev(qint32 AFadeLen);
    // The item after the next one (nullptr when unknown, and in shuffle mode).
    TPlaylistItem* GetNextTrack2();

    // ---- Levels ------------------------------------------------------------------------
    void SetStreamVolume(double AValue);
    void SetStreamMicAtt(double AValue);
    void SetStreamGain(double AValue);
    void SetStreamMute(bool AValue);
    void SetStreamGainVT(double AValue) { FStreamGain2 = AValue; }
    void UpdateAutoAmp(const TFXParams& AValue);

    // ---- Access ------------------------------------------------------------------------
    TPlaylistItem* GetCurrentTrack() const;
    void SetCurrentPlaylist(TPlaylist* AValue);
    void ResetPlaylists();
    void ResetRelayInfo();
    void SetOnGetStreamType(TStreamEngineGetStreamTypeEvent AValue);
    void UpdateTrackInfoByFilename(const QString& AFN);
    bool VoicetrackNow() const;
    void DoReportEvent(const QString& AMsg, qint32 AType);
    // The player's station clock (its time function, else the program's station time).
    TDateTime GetCurrentTime() const;

    TPlaybackEngine* GetMainStream() const { return FStreamManager->GetMainStream(); }
    qint32 GetPlaybackPos() const;
    void SetPlaybackPos(qint32 AValue);
    qint32 GetPlaybackLen() const;
    qint32 GetPlaybackEndPos() const;
    qint32 GetPlaybackMixPos() const;
    TPlaybackState GetPlaybackState() const;

    // Recomputes mix, fade-out and cue-out of the playing engine (after the next item
    // changed, or marks were edited); ARescan scans the file again first.
    void UpdateCurrentTrackMixFade(bool ARescan);
    // ms the row plays before the next one starts; -1 for a container.
    qint32 GetItemDuration(TPlaylist* APlaylist, qint32 AIndex);
    // Expected start times from AStartTrack (-1 = the current row) of APlaylist (nullptr =
    // the current one).
    void UpdateStartTime(TPlaylist* APlaylist, qint32 AStartTrack, bool AUpdateCurrent);
    void ResetStartTime(TPlaylist* APlaylist, bool AResetAll);

    TPlaybackOptions* Options() const { return FOptions.get(); }
    TPlaybackQueue* PlaybackQueue() const { return FPlaybackQueue.get(); }
    TStreamManager* StreamManager() const { return FStreamManager.get(); }
    TPlaylist* GetCurrentPlaylistP() const { return FCurrentPlaylist; }
    TPlaylist* NextPlaylist() const { return FNextPlaylist; }
    void SetNextPlaylist(TPlaylist* AValue) { FNextPlaylist = AValue; }
    TPlaylistItem* NextTrack() const { return FNextTrack; }
    const TPlaybackStartedTrack& LastStarted() const { return FLastStarted; }
    const TPlaybackStartedTrack& PrevTrack() const { return FPrevTrack; }
    const TPlaybackStartedTrack& PrevTrack2() const { return FPrevTrack2; }
    TPlaylistItem* RelayInfo() const { return FRelayInfo.get(); }
    bool StopFlag() const { return FStopFlag; }
    bool ExpectedPlaying() const { return FExpectedPlaying; }
    qint32 CurrentFileType() const { return FCurrentFileType; }
    const QByteArray* CurrentArtwork() const { return FCurrentArtwork.get(); }
    platform::MessageWindow::Handle Wnd() const;
    TVolumeSlider* VolSliderStream() const { return FVolSliderStream.get(); }
    TVolumeSlider* VolSliderMic() const { return FVolSliderMic.get(); }
    TVolumeSlider* VolSliderCustom() const { return FVolSliderCustom.get(); }
    qint32 DelayTrackStart() const { return FDelayTrackStart; }

    // Set by the owner after creation.
    TFileTypesArray* FileTypes = nullptr;
    TPlayerSettings* PlayerSettings = nullptr;
    TProfileSettings* ProfileSettings = nullptr;
    TSilenceDetectorBase* SilenceDetector = nullptr;
    TInputManager* InputManager = nullptr;
    TMicrophoneBase* Microphone = nullptr;
    TPlaybackExternalProcs ExternalProcs;
    bool MarkAsPlayed = true;
    bool PlaycountUpdate = true;
    bool UseProfileBreak1 = true;
    bool MixDown = false;
    // Nesting level of the container whose inner player this is (0 = not inside a container).
    qint32 ContainerDepth = 0;

    TBeforePlayEvent OnBeforePlay;
    TPlayerCreatedEvent OnPlayerCreated;
    // Whether OnPlayerCreated may add to the starting item's sound (an auto-intro): the next
    // item is then not set up ahead of its start, so that its start chooses as it always did.
    std::function<bool(TPlayback*)> OnPlayerCreatedAddsSound;
    TAfterPlayEvent OnAfterPlay;
    TStopEvent OnStop;
    TPlaybackEvent OnTrackEnd;
    TNotifyEvent OnBeforeCreateStream;
    TNotifyEvent OnNextTrackUpdate;
    TNotifyEvent OnPlayingTitleUpdate;
    TPlaylistChangeEvent OnPlaylistChange;
    TNotifyEvent OnCurrentPlaylistChange;
    TNotifyEvent OnNetStreamReady;
    TNotifyEvent OnOutroMark;
    TNotifyEvent OnStreamInfoUpdate;
    TReportEvent OnReportEvent;
    TCustomSliderEvent OnCustomSlider;
    // The microphone attenuation or the gain term was set or stepped (main thread or not).
    TNotifyEvent OnStreamTermsChange;
    TAllowPlaycountEvent OnAllowUpdatePlaycount;
    TNotifyEvent OnDurationLimit;
    TPlaybackEvent OnMixPoint;
    TPlaybackEvent OnFadeOutPoint;
    // The queue changed: every view of the queue listens through its own handle, so a view that
    // goes (a closed window) stops only its own updates.
    TListenerList OnPlaybackQueueChange;

    // ---- IPlaybackHost -----------------------------------------------------------------
    platform::MessageWindow::Handle GetWndHandle() const override { return Wnd(); }
    bool GetMixDown() const override { return MixDown; }
    TPlayerSettings* GetPlayerSettings() const override { return PlayerSettings; }
    void ReportEvent(const QString& AMsg, qint32 AType) override { DoReportEvent(AMsg, AType); }
    double GetStreamGain() const override { return FStreamGain; }
    double GetStreamVolume() const override { return FStreamVolume; }
    double GetStreamMicAtt() const override { return FStreamMicAtt; }
    double GetStreamGainVT() const override { return FStreamGain2; }
    bool GetStreamMute() const override { return FStreamMute; }
    TMicrophoneBase* GetMicrophone() const override { return Microphone; }
    TVolumeSlider* GetVolSliderVT() const override { return FVolSliderVT.get(); }
    TPlaylist* GetCurrentPlaylist() const override { return FCurrentPlaylist; }
    void InvalidateNextTrack() override;
    bool DebugLogEnabled() const override { return IsDebugLogEnabled(); }
    void DebugLog(const QString& S) override { PlaybackDebugLog(S); }

    // ---- IPlaylistPlayer ---------------------------------------------------------------
    TPlaylist* CurrentPlaylist() override { return FCurrentPlaylist; }
    qint32 LastStartedIndex() override { return FLastStarted.Index; }
    void SetLastStartedIndex(qint32 AIndex) override { FLastStarted.Index = AIndex; }
    TPlaylistItem* LastStartedItem() override { return FLastStarted.OriginalItem; }
    void SetLastStartedItem(TPlaylistItem* AItem) override { FLastStarted.OriginalItem = AItem; }
    TPlaylistItem* NextTrackItem() override { return FNextTrack; }
    bool IsQueued(TPlaylistItem* AItem) override;
    bool RepeatList() override;
    void PlaylistChanged(TPlaylist* APlaylist) override;
    void QueueRemoveMissing() override;
    TTrackListBase* TrackList() override { return FTrackList; }
    void NextTrackInfoUpdated(TPlaylist* APlaylist, qint32 AIndex) override;

private:
    // ---- Structure (audio_playback_player.cpp) ------------------------------------------
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void NetStreamStatus(qint32 AKind, qint32 AItemId);
    void NextTrackTimerTimer();
    void EvalNextTrackTimerTimer();
    void SliderUpdate(TVolumeSlider* ASlider);
    void QueueChanged();
    void PostNextTrack(quintptr AWParam);
    const TPlFileType* FileTypeAt(qint32 AIdx) const;
    // A stream address without its login, for the log and reports.
    static QString SafeName(const QString& AName);

    // ---- Starting an item (audio_playback_start.cpp) ------------------------------------
    qint32 SpecialItemStep(QString& AName);
    qint32 ExpandItem(TPlaylist* APlaylist, qint32 AIndex, const QString& AName = QString());
    static bool IsExpandable(const QString& AName);
    static bool IsPlainAudioFile(const QString& AName);
    bool AllowUpdatePlaycount();
    // The start once the item's file is open (or known not to open): its tags, the play
    // count's decision, the skip rules and DoStartPlayback. AJob: the item's preparation.
    void ContinueStart(const QString& AName, bool AManual, const std::shared_ptr<TPrepareJob>& AJob);
    // ACountPlay: the play is counted (and written back) once the engine plays.
    void DoStartPlayback(const QString& AName, qint32 AFileType, const std::shared_ptr<TPrepareJob>& AJob,
                         bool ACountPlay);
    // The play count, the last-played date and history of the started row, written back off
    // the main thread.
    void CountPlay(TPlaylistItem* AItem, const QString& AName, TPlaybackEngine* AEngine);
    // The item's sound settings on its engine: ReplayGain (and the scan when not preloaded),
    // the marks (with the voice-track rules), the level terms and the file type's bed.
    // AAhead: set up before the item is the current one (no row after it is known yet).
    // AJob: the item's preparation, whose scan is taken when it was made for these settings.
    void ApplyItemToEngine(TPlaybackEngine* AEngine, TPlaylistItem* AItem, const QString& AName, qint32 AFileType,
                           TTrackData* AData, bool APreloaded, bool AAhead,
                           const std::shared_ptr<TPrepareJob>& AJob = nullptr);
    // Wires the engine's events to the player.
    void WireEngine(TPlaybackEngine* AEngine);

    // ---- Time marks (audio_playback_marks.cpp) ------------------------------------------
    void ComputeTimeMarks(TPlaylistItem* AItem, qint32 AFileType, TTimeMarkValues& AMarks);
    // UpdateStartTime; at the start of the playing item AStarted is when it sounded, and the
    // times count from there instead of from now less the item's position.
    void UpdateStartTimes(TPlaylist* APlaylist, qint32 AStartTrack, bool AUpdateCurrent, const TDateTime* AStarted);
    // The same for an item that is not the player's current one yet: its scan data, its
    // engine and the row after it given.
    void ComputeTimeMarks(TPlaylistItem* AItem, qint32 AFileType, TTimeMarkValues& AMarks, const TTrackData* AData,
                          TPlaybackEngine* AEngine, TPlaylistItem* ANext);
    void PrepareVoiceTrack(TTimeMarkValues& AMarks, TPlaybackEngine* AEngine);
    void ApplyVoiceTrackMix(TTimeMarkValues& AMarks, TPlaylistItem* AItem, TPlaybackEngine* AEngine);
    bool VoiceTrackRulesBlocked() const;
    double GetMixDetectThreshold(TPlaylistItem* AItem, const QString& AName, qint32 AFileType);
    bool ApplyReplayGain(const TPlaylistEntry& ATrack, TTrackData* ATrackData);

    // ---- Next item and preload (audio_playback_next.cpp) --------------------------------
    void EvaluateNextTrack(qint32 ADepth);
    void PeekNextTrack(TPlaylistItem*& ANext, TPlaylist*& APlaylist);
    void SetNextTrack();
    void DoOnNextTrackUpdate();
    QString ResolveItemFileName(const QString& AName, bool APreloadOffset);
    qint32 ShuffleChoice();
    // The evaluated next row still lives in a living playlist.
    bool NextTrackValid() const;

    // ---- Transport and engine events (audio_playback_events.cpp) ------------------------
    void FadeOutAll(qint32 AFadeLen);
    void StartNextTrack();
    void NextTrackStep();
    void MixEvent(TPlaybackEngine* AEngine);
    // ---- Joining the next item at the mix point's frame (audio_playback_handover.cpp) ----
    // The playing engine tells ahead where on the mixer its mix point will play (AAt, -1:
    // no longer known): the preloaded next item's sound is set up to begin exactly there,
    // while its start (current row, title, log, start times) still comes with the mix event.
    void HandOver(TPlaybackEngine* AEngine, qint64 AAt);
    // Whether the preloaded engine is the one the next start will take, as it is.
    bool CanHandOver(TPlaybackEngine* AEngine, QString& AName, qint32& AFileType);
    // The preloaded engine set up ahead and not started is dropped (its sound with it): what
    // starts next is opened afresh. Taken back from the mixer first: when the mixer has not
    // reached its frame yet, none of it is ever heard.
    void CancelBookedStart(const char* AWhy);
    // A change that may turn the next start to another item, or to none (an option, the
    // list, the queue): the set-up is checked at once, not when the next item is evaluated
    // again, so that the change wins over a point that comes meanwhile.
    void CheckBookedStart();
    // When the engine's first frame was mixed, on the station clock: the mixing thread notes
    // it, so a start the player's thread handles late is still dated when it sounded. Now
    // when the engine has not sounded yet.
    TDateTime SoundStartTime(TPlaybackEngine* AEngine) const;
    // The throttle against runaway skipping would hold the next mix event's step back.
    bool MixThrottleHolds() const;
    void EndEvent(TPlaybackEngine* AEngine);
    void DurationLimitEvent(TPlaybackEngine* AEngine);
    void PreloadEvent(TPlaybackEngine* AEngine);
    // Runs a step of an event handler; an exception becomes an error report.
    void Guarded(const char* AWhere, const std::function<void()>& AStep);

    // ---- Preparations off the main thread (audio_playback_prepare.cpp) ------------------
    // AName is opened by a file engine: a preparation opens, reads and scans it.
    bool PreparedItem(const QString& AName) const;
    // The scan of an item as its start sets it up.
    TPrepareScan ScanRequest(const TPlaylistItem* AItem, double AMixThreshold, double AReplayGain) const;
    // The scan of AItem under AName as its start would set it up before its tags are read.
    TPrepareScan ScanRequestAhead(TPlaylistItem* AItem, const QString& AName, qint32& AFileType);
    // A preparation of AItem under AName: its file opened, its tags read into a copy of its
    // record, and (AScan) the scan with AScanParams.
    std::shared_ptr<TPrepareJob> StartPreparation(const TPlaylistItem* AItem, const QString& AName, bool AWantArtwork,
                                                  bool AScan, const TPrepareScan& AScanParams);
    // Waits a short bound for the preparation to be opened and tagged (then a little for its
    // scan); runs nothing else meanwhile. True when it is opened.
    bool WaitPrepared(TPrepareJob* AJob, qint32 ABoundMs);
    // Opened (for a mixdown tagged and scanned too): what a start takes; tags and a scan
    // that come later are taken as they come.
    bool StartReady(const TPrepareJob* AJob) const;
    // The start of the current row waits for its preparation while the main thread goes on:
    // the preparation's result or the bound (ABoundMs from now) resumes it.
    void BeginPendingStart(const std::shared_ptr<TPrepareJob>& AJob, const QString& AName, bool AManual,
                           qint32 ABoundMs);
    void ResumePendingStart();
    // A start still waiting for its file is given up (another start, a stop).
    void CancelPendingStart();
    bool StartPending() const;
    // The preload's preparation is opened: FPreloaded takes it.
    void TakePreload(std::shared_ptr<TPrepareJob> AJob);
    // The scan of an item starting on AEngine: the preparation's when it was made for these
    // settings, else a scan of its own; what is not scanned yet comes with OnScanned.
    void TakeScan(TPlaybackEngine* AEngine, TPlaylistItem* AItem, const QString& AName, double AMixThreshold,
                  TTrackData* AData, const std::shared_ptr<TPrepareJob>& AJob);
    // The scan of the item on AEngine comes later: it completes the item's track data and its
    // marks when it comes, if AEngine still plays that item.
    void WatchScan(const std::shared_ptr<TPrepareJob>& AJob, TPlaybackEngine* AEngine, bool ARescan);
    // The tags of the item started on AEngine come later (a slow tag reader): the row takes
    // them, and its play is counted, when they come, if AEngine still plays it.
    void WatchTags(const std::shared_ptr<TPrepareJob>& AJob, TPlaybackEngine* AEngine);
    void TagsArrived(TPrepareJob* AJob);
    // The handler of the playing item's preparation: its late tags and scan.
    void SetPlayingHandler(TPrepareJob* AJob);
    // The scan came: into the preloaded track data, or the playing item's (AApply: its marks
    // and what shows them follow at once).
    void ScanArrived(TPrepareJob* AJob, bool AApply);
    // Frees every preparation of the player (it goes).
    void CancelPreparations();
    // The record of a container's first file (the marks of a container are computed on it):
    // read off the main thread and kept a while. False while it is not read yet: ARecord
    // then names the file only, and the marks are computed again when it comes.
    bool FirstFileRecord(const QString& AFile, TPlaylistEntry& ARecord);

    qint64 FPrevMixEventTS = 0;
    qint32 FNextTrackCount = 0;
    // The engine whose mix point the preloaded engine was set up to join; set while its mix
    // event starts the next item (only that start takes the set-up engine).
    TPlaybackEngine* FBookedFrom = nullptr;
    bool FStartingBooked = false;
    bool FCheckingBooked = false;
    // While the next item's sound is set up ahead: that item, which the player's state does
    // not show as current yet (VoicetrackNow answers as its start will see it).
    const TPlaylistItem* FAheadItem = nullptr;
    TPlaylist* FCurrentPlaylist = nullptr;
    TPlaylist* FNextPlaylist = nullptr;
    std::unique_ptr<TStreamManager> FStreamManager;
    TPlaylistItem* FNextTrack = nullptr;
    bool FStopFlag = false;
    bool FExpectedPlaying = false;
    TGetCurrentTime FGetCurrentTime;
    qint32 FCurrentFileType = 1;
    std::unique_ptr<QByteArray> FCurrentArtwork;
    std::unique_ptr<platform::Timer> FNextTrackTimer;
    bool FInNextTrackTimer = false;
    bool FInEvalNextTrackTimer = false;
    std::unique_ptr<TPlaybackQueue> FPlaybackQueue;
    std::unique_ptr<platform::Timer> FEvalNextTrackTimer;
    std::unique_ptr<TPlaybackOptions> FOptions;
    std::unique_ptr<TTrackData> FTrackData;
    TPlaybackStartedTrack FLastStarted;
    TPlaybackStartedTrack FPrevTrack;
    TPlaybackStartedTrack FPrevTrack2;
    std::unique_ptr<TPlaylistItem> FRelayInfo;
    std::unique_ptr<TVolumeSlider> FVolSliderStream, FVolSliderMic, FVolSliderVT, FVolSliderCustom;
    std::unique_ptr<TSliderUpdateThread> FSliderUpdateThrd;
    double FStreamVolume = 100;
    double FStreamMicAtt = 0;
    double FStreamGain2 = 0;
    double FStreamGain = 0;
    bool FStreamMute = false;
    qint32 FDelayTrackStart = 0;
    TPreloadedTrack FPreloaded;
    TSelectedRandomTrack FRandomTrack;
    // The last item ended at a break: it played in full, the next item follows it.
    bool FBreakStopped = false;
    qint32 FMixEventRepeatState = -1;
    qint32 FMixEventBreakState = -1;
    std::unique_ptr<platform::MessageWindow> FWnd;
    TTrackListBase* FTrackList = nullptr;

    // The next item's preparation until the preload takes it.
    std::shared_ptr<TPrepareJob> FPreloadJob;
    bool FPreloadNoDSP = false;
    // The start waiting for its file.
    struct TPendingStart {
        std::shared_ptr<TPrepareJob> Job;
        TPlaylist* Playlist = nullptr;
        qint32 ItemId = 0;
        QString Name;
        bool Manual = false;
    } FPending;
    std::unique_ptr<platform::Timer> FPendingTimer;
    // The playing item's scan still to come, the engine it is for, and whether it is a rescan
    // of the ends' silence (the mix point kept).
    std::shared_ptr<TPrepareJob> FScanJob;
    TPlaybackEngine* FScanEngine = nullptr;
    bool FScanIsRescan = false;
    // The playing item's tags still to come, and the engine they are for.
    std::shared_ptr<TPrepareJob> FTagJob;
    TPlaybackEngine* FTagEngine = nullptr;
    // Records of containers' first files, and their reads under way.
    struct TFirstFile {
        TPlaylistEntry T;
        qint64 ReadAt = 0;
    };
    QHash<QString, TFirstFile> FFirstFiles;
    QHash<QString, std::shared_ptr<TPrepareJob>> FFirstFileJobs;
    // Handed to the preparations' handlers: gone with the player.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
