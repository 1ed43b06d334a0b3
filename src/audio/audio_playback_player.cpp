// TPlayback: construction, hidden window, timers, levels, access, debug log and reports.
#include "audio_playback_player.h"
#include "thrd_trackinfoload.h"

#include <QDir>
#include <mutex>

#include "audio_autoamp.h"
#include "audio_levels.h"
#include "audio_playback_queue.h"
#include "audio_prepare.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_engines_url.h"
#include "cv_utils.h"
#include "hv_logger.h"
#include "hv_utils.h"
#include "messagewindow.h"
#include "timer.h"

namespace {

// Atomic because the flags are read without a lock. Shutdown sets this one and nothing but
// ResetShutdown clears it.
std::atomic<bool> g_shutdown{false};
std::atomic<bool> g_debugLogEnabled{false};
// Guards the folder, the log pointer and each write through it, so lines from several threads do
// not mix.
std::mutex g_debugLogLock;
// Read once, when the first line creates the log. A later EnableDebugLog with another folder does
// not move a log that is already open.
QString g_debugLogDir;
std::unique_ptr<TLog> g_debugLog;

} // namespace

// ---- Records ---------------------------------------------------------------------------

void TPlaybackStartedTrack::Init() {
    // Unlike Reset, this also sets Index to -1, which PeekNextTrack takes as "no row started yet".
    // The original item, its index and the file type are left as they are.
    Item.reset();
    Index = -1;
    Playlist = nullptr;
}

void TPlaybackStartedTrack::Reset() {
    // Index is kept on purpose: when the list has no current row, PeekNextTrack goes on from the
    // place of the last started row.
    Item.reset();
    OriginalItem = nullptr;
    Playlist = nullptr;
}

// Item is a clone owned by this record, so it outlives the row it was taken from. OriginalItem is
// just a pointer into the list and may go stale when the row is deleted. AIndex goes to
// OriginalIndex, while Index stays unchanged.
void TPlaybackStartedTrack::Update(TPlaylist* APlaylist, TPlaylistItem* AItem, qint32 AIndex) {
    Reset();
    OriginalItem = AItem;
    OriginalIndex = AIndex;
    if (AItem) Item.reset(AItem->Clone());
    Playlist = APlaylist;
}

// A deep copy: each record gets its own clone of the item, so resetting one does not free the
// other's. The test for self-assignment spares a needless clone.
void TPlaybackStartedTrack::Assign(const TPlaybackStartedTrack& ASource) {
    if (&ASource == this) return;
    OriginalItem = ASource.OriginalItem;
    OriginalIndex = ASource.OriginalIndex;
    Item.reset(ASource.Item ? ASource.Item->Clone() : nullptr);
    Index = ASource.Index;
    Playlist = ASource.Playlist;
    FileType = ASource.FileType;
}

void TPlaybackExternalProcs::Init(TExecCmdHandler AExecCmd, std::function<void(const QString&)> AGetFileAllowDelete) {
    ExecCmd = std::move(AExecCmd);
    GetFileAllowDelete = std::move(AGetFileAllowDelete);
    IsSecondary = false;
}

// A name alone is not a match. PreloadEvent fills in FN before the engine exists, so E must be
// there too. Letter case is ignored.
bool TPreloadedTrack::Check(const QString& AFN) const {
    return !FN.isEmpty() && E && FN.compare(AFN, Qt::CaseInsensitive) == 0;
}

// With AFree the record deletes the engine, track data and artwork and cancels the job. Without it
// the pointers are merely forgotten, so a caller that still needs them, or must free them, has to
// take them first.
void TPreloadedTrack::Reset(bool AFree) {
    if (AFree) {
        delete E;
        delete TrackData;
        delete Artwork;
        if (Job) Job->Cancel();
    }
    Job.reset();
    E = nullptr;
    TrackData = nullptr;
    Artwork = nullptr;
    FN.clear();
    T.Reset();
    TagReadRes = 0;
    NeedSendTitle = false;
    StreamTitle.clear();
}

