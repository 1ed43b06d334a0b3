// TPlayback: the next item (evaluation, peek, switching to it) and the preload.
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "cv_container.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "playlist_services.h"
#include "timer.h"

void TPlayback::InvalidateNextTrack() {
    if (!FCurrentPlaylist) return;
    DebugLog(QStringLiteral("InvalidateNextTrack"));
    FNextTrack = nullptr;
    FEvalNextTrackTimer->setEnabled(true);
}

void TPlayback::DoOnNextTrackUpdate() {
    DebugLog(QStringLiteral("DoOnNextTrackUpdate"));
    UpdateCurrentTrackMixFade(false);
    if (OnNextTrackUpdate) OnNextTrackUpdate(this);
}

void TPlayback::EvaluateNextTrack(qint32 ADepth) {
    DebugLog(QStringLiteral("EvaluateNextTrack-In"));
    FEvalNextTrackTimer->setEnabled(false);
    if (!(FOptions->Break() && !FOptions->FManualNext)) PeekNextTrack(FNextTrack, FNextPlaylist);
    bool waiting = false;
    if (FNextTrack && FNextPlaylist && IsExpandable(FNextTrack->FN)) {
        if (ADepth >= 20) {
            DoReportEvent(QStringLiteral("Possible circular playlist reference detected. Moving to next track."), 0);
            PostNextTrack(0);
            return;
        }
        const qint32 idx = FNextPlaylist->IndexOf(FNextTrack);
        FNextTrack = nullptr;
        if (idx >= 0) ExpandItem(FNextPlaylist, idx);
        EvaluateNextTrack(ADepth + 1);
        return;
    }
    if (FNextTrack) {
        TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
        if (FNextTrack != cur) FNextTrack->T.Filename = FNextTrack->FN;
        if (FTrackList && FTrackList->GetSerialNumber() != FTrackList->GetTLSerialNumber(FNextTrack->FN))
            FTrackList->InvalidateTL(FNextTrack->FN);
        if (hv_utils::IsTrackListEntry(FNextTrack->FN) && FTrackList) {
            if (FNextTrack != cur) FNextTrack->TrackTitle.clear();
            if (MixDown) {
                FTrackList->GetNextTrack(FNextTrack->FN, false, true);
            } else {
                FTrackList->GetNextTrackThrd(FWnd.get(), FNextTrack->FN, false, true);
                waiting = true;
            }
        }
    }
    DebugLog(QStringLiteral("Next track update: %1 (%2)")
                 .arg(quintptr(FNextTrack), 0, 16)
                 .arg(FNextTrack ? SafeName(FNextTrack->FN) : QString()));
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
    if (FPlaybackQueue->ActiveQueue()) {
        const TPlaybackQueueItem q = FPlaybackQueue->Get(false, 0);
        APlaylist = q.Playlist;
        ANext = q.Item;
        FOptions->FManualNext = false;
        return;
    }
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl) {
        FOptions->FManualNext = false;
        return;
    }
    qint32 current = pl->GetCurrentTrackIndex();
    bool repeat = FOptions->RepeatTrack() && !FOptions->FManualNext;
    if (current == -1) {
        current = FLastStarted.Index == -2 ? -1 : FLastStarted.Index;
        if (current >= 0 && !repeat && !(FOptions->Break() && FOptions->FManualNext))
            current = pl->GetNextPlayableIndex(current, -1);
    }
    if (TPlaylistItem* cur = pl->CurrentTrack(); cur && cv_utils::IsCommand(cur->FN)) repeat = false;
    qint32 reached = current;
    qint32 idx = current;
    if (!repeat || current == -1) idx = pl->FindNextPlayable(current, 1, reached);
    if (idx < 0 && FOptions->RepeatList() && reached >= pl->Count() - 1) idx = pl->GetNextPlayableIndex(-1, 1);
    if (idx >= 0 && idx < pl->Count()) ANext = pl->Items(idx);
    FOptions->FManualNext = false;
}

void TPlayback::SetNextTrack() {
    if (FNextPlaylist) {
        if (FCurrentPlaylist && FCurrentPlaylist != FNextPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        const bool changed = FCurrentPlaylist != FNextPlaylist;
        FCurrentPlaylist = FNextPlaylist;
        if (changed && OnCurrentPlaylistChange) OnCurrentPlaylistChange(this);
    }
    if (FCurrentPlaylist) FCurrentPlaylist->SetCurrentTrack(FNextTrack);
    DebugLog(QStringLiteral("SetNextTrack"));
    InvalidateNextTrack();
}

QString TPlayback::ResolveItemFileName(const QString& AName, bool APreloadOffset) {
    if (hv_utils::IsContainerEntry(AName)) return cv_container::GetContainerFirstFile(AName);
    QString name = hv_utils::IsURL(AName) ? AName : cv_utils::ExpandFileMacros(AName, false, APreloadOffset);
    if (hv_utils::IsTrackListEntry(name) && FTrackList)
        return FTrackList->TrackSelected(name) ? FTrackList->GetNextTrack(name, false, true) : QString();
    return name;
}

void TPlayback::PreloadEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("PreloadEvent"));
    if (AEngine != GetMainStream()) return;
    FPreloaded.Reset(true);
    if (!PlayerSettings || !PlayerSettings->Preload) return;
    TPlaylistItem* cand = FNextTrack;
    if (!cand) {
        TPlaylist* pl = nullptr;
        PeekNextTrack(cand, pl);
        if (!pl) cand = nullptr;
    }
    if (!cand || (PlayerSettings->PreloadNetworkOnly && !hv_utils::IsURL(cand->FN)) ||
        hv_utils::IsVideoFile(cand->FN) || hv_utils::IsLineIn(cand->FN) ||
        (FCurrentPlaylist && cand == FCurrentPlaylist->CurrentTrack()) || cand->NextTrackT)
        return;
    const QString name = ResolveItemFileName(cand->FN, true);
    if (name.isEmpty()) return;
    FPreloaded.FN = name;
    FPreloaded.T = cand->T;
    FPreloaded.T.Filename = name;
    bool noDSP = false;
    if (IsPlainAudioFile(name)) {
        FPreloaded.TrackData = new TTrackData;
        ApplyReplayGain(FPreloaded.T, FPreloaded.TrackData);
        const qint32 type = cv_utils::GetFileTypeIdx(name, cand->TrackTitle, cand->T.Identifier, 1);
        if (const TPlFileType* ft = FileTypeAt(type)) noDSP = ft->NoDSP;
        ScanTrackData(name, cand, GetMixDetectThreshold(cand, name, type), FPreloaded.TrackData);
    }
    TPlaybackEngine* e = FStreamManager->CreateEngine(name, noDSP);
    e->SetItemId(cand->ItemId);
    FPreloaded.E = e;
    e->InitPlayback();
    if ((PlayerSettings->SendTrackArtwork || PlayerSettings->ArtworkExport) && !cv_utils::IsNonFileItem(name))
        FPreloaded.Artwork = new QByteArray;
    FPreloaded.TagReadRes = playlist_services::ReadTrackInfo(name, FPreloaded.T, 1);
}
