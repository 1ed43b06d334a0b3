// TPlayback: the preparations that open, read and scan an item off the main thread (see
// audio_prepare.h), the start that waits for one without holding the main thread, and the scan
// that comes after its item started.
#include <algorithm>

#include "audio_playback_player.h"
#include "audio_prepare.h"
#include "com_settings.h"
#include "cv_engines.h"
#include "cv_engines_container.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "sound.h"
#include "timer.h"

namespace snd = platform::sound;

namespace {
// After the opened phase a start waits this much longer for the scan of the end and the mix
// point (a file's scan is usually done by then); a later scan completes the marks as it comes.
constexpr qint32 kScanGraceMs = 120;
// A scan of its own (a record that changed since its preparation was asked for): the start
// waits this long for it, then goes on with what is known.
constexpr qint32 kOwnScanWaitMs = 150;
// A container's first file: how long its record is kept, and how long its first read is
// waited for.
constexpr qint64 kFirstFileKeepMs = 30000;
constexpr qint32 kFirstFileWaitMs = 150;
} // namespace

bool TPlayback::PreparedItem(const QString& AName) const {
    if (AName.isEmpty() || hv_utils::IsURL(AName)) return false;
    const TPlaybackEngineClass cls = FStreamManager->GetEngineClass(AName);
    return cls == EngineClassOf<TPlaybackEngineFile>() || cls == EngineClassOf<TPlaybackEngineCue>();
}

TPrepareScan TPlayback::ScanRequest(const TPlaylistItem* AItem, double AMixThreshold, double AReplayGain) const {
    TPrepareScan r;
    r.ThresholdStart = PlayerSettings ? PlayerSettings->Threshold : 0;
    r.ThresholdEnd = PlayerSettings ? PlayerSettings->ThresholdEnd : 0;
    r.ReplayGain = AReplayGain;
    r.MixThreshold = AMixThreshold;
    r.Prescan = PlayerSettings && PlayerSettings->PrescanMP3;
    r.Level = AItem->T.Level + AItem->Level;
    if (AItem->CueIn >= 0) r.StartSec = AItem->CueIn / 1000.0;
    if (AItem->T.CueIn >= 0) r.StartSec = AItem->T.CueIn / 1000.0;
    if (AItem->CueOut >= 0) r.EndSec = AItem->CueOut / 1000.0;
    if (AItem->T.CueOut >= 0) r.EndSec = AItem->T.CueOut / 1000.0;
    if (AMixThreshold != -1) r.Kinds.include(stMix);
    if ((!ProfileSettings || ProfileSettings->CutSilence) && (r.StartSec < 0 || r.EndSec < 0)) r.Kinds.include(stSilence);
    return r;
}

TPrepareScan TPlayback::ScanRequestAhead(TPlaylistItem* AItem, const QString& AName, qint32& AFileType) {
    AFileType = cv_utils::GetFileTypeIdx(AName, AItem->TrackTitle, AItem->T.Identifier, 1);
    TTrackData gain;
    ApplyReplayGain(AItem->T, &gain);
    return ScanRequest(AItem, GetMixDetectThreshold(AItem, AName, AFileType), gain.ReplayGain);
}

std::shared_ptr<TPrepareJob> TPlayback::StartPreparation(const TPlaylistItem* AItem, const QString& AName,
                                                         bool AWantArtwork, bool AScan, const TPrepareScan& AScanParams) {
    TPrepareRequest r;
    r.FileName = AName;
    r.ItemId = AItem->ItemId;
    r.Open = true;
    r.ReadTags = true;
    r.TagFlags = 1;
    r.WantArtwork = AWantArtwork;
    r.Entry = AItem->T;
    r.Entry.Filename = AName;
    r.Scan = AScan;
    r.ScanParams = AScanParams;
    if (IsDebugLogEnabled()) DebugLog(QStringLiteral("Preparing %1").arg(SafeName(AName)));
    return audio_prepare::Start(std::move(r));
}

bool TPlayback::WaitPrepared(TPrepareJob* AJob, qint32 ABoundMs) {
    const qint64 deadline = TPrepareJob::NowMs() + ABoundMs;
    if (!AJob->WaitFor(TPrepareJob::phOpened, deadline)) return false;
    // The tags within the same bound (they come after the open), the scan a little longer.
    AJob->WaitFor(TPrepareJob::phTagged, deadline);
    AJob->WaitFor(TPrepareJob::phScanned, TPrepareJob::NowMs() + kScanGraceMs);
    return true;
}