// ---- Class operations ------------------------------------------------------------------

void TPlayback::Shutdown() {
    // The flag goes up first, then each list is told to stop, and only then comes the wait. The
    // loaders can so wind down side by side within the one wait instead of one after another.
    g_shutdown = true;
    for (TPlaylist* pl : audio_playback::AllPlaylists()) pl->StopInfoLoad();
    // Loaders end within their current row; one that is stuck in a read is left behind, and
    // the exit never waits for it.
    TTrackInfoLoader::WaitOrLeaveBehind(1000);
}

bool TPlayback::IsShutdown() { return g_shutdown; }

void TPlayback::ResetShutdown() { g_shutdown = false; }

void TPlayback::EnableDebugLog(const QString& ADir) {
    // The folder is stored under the lock before the flag is raised, so a thread that sees logging
    // enabled finds the folder set when it gets the lock.
    std::lock_guard<std::mutex> lock(g_debugLogLock);
    g_debugLogDir = ADir;
    g_debugLogEnabled = true;
}

bool TPlayback::IsDebugLogEnabled() { return g_debugLogEnabled; }

void TPlayback::PlaybackDebugLog(const QString& S) {
    // Tested before the lock, so a disabled log costs callers one atomic read.
    if (!g_debugLogEnabled) return;
    std::lock_guard<std::mutex> lock(g_debugLogLock);
    if (!g_debugLog) {
        // A slash is added only where it is missing: "/a" and "/a/" both give
        // "/a/playbackdebuglog.txt". An empty folder leaves the bare, relative file name.
        QString dir = g_debugLogDir;
        if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
        g_debugLog = std::make_unique<TLog>(dir + QStringLiteral("playbackdebuglog.txt"), 2);
    }
    g_debugLog->Log(S);
}

QString TPlayback::SafeName(const QString& AName) {
    // File names pass unchanged; just stream addresses go through the clean-up before they are
    // written to the log.
    return hv_utils::IsURL(AName) ? hv_utils::CleanStreamURL(AName, true) : AName;
}

// ---- Construction ----------------------------------------------------------------------

TPlayback::TPlayback(quint32 AMixer, quint32 AMixerNoDSP, TTrackListBase* ATrackList, TGetCurrentTime AGetTimeFunc) {
    DebugLog(QStringLiteral("PlaybackInit"));
    FGetCurrentTime = std::move(AGetTimeFunc);
    FStreamVolume = 100;
    FTrackList = ATrackList;
    FStreamManager = std::make_unique<TStreamManager>(AMixer, AMixerNoDSP, this);
    FWnd = std::make_unique<platform::MessageWindow>(
        [this](quint32 m, quintptr w, qintptr l) { return WndProc(m, w, l); });
    FLastStarted.Init();
    FPrevTrack.Init();
    FPrevTrack2.Init();
    // Nothing has been preloaded yet, so the fields are cleared without freeing anything.
    FPreloaded.Reset(false);
    FNextTrackTimer = std::make_unique<platform::Timer>(50, [this] { NextTrackTimerTimer(); });
    FPlaybackQueue = std::make_unique<TPlaybackQueue>();
    FPlaybackQueue->OnChange = [this] { QueueChanged(); };
    // InvalidateNextTrack only clears the next item and enables this timer. A burst of list or
    // queue changes within one interval therefore ends in a single evaluation.
    FEvalNextTrackTimer = std::make_unique<platform::Timer>(100, [this] { EvalNextTrackTimerTimer(); });
    FPendingTimer = std::make_unique<platform::Timer>(1000, [this] { Guarded("Start", [this] { ResumePendingStart(); }); });
    FPendingTimer->setSingleShot(true);
    FOptions = std::make_unique<TPlaybackOptions>(this);
    FRelayInfo = std::make_unique<TPlaylistItem>();
    FTrackData = std::make_unique<TTrackData>();
    // The four sliders share one handler, and SliderUpdate tells them apart by pointer. A further
    // slider needs its own branch there and a place in the thread's list below.
    for (auto* s : {&FVolSliderStream, &FVolSliderMic, &FVolSliderVT, &FVolSliderCustom}) {
        *s = std::make_unique<TVolumeSlider>();
        (*s)->OnSliderUpdate = [this](TVolumeSlider* sl) { SliderUpdate(sl); };
    }
    // The thread works on raw pointers, so the sliders must exist before it is created and must
    // outlive it.
    FSliderUpdateThrd = std::make_unique<TSliderUpdateThread>(std::vector<TVolumeSlider*>{
        FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()});
    FSliderUpdateThrd->Start();
}

