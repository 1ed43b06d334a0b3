// TPlayback: time marks of the playing engine, voice-track rules, ReplayGain, the track scan
// and the expected start times of a playlist.
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "audio_prepare.h"
#include "audio_trackscan.h"
#include "com_settings.h"
#include "cv_container.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "playlist_services.h"

namespace {

// Time of day of a date-time, in seconds.
double secondsOfDay(TDateTime ATime) { return (ATime - std::floor(ATime)) * 86400.0; }

} // namespace

// The next item is handed on only when AItem is the current row, because FNextTrack is what
// follows that row. For another row the marks are computed with no next item.
void TPlayback::ComputeTimeMarks(TPlaylistItem* AItem, qint32 AFileType, TTimeMarkValues& AMarks) {
    TPlaylistItem* next = FNextTrack && FCurrentPlaylist && AItem == FCurrentPlaylist->CurrentTrack() ? FNextTrack : nullptr;
    ComputeTimeMarks(AItem, AFileType, AMarks, FTrackData.get(), GetMainStream(), next);
}

// Gathers the inputs into src and leaves the calculation to the audio_playback function of the
// same name. Nothing is written to the engine here; the caller does that. AMarks is reset first,
// so without AData the caller gets default marks and not those of an earlier item.
void TPlayback::ComputeTimeMarks(TPlaylistItem* AItem, qint32 AFileType, TTimeMarkValues& AMarks,
                                 const TTrackData* AData, TPlaybackEngine* AEngine, TPlaylistItem* ANext) {
    AMarks = TTimeMarkValues();
    if (!AData) return;
    TTimeMarkSources src;
    TPlaylistEntry first;
    QString savedTitle;
    const bool container = hv_utils::IsContainerEntry(AItem->FN);
    if (container) {
        // A container is computed on its first file.
        FirstFileRecord(cv_container::GetContainerFirstFile(AItem->FN), first);
        // The caller's AFileType is replaced, since the type has to match the container's first
        // file. src.Record points at the local record, which is why that is declared outside this
        // block: it must live until the calculation below.
        AFileType = cv_utils::GetFileTypeIdx(first.Filename, cv_utils::GetTrackTitle(first, QString(), false),
                                             first.Identifier, 1);
        src.Record = &first;
    }
    src.FileType = FileTypeAt(AFileType);
    src.Scan = &AData->ScanData;
    src.Scanned = AData->Scanned;
    if (AEngine) src.EngineLen = AEngine->GetPlaybackLen();
    src.Next = ANext;
    src.Player = PlayerSettings;
    src.Profile = ProfileSettings;
    audio_playback::ComputeTimeMarks(*AItem, src, AMarks);
}

// Shared by PrepareVoiceTrack and ApplyVoiceTrackMix, so that both leave the rules off under the
// same conditions.
bool TPlayback::VoiceTrackRulesBlocked() const {
    return FOptions->Shuffle() || FOptions->RepeatTrack() || FPlaybackQueue->ActiveQueue();
}

void TPlayback::PrepareVoiceTrack(TTimeMarkValues& AMarks, TPlaybackEngine* AEngine) {
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    // Leaving here keeps the marks, the engine's bed and FDelayTrackStart as they were.
    if (!cur || VoiceTrackRulesBlocked() || audio_playback::HasMixOverride(*cur)) return;
    if (PlayerSettings) {
        // One bed file per line. Runs of line ends count as one break and empty parts are dropped,
        // so "a.mp3\r\n\r\nb.mp3" gives two beds.
        const QStringList beds =
            PlayerSettings->VTBed.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
        if (!beds.isEmpty()) {
            TPlaybackBed& bed = AEngine->Bed();
            // bounded(n) yields 0 to n-1, so the index is in range as long as the list is not
            // empty, which the test above ensures.
            bed.FN = beds.at(QRandomGenerator::global()->bounded(qint32(beds.size())));
            bed.Enabled = true;
            bed.IsVTBed = true;
            bed.Level = PlayerSettings->VTBedLevel;
        }
    }
    const qint32 delay = FDelayTrackStart;
    audio_playback::PrepareVoiceTrackMarks(AMarks, *cur, false, delay);
    if (delay > 0) {
        AEngine->SetStartDelay(delay);
        // The delay is used up by this engine. Left set, it would hold back the following start
        // too, and CanHandOver would keep refusing.
        FDelayTrackStart = 0;
    }
}

