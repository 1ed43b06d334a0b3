// Time marks of a starting item: the seven marks an engine plays by (fade-in, mix, fade-out,
// fade-out length, cue-in, cue-out, length), computed from the track scan, the file type,
// the detected mix point, the short-track rule, the track record and the row's overrides, in
// that order of precedence; the voice-track segue rules; the mix-detection threshold; and the
// overlap arithmetic behind the expected start times of a playlist. Pure computation over
// rows, file types and settings: the player (TPlayback) gathers the inputs and applies the
// results to its engines.
#pragma once
#include <QString>
#include <QtGlobal>

class TFileTypesArray;
class TPlaylist;
class TPlaylistItem;
class TPlayerSettings;
class TPlFileType;
class TProfileSettings;
struct TPlaylistEntry;
struct TTrackScanData;

// Working marks of one computation, in ms. Mix and FadeOut are distances before the end of
// the file (Len); FadeIn is a length from the cue-in; FadeOutDuration runs from the fade-out
// start to the cue-out.
struct TTimeMarkValues {
    qint32 FadeIn = 0;
    qint32 Mix = 0;
    qint32 FadeOut = 0;
    qint32 FadeOutDuration = 0;
    qint32 CueIn = 0;
    qint32 CueOut = 0;
    qint32 Len = 0;
    bool FadeOutAtMix = false;    // the fade-out starts at the mix point
    bool MixByVoiceTrack = false; // the voice-track rule set the mix
};

// What the mark computation reads besides the row.
struct TTimeMarkSources {
    // The row's track record; for a container row the record of its first file.
    const TPlaylistEntry* Record = nullptr;
    // The row's file type; nullptr counts as a type with no rule switched on.
    const TPlFileType* FileType = nullptr;
    // Scan result of the track data; nullptr = the player has no track data (marks stay 0).
    const TTrackScanData* Scan = nullptr;
    bool Scanned = false;
    // Length of the player's engine 0 in ms, -1 when there is none.
    qint32 EngineLen = -1;
    // The next item, given only when the row is the current track.
    const TPlaylistItem* Next = nullptr;
    const TPlayerSettings* Player = nullptr;
    const TProfileSettings* Profile = nullptr;
};

// What the voice-track segue rule reads.
struct TVoiceTrackMixSources {
    // Shuffle or repeat-track on, or the playback queue active.
    bool Blocked = false;
    const TPlaylistItem* Current = nullptr; // the current track (nullptr: none)
    bool ItemIsVoiceTrack = false;          // the playing row
    const TPlaylistItem* Next = nullptr;
    bool NextIsVoiceTrack = false;
    // The playable row after the next one (the track the voice track leads into).
    const TPlaylistItem* After = nullptr;
    // Length of the voice track (the next row) in ms.
    qint32 VoiceLen = 0;
    const TPlayerSettings* Player = nullptr;
};

namespace audio_playback {

// The marks of AItem (see TTimeMarkValues); AMarks is zeroed first. Without track data
// (ASources.Scan nullptr) the marks stay zero.
void ComputeTimeMarks(const TPlaylistItem& AItem, const TTimeMarkSources& ASources, TTimeMarkValues& AMarks);

// A track whose playable part (APlayLen ms, cue-in to cue-out) is not longer than the time
// before its cue-out at which the next item starts (AMixBefore) or its fade-out begins
// (AFadeOutBefore, negative for none) is too short to be crossfaded: it would start the next
// item with its own start and be faded out before it is heard. An unknown length (0 or less)
// is never too short.
bool TooShortToCrossfade(qint32 APlayLen, qint32 AMixBefore, qint32 AFadeOutBefore);

// The row sets its own fade-in, fade-out or mix point.
bool HasMixOverride(const TPlaylistItem& AItem);

// The voice-track segue for the playing row AItem: a playing voice track ends over the next
// row's intro; a voice track coming next talks over the end of this row and finishes over
// the intro of the row after it. ADelayTrackStart receives the start delay of a voice track
// shorter than that intro (0 when none is needed).
void ApplyVoiceTrackMix(TTimeMarkValues& AMarks, const TPlaylistItem& AItem, const TVoiceTrackMixSources& ASources,
                        qint32& ADelayTrackStart);

// The voice-track start rule for a voice track that starts (nothing when ABlocked or the
// row sets its own mix or fades): fade in over 150 ms, no mix or fade-out; with a pending
// start delay the next row starts together with the voice track. Returns whether it applied.
bool PrepareVoiceTrackMarks(TTimeMarkValues& AMarks, const TPlaylistItem& ACurrent, bool ABlocked,
                            qint32 ADelayTrackStart);

// Rules of the next item for the playing one (the mix update): unless the voice-track rule
// set the mix, a next item of a user file type with DoNotMix makes the mix that type's
// OverrideMix before the engine's cue-out (and the fade-out with it when it starts at the
// mix); a next command item makes the mix 0. AEngineLen and AEngineCueOut are the playing
// engine's tmLen and tmCueOut.
void ApplyNextItemRules(TTimeMarkValues& AMarks, const QString& ANextFN, qint32 ANextTypeIdx,
                        const TPlFileType* ANextType, qint32 AEngineLen, qint32 AEngineCueOut);

// Threshold (linear amplitude) of the mix-point detection for a row played as AName with
// file type AFileTypeIdx of AFileTypes; -1 = no detection.
double GetMixDetectThreshold(const TPlaylistItem& AItem, const QString& AName, const TFileTypesArray* AFileTypes,
                             qint32 AFileTypeIdx);

// ---- Expected start times ----------------------------------------------------------------

// Seconds a row plays before the overlap: its duration for a playable row whose information
// is loaded, a stream or a pause; 0 otherwise.
double ItemSeconds(const TPlaylistItem& AItem);

// ASeconds (what row AIndex of APlaylist plays) less the time it overlaps the playable row
// after it, and less that row's mixed-in start; at least 0. AFileTypes gives the mix time of
// the row's file type.
double SecondsLessOverlap(const TPlaylist& APlaylist, qint32 AIndex, double ASeconds, const TFileTypesArray* AFileTypes,
                          const TPlayerSettings& APlayer, const TProfileSettings& AProfile);

// The row's mixed-in start in ms beyond its start position (MixStart counts only when the
// record's cue-in is set or the row has no cue-in of its own); 0 when there is none.
qint32 MixStartDelta(const TPlaylistItem& AItem);

} // namespace audio_playback
