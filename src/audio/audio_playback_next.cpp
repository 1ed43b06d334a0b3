// TPlayback: the next item (evaluation, peek, the item after it, the shuffle choice, moving
// on to it) and the preload of the next item at the playing engine's preload point.
#include <QFileInfo>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "audio_prepare.h"
#include "com_settings.h"
#include "cv_container.h"
#include "cv_trackselector.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "messagewindow.h"
#include "playlist_services.h"
#include "timer.h"

// ---- Shuffle choice --------------------------------------------------------------------

TSelectedRandomTrack::TSelectedRandomTrack() = default;
TSelectedRandomTrack::~TSelectedRandomTrack() = default;

void TSelectedRandomTrack::InitSelector(TPlaylist* APlaylist) {
    if (!Selector) Selector = std::make_unique<TTrackSelector>(stWeighted);
    if (APlaylist->Count() != Selector->TrackCount() || APlaylist != Playlist) Selector->SetTrackCount(APlaylist->Count());
    Playlist = APlaylist;
}

qint32 TPlayback::ShuffleChoice() {
    TPlaylist* pl = FCurrentPlaylist;
    const qint32 kept = FRandomTrack.Index;
    if (kept >= 0 && kept < pl->Count() && pl->Items(kept)->ItemId == FRandomTrack.ItemId) return kept;
    if (pl->Count() == 0) return -1;
    FRandomTrack.InitSelector(pl);
    FRandomTrack.Selector->OnCheckTrack = [pl](TTrackSelector*, qint32 AIndex, bool& AResult) {
        AResult = pl->Items(AIndex)->Playable();
    };
    qint32 idx = -1;
    try {
        const TDateTime now = FGetCurrentTime ? FGetCurrentTime() : platform::Clock::instance().stationNow();
        idx = FRandomTrack.Selector->SelectTrack(now);
    } catch (const ETrackSelector&) {
        idx = -1; // nothing playable to choose from
    }
    // The first choice of a new history is a plain draw that may end on a row that cannot play.
    return idx >= 0 && idx < pl->Count() && pl->Items(idx)->Playable() ? idx : -1;
}

// ---- Evaluation ------------------------------------------------------------------------

void TPlayback::InvalidateNextTrack() {
    if (!FCurrentPlaylist) return;
    DebugLog(QStringLiteral("InvalidateNextTrack"));
    CheckBookedStart();
    FNextTrack = nullptr;
    FEvalNextTrackTimer->setEnabled(true);
}

void TPlayback::EvaluateNextTrack(qint32 ADepth) {
    DebugLog(QStringLiteral("EvaluateNextTrack-In"));
    FEvalNextTrackTimer->setEnabled(false);
    const bool manual = FOptions->FManualNext;
    const bool peek = !(FOptions->Break() && !manual);
    if (peek) PeekNextTrack(FNextTrack, FNextPlaylist);

    if (FNextTrack && FNextPlaylist && IsExpandable(FNextTrack->FN)) {
        if (ADepth >= 20) {
            DoReportEvent(QStringLiteral("Possible circular playlist reference detected. Moving to next track."), 0);
            // The row names itself again and again: it is skipped, and the item after it is the
            // next one. What plays goes on to its mix point (moving on at once would start the
            // next item over it without a fade).
            if (const qint32 idx = FNextPlaylist->IndexOf(FNextTrack); idx >= 0) {
                FNextTrack->Played = true;
                FNextTrack->Kind = ikSkipTrack;
            }
            FNextTrack = nullptr;
            FOptions->FManualNext = manual;
            EvaluateNextTrack(0);
            return;
        }
        const qint32 idx = FNextPlaylist->IndexOf(FNextTrack);
        // The row is replaced: never keep a pointer to it, whether or not the list notifies.
        FNextTrack = nullptr;
        if (idx >= 0) ExpandItem(FNextPlaylist, idx);
        // The tracks that replaced the row are peeked the way the row was: a manual next in
        // break mode must find them too.
        if (peek) FOptions->FManualNext = manual;
        EvaluateNextTrack(ADepth + 1);
        return;
    }

    bool waiting = false;
    if (FNextTrack) {
        TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
        const QString fn = FNextTrack->FN;
        if (FNextTrack != cur) FNextTrack->T.Filename = fn;
        if (FTrackList) {
            if (FTrackList->GetSerialNumber() != FTrackList->GetTLSerialNumber(fn)) FTrackList->InvalidateTL(fn);
            if (hv_utils::IsTrackListEntry(fn)) {
                if (FNextTrack != cur) FNextTrack->TrackTitle.clear();
                if (MixDown) {
                    FTrackList->GetNextTrack(fn, false, true); // the source keeps its selection
                } else {
                    FTrackList->GetNextTrackThrd(FWnd.get(), fn, false, true);
                    waiting = true; // WM_APP+214 completes the evaluation
                }
            }
        }
    }
    if (IsDebugLogEnabled())
        DebugLog(QString::asprintf("Next track update: %p (%s)", static_cast<void*>(FNextTrack),
                                   FNextTrack ? qUtf8Printable(SafeName(FNextTrack->FN)) : ""));
    if (!waiting) {
        DebugLog(QStringLiteral("EvaluateNextTrack-Out(2)"));
        DoOnNextTrackUpdate();
    }
}