TPlayback::~TPlayback() {
    DebugLog(QStringLiteral("PlaybackDone"));
    // A list that outlives its player forgets it, so a track-info update still posted by the
    // list's loader cannot reach a freed player.
    for (TPlaylist* list : audio_playback::AllPlaylists())
        if (list->Playback() == static_cast<IPlaylistPlayer*>(this)) list->SetPlayback(nullptr);
    // The slider thread has to be gone before the sliders are freed, since it holds plain pointers
    // to them.
    FSliderUpdateThrd->Stop();
    FSliderUpdateThrd.reset(); // waits for the thread
    FVolSliderStream.reset();
    FVolSliderMic.reset();
    FVolSliderVT.reset();
    FVolSliderCustom.reset();
    // Expires the weak pointer held by the preload's ready callback, which then returns before it
    // touches this object. It comes before the preparations are cancelled, so a late callback
    // finds it expired.
    FAlive.reset();
    CancelPreparations();
    // Frees a preloaded engine the start never took over, along with its track data and artwork.
    FPreloaded.Reset(true);
    FCurrentArtwork.reset();
    FLastStarted.Reset();
    FPrevTrack.Reset();
    FPrevTrack2.Reset();
    // The engines go with the stream manager, and freeing one may serve calls of the main
    // thread meanwhile (a container's inner list reporting its track info): the others no
    // longer report to this player.
    for (TPlaybackEngine* e : FStreamManager->List()) {
        e->OnMixEvent = nullptr;
        e->OnEndEvent = nullptr;
        e->OnFadeOutEvent = nullptr;
        e->OnOutroEvent = nullptr;
        e->OnUpdate = nullptr;
        e->OnStartSilenceEnd = nullptr;
        e->OnPreloadEvent = nullptr;
        e->OnDurationLimit = nullptr;
        e->OnHandOver = nullptr;
    }
    FBookedFrom = nullptr;
    FStreamManager.reset();
    FRelayInfo.reset();
    FWnd.reset();
    FNextTrackTimer.reset();
    FEvalNextTrackTimer.reset();
    FPendingTimer.reset();
    FPlaybackQueue.reset();
    FOptions.reset();
    FTrackData.reset();
}

platform::MessageWindow::Handle TPlayback::Wnd() const { return FWnd->handle(); }

// ---- Hidden window and timers ----------------------------------------------------------

qintptr TPlayback::WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam) {
    switch (AMsg) {
    case platform::msg::WM_NETSTREAM_STATUS:
        NetStreamStatus(qint32(AWParam), qint32(ALParam));
        return 0;
    case platform::msg::WM_NEXT_TRACK:
        // 1 moves on at once, within this message. Other values enable the timer, so the step
        // comes with its next tick; 2 also zeroes FPrevMixEventTS first.
        if (AWParam == 1) {
            NextTrackStep();
        } else {
            if (AWParam == 2) FPrevMixEventTS = 0;
            FNextTrackTimer->setEnabled(true);
        }
        return 0;
    case platform::msg::WM_TL_SELECTED:
        // EvaluateNextTrack left its update open while a track list entry was being chosen in the
        // background. The next item's info is now stale and is loaded again. If the next item was
        // invalidated in the meantime, there is nothing to load and the update is announced
        // directly.
        if (FNextPlaylist && FNextTrack) {
            FNextTrack->InfoLoaded = false;
            FNextPlaylist->LoadTrackInfo();
        } else {
            DebugLog(QStringLiteral("TLReady(2)"));
            DoOnNextTrackUpdate();
        }
        return 0;
    default:
        return 0;
    }
}