bool TPlayback::StartReady(const TPrepareJob* AJob) const {
    // A mixdown takes the tags and the whole scan too (no air waits for it).
    return AJob->Has(TPrepareJob::phOpened) &&
           (!MixDown || (AJob->Has(TPrepareJob::phTagged) && AJob->Has(TPrepareJob::phScanned)));
}

// ---- The start waiting for its file ----------------------------------------------------

bool TPlayback::StartPending() const { return FPending.Job != nullptr; }

void TPlayback::BeginPendingStart(const std::shared_ptr<TPrepareJob>& AJob, const QString& AName, bool AManual,
                                  qint32 ABoundMs) {
    TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack();
    FPending.Job = AJob;
    FPending.Playlist = FCurrentPlaylist;
    FPending.ItemId = cur ? cur->ItemId : 0;
    FPending.Name = AName;
    FPending.Manual = AManual;
    if (IsDebugLogEnabled())
        DebugLog(QStringLiteral("Start waits for %1 to open (at most %2 ms)").arg(SafeName(AName)).arg(ABoundMs));
    std::weak_ptr<int> alive = FAlive;
    AJob->SetOnReady([this, alive](TPrepareJob* AReady, TPrepareJob::TPhase) {
        if (alive.expired() || AReady != FPending.Job.get() || !StartReady(AReady)) return;
        Guarded("Start", [this] { ResumePendingStart(); });
    });
    // The mixdown's reader pulls the mix as fast as it can: the items still sounding hold
    // still meanwhile, so that the mix goes on where the start joins it.
    if (MixDown)
        for (TPlaybackEngine* e : FStreamManager->List())
            if (const quint32 h = e->GetStreamHandle())
                snd::channelFlags(h, snd::FlagSourcePause, snd::FlagSourcePause);
    // The phase may have come in meanwhile, before the handler was there: the start resumes
    // from the event loop, as it would from the handler.
    FPendingTimer->start(StartReady(AJob.get()) ? 1 : std::max(1, ABoundMs));
}

void TPlayback::CancelPendingStart() {
    if (!FPending.Job) return;
    FPending.Job->Cancel();
    FPending = TPendingStart();
    FPendingTimer->stop();
    if (MixDown)
        for (TPlaybackEngine* e : FStreamManager->List())
            if (const quint32 h = e->GetStreamHandle()) snd::channelFlags(h, 0, snd::FlagSourcePause);
}

void TPlayback::ResumePendingStart() {
    if (!FPending.Job) return;
    const TPendingStart p = std::move(FPending);
    FPending = TPendingStart();
    FPendingTimer->stop();
    if (MixDown)
        for (TPlaybackEngine* e : FStreamManager->List())
            if (const quint32 h = e->GetStreamHandle()) snd::channelFlags(h, 0, snd::FlagSourcePause);
    // The row must still be the one to start: a stop, another start or an edit since then
    // decided otherwise.
    TPlaylistItem* cur = FCurrentPlaylist && FCurrentPlaylist == p.Playlist &&
                                 audio_playback::AllPlaylists().contains(p.Playlist)
                             ? FCurrentPlaylist->CurrentTrack()
                             : nullptr;
    if (FStopFlag || !cur || cur->ItemId != p.ItemId) {
        p.Job->Cancel();
        DebugLog(QStringLiteral("The start that waited for its file no longer applies"));
        if (!FStopFlag && FExpectedPlaying) PostNextTrack(0);
        return;
    }
    if (!p.Job->Has(TPrepareJob::phOpened)) {
        // The file did not open in time (a share that hangs): the row is given up as one that
        // cannot be opened, and its worker is left behind.
        p.Job->Cancel();
        if (IsDebugLogEnabled()) DebugLog(QStringLiteral("%1 did not open in time").arg(SafeName(p.Name)));
        if (OnBeforePlay) OnBeforePlay(this, false);
        const int code = snd::ErrFileOpen;
        DoReportEvent(
            QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(hv_utils::GetErrorText(code, false)), 0);
        PostNextTrack(0);
        return;
    }
    ContinueStart(p.Name, p.Manual, p.Job);
}