void TPlayback::PeekNextTrack(TPlaylistItem*& ANext, TPlaylist*& APlaylist) {
    DebugLog(QStringLiteral("PeekNextTrack"));
    ANext = nullptr;
    APlaylist = FCurrentPlaylist;
    FPlaybackQueue->Cleanup();
    TPlaybackOptions& opt = *FOptions;
    if (FPlaybackQueue->ActiveQueue()) {
        const TPlaybackQueueItem first = FPlaybackQueue->GetItem(0);
        APlaylist = first.Playlist;
        ANext = first.Item;
    } else if (TPlaylist* pl = FCurrentPlaylist) {
        const qint32 count = pl->Count();
        qint32 cur = pl->GetCurrentTrackIndex();
        const bool curScheduled = cur >= 0 && pl->Items(cur)->Scheduled;
        const qint32 inOrder = pl->GetNextPlayableIndex(cur, 1);
        const bool nextScheduled = inOrder >= 0 && pl->Items(inOrder)->Scheduled;
        bool repeat = opt.RepeatTrack() && !opt.FManualNext;

        if (cur == -1) {
            // An index beyond the list (rows deleted while stopped) finds no row stepping back:
            // the list starts again at its first playable row.
            cur = FLastStarted.Index < -1 ? -1 : FLastStarted.Index;
            // The row played last was stopped or is gone: the next one is the first playable
            // row at or after its place. After a break the row played in full: the one after it.
            if (cur >= 0 && !pl->CurrentTrack() && !repeat && !FBreakStopped && !(opt.Break() && opt.FManualNext))
                cur = pl->GetNextPlayableIndex(cur, -1);
        }
        // A command line is never repeated, whether it is the current row or the row the last
        // start left the index at.
        if (repeat && cur >= 0 && cur < count && cv_utils::IsCommand(pl->Items(cur)->FN)) repeat = false;

        qint32 idx = cur;
        bool pastEnd = false;
        if (!repeat || cur == -1) {
            idx = pl->GetNextPlayableIndex(cur, 1);
            pastEnd = idx < 0;
        }
        if (opt.RepeatList() && pastEnd) idx = pl->GetNextPlayableIndex(-1, 1);
        if (opt.Shuffle() && !repeat && !opt.RepeatList() && count > 0 && !nextScheduled) {
            if (!curScheduled)
                idx = ShuffleChoice();
            else if (pastEnd)
                idx = pl->GetNextPlayableIndex(-1, 1); // a scheduled block plays in order
            FRandomTrack.Index = idx;
        }
        if (idx >= 0 && idx < count) ANext = pl->Items(idx);
    }
    if (ANext) FRandomTrack.ItemId = ANext->ItemId;
    opt.FManualNext = false;
}