// Posted, not called: the step runs from the message loop after the present handler has returned,
// so an engine's event code is not re-entered.
void TPlayback::PostNextTrack(quintptr AWParam) { FWnd->post(platform::msg::WM_NEXT_TRACK, AWParam, 0); }

void TPlayback::NextTrackTimerTimer() {
    // A tick that was already under way when the timer was disabled must not move on to another
    // item.
    if (!FNextTrackTimer->enabled()) return;
    NextTrackStep();
}

void TPlayback::EvalNextTrackTimerTimer() {
    if (!FEvalNextTrackTimer->enabled()) return;
    // Makes the timer fire once per request; InvalidateNextTrack enables it again.
    FEvalNextTrackTimer->setEnabled(false);
    // Keeps a tick that arrives during an evaluation from starting a second one inside it.
    if (FInEvalNextTrackTimer) return;
    FInEvalNextTrackTimer = true;
    try {
        // An item found by a direct evaluation since the request is kept, not worked out again.
        if (!FNextTrack) EvaluateNextTrack(0);
    } catch (...) {
        // Without this, one exception would leave the flag set and block each later evaluation by
        // the timer.
        FInEvalNextTrackTimer = false;
        throw;
    }
    FInEvalNextTrackTimer = false;
}

void TPlayback::NetStreamStatus(qint32 AKind, qint32 AItemId) {
    if (SilenceDetector) SilenceDetector->Reset();
    TPlaybackEngine* engine = nullptr;
    // The message carries an item id, not an engine pointer, so an engine freed in the meantime is
    // simply not found. Engines other than the preloaded one are preferred, because an item may
    // have both under the same id.
    for (TPlaybackEngine* e : FStreamManager->List())
        if (e->ItemId() == AItemId && e->Kind() == pkNetworkStream && e != FPreloaded.E) {
            engine = e;
            break;
        }
    if (!engine && FPreloaded.E && FPreloaded.E->ItemId() == AItemId && FPreloaded.E->Kind() == pkNetworkStream)
        engine = FPreloaded.E;
    if (!engine) return;
    auto* url = dynamic_cast<TPlaybackEngineURL*>(engine);
    // Looked up in the current playlist only, so item is null for a row that was deleted or
    // belongs to another list. The cases below must allow for that.
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->GetItemById(AItemId) : nullptr;
    const TPlayerSettings defaults;
    const TPlayerSettings& ps = PlayerSettings ? *PlayerSettings : defaults;
    switch (AKind) {
    case 0: {
        if (!item || !url) break;
        // Logins in the address are never shown.
        const bool hide = ProfileSettings ? ProfileSettings->HideStreamURL : TProfileSettings().HideStreamURL;
        const QString address = hide ? ps.StrStreamHideURL : hv_utils::CleanStreamURL(engine->FN(), true);
        const QString status = url->GetNSStatus();
        // The title doubles as a status line: status "Connecting" and address "radio" show as
        // "[Connecting] radio".
        item->TrackTitle = status.isEmpty() ? address : QStringLiteral("[%1] %2").arg(status, address);
        FCurrentPlaylist->DoPlaylistUpdated();
        break;
    }
    case 1:
        if (url) url->StartChecker();
        // A preloaded engine has not been started yet, so its fade in is left for later.
        if (engine != FPreloaded.E) engine->FadeIn();
        if (OnNetStreamReady) OnNetStreamReady(this);
        if (item && item == FNextTrack) {
            DebugLog(QStringLiteral("NETSTATUS_READY-NextTrack"));
            DoOnNextTrackUpdate();
        }
        break;
    case 3: {
        if (!url) break;
        const QString song = url->GetNSSongTitle();
        // With the stream name included, song "A" on stream "B" becomes "A (B)", and a blank song
        // gives just "B".
        QString title = song;
        if (ProfileSettings && ProfileSettings->IncludeStreamNameInTitle)
            title = song.trimmed().isEmpty() ? url->GetNSStreamName()
                                             : QStringLiteral("%1 (%2)").arg(song, url->GetNSStreamName());
        TPlaylistItem* current = GetCurrentTrack();
        if (item && (item == current || item == FNextTrack)) {
            // A broadcast title set on the item takes precedence over what the stream sends.
            item->TrackTitle = item->BroadcastTitle.isEmpty() ? title : item->BroadcastTitle;
            if (item == FNextTrack && engine == FPreloaded.E) {
                // The item is not on air yet, so its title is kept with the preload and marked as
                // still to be sent.
                FPreloaded.NeedSendTitle = true;
                FPreloaded.StreamTitle = item->TrackTitle;
            }
        }
        if (FCurrentPlaylist) FCurrentPlaylist->DoPlaylistUpdated();
        if (engine == GetMainStream() && OnPlayingTitleUpdate) OnPlayingTitleUpdate(this);
        break;
    }
    case 4: {
        const int code = url ? url->GetNSErrCode() : int(engine->ErrorCode());
        DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(hv_utils::GetErrorText(code, false)), 0);
        break;
    }
    default:
        break;
    }
}

