/*
 * Works out where a playlist item starts, fades, mixes into its successor and ends, then estimates
 * how much playing time remains once overlaps are taken off. Mix and FadeOut count milliseconds
 * back from the end of the file, while CueIn and CueOut are positions from its start.
 * ComputeTimeMarks resets and fills the marks, so it has to run before ApplyVoiceTrackMix and
 * ApplyNextItemRules, which adjust them. ApplyVoiceTrackMix sets MixByVoiceTrack, and
 * ApplyNextItemRules reads that flag to leave a voice track's mix alone. SecondsLessOverlap
 * estimates the overlap from playlist data without computing marks.
 */
#include "audio_playback_timemarks.h"

#include <algorithm>
#include <cmath>

#include "audio_playback.h"
#include "audio_trackscan.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "hv_utils.h"

namespace audio_playback {

namespace {

qint32 secToMs(double ASeconds) { return qint32(std::llround(ASeconds * 1000.0)); }

// An index outside the array, or no array, gives nullptr, so callers test the result before use.
const TPlFileType* fileTypeAt(const TFileTypesArray* ATypes, qint32 AIdx) {
    if (!ATypes || AIdx < 0 || AIdx >= ATypes->Count())
        return nullptr;
    return ATypes->GetItem(AIdx);
}

} // namespace

// Both distances count back from the cue-out. With 4000 ms to play and a mix 5000 ms before the
// end, the mix would fall before the start, so the result is true. An unknown length (0 or less)
// gives false, and a fade of -1 can't trigger it.
bool TooShortToCrossfade(qint32 APlayLen, qint32 AMixBefore, qint32 AFadeOutBefore) {
    return APlayLen > 0 && (AMixBefore >= APlayLen || AFadeOutBefore >= APlayLen);
}

// Negative means unset, so an explicit 0 counts as an override. FadeInFixed and FadeOutFixed are
// not considered.
bool HasMixOverride(const TPlaylistItem& AItem) { return AItem.FadeIn >= 0 || AItem.FadeOut >= 0 || AItem.Mix >= 0; }

qint32 MixStartDelta(const TPlaylistItem& AItem) {
    // The record's MixStart is ignored when the row sets its own CueIn and the record has none.
    // Otherwise a MixStart of 5000 with a start position of 2000 gives 3000.
    if (AItem.T.MixStart < 0 || !(AItem.T.CueIn >= 0 || AItem.CueIn < 0))
        return 0;
    return std::max(0, AItem.T.MixStart - AItem.GetTrackStartPos());
}

void ComputeTimeMarks(const TPlaylistItem& AItem, const TTimeMarkSources& ASources, TTimeMarkValues& AMarks) {
    AMarks = TTimeMarkValues();
    if (!ASources.Scan)
        return;
    const TPlaylistEntry& rec = ASources.Record ? *ASources.Record : AItem.T;
    const TTrackScanData& scan = *ASources.Scan;
    const QString& fn = AItem.FN;
    const bool container = hv_utils::IsContainerEntry(fn);

    // Items without a file of their own take the length their engine found.
    if (cv_utils::IsNonFileItem(fn) || hv_utils::IsVideoFile(fn) || container) {
        AMarks.CueOut = std::max(ASources.EngineLen, 0);
        AMarks.Len = AMarks.CueOut;
    }
    if (ASources.Scanned)
        AMarks.Len = secToMs(scan.length_sec);

    // Later assignments win: the scanned start, then the record, then the row. A negative value
    // means unset and leaves the earlier one in place.
    AMarks.CueIn = scan.start_sec >= 0 ? secToMs(scan.start_sec) : 0;
    if (rec.CueIn >= 0) AMarks.CueIn = rec.CueIn;
    if (AItem.CueIn >= 0) AMarks.CueIn = AItem.CueIn;

    // end_sec is measured back from the end: with Len 200000 and end_sec 1.5, CueOut is 198500 and
    // the tail below is 1500.
    AMarks.CueOut = scan.end_sec >= 0 ? AMarks.Len - secToMs(scan.end_sec) : AMarks.Len;
    if (rec.CueOut >= 0) AMarks.CueOut = rec.CueOut;
    if (AItem.CueOut >= 0) AMarks.CueOut = AItem.CueOut;
    qint32 tail = AMarks.Len - AMarks.CueOut;

    // File type.
    const TPlFileType* ft = ASources.FileType;
    // FadeIn is a length, but Mix and FadeOut count from the end of the file, so the unplayed tail
    // is added: a 5 s mix with a tail of 1500 becomes 6500.
    AMarks.FadeIn = ft && ft->IsFadeIn ? cv_utils::SecToMs(ft->FadeIn) : 0;
    AMarks.Mix = ft && ft->IsMix ? cv_utils::SecToMs(ft->Mix) + tail : -1;
    AMarks.FadeOut = ft && ft->IsFadeOut ? cv_utils::SecToMs(ft->FadeOut) + tail : -1;

    // Detected mix point: the earlier of the two.
    if (scan.DetectedMixPoint != -1 && AMarks.Mix != -1)
        AMarks.Mix = std::max<qint64>(AMarks.Mix, scan.DetectedMixPoint);
    // The -1 had to last until here, because it keeps a detected point from being used when the
    // file type doesn't mix.
    if (AMarks.Mix == -1)
        AMarks.Mix = 0;

    // Keeps the type's own fade length before FadeOut is moved to the mix point; the duration
    // calculation near the end needs both.
    qint32 typeFadeOut = AMarks.FadeOut;
    if (ft && ft->StartFadeoutOnMix && AMarks.FadeOut != -1) {
        typeFadeOut = AMarks.FadeOut;
        AMarks.FadeOut = AMarks.Mix;
        AMarks.FadeOutAtMix = true;
    }

    // Short tracks are not crossfaded: those below the profile's short-track length when it
    // asks so, and any track too short for the crossfade above (it would start the next item
    // with its own start and fade out before it is heard). Marks of the record and the row
    // still apply.
    const bool shortTrack = ASources.Profile && ASources.Profile->DoNotCrossfadeShortTracks &&
                            qint64(rec.Duration) < qint64(ASources.Profile->ShortTrackDuration) * 1000 &&
                            !hv_utils::IsTeaserEntry(fn);
    // The tail is taken off because the check works from the cue-out, not from the end of the
    // file. This has to precede the record and row marks, which may set the zeroed values again.
    if (shortTrack || TooShortToCrossfade(AMarks.CueOut - AMarks.CueIn, AMarks.Mix - tail,
                                          AMarks.FadeOut < 0 ? -1 : AMarks.FadeOut - tail)) {
        AMarks.Mix = 0;
        AMarks.FadeOut = 0;
        AMarks.FadeIn = 0;
    }

    // Marks of the track record, then the row's own.
    if (rec.FadeIn >= 0) AMarks.FadeIn = rec.FadeIn - AMarks.CueIn;
    // An explicit fade-out mark cancels the link to the mix point, so later changes to Mix no
    // longer move the fade.
    if (rec.FadeOut >= 0) {
        AMarks.FadeOut = rec.FadeOut;
        AMarks.FadeOutAtMix = false;
    }
    if (rec.MixPoint >= 0) AMarks.Mix = rec.MixPoint;

    // The row stores the fade-in's end as a position, so 3000 with a CueIn of 500 becomes a length
    // of 2500.
    if (AItem.FadeIn >= 0) AMarks.FadeIn = AItem.FadeIn - AMarks.CueIn;
    if (AItem.FadeOut >= 0) {
        AMarks.FadeOut = AItem.FadeOut;
        AMarks.FadeOutAtMix = false;
    }
    if (AItem.Mix >= 0) AMarks.Mix = AItem.Mix;
    // The fixed values are already lengths and are applied last, so they win. FadeOutFixed counts
    // from the cue-out and needs the tail added.
    if (AItem.FadeInFixed >= 0) AMarks.FadeIn = AItem.FadeInFixed;
    if (AItem.FadeOutFixed >= 0) {
        AMarks.FadeOut = AItem.FadeOutFixed + tail;
        AMarks.FadeOutAtMix = false;
    }

    // An explicit mix point replaced Mix after the fade was tied to it, so the fade start has to
    // follow.
    if (AMarks.FadeOutAtMix && (AItem.Mix >= 0 || rec.MixPoint >= 0))
        AMarks.FadeOut = AMarks.Mix;
    AMarks.FadeOutDuration = AMarks.FadeOut - tail;

    // The next item's mixed-in start and intro.
    if (const TPlaylistItem* next = ASources.Next) {
        const qint32 delta = MixStartDelta(*next);
        // The next item starts earlier by its lead-in, so that its MixStart falls on the original
        // mix point: a Mix of 5000 with a delta of 2000 becomes 7000.
        if (delta > 0) {
            AMarks.Mix += delta;
            if (AMarks.FadeOutAtMix) {
                AMarks.FadeOut = AMarks.Mix;
                typeFadeOut = AMarks.FadeOut;
                tail = 0;
            }
        }
        // The cap comes after the lead-in was added, so the whole overlap is limited to the next
        // item's intro. An intro at or before its start position sets no limit.
        if (ASources.Player && ASources.Player->LimitMixToNextTrackIntro && next->T.Intro >= 0) {
            const qint32 intro = next->T.Intro - next->GetTrackStartPos();
            if (intro > 0 && AMarks.Mix > intro)
                AMarks.Mix = intro;
        }
    }

    // The fade starts at the mix point but lasts no longer than the type's fade. With Mix 6500, a
    // type fade of 4500 and a tail of 1500, it is min(3000, 5000) = 3000.
    if (AMarks.FadeOutAtMix)
        AMarks.FadeOutDuration = std::min(typeFadeOut - tail, AMarks.FadeOut - tail);

    // Special items.
    const bool pause = hv_utils::IsPauseEntry(fn);
    if (hv_utils::IsDTMFEntry(fn) || pause) {
        AMarks.FadeOut = 0;
        AMarks.FadeIn = 0;
    }
    if (hv_utils::IsCDTrack(fn) || hv_utils::IsVideoFile(fn) || cv_utils::IsCommandItem(fn) || pause)
        AMarks.Mix = 0;
    // Containers are cleared last, so nothing computed above, including the engine length,
    // survives except CueIn and the fade-in.
    if (container) {
        AMarks.FadeOut = 0;
        AMarks.FadeOutDuration = 0;
        AMarks.Mix = 0;
        AMarks.Len = 0;
        AMarks.CueOut = 0;
    }
}

void ApplyVoiceTrackMix(TTimeMarkValues& AMarks, const TPlaylistItem& AItem, const TVoiceTrackMixSources& ASources,
                        qint32& ADelayTrackStart) {
    // A delay computed for an earlier next item must not reach a later voice track.
    ADelayTrackStart = 0;
    // Leaving here keeps the marks as they were, so manual mix settings on the row take precedence
    // over voice track handling.
    if (ASources.Blocked || HasMixOverride(AItem) || !ASources.Next || !ASources.Current)
        return;
    const qint32 margin = ASources.Player ? ASources.Player->VTMargin : 0;
    const TPlaylistItem& next = *ASources.Next;
    if (ASources.ItemIsVoiceTrack) {
        // The voice track ends over the next item's intro.
        AMarks.MixByVoiceTrack = true;
        // With an intro at 12000, a start at 2000 and a margin of 500, the voice track mixes 9500
        // ms before its end. Without an intro mark, Mix keeps its earlier value.
        const qint32 intro = std::max(0, next.T.Intro - next.GetTrackStartPos() - margin);
        if (next.T.Intro >= 0)
            AMarks.Mix = intro;
        AMarks.FadeOut = 150;
        AMarks.FadeOutDuration = 150;
        return;
    }
    if (!ASources.NextIsVoiceTrack || !ASources.After)
        return;
    // The voice track talks over the end of this item and finishes over the intro of the
    // item after it.
    AMarks.MixByVoiceTrack = true;
    // The ordinary mix is kept as the fallback for a missing outro and for a voice track shorter
    // than the intro.
    const qint32 ownMix = AMarks.Mix;
    const TPlaylistItem& after = *ASources.After;
    const qint32 afterIntro = std::max(0, after.T.Intro - after.GetTrackStartPos() - margin);
    const qint32 itemOutro = AItem.T.Outro;
    const qint32 outro = std::max(0, itemOutro);
    const qint32 voiceLen = ASources.VoiceLen;
    // For a 10000 ms voice, a 4000 ms intro, Len 200000 and CueOut 198000, Mix is 8000: 6000 ms of
    // speech over this item plus the 2000 ms tail.
    AMarks.Mix = voiceLen + AMarks.Len - afterIntro - AMarks.CueOut;
    // The voice may not start before the outro: a Mix of 8000 with an outro of 5000 becomes 5000.
    // An outro of -1 is unmarked and brings back the ordinary mix.
    if (!(ASources.Player && ASources.Player->VTIgnoreOutro)) {
        if (outro < AMarks.Mix)
            AMarks.Mix = itemOutro == -1 ? ownMix : outro;
        else if (AMarks.Mix < ownMix && (ownMix < outro || itemOutro == -1))
            AMarks.Mix = ownMix;
    }
    if (voiceLen - afterIntro < 0) {
        // The voice track starts with the item after it, delayed so that it ends where that
        // item's intro ends.
        ADelayTrackStart = afterIntro - voiceLen;
        // A 3000 ms voice against an 8000 ms intro is delayed by 5000 and doesn't reach back into
        // this item, so the ordinary mix applies again.
        AMarks.Mix = ownMix;
    }
}

bool PrepareVoiceTrackMarks(TTimeMarkValues& AMarks, const TPlaylistItem& ACurrent, bool ABlocked,
                            qint32 ADelayTrackStart) {
    // False tells the caller that the marks were left untouched.
    if (ABlocked || HasMixOverride(ACurrent))
        return false;
    AMarks.FadeIn = 150;
    AMarks.Mix = 0;
    AMarks.FadeOut = 0;
    // Mix counts back from the end, so the full length puts the mix point at the very start, and
    // the next item can begin while the voice is still held back.
    if (ADelayTrackStart > 0)
        AMarks.Mix = AMarks.Len;
    return true;
}

void ApplyNextItemRules(TTimeMarkValues& AMarks, const QString& ANextFN, qint32 ANextTypeIdx,
                        const TPlFileType* ANextType, qint32 AEngineLen, qint32 AEngineCueOut) {
    // An OverrideMix of 2 s with an engine length of 180000 and cue-out of 179000 gives a Mix of
    // 3000. A linked fade then lasts 2000, as the tail is taken off again.
    if (!AMarks.MixByVoiceTrack && ANextTypeIdx > 1 && ANextType && ANextType->DoNotMix) {
        AMarks.Mix = cv_utils::SecToMs(ANextType->OverrideMix) + AEngineLen - AEngineCueOut;
        if (AMarks.FadeOutAtMix) {
            AMarks.FadeOut = AMarks.Mix;
            AMarks.FadeOutDuration = AMarks.FadeOut + AEngineCueOut - AEngineLen;
        }
    }
    // Comes last so that a command item clears the mix even when a voice track set it.
    if (cv_utils::IsCommandItem(ANextFN))
        AMarks.Mix = 0;
}

double GetMixDetectThreshold(const TPlaylistItem& AItem, const QString& AName, const TFileTypesArray* AFileTypes,
                             qint32 AFileTypeIdx) {
    using namespace hv_utils;
    // -1 means no detection. A mix point already in the record makes detection needless.
    if (IsTeaserEntry(AName) || IsLineIn(AName) || IsPlaylistFile(AName) || IsURL(AName) || IsVideoFile(AName) ||
        IsPodcastEntry(AName) || IsPauseEntry(AName) || IsCDTrack(AName) || IsDTMFEntry(AName) || IsTTSEntry(AName) ||
        IsSayTimeEntry(AName) || AItem.T.MixPoint >= 0)
        return -1;
    if (const TPlFileType* ft = fileTypeAt(AFileTypes, AFileTypeIdx); ft && ft->IsMix) {
        if (ft->MixPointDetect)
            return ft->MixPointThreshold;
        // A type that mixes without detection settles the matter. Only a missing type or one that
        // doesn't mix falls back to the entry at index 1.
        if (AFileTypeIdx != 1)
            return -1;
    }
    const TPlFileType* general = fileTypeAt(AFileTypes, 1);
    if (general && general->IsMix && general->MixPointDetect)
        return general->MixPointThreshold;
    return -1;
}

// ---- Expected start times ----------------------------------------------------------------

double ItemSeconds(const TPlaylistItem& AItem) {
    // Items whose info isn't loaded yet count as 0, except URLs and pauses, whose duration is used
    // regardless.
    if ((AItem.Playable() && AItem.InfoLoaded) || hv_utils::IsURL(AItem.FN) || hv_utils::IsPauseEntry(AItem.FN))
        return AItem.GetDuration() / 1000.0;
    return 0;
}

double SecondsLessOverlap(const TPlaylist& APlaylist, qint32 AIndex, double ASeconds, const TFileTypesArray* AFileTypes,
                          const TPlayerSettings& APlayer, const TProfileSettings& AProfile) {
    if (AIndex < 0 || AIndex >= APlaylist.Count())
        return std::max(0.0, ASeconds);
    const TPlaylistItem& item = *APlaylist.Items(AIndex);
    const qint32 nextIdx = item.Playable() ? APlaylist.GetNextPlayableIndex(AIndex, 1) : -1;
    if (nextIdx < 0)
        return std::max(0.0, ASeconds);
    const TPlaylistItem& next = *APlaylist.Items(nextIdx);
    double overlap = 0;
    if (next.IsVoiceTrack()) {
        const qint32 afterIdx = APlaylist.GetNextPlayableIndex(nextIdx, 1);
        qint32 gap = 0;
        if (afterIdx >= 0) {
            const TPlaylistItem& after = *APlaylist.Items(afterIdx);
            gap = after.T.Intro - after.GetTrackStartPos() - APlayer.VTMargin;
        }
        gap = std::max(0, gap);
        const qint32 outro = std::max(0, item.T.Outro);
        // Same sum as the voice track mix in ApplyVoiceTrackMix, widened to 64 bits before adding.
        qint64 ms = qint64(next.GetDuration()) + item.T.Duration - gap - item.GetTrackEndPos();
        // Without an outro mark, -1 leaves the overlap at 0; no ordinary mix is substituted here.
        if (!APlayer.VTIgnoreOutro && ms > outro)
            ms = item.T.Outro < 0 ? -1 : outro;
        if (ms > 0)
            overlap = ms / 1000.0;
    } else if (item.Mix >= 0) {
        // Takes the tail off again: a Mix of 6500 with an end position of 198500 in a 200000 ms
        // track overlaps by 5 s.
        overlap = (qint64(item.Mix) + item.GetTrackEndPos() - item.T.Duration) / 1000.0;
    } else if (item.T.MixPoint >= 0) {
        overlap = (qint64(item.T.MixPoint) + item.GetTrackEndPos() - item.T.Duration) / 1000.0;
    } else if (!(AProfile.DoNotCrossfadeShortTracks &&
                 qint64(item.T.Duration) <= qint64(AProfile.ShortTrackDuration) * 1000)) {
        const TPlFileType* ft = fileTypeAt(AFileTypes, item.GetFileTypeIdx());
        if (ft && ft->IsMix) {
            const qint32 mix = cv_utils::SecToMs(ft->Mix);
            // No tail is added, since these distances already count from the cue-out, as
            // TooShortToCrossfade expects.
            const qint32 fadeOut = !ft->IsFadeOut ? -1 : ft->StartFadeoutOnMix ? mix : cv_utils::SecToMs(ft->FadeOut);
            if (!TooShortToCrossfade(item.GetDuration(), mix, fadeOut))
                overlap = ft->Mix;
        }
    }
    // Both reductions can exceed the time left, so the result is clamped at 0.
    double seconds = ASeconds - overlap;
    seconds -= MixStartDelta(next) / 1000.0;
    return std::max(0.0, seconds);
}

} // namespace audio_playback