void TPlayback::ApplyVoiceTrackMix(TTimeMarkValues& AMarks, TPlaylistItem* AItem, TPlaybackEngine*) {
    TVoiceTrackMixSources src;
    src.Blocked = VoiceTrackRulesBlocked();
    src.Current = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    src.ItemIsVoiceTrack = cv_utils::IsVoiceTrack(AItem->T.Filename.isEmpty() ? AItem->FN : AItem->T.Filename,
                                                  &AItem->T, AItem->TrackTitle);
    src.Next = FNextTrack;
    src.Player = PlayerSettings;
    if (FNextTrack) {
        src.NextIsVoiceTrack = FNextTrack->IsVoiceTrack();
        // The track the voice track leads into: the playable row after it.
        if (TPlaylist* pl = FNextPlaylist ? FNextPlaylist : FCurrentPlaylist) {
            // The next row may belong to another playlist, so its index is looked up in the list
            // it comes from. If it is not found there, or no playable row follows, After stays
            // null.
            const qint32 idx = pl->IndexOf(FNextTrack);
            const qint32 after = idx >= 0 ? pl->GetNextPlayableIndex(idx, 1) : -1;
            src.After = after >= 0 ? pl->Items(after) : nullptr;
        }
        src.VoiceLen = FNextTrack->GetDuration();
        // The row may not know its length yet. If the preloaded engine holds this very file, its
        // length is used instead, through a temporary item carrying the row's cue points, so that
        // GetDuration takes them into account and the row itself stays unchanged.
        if (src.VoiceLen <= 0 && FPreloaded.E && FPreloaded.Check(ResolveItemFileName(FNextTrack->FN, true))) {
            TPlaylistItem probe;
            probe.FN = FNextTrack->FN;
            probe.T = FPreloaded.T;
            probe.T.Duration = FPreloaded.E->GetPlaybackLen();
            probe.CueIn = FNextTrack->CueIn;
            probe.CueOut = FNextTrack->CueOut;
            src.VoiceLen = probe.GetDuration();
        }
    }
    audio_playback::ApplyVoiceTrackMix(AMarks, *AItem, src, FDelayTrackStart);
}

double TPlayback::GetMixDetectThreshold(TPlaylistItem* AItem, const QString& AName, qint32 AFileType) {
    return audio_playback::GetMixDetectThreshold(*AItem, AName, FileTypes, AFileType);
}

// Returns false without touching ATrackData when gain is switched off or the file is a video or a
// line input. Otherwise the computed gain is stored even when the result is false.
bool TPlayback::ApplyReplayGain(const TPlaylistEntry& ATrack, TTrackData* ATrackData) {
    if (!PlayerSettings || PlayerSettings->ReplayGainType <= 0 || hv_utils::IsVideoFile(ATrack.Filename) ||
        hv_utils::IsLineIn(ATrack.Filename))
        return false;
    double gain = 0;
    const bool has = cv_utils::GetReplayGain(ATrack, PlayerSettings->ReplayGainType, PlayerSettings->ReplayGainPreampRG,
                                             PlayerSettings->ReplayGainPreampNoRG, gain);
    ATrackData->ReplayGain = gain;
    return has;
}