// ---- Levels ----------------------------------------------------------------------------

void TPlayback::SetStreamVolume(double AValue) {
    // A slide still running would overwrite the new value at its next update, so it is stopped
    // first.
    FVolSliderStream->Stop();
    FStreamVolume = AValue;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetVolume(AValue);
}

void TPlayback::SetStreamMicAtt(double AValue) {
    FVolSliderMic->Stop();
    FStreamMicAtt = AValue;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetMic(AValue);
    if (OnStreamTermsChange) OnStreamTermsChange(this);
}

void TPlayback::SetStreamGain(double AValue) {
    FStreamGain = AValue;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetGain(AValue);
    if (OnStreamTermsChange) OnStreamTermsChange(this);
}

void TPlayback::SetStreamMute(bool AValue) {
    FStreamMute = AValue;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetMute(AValue);
}

// Writes the levels directly and not through the setters, which would stop the very slider that is
// reporting.
void TPlayback::SliderUpdate(TVolumeSlider* ASlider) {
    const double pos = ASlider->GetPosition();
    if (ASlider == FVolSliderStream.get()) {
        FStreamVolume = pos;
        for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetVolume(pos);
    } else if (ASlider == FVolSliderMic.get()) {
        FStreamMicAtt = pos;
        for (TPlaybackEngine* e : FStreamManager->List()) e->Preamp()->SetMic(pos);
        if (OnStreamTermsChange) OnStreamTermsChange(this);
    } else if (ASlider == FVolSliderVT.get()) {
        // This second gain is kept apart from FStreamGain, and voice tracks are left out: the
        // slide changes the level of the other engines around them.
        FStreamGain2 = pos;
        for (TPlaybackEngine* e : FStreamManager->List())
            if (!e->IsVoicetrack()) e->Preamp()->SetGain2(pos);
    } else if (ASlider == FVolSliderCustom.get()) {
        if (OnCustomSlider) OnCustomSlider(this, pos);
    }
}