// ---- The preload -----------------------------------------------------------------------

void TPlayback::TakePreload(std::shared_ptr<TPrepareJob> AJob) {
    if (FPreloadJob == AJob) FPreloadJob.reset();
    AJob->MarkTaken(TPrepareJob::phOpened);
    AJob->MarkTaken(TPrepareJob::phTagged);
    const TPrepareRequest& r = AJob->Request();
    FPreloaded.Reset(true);
    try {
        FPreloaded.FN = r.FileName;
        FPreloaded.T = AJob->Entry();
        FPreloaded.TagReadRes = AJob->TagReadRes();
        if (r.Scan) {
            auto* data = new TTrackData;
            data->ReplayGain = r.ScanParams.ReplayGain;
            if (AJob->Scanned()) {
                data->ScanData = AJob->ScanData();
                data->Scanned = true;
            }
            FPreloaded.TrackData = data;
        }
        FPreloaded.E = FStreamManager->CreateEngine(r.FileName, FPreloadNoDSP);
        FPreloaded.E->SetItemId(r.ItemId);
        const snd::Handle stream = AJob->TakeStream();
        if (auto* file = dynamic_cast<TPlaybackEngineFile*>(FPreloaded.E))
            file->SetPreparedStream(stream, AJob->OpenError());
        else if (stream)
            snd::freeChannel(stream);
        FPreloaded.E->InitPlayback(); // a failure stays in the engine and is reported at the start
        if (r.WantArtwork) {
            std::unique_ptr<QByteArray> art = AJob->TakeArtwork();
            FPreloaded.Artwork = art ? art.release() : new QByteArray;
        }
        if (r.Scan && !AJob->Has(TPrepareJob::phScanned)) {
            // The end and the mix point come later: the start takes them as they come.
            FPreloaded.Job = AJob;
            std::weak_ptr<int> alive = FAlive;
            AJob->SetOnReady([this, alive](TPrepareJob* AReady, TPrepareJob::TPhase APhase) {
                if (alive.expired() || APhase != TPrepareJob::phScanned) return;
                ScanArrived(AReady, true);
            });
            if (AJob->Has(TPrepareJob::phScanned)) ScanArrived(AJob.get(), false);
        } else {
            AJob->MarkTaken(TPrepareJob::phScanned);
            if (FPreloaded.TrackData && AJob->Scanned()) FPreloaded.TrackData->ScanData = AJob->ScanData();
        }
        if (IsDebugLogEnabled()) DebugLog(QStringLiteral("Preloaded %1").arg(SafeName(r.FileName)));
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("PreloadEvent: ") + QString::fromUtf8(e.what()));
        FPreloaded.Reset(true);
    }
}

// ---- The scan --------------------------------------------------------------------------

void TPlayback::TakeScan(TPlaybackEngine* AEngine, TPlaylistItem* AItem, const QString& AName, double AMixThreshold,
                         TTrackData* AData, const std::shared_ptr<TPrepareJob>& AJob) {
    const TPrepareScan want = ScanRequest(AItem, AMixThreshold, AData->ReplayGain);
    std::shared_ptr<TPrepareJob> job = AJob;
    if (!job || !job->Request().Scan || job->Request().ScanParams != want) {
        // The record the preparation was asked with changed (its tags came in): a scan of its own.
        TPrepareRequest r;
        r.FileName = AName;
        r.ItemId = AItem->ItemId;
        r.Scan = true;
        r.ScanParams = want;
        job = audio_prepare::Start(std::move(r));
        job->WaitFor(TPrepareJob::phScanned, TPrepareJob::NowMs() + (MixDown ? 1000 : kOwnScanWaitMs));
    }
    AData->Scanned = true;
    if (job->Scanned()) {
        AData->ScanData = job->ScanData();
    } else {
        // What is known: the item plays from its start (or its cue-in) to its end, with no
        // detected mix point yet.
        TTrackScanData known;
        known.length_sec = AEngine->GetPlaybackLen() / 1000.0;
        known.start_sec = std::max(0.0, want.StartSec);
        known.end_sec = 0;
        known.DetectedMixPoint = -1;
        AData->ScanData = known;
    }
    if (job->Has(TPrepareJob::phScanned))
        job->MarkTaken(TPrepareJob::phScanned);
    else
        WatchScan(job, AEngine, false);
}