// Recomputes the marks of the sounding item in a fixed order: the item's own marks, then the
// voice-track mix, then the rules of the next item, each working on the result before it. The
// engine receives them at the end.
void TPlayback::UpdateCurrentTrackMixFade(bool ARescan) {
    DebugLog(QStringLiteral("MixUpdate"));
    TPlaybackEngine* engine = GetMainStream();
    if (!engine) return;
    // While the current row waits for its file, the engine still sounding is the row before.
    if (StartPending()) return;
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    // EndEvent clears the current row on a break. The last started item stands in for it, but only
    // if its file is the one in the engine, so that marks of another file are not applied.
    if (!item && FLastStarted.Item && FLastStarted.Item->T.Filename == engine->FN()) item = FLastStarted.Item.get();
    if (!item) return;
    if (!FileTypes || FCurrentFileType < 0 || FCurrentFileType >= FileTypes->Count()) FCurrentFileType = 1;
    if (ARescan && IsPlainAudioFile(item->T.Filename.isEmpty() ? item->FN : item->T.Filename) && FTrackData) {
        // The ends' silence again (the marks were edited), off the main thread: the marks
        // follow when it comes, the detected mix point kept.
        TPrepareRequest r;
        r.FileName = item->T.Filename.isEmpty() ? item->FN : item->T.Filename;
        r.ItemId = item->ItemId;
        r.Scan = true;
        r.ScanParams = ScanRequest(item, -1, FTrackData->ReplayGain);
        // The method does not wait for the scan: the marks below are set now from the data already
        // in FTrackData.
        WatchScan(audio_prepare::Start(std::move(r)), engine, true);
    }
    TTimeMarkValues marks;
    ComputeTimeMarks(item, FCurrentFileType, marks);
    ApplyVoiceTrackMix(marks, item, engine);
    if (FNextTrack) {
        qint32 nextType;
        // The current row is its own successor here, going on with the file in NextTrackT, so the
        // type comes from that record and not from the row.
        if (FNextTrack == (FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr) && FNextTrack->NextTrackT) {
            const TPlaylistEntry& t = *FNextTrack->NextTrackT;
            nextType = cv_utils::GetFileTypeIdx(t.Filename, FNextTrack->TrackTitle, t.Identifier, 1);
        } else if (hv_utils::IsContainerEntry(FNextTrack->FN)) {
            TPlaylistEntry first;
            FirstFileRecord(cv_container::GetContainerFirstFile(FNextTrack->FN), first);
            nextType = cv_utils::GetFileTypeIdx(first.Filename, cv_utils::GetTrackTitle(first, QString(), false),
                                                first.Identifier, 1);
        } else {
            nextType = FNextTrack->GetFileTypeIdx();
        }
        // The cue-out passed in is the engine's present one; the new value is written further
        // down.
        audio_playback::ApplyNextItemRules(marks, FNextTrack->FN, nextType, FileTypeAt(nextType),
                                           engine->TimeMark(tmLen), engine->TimeMark(tmCueOut));
    }
    // Marks listed in TimeMarkFixed are left alone. Stop, for example, fixes the fade-out
    // duration, so an update during that fade does not change its length.
    if (!engine->TimeMarkFixed.contains(tmMix)) engine->SetTimeMark(tmMix, marks.Mix);
    if (!engine->TimeMarkFixed.contains(tmFadeOut)) engine->SetTimeMark(tmFadeOut, marks.FadeOut);
    if (!engine->TimeMarkFixed.contains(tmFadeOutDuration))
        engine->SetTimeMark(tmFadeOutDuration, marks.FadeOutDuration);
    if (!engine->TimeMarkFixed.contains(tmCueOut)) engine->SetTimeMark(tmCueOut, marks.CueOut);
    engine->ProcessTimeMarks();
}

// ---- Expected start times --------------------------------------------------------------

qint32 TPlayback::GetItemDuration(TPlaylist* APlaylist, qint32 AIndex) {
    // The result is in milliseconds, rounded: 12.3456 s gives 12346. A bad index throws, a
    // container gives -1, and without both settings objects the overlap with the neighbouring row
    // is not deducted.
    if (AIndex < 0 || AIndex >= APlaylist->Count())
        throw EArgumentOutOfRange(
            QStringLiteral("Argument out of range (%1/%2).").arg(AIndex).arg(APlaylist->Count()).toStdString());
    TPlaylistItem* it = APlaylist->Items(AIndex);
    if (hv_utils::IsContainerEntry(it->FN)) return -1;
    if (!PlayerSettings || !ProfileSettings) return qint32(std::lround(audio_playback::ItemSeconds(*it) * 1000));
    return qint32(std::lround(audio_playback::SecondsLessOverlap(*APlaylist, AIndex, audio_playback::ItemSeconds(*it),
                                                                 FileTypes, *PlayerSettings, *ProfileSettings) *
                              1000));
}