void TPlayback::UpdateAutoAmp(const TFXParams& AValue) {
    for (TPlaybackEngine* e : FStreamManager->List()) {
        TAutoAmp* aa = e->AutoAmp();
        if (!aa) continue;
        // Just these four preset values are taken over; other settings of the engine's preset
        // stay. The effect is then added or removed to match the switch, and updated last so that
        // it sees the new values.
        aa->FPreset.target_lev = AValue.AutoAmpPreset.target_lev;
        aa->FPreset.quiet_lev = AValue.AutoAmpPreset.quiet_lev;
        aa->FPreset.rate = AValue.AutoAmpPreset.rate;
        aa->FPreset.delay = AValue.AutoAmpPreset.delay;
        if (AValue.AutoAmpOn)
            aa->Add();
        else
            aa->Delete();
        aa->Update();
    }
}

// ---- Access ----------------------------------------------------------------------------

TPlaylistItem* TPlayback::GetCurrentTrack() const {
    // Having no playlist is an error here, while a null result means the list has no current row.
    // Callers that may run without a list must test for it first.
    if (!FCurrentPlaylist) throw EPlaybackEngineError("Playlist not assigned.");
    return FCurrentPlaylist->CurrentTrack();
}

qint32 TPlayback::GetPlaybackPos() const {
    TPlaybackEngine* e = GetMainStream();
    // Without a main stream the position and length getters return 0, which is also a valid
    // position. GetPlaybackState tells the two apart with psNone.
    return e ? e->GetPlaybackPos() : 0;
}

void TPlayback::SetPlaybackPos(qint32 AValue) {
    if (TPlaybackEngine* e = GetMainStream()) e->SetPlaybackPos(AValue);
}

qint32 TPlayback::GetPlaybackLen() const {
    TPlaybackEngine* e = GetMainStream();
    return e ? e->GetPlaybackLen() : 0;
}

qint32 TPlayback::GetPlaybackEndPos() const {
    TPlaybackEngine* e = GetMainStream();
    return e ? e->GetPlaybackEndPos() : 0;
}

qint32 TPlayback::GetPlaybackMixPos() const {
    TPlaybackEngine* e = GetMainStream();
    return e ? e->GetPlaybackMixPos() : 0;
}

TPlaybackState TPlayback::GetPlaybackState() const {
    TPlaybackEngine* e = GetMainStream();
    return e ? e->PlaybackState() : psNone;
}

