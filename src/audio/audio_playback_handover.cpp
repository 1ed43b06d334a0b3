// TPlayback: joining the next item at the playing item's mix point to the frame. Ahead of its
// mix point the playing file tells where on the player's mixer that point will play; the
// preloaded next file is then set up as its start would set it up, and its channel joins the
// mixer to begin at that frame. Everything the station sees of the start (the current row,
// the title, the log line, the start times, the events) still comes with the mix event,
// which the mixer raises when it mixes the point: the player's own thread may be late on a
// busy machine, but the sound no longer waits for it.
#include "audio_levels.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "sound.h"

namespace snd = platform::sound;

bool TPlayback::CanHandOver(TPlaybackEngine* AEngine, QString& AName, qint32& AFileType) {
    // The next start must take the preloaded engine as it is: nothing may hold the step back
    // or turn it to another row, and the row must start with no rule of its own.
    if (!AEngine || AEngine != GetMainStream() || FStopFlag || MixDown || !FNextTrack || !NextTrackValid() ||
        !FCurrentPlaylist)
        return false;
    if (FOptions->Break() || FOptions->RepeatTrack() || MixThrottleHolds() || FDelayTrackStart > 0) return false;
    if (OnPlayerCreatedAddsSound && OnPlayerCreatedAddsSound(this)) return false;
    TPlaybackEngine* next = FPreloaded.E;
    if (!next || next->Booked() || next->ErrorCode() != 0 || next->Kind() != pkDefault ||
        next->ItemId() != FNextTrack->ItemId || next->PlaybackMixer() != AEngine->PlaybackMixer())
        return false;
    const QString fn = FNextTrack->FN;
    if (FNextTrack == FCurrentPlaylist->CurrentTrack() || FNextTrack->NextTrackT || !IsPlainAudioFile(fn) ||
        IsExpandable(fn) || hv_utils::IsTrackListEntry(fn))
        return false;
    // The name the start resolves, and the file type it finds, as Play() does.
    AName = cv_utils::ExpandFileMacros(fn, false, false);
    if (!FPreloaded.Check(AName)) return false;
    TPlaylistEntry work = FPreloaded.T;
    work.Filename = AName;
    AFileType = cv_utils::GetFileTypeIdx(AName, cv_utils::GetTrackTitle(work, QString(), false), work.Identifier, 1);
    const TPlFileType* ft = FileTypeAt(AFileType);
    if (ft && (ft->SkipAfterScheduled || ft->SkipAfterFileTypes || ft->SkipBeforeFileTypes || ft->VoiceTrack))
        return false;
    return !cv_utils::IsVoiceTrack(AName, &work, cv_utils::GetTrackTitle(work, QString(), false));
}

void TPlayback::HandOver(TPlaybackEngine* AEngine, qint64 AAt) {
    if (AAt < 0) {
        if (AEngine == FBookedFrom) CancelBookedStart("the mix point moved");
        return;
    }
    if (FPreloaded.E && FPreloaded.E->Booked()) return; // set up already (the point is told once)
    QString name;
    qint32 fileType = 1;
    if (!CanHandOver(AEngine, name, fileType)) return;

    // The row as the start will make it: the preloaded record, the engine's length.
    TPlaybackEngine* engine = FPreloaded.E;
    std::unique_ptr<TPlaylistItem> item(FNextTrack->Clone());
    item->T = FPreloaded.T;
    item->T.Filename = name;
    item->T.Duration = engine->GetPlaybackLen();
    item->TrackTitle = cv_utils::GetTrackTitle(item->T, QString(), false);
    if (!FPreloaded.TrackData) FPreloaded.TrackData = new TTrackData;
    if (FNextTrack->DurationLimit > 0) engine->SetDurationLimit(FNextTrack->EventId, FNextTrack->DurationLimit);
    TPreampValues* p = engine->Preamp();
    p->SetGain(FStreamGain);
    p->SetVolume(FStreamVolume);
    p->SetMic(FStreamMicAtt);
    p->SetGain2(FStreamGain2);
    p->SetMute(FStreamMute);
    engine->AssignItemClone(item.get());
    struct TAhead {
        const TPlaylistItem*& Item;
        ~TAhead() { Item = nullptr; }
    } ahead{FAheadItem};
    FAheadItem = item.get();
    ApplyItemToEngine(engine, item.get(), name, fileType, FPreloaded.TrackData, true, true);
    if (!engine->PlayAt(AAt)) {
        // Partly set up: the start opens the item afresh.
        DebugLog(QStringLiteral("Hand-over: the next item could not be set up ahead"));
        FPreloaded.Reset(true);
        return;
    }
    FBookedFrom = AEngine;
    if (IsDebugLogEnabled())
        DebugLog(QStringLiteral("Hand-over: %1 joins at byte %2 of the mixer").arg(SafeName(name)).arg(AAt));
}

void TPlayback::CancelBookedStart(const char* AWhy) {
    FBookedFrom = nullptr;
    if (!FPreloaded.E || !FPreloaded.E->Booked()) return;
    // Taken back under the mixer's own decision: unheard, or (the mixer took its frame first)
    // cut where it is.
    const bool unheard = snd::mixerWithdrawChannel(FPreloaded.E->GetStreamHandle());
    if (IsDebugLogEnabled())
        DebugLog(QStringLiteral("Hand-over dropped (%1)%2")
                     .arg(QLatin1String(AWhy), unheard ? QString() : QStringLiteral(", after its point was mixed")));
    FPreloaded.Reset(true);
}

void TPlayback::CheckBookedStart() {
    if (FStartingBooked || FCheckingBooked || !FPreloaded.E || !FPreloaded.E->Booked()) return;
    if (FOptions->Break()) return CancelBookedStart("break");
    if (FOptions->RepeatTrack()) return CancelBookedStart("repeat");
    // The item the next start would take now, as the evaluation will find it.
    FCheckingBooked = true;
    const bool manual = FOptions->FManualNext;
    TPlaylistItem* next = nullptr;
    TPlaylist* nextPl = nullptr;
    PeekNextTrack(next, nextPl);
    FOptions->FManualNext = manual;
    FCheckingBooked = false;
    if (!next || next->ItemId != FPreloaded.E->ItemId() || nextPl != FNextPlaylist)
        CancelBookedStart("the next item changed");
}

TDateTime TPlayback::SoundStartTime(TPlaybackEngine* AEngine) const {
    const TDateTime now = GetCurrentTime();
    const qint64 mixed = AEngine ? snd::mixerSourceStartTime(AEngine->GetStreamHandle()) : -1;
    if (mixed < 0) return now;
    const qint64 ago = platform::Clock::instance().monotonicMs() - mixed;
    return ago > 0 ? now - double(ago) / 86400000.0 : now;
}