TPlaylistItem* TPlayback::GetNextTrack2() {
    DebugLog(QStringLiteral("GetNextTrack2"));
    if (!FNextPlaylist || !FNextTrack) return nullptr;
    FPlaybackQueue->Cleanup();
    if (!FNextPlaylist || !FNextTrack) return nullptr; // the clean-up invalidated it
    if (FPlaybackQueue->ActiveQueue() && FPlaybackQueue->Count() > 1) return FPlaybackQueue->GetItem(1).Item;
    if (FOptions->Shuffle()) return nullptr;
    TPlaylist* pl = FNextPlaylist;
    qint32 idx = pl->IndexOf(FNextTrack);
    if (idx < 0) return nullptr;
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    const bool repeat = FOptions->RepeatTrack() && !(cur && cv_utils::IsCommand(cur->FN));
    if (!repeat) {
        idx = pl->GetNextPlayableIndex(idx, 1);
        if (idx < 0 && FOptions->RepeatList()) idx = pl->GetNextPlayableIndex(-1, 1);
    }
    return idx >= 0 ? pl->Items(idx) : nullptr;
}

bool TPlayback::NextTrackValid() const {
    if (!FNextTrack) return true;
    return FNextPlaylist && audio_playback::AllPlaylists().contains(FNextPlaylist) &&
           FNextPlaylist->IndexOf(FNextTrack) >= 0;
}