void TPlayback::SetCurrentPlaylist(TPlaylist* AValue) {
    // Null is refused; ResetPlaylists is the way to end up with no list.
    if (!AValue) throw EPlaybackEngineError("Null assign to current playlist");
    if (FCurrentPlaylist != AValue) {
        if (FCurrentPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
        // The index is a row number in the old list. Left in place, it would make PeekNextTrack
        // start from that row of the new one.
        FLastStarted.Index = -1;
        DebugLog(QStringLiteral("ChangeCurrentPlaylist"));
        // Must be set before InvalidateNextTrack, which does nothing while there is no current
        // list, as on the very first assignment.
        FCurrentPlaylist = AValue;
        InvalidateNextTrack();
    }
    FCurrentPlaylist = AValue;
    // Sent even when the same list is assigned again, though the current row and the next item are
    // then left alone.
    if (OnCurrentPlaylistChange) OnCurrentPlaylistChange(this);
}

void TPlayback::ResetPlaylists() {
    DebugLog(QStringLiteral("ResetPlaylists"));
    // The three are cleared together so that no item pointer outlives its list. No events are sent
    // and no evaluation is requested.
    FCurrentPlaylist = nullptr;
    FNextPlaylist = nullptr;
    FNextTrack = nullptr;
}

void TPlayback::ResetRelayInfo() { FRelayInfo = std::make_unique<TPlaylistItem>(); }

TDateTime TPlayback::GetCurrentTime() const {
    // A time function given at construction replaces the station clock; ShuffleChoice follows the
    // same rule.
    return FGetCurrentTime ? FGetCurrentTime() : platform::Clock::instance().stationNow();
}

void TPlayback::SetOnGetStreamType(TStreamEngineGetStreamTypeEvent AValue) { FStreamManager->OnGetStreamType = AValue; }

void TPlayback::UpdateTrackInfoByFilename(const QString& AFN) {
    for (TPlaylist* pl : audio_playback::AllPlaylists()) {
        // Lists that belong to another player are left to that player.
        if (pl->Playback() != this) continue;
        bool found = false;
        for (qint32 i = 0; i < pl->Count(); ++i) {
            TPlaylistItem* it = pl->Items(i);
            if (it->FN.compare(AFN, Qt::CaseInsensitive) == 0) {
                it->InfoLoaded = false;
                found = true;
            }
        }
        // The same file may stand in several rows, so the rows are marked first and the list is
        // loaded once.
        if (found) pl->LoadTrackInfo();
    }
}

bool TPlayback::VoicetrackNow() const {
    auto vt = [](const TPlaylistItem* it) { return it && cv_utils::IsVoiceTrack(it->T.Filename); };
    // An item set up ahead of its start follows the playing one, as it will at its start.
    if (FAheadItem) return vt(FLastStarted.Item.get()) || vt(FAheadItem);
    // The neighbours count too: with a voice track as the previous or the next item, this is true
    // while a song is current.
    return vt(FPrevTrack.Item.get()) || (FCurrentPlaylist && vt(FCurrentPlaylist->CurrentTrack())) || vt(FNextTrack);
}

void TPlayback::DoReportEvent(const QString& AMsg, qint32 AType) {
    if (OnReportEvent) OnReportEvent(AMsg, AType);
}

const TPlFileType* TPlayback::FileTypeAt(qint32 AIdx) const {
    // Null stands for a missing table or an index out of range, so callers test the result before
    // reading NoDSP.
    if (!FileTypes || AIdx < 0 || AIdx >= FileTypes->Count()) return nullptr;
    return FileTypes->GetItem(AIdx);
}

// ---- Playlist and queue notifications -------------------------------------------------

bool TPlayback::IsQueued(TPlaylistItem* AItem) {
    // Compares row pointers, not file names, so a second row with the same file does not count as
    // queued.
    for (qint32 i = 0; i < FPlaybackQueue->Count(); ++i)
        if (FPlaybackQueue->GetItem(i).Item == AItem) return true;
    return false;
}

bool TPlayback::RepeatList() { return FOptions->RepeatList(); }

void TPlayback::PlaylistChanged(TPlaylist* APlaylist) {
    // The next item may come from a queued row of another list, so a change in either list can
    // make it wrong.
    if (APlaylist == FCurrentPlaylist || APlaylist == FNextPlaylist) {
        DebugLog(APlaylist == FCurrentPlaylist ? QStringLiteral("CurPlUpd") : QStringLiteral("NextPlUpd"));
        InvalidateNextTrack();
    }
    if (OnPlaylistChange) OnPlaylistChange(this, APlaylist);
}

void TPlayback::QueueRemoveMissing() { FPlaybackQueue->Cleanup(); }

// The arguments are not needed: new info on the next item can shift the mix point, and
// DoOnNextTrackUpdate works that out again.
void TPlayback::NextTrackInfoUpdated(TPlaylist*, qint32) { DoOnNextTrackUpdate(); }

void TPlayback::QueueChanged() {
    DebugLog(QStringLiteral("OnPlaybackQueueChangeHandler"));
    // PeekNextTrack takes an active queue before the playlist order, so a queue change can replace
    // the next item.
    InvalidateNextTrack();
    // Lists with queued rows are told to refresh, one call per entry: a list with three queued
    // rows is notified three times.
    for (qint32 i = 0; i < FPlaybackQueue->Count(); ++i)
        if (TPlaylist* pl = FPlaybackQueue->GetItem(i).Playlist)
            if (pl->OnPlaylistUpdated) pl->OnPlaylistUpdated();
    OnPlaybackQueueChange();
}
