// TPlayback: the transport (stop, pause, next, previous) and the engine events that move the
// player from item to item (mix, end, duration limit), with the next-track step and its
// throttle against runaway skipping.
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "timer.h"

namespace {

// Mix events closer together than this are counted; the fourth in a row waits.
constexpr qint64 kMixThrottleMs = 1000;
constexpr qint32 kMixBurst = 3;

} // namespace

void TPlayback::Guarded(const char* AWhere, const std::function<void()>& AStep) {
    // Engine events and the next-track step come from the event loop, where an exception
    // has nobody to catch it: report it and keep the player running.
    try {
        AStep();
    } catch (const std::exception& e) {
        DoReportEvent(QStringLiteral("%1: %2").arg(QLatin1String(AWhere), QString::fromUtf8(e.what())), 0);
    }
}

void TPlayback::FadeOutAll(qint32 AFadeLen) {
    DebugLog(QStringLiteral("FadeOutAll"));
    for (TPlaybackEngine* e : FStreamManager->List()) {
        if (e->TimeMarkFixed.contains(tmFadeOutDuration)) continue; // a stop fades on its own length
        e->SetTimeMark(tmFadeOutDuration, AFadeLen);
        e->FadeOut();
    }
}

void TPlayback::StartNextTrack() {
    if (!FNextTrack) EvaluateNextTrack(0);
    SetNextTrack();
    Play(-1, false);
}

void TPlayback::Next(qint32 AFadeLen) {
    DebugLog(QStringLiteral("Next"));
    FDelayTrackStart = 0;
    CancelBookedStart("next");
    FadeOutAll(AFadeLen);
    FOptions->FManualNext = true;
    EvaluateNextTrack(0);
    StartNextTrack();
}

void TPlayback::Prev(qint32 AFadeLen) {
    DebugLog(QStringLiteral("Prev"));
    FDelayTrackStart = 0;
    CancelBookedStart("previous");
    FadeOutAll(AFadeLen);
    if (!FCurrentPlaylist) return;
    const qint32 idx = FCurrentPlaylist->GetCurrentTrackIndex();
    if (idx < 1) return;
    const qint32 prev = FCurrentPlaylist->GetNextPlayableIndex(idx, -1);
    if (prev < 0) return;
    FCurrentPlaylist->SetCurrentTrack(FCurrentPlaylist->Items(prev));
    InvalidateNextTrack();
    Play(-1, false);
}

void TPlayback::Pause(qint32 AFadeLen) {
    DebugLog(QStringLiteral("Pause"));
    CancelBookedStart("pause");
    FExpectedPlaying = false;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Pause(AFadeLen);
}

void TPlayback::Unpause(qint32 AFadeLen) {
    DebugLog(QStringLiteral("Unpause"));
    FExpectedPlaying = true;
    for (TPlaybackEngine* e : FStreamManager->List()) e->Unpause(AFadeLen);
}

void TPlayback::Stop(qint32 AFadeOutMs) {
    DebugLog(QStringLiteral("Stop"));
    CancelPendingStart();
    FExpectedPlaying = false;
    FDelayTrackStart = 0;
    CancelBookedStart("stop");
    if (FLastStarted.Item) FPrevTrack2.Assign(FLastStarted);
    FLastStarted.Reset();
    FCurrentArtwork.reset();
    FCurrentFileType = 1;
    FBreakStopped = false;
    if (FStopFlag) {
        // A second stop while the first one fades: cut at once.
        for (TPlaybackEngine* e : FStreamManager->List()) e->Stop();
    } else {
        FStopFlag = true;
        if (FCurrentPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
        for (TPlaybackEngine* e : FStreamManager->List()) {
            if (e->PlaybackState() == psPlay && AFadeOutMs > 0) {
                e->SetTimeMark(tmFadeOutDuration, AFadeOutMs);
                e->TimeMarkFixed.include(tmFadeOutDuration);
                e->FadeOut();
            } else {
                e->Stop();
            }
        }
    }
    if (OnStop) OnStop(this, false);
    InvalidateNextTrack();
    FStreamManager->CleanupStreams();
}

void TPlayback::NextTrackStep() {
    FNextTrackTimer->setEnabled(false);
    if (FInNextTrackTimer) return;
    FInNextTrackTimer = true;
    FStreamManager->CleanupStreams();
    if (!FStopFlag) Guarded("Next track", [this] { MixEvent(GetMainStream()); });
    FInNextTrackTimer = false;
}

bool TPlayback::MixThrottleHolds() const {
    const bool burst = hv_utils::TickCount64() - FPrevMixEventTS < kMixThrottleMs;
    return burst && FNextTrackCount + 1 >= kMixBurst;
}

void TPlayback::MixEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("MixEvent"));
    // Only the mix point's own event of the engine whose mix point the preloaded item was set
    // up to join starts that item; any other event that moves on drops the set-up first, and
    // so does this one when it starts something else or nothing.
    const bool movesOn = !AEngine || AEngine == GetMainStream();
    if (movesOn && (AEngine != FBookedFrom || FInNextTrackTimer)) CancelBookedStart("another start");
    struct TBookedStart {
        TPlayback* P;
        ~TBookedStart() {
            if (!P->FStartingBooked) return;
            P->FStartingBooked = false;
            P->CancelBookedStart("the mix event started no item");
        }
    } booked{this};
    FStartingBooked = movesOn && AEngine && AEngine == FBookedFrom && !FInNextTrackTimer;
    FMixEventRepeatState = FOptions->RepeatTrack() ? 1 : 0;
    FMixEventBreakState = FOptions->Break() ? 1 : 0;

    const qint64 now = hv_utils::TickCount64();
    FNextTrackCount = now - FPrevMixEventTS >= kMixThrottleMs ? 0 : FNextTrackCount + 1;
    if (FNextTrackCount < kMixBurst) FPrevMixEventTS = hv_utils::TickCount64();

    if (!AEngine || AEngine == GetMainStream()) {
        if (FOptions->Break()) {
            FExpectedPlaying = false;
            if (!AEngine) EndEvent(nullptr);
            return;
        }
        if (IsDebugLogEnabled()) DebugLog(QString::asprintf("MixEvent-Main FNTC=%d", FNextTrackCount));
        if (FNextTrackCount < kMixBurst || MixDown)
            Guarded("Mix", [this] { StartNextTrack(); });
        else
            PostNextTrack(0); // the step comes back every 50 ms until the second has passed
    }
    if (OnMixPoint) OnMixPoint(AEngine);
}