void TPlayback::SetNextTrack() {
    // A next playlist closed or a row deleted inside an update bracket since the evaluation.
    if (!NextTrackValid()) {
        FNextTrack = nullptr;
        FNextPlaylist = nullptr;
    }
    if (FNextPlaylist) {
        if (FCurrentPlaylist && FCurrentPlaylist != FNextPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        FCurrentPlaylist = FNextPlaylist;
        if (OnCurrentPlaylistChange) OnCurrentPlaylistChange(this);
    }
    if (!FCurrentPlaylist) return;
    FCurrentPlaylist->SetCurrentTrack(FNextTrack);
    DebugLog(QStringLiteral("SetNextTrack"));
    InvalidateNextTrack();
}

void TPlayback::DoOnNextTrackUpdate() {
    DebugLog(QStringLiteral("DoOnNextTrackUpdate"));
    // A next item set up ahead to join the mix point that is no longer the next one (another
    // row, a break, a repeat) is dropped before its point comes.
    if (FPreloaded.E && FPreloaded.E->Booked() &&
        (!FNextTrack || FNextTrack->ItemId != FPreloaded.E->ItemId() || FOptions->Break() || FOptions->RepeatTrack()))
        CancelBookedStart("the next item changed");
    UpdateCurrentTrackMixFade(false);
    if (OnNextTrackUpdate) OnNextTrackUpdate(this);
}

// ---- Preload ---------------------------------------------------------------------------

QString TPlayback::ResolveItemFileName(const QString& AName, bool APreloadOffset) {
    QString name = AName;
    if (hv_utils::IsContainerEntry(name)) {
        try {
            name = cv_container::GetContainerFirstFile(name);
        } catch (const std::exception&) {
            return QString(); // a malformed container names nothing to open
        }
    }
    if (!hv_utils::IsURL(name)) name = cv_utils::ExpandFileMacros(name, false, APreloadOffset);
    if (hv_utils::IsTrackListEntry(name) && FTrackList)
        name = FTrackList->TrackSelected(name) ? FTrackList->GetNextTrack(name, false, true) : QString();
    return name;
}

namespace {
// How long the preload waits on the main thread for the next file to open; a file that takes
// longer is preloaded when it has opened.
constexpr qint32 kPreloadWaitMs = 200;
} // namespace

void TPlayback::PreloadEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("PreloadEvent"));
    if (!AEngine || AEngine != GetMainStream()) return;
    FPreloaded.Reset(true);
    if (FPreloadJob) FPreloadJob->Cancel();
    FPreloadJob.reset();
    const TPlayerSettings* ps = PlayerSettings ? PlayerSettings : com_settings::PlayerIni();
    if (!ps || !ps->Preload) return;

    TPlaylistItem* cand = NextTrackValid() ? FNextTrack : nullptr;
    TPlaylist* candPl = FNextPlaylist;
    if (!cand) PeekNextTrack(cand, candPl);
    if (!cand || !candPl) return;
    const QString fn = cand->FN;
    if (ps->PreloadNetworkOnly && !hv_utils::IsURL(fn)) return;
    if (hv_utils::IsVideoFile(fn) || hv_utils::IsLineIn(fn)) return;
    if (FCurrentPlaylist && cand == FCurrentPlaylist->CurrentTrack()) return;
    if (cand->NextTrackT) return;

    const QString name = ResolveItemFileName(fn, true);
    if (name.isEmpty()) return;
    // Preloading is an optimisation: whatever goes wrong here leaves the start to open the item.
    if (PreparedItem(name)) {
        // A file is opened, read and scanned off the main thread; the preload takes it when it
        // is opened (at once when that is quick), and the start takes the preparation over
        // when it comes first.
        try {
            qint32 typeIdx = 1;
            const TPrepareScan scan = ScanRequestAhead(cand, name, typeIdx);
            const TPlFileType* ft = FileTypeAt(typeIdx);
            FPreloadNoDSP = ft && ft->NoDSP;
            const bool artwork = (ps->SendTrackArtwork || ps->ArtworkExport) && !cv_utils::IsNonFileItem(name);
            std::shared_ptr<TPrepareJob> job = StartPreparation(cand, name, artwork, IsPlainAudioFile(name), scan);
            FPreloadJob = job;
            if (WaitPrepared(job.get(), kPreloadWaitMs) && job->Has(TPrepareJob::phTagged)) {
                TakePreload(job);
                return;
            }
            std::weak_ptr<int> alive = FAlive;
            job->SetOnReady([this, alive](TPrepareJob* AReady, TPrepareJob::TPhase) {
                if (alive.expired() || AReady != FPreloadJob.get() || !AReady->Has(TPrepareJob::phOpened) ||
                    !AReady->Has(TPrepareJob::phTagged))
                    return;
                TakePreload(FPreloadJob);
            });
            if (job->Has(TPrepareJob::phOpened) && job->Has(TPrepareJob::phTagged) && FPreloadJob == job) TakePreload(job);
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("PreloadEvent: ") + QString::fromUtf8(e.what()));
            if (FPreloadJob) FPreloadJob->Cancel();
            FPreloadJob.reset();
        }
        return;
    }
    try {
        FPreloaded.FN = name;
        FPreloaded.T = cand->T;
        FPreloaded.T.Filename = name;
        // The engine goes to the mixer the start would choose: the file type decides NoDSP.
        const qint32 typeIdx = cv_utils::GetFileTypeIdx(name, cand->TrackTitle, cand->T.Identifier, 1);
        const TPlFileType* ft = FileTypeAt(typeIdx);
        if (IsPlainAudioFile(name)) {
            // Not opened by a file engine: the start scans it.
            FPreloaded.TrackData = new TTrackData;
            ApplyReplayGain(cand->T, FPreloaded.TrackData);
        }
        FPreloaded.E = FStreamManager->CreateEngine(name, ft && ft->NoDSP);
        FPreloaded.E->SetItemId(cand->ItemId);
        FPreloaded.E->InitPlayback(); // a failure stays in the engine and is reported at the start
        if ((ps->SendTrackArtwork || ps->ArtworkExport) && !cv_utils::IsNonFileItem(name))
            FPreloaded.Artwork = new QByteArray;
        FPreloaded.TagReadRes = playlist_services::ReadTrackInfo(name, FPreloaded.T, 1, FPreloaded.Artwork);
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("PreloadEvent: ") + QString::fromUtf8(e.what()));
        FPreloaded.Reset(true);
    }
}
