// Auto-intros: a short jingle laid over the beginning of a track that the main player starts.
// The profile holds an ordered list of rules (TAutoJingles); the first rule that matches the
// track is used, its probability rolled, a jingle picked from its folder, list file or single
// file, and the engine's auto-intro parameters filled. The engine mixes the jingle in at the
// computed position. Main thread.
#pragma once
#include <QString>
#include <QStringList>

#include "BaseType.h"
#include "com_settings_types.h"

class TPlayback;
class TPlaybackEngine;

namespace cv_autointro {

// The current profile may lay an auto-intro over a starting track (on, with a rule that is).
bool AutoIntrosOn();

// Fills AParams for the track: Enabled tells whether an auto-intro plays (with a jingle file
// in FN, its record in T, the position Pos in ms and StartAt). The player (may be nullptr)
// gives the file types of the track being started and of the one before.
void SelectAutoIntro(TAJParams& AParams, const TPlaylistEntry& ATrack, TPlayback* APlayer);

// The rule applies to the track: enabled, file-type conditions, up to two field conditions,
// tag filters.
bool RuleMatches(const TAutoJingle& ARule, const TPlaylistEntry& ATrack, TPlayback* APlayer);

// The record of a jingle drawn at random from APath (a folder of playable files, an M3U list
// or one file) that is allowed today; the empty record when none qualifies or the search took
// longer than a second.
void GetAutoJingleTrack(TPlaylistEntry& ATrack, const QString& APath);

// One field condition on the track; value and text are compared trimmed and lower-cased.
bool ConditionMatches(TAutoJingle::TAJConditionField AField, TAutoJingle::TAJConditionRule ARule,
                      const QString& AText, const TPlaylistEntry& ATrack);

// ARange is "lo-hi" (exactly one "-") and lo <= AValue <= hi as whole numbers.
bool IsInNumberRange(const QString& AValue, const QString& ARange);

// Not disabled, and today (station clock) lies in the record's yearly date range.
bool JingleAllowedToday(const TPlaylistEntry& ATrack);

// The main player created AEngine for its current row: unless auto-intros are off, there is no
// current row, a voice track plays or the row is no audio file (track-list sources excepted),
// the auto-intro is selected for the row's record with the engine's fade-in and cue-in marks
// and handed to the engine. True when an auto-intro was handed to it enabled.
bool AutoIntroForEngine(TPlayback* APlayer, TPlaybackEngine* AEngine);

// Track tags: whole tags separated by TAB, compared exactly. True when ATrackTags holds at
// least one of ASearch (an empty search list always matches).
bool ContainsAnyTags(const QStringList& ASearch, const QString& ATrackTags);

} // namespace cv_autointro
