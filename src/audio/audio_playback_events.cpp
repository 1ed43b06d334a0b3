// TPlayback: moving from item to item (the engines' mix, end and duration-limit events, the
// next-track step and its guard against runaway skipping).
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "timer.h"

void TPlayback::FadeOutAll(qint32 AFadeLen) {
    DebugLog(QStringLiteral("FadeOutAll"));
    for (TPlaybackEngine* e : FStreamManager->List()) {
        if (e->TimeMarkFixed.contains(tmFadeOutDuration)) continue;
        e->SetTimeMark(tmFadeOutDuration, AFadeLen);
        e->FadeOut();
    }
}

void TPlayback::StartNextTrack() {
    if (!FNextTrack) EvaluateNextTrack(0);
    SetNextTrack();
    Play(-1, false);
}

void TPlayback::NextTrackStep() {
    FNextTrackTimer->setEnabled(false);
    if (FInNextTrackTimer) return;
    FInNextTrackTimer = true;
    try {
        FStreamManager->CleanupStreams();
        if (!FStopFlag) MixEvent(GetMainStream());
    } catch (...) {
        FInNextTrackTimer = false;
        throw;
    }
    FInNextTrackTimer = false;
}

void TPlayback::MixEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("MixEvent"));
    FMixEventRepeatState = FOptions->RepeatTrack() ? 1 : 0;
    FMixEventBreakState = FOptions->Break() ? 1 : 0;
    const qint64 now = hv_utils::TickCount64();
    FNextTrackCount = now - FPrevMixEventTS >= 1000 ? 0 : FNextTrackCount + 1;
    if (FNextTrackCount < 3) FPrevMixEventTS = hv_utils::TickCount64();
    if (AEngine && AEngine != GetMainStream()) {
        if (OnMixPoint) OnMixPoint(AEngine);
        return;
    }
    if (FOptions->Break()) {
        FExpectedPlaying = false;
        if (!AEngine) EndEvent(nullptr);
        return;
    }
    DebugLog(QStringLiteral("MixEvent-Main FNTC=%1").arg(FNextTrackCount));
    if (FNextTrackCount < 3 || MixDown)
        StartNextTrack();
    else
        PostNextTrack(0);
    if (OnMixPoint) OnMixPoint(AEngine);
}

void TPlayback::EndEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("EndEvent"));
    if (AEngine && AEngine->Kind() == pkNetworkStream && FCurrentPlaylist)
        if (TPlaylistItem* it = FCurrentPlaylist->GetItemById(AEngine->ItemId())) {
            it->TrackTitle = cv_utils::GetTrackTitle(it->T, QString(), false);
            FCurrentPlaylist->DoPlaylistUpdated();
        }
    if (!AEngine || AEngine == GetMainStream()) {
        DebugLog(QStringLiteral("EndEvent: MainStream"));
        if (FOptions->Break()) {
            if (FCurrentPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
            if (FMixEventBreakState == 0) FExpectedPlaying = false;
            if (FCurrentPlaylist && FCurrentPlaylist->RemovePlayedTrack()) FLastStarted.Index -= 1;
            FEvalNextTrackTimer->setEnabled(false);
            if (OnStop) OnStop(this, true);
        }
        if ((FOptions->RepeatTrack() && FMixEventRepeatState == 0) || (!FOptions->Break() && FMixEventBreakState == 1))
            PostNextTrack(0);
        if (FOptions->Break() && ProfileSettings && ProfileSettings->Break1 && UseProfileBreak1)
            FOptions->SetBreak(false);
    }
    FStreamManager->UpdateVTLevels();
    FStreamManager->UpdateMicBed();
    if (ExternalProcs.GetFileAllowDelete && AEngine) ExternalProcs.GetFileAllowDelete(AEngine->FN());
    if (OnTrackEnd) OnTrackEnd(AEngine);
}

void TPlayback::DurationLimitEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("DurationLimitEvent"));
    if (OnDurationLimit) OnDurationLimit(this);
    if (FCurrentPlaylist)
        for (qint32 i = std::max(0, FCurrentPlaylist->GetCurrentTrackIndex()); i < FCurrentPlaylist->Count(); ++i) {
            TPlaylistItem* it = FCurrentPlaylist->Items(i);
            if (it->EventId != AEngine->DurationLimitEventId()) break;
            it->Played = true;
            it->Kind = ikSkipTrack;
        }
    EvaluateNextTrack(0);
    SetNextTrack();
    Play(AEngine->TimeMark(tmFadeOutDuration), false);
}