void TPlayback::WatchScan(const std::shared_ptr<TPrepareJob>& AJob, TPlaybackEngine* AEngine, bool ARescan) {
    if (FScanJob && FScanJob != AJob) FScanJob->Cancel();
    FScanJob = AJob;
    FScanEngine = AEngine;
    FScanIsRescan = ARescan;
    if (AJob->Has(TPrepareJob::phScanned)) {
        // Already in: the caller applies the marks next.
        AJob->MarkTaken(TPrepareJob::phScanned);
        ScanArrived(AJob.get(), false);
        return;
    }
    if (IsDebugLogEnabled()) DebugLog(QStringLiteral("The scan of %1 comes later").arg(SafeName(AJob->Request().FileName)));
    SetPlayingHandler(AJob.get());
    // It may have come in before the handler was there.
    if (AJob->Has(TPrepareJob::phScanned)) {
        AJob->MarkTaken(TPrepareJob::phScanned);
        ScanArrived(AJob.get(), false);
    }
}

void TPlayback::SetPlayingHandler(TPrepareJob* AJob) {
    std::weak_ptr<int> alive = FAlive;
    AJob->SetOnReady([this, alive](TPrepareJob* AReady, TPrepareJob::TPhase APhase) {
        if (alive.expired()) return;
        if (APhase == TPrepareJob::phScanned) ScanArrived(AReady, true);
        if (APhase == TPrepareJob::phTagged) Guarded("Tags", [this, AReady] { TagsArrived(AReady); });
    });
}

void TPlayback::WatchTags(const std::shared_ptr<TPrepareJob>& AJob, TPlaybackEngine* AEngine) {
    if (FTagJob && FTagJob != AJob) FTagJob->Cancel();
    FTagJob = AJob;
    FTagEngine = AEngine;
    if (IsDebugLogEnabled()) DebugLog(QStringLiteral("The tags of %1 come later").arg(SafeName(AJob->Request().FileName)));
    SetPlayingHandler(AJob.get());
    if (AJob->Has(TPrepareJob::phTagged)) TagsArrived(AJob.get());
}

void TPlayback::TagsArrived(TPrepareJob* AJob) {
    if (FTagJob.get() != AJob) return;
    const std::shared_ptr<TPrepareJob> job = std::move(FTagJob);
    FTagJob.reset();
    TPlaybackEngine* engine = std::exchange(FTagEngine, nullptr);
    job->MarkTaken(TPrepareJob::phTagged);
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    // Only for the row it was read for, while it plays.
    if (!engine || engine != GetMainStream() || engine->PlaybackState() == psEnd || StartPending() || !cur ||
        cur->ItemId != job->Request().ItemId)
        return;
    const QString name = job->Request().FileName;
    const qint32 duration = cur->T.Duration;
    const qint32 readRes = job->TagReadRes();
    cur->T = job->Entry();
    cur->T.Duration = duration;
    cur->T.Filename = name;
    cur->TrackTitle = cv_utils::GetTrackTitle(cur->T, QString(), false);
    if (readRes & 1) cur->InfoLoaded = true;
    FCurrentFileType = cv_utils::GetFileTypeIdx(name, cur->TrackTitle, cur->T.Identifier, 1);
    FLastStarted.SetFileType(FCurrentFileType);
    const TPlFileType* ft = FileTypeAt(FCurrentFileType);
    if ((readRes & 2) && AllowUpdatePlaycount() && !(ft && ft->DoNotUpdatePlaycount)) CountPlay(cur, name, engine);
    if (FLastStarted.Item) FLastStarted.Item->T = cur->T;
    if (std::unique_ptr<QByteArray> art = job->TakeArtwork(); art && FCurrentArtwork) FCurrentArtwork = std::move(art);
    if (IsDebugLogEnabled()) DebugLog(QStringLiteral("The tags of %1 came in").arg(SafeName(name)));
    UpdateCurrentTrackMixFade(false);
    if (FCurrentPlaylist) FCurrentPlaylist->DoPlaylistUpdated();
    if (OnPlayingTitleUpdate) OnPlayingTitleUpdate(this);
    if (OnStreamInfoUpdate) OnStreamInfoUpdate(this);
}