void TPlayback::UpdateStartTime(TPlaylist* APlaylist, qint32 AStartTrack, bool AUpdateCurrent) {
    UpdateStartTimes(APlaylist, AStartTrack, AUpdateCurrent, nullptr);
}

// Starts from a base time at the start row and adds up row lengths to get the time of each
// following row. AStarted gives a known start; when it is null, the clock is used and the position
// already played is taken off.
void TPlayback::UpdateStartTimes(TPlaylist* APlaylist, qint32 AStartTrack, bool AUpdateCurrent,
                                 const TDateTime* AStarted) {
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl || !PlayerSettings || !ProfileSettings) return;
    const qint32 start = AStartTrack == -1 ? pl->GetCurrentTrackIndex() : AStartTrack;
    if (start < 0 || start >= pl->Count()) return;
    if (pl == FCurrentPlaylist && pl->CurrentTrack() && FOptions->Shuffle()) return;
    // The sum is made in 64 bits so that a large count cannot overflow. With start 10, a count of
    // 20 and 25 rows, the last row is min(30, 24) = 24.
    const qint32 last = qint32(std::min<qint64>(qint64(start) + PlayerSettings->CountStartTimeFor, pl->Count() - 1));
    TPlaylistItem* first = pl->Items(start);
    TDateTime base = AStarted ? *AStarted : FGetCurrentTime ? FGetCurrentTime() : platform::Clock::instance().stationNow();
    // -1.0 means no temporary time. A set one takes precedence even over AStarted, except on the
    // current row.
    if (first->TempStartTime != -1.0 && first != pl->CurrentTrack()) base = first->TempStartTime;
    double seconds = secondsOfDay(base);
    // Must come before the loop: the rows there get KeepStartTime false, so a later reset would
    // wipe their new times.
    ResetStartTime(pl, false);
    if (AUpdateCurrent) {
        first->StartTime = base - std::floor(base);
        first->KeepStartTime = true;
    }
    double duration = audio_playback::ItemSeconds(*first);
    if (first == pl->CurrentTrack() && hv_utils::IsContainerEntry(first->FN) && GetMainStream() &&
        (GetPlaybackState() == psPlay || GetPlaybackState() == psPause))
        duration = GetPlaybackLen() / 1000.0;
    // Moves the base back to when the row began. At 10:00:00 (36000 s), position 90000 ms and
    // track start 5000 ms, 85 s come off, giving 09:58:35.
    if (pl == FCurrentPlaylist && pl->CurrentTrack() && !AStarted)
        seconds -= (GetPlaybackPos() - pl->CurrentTrack()->GetTrackStartPos()) / 1000.0;
    for (qint32 i = start + 1; i <= last; ++i) {
        // duration still belongs to row i - 1 here and is replaced at the end of the pass. If that
        // row counts 176 s after the overlap, 36000 becomes 36176.02.
        seconds += audio_playback::SecondsLessOverlap(*pl, i - 1, duration, FileTypes, *PlayerSettings,
                                                      *ProfileSettings) +
                   0.02;
        TPlaylistItem* it = pl->Items(i);
        // Stored as a fraction of a day, wrapped at midnight: 86410 s becomes 10 s of the next
        // day.
        it->StartTime = std::fmod(seconds, 86400.0) / 86400.0;
        it->KeepStartTime = false;
        duration = audio_playback::ItemSeconds(*it);
    }
    pl->RefreshHourMarkers();
    pl->DoPlaylistUpdated();
}

// -1.0 marks a row without a start time. Rows with KeepStartTime keep theirs unless AResetAll is
// set.
void TPlayback::ResetStartTime(TPlaylist* APlaylist, bool AResetAll) {
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl) return;
    for (qint32 i = 0; i < pl->Count(); ++i) {
        TPlaylistItem* it = pl->Items(i);
        if (AResetAll || !it->KeepStartTime) it->StartTime = -1.0;
    }
    pl->DoPlaylistUpdated();
}