void TPlayback::EndEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("EndEvent"));
    if (AEngine && AEngine->Kind() == pkNetworkStream && FCurrentPlaylist) {
        if (TPlaylistItem* item = FCurrentPlaylist->GetItemById(AEngine->ItemId())) {
            item->TrackTitle = cv_utils::GetTrackTitle(item->T, QString(), false);
            FCurrentPlaylist->DoPlaylistUpdated();
        }
    }
    if (!AEngine || AEngine == GetMainStream()) {
        DebugLog(QStringLiteral("EndEvent: MainStream"));
        const bool brk = FOptions->Break();
        if (brk) {
            if (FCurrentPlaylist) FCurrentPlaylist->SetCurrentTrack(nullptr);
            if (FMixEventBreakState == 0) FExpectedPlaying = false;
            if (FCurrentPlaylist && FCurrentPlaylist->RemovePlayedTrack()) --FLastStarted.Index;
            FBreakStopped = true;
            FEvalNextTrackTimer->setEnabled(false);
            if (OnStop) OnStop(this, true);
        }
        // An option changed between the mix point and the end: the next item starts now.
        if ((FOptions->RepeatTrack() && FMixEventRepeatState == 0) || (!brk && FMixEventBreakState == 1))
            PostNextTrack(0);
        if (brk && UseProfileBreak1 && ProfileSettings && ProfileSettings->Break1) FOptions->SetBreak(false);
    }
    FStreamManager->UpdateVTLevels();
    FStreamManager->UpdateMicBed();
    if (ExternalProcs.GetFileAllowDelete && AEngine) ExternalProcs.GetFileAllowDelete(AEngine->FN());
    if (OnTrackEnd) OnTrackEnd(AEngine);
}

void TPlayback::DurationLimitEvent(TPlaybackEngine* AEngine) {
    DebugLog(QStringLiteral("DurationLimitEvent"));
    if (OnDurationLimit) OnDurationLimit(this);
    if (!FCurrentPlaylist) return;
    const qint32 eventId = AEngine->DurationLimitEventId();
    const qint32 from = FCurrentPlaylist->GetCurrentTrackIndex();
    // Rows without an event (id 0) form no block: only the limited row itself is skipped.
    for (qint32 i = std::max(from, 0); from >= 0 && i < FCurrentPlaylist->Count(); ++i) {
        TPlaylistItem* it = FCurrentPlaylist->Items(i);
        if (it->EventId != eventId || (eventId == 0 && i != from)) break;
        it->Played = true;
        it->Kind = ikSkipTrack;
    }
    Guarded("Duration limit", [this, AEngine] {
        EvaluateNextTrack(0);
        SetNextTrack();
        // An item without a fade-out has a negative fade length, which would leave it playing
        // under the next one: the limit ends it, with a cut when there is no fade.
        Play(std::max(0, AEngine->TimeMark(tmFadeOutDuration)), false);
    });
}