void TPlayback::ScanArrived(TPrepareJob* AJob, bool AApply) {
    if (FPreloaded.Job.get() == AJob) {
        // Still preloaded: the start takes it with the track data.
        if (FPreloaded.TrackData && AJob->Scanned()) {
            FPreloaded.TrackData->ScanData = AJob->ScanData();
            FPreloaded.TrackData->Scanned = true;
        }
        FPreloaded.Job.reset();
        return;
    }
    if (FScanJob.get() != AJob) return;
    const std::shared_ptr<TPrepareJob> job = std::move(FScanJob);
    FScanJob.reset();
    TPlaybackEngine* engine = std::exchange(FScanEngine, nullptr);
    // Only for the item it was made for, while it plays.
    if (!engine || engine != GetMainStream() || !FTrackData || !job->Scanned() || engine->PlaybackState() == psEnd)
        return;
    if (FScanIsRescan) {
        const std::int64_t detected = FTrackData->ScanData.DetectedMixPoint;
        FTrackData->ScanData = job->ScanData();
        FTrackData->ScanData.DetectedMixPoint = detected;
    } else {
        FTrackData->ScanData = job->ScanData();
    }
    FTrackData->Scanned = true;
    if (!AApply) return;
    if (IsDebugLogEnabled()) DebugLog(QStringLiteral("The scan of %1 came in").arg(SafeName(job->Request().FileName)));
    UpdateCurrentTrackMixFade(false);
    // What shows the playing item's marks and the start times after it follows.
    if (OnStreamInfoUpdate) OnStreamInfoUpdate(this);
}

void TPlayback::CancelPreparations() {
    for (std::shared_ptr<TPrepareJob>* j : {&FPreloadJob, &FScanJob, &FTagJob, &FPending.Job})
        if (*j) {
            (*j)->Cancel();
            j->reset();
        }
    FScanEngine = FTagEngine = nullptr;
    if (FPreloaded.Job) FPreloaded.Job->Cancel();
    for (const std::shared_ptr<TPrepareJob>& j : std::as_const(FFirstFileJobs)) j->Cancel();
    FFirstFileJobs.clear();
}

// ---- Containers' first files -----------------------------------------------------------

bool TPlayback::FirstFileRecord(const QString& AFile, TPlaylistEntry& ARecord) {
    const qint64 now = TPrepareJob::NowMs();
    const auto cached = FFirstFiles.constFind(AFile);
    const bool have = cached != FFirstFiles.constEnd();
    if (have) ARecord = cached->T;
    if (have && now - cached->ReadAt < kFirstFileKeepMs) return true;
    // Read (again): a record kept serves meanwhile; a first read is waited for a moment.
    std::shared_ptr<TPrepareJob> job = FFirstFileJobs.value(AFile);
    if (!job) {
        TPrepareRequest r;
        r.FileName = AFile;
        r.ReadTags = true;
        r.TagFlags = 1;
        r.Entry.Filename = AFile;
        job = audio_prepare::Start(std::move(r));
        FFirstFileJobs.insert(AFile, job);
        std::weak_ptr<int> alive = FAlive;
        job->SetOnReady([this, alive, AFile](TPrepareJob* AReady, TPrepareJob::TPhase APhase) {
            if (alive.expired() || APhase != TPrepareJob::phTagged || FFirstFileJobs.value(AFile).get() != AReady)
                return;
            const std::shared_ptr<TPrepareJob> done = FFirstFileJobs.take(AFile);
            if (FFirstFiles.size() > 32) FFirstFiles.clear();
            FFirstFiles.insert(AFile, {done->Entry(), TPrepareJob::NowMs()});
            // The marks that were computed without it.
            UpdateCurrentTrackMixFade(false);
        });
    }
    if (!have && job->WaitFor(TPrepareJob::phTagged, now + kFirstFileWaitMs)) {
        job->MarkTaken(TPrepareJob::phTagged);
        FFirstFileJobs.remove(AFile);
        if (FFirstFiles.size() > 32) FFirstFiles.clear();
        FFirstFiles.insert(AFile, {job->Entry(), TPrepareJob::NowMs()});
        ARecord = job->Entry();
        return true;
    }
    if (!have) {
        ARecord = TPlaylistEntry();
        ARecord.Filename = AFile;
    }
    return have;
}
