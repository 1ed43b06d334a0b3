/*
 * Picks the jingle laid over a starting track and fills the engine's parameters for it.
 * AutoIntroForEngine takes the player's current row with the engine's marks, and SelectAutoIntro
 * walks the profile's rules in order until RuleMatches accepts one. That rule's probability is
 * then rolled and GetAutoJingleTrack draws a file from its path. A matching rule that loses its
 * roll ends the selection, so later rules get no turn. The code keeps no state of its own between
 * calls: the profile, the player and the arguments supply everything.
 */
#include "cv_autointro.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

#include "MT19937.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "m3u_playlist.h"
#include "playlist_services.h"
#include "service_hooks.h"

namespace cv_autointro {

namespace {

// The search for a jingle that is allowed today gives up after this long.
constexpr qint64 JingleSearchLimitMs = 1000;

// A whole number, ADefault when the text is none.
qint64 ToInt(const QString& S, qint64 ADefault) {
    // The whole trimmed text must be a number: "12.5" and "128 bpm" both give ADefault, not their
    // leading digits.
    bool ok = false;
    const qint64 v = S.trimmed().toLongLong(&ok);
    return ok ? v : ADefault;
}

// Milliseconds as whole seconds, to the nearest with halves to even.
QString Seconds(qint32 AMs) { return QString::number(qint64(std::nearbyint(AMs / 1000.0))); }

// Whole days from the fixed-form date to the station clock's now; 2147483647 without a date.
QString DaysSince(const QString& ADate) {
    TDateTime added = 0;
    // An undated track thus counts as extremely old: it passes "more than 30" and fails "less than
    // 30".
    if (!hv_utils::TryParseDateTimeStr(ADate.trimmed(), added)) return QStringLiteral("2147483647");
    // The difference is in days and trunc drops the part day: 1.9 days gives 1, and a date half a
    // day ahead gives 0.
    return QString::number(qint64(std::trunc(com_settings::NowTZ() - added)));
}

// Every field becomes text, so that one set of rules serves names and numbers alike; the numeric
// rules turn it back with ToInt. Duration and intro are compared in whole seconds although the
// record holds milliseconds: 2500 gives "2" and 3500 gives "4".
QString FieldValue(TAutoJingle::TAJConditionField AField, const TPlaylistEntry& T) {
    switch (AField) {
    case TAutoJingle::cfArtist: return T.Artist;
    case TAutoJingle::cfGenre: return T.Genre;
    case TAutoJingle::cfComment: return T.Comment;
    case TAutoJingle::cfPath: return hv_utils::FileNameNoExt(T.Filename, false);
    case TAutoJingle::cfYear: return T.Year;
    case TAutoJingle::cfBpm: return T.BPM;
    case TAutoJingle::cfRating: return QString::number(T.Rating);
    case TAutoJingle::cfDuration: return Seconds(T.Duration);
    case TAutoJingle::cfDateAdded: return DaysSince(T.DateAdded);
    case TAutoJingle::cfIntro: return Seconds(T.Intro);
    }
    return QString();
}

// Track tags: whole tags separated by TAB, compared exactly. AAll: every searched tag is on
// the track, else at least one. An empty search list always matches.
bool ContainsTags(const QStringList& ASearch, const QString& ATrack, bool AAll) {
    if (ASearch.isEmpty()) return true;
    const QStringList pieces = ATrack.split(u'\t');
    for (const QString& tag : ASearch) {
        const bool found = pieces.contains(tag);
        if (AAll && !found) return false;
        if (!AAll && found) return true;
    }
    // Reaching this point means that no tag was missing when all are wanted, or that none was
    // found when one would do.
    return AAll;
}

// The tag filter of a rule: true when the track passes it (types other than 0 and 1 and a
// blank list do not filter). ANegate: the track passes when the test fails.
bool TagFilterPasses(const QString& AList, qint32 AType, bool ANegate, const TPlaylistEntry& T) {
    if (AList.trimmed().isEmpty() || (AType != 0 && AType != 1)) return true;
    // Both sides are lower-cased here because ContainsTags compares exactly. The blank test above
    // also catches a list of nothing but tabs; its empty search would always match, and a negated
    // filter would then refuse every track.
    const QStringList search = AList.toLower().split(u'\t', Qt::SkipEmptyParts);
    // Comparing with ANegate flips the result. With type 0, the list "a TAB b" and a track tagged
    // only "a", the test fails: a plain filter refuses the track, a negated one lets it pass.
    return ContainsTags(search, T.TagsList.toLower(), AType == 0) != ANegate;
}

// The bounds test lets a caller pass a track's FileType as it stands; an index outside the list
// gives nullptr.
const TPlFileType* DefinedFileType(TPlayback* APlayer, qint32 AIdx) {
    if (!APlayer || !APlayer->FileTypes || AIdx < 0 || AIdx >= APlayer->FileTypes->Count()) return nullptr;
    return APlayer->FileTypes->GetItem(AIdx);
}

// The candidate files of a jingle path.
QStringList Candidates(const QString& APath) {
    QStringList out;
    m3u_playlist::TM3UItems items;
    // A path that is neither a folder nor a list comes back as its own single candidate,
    // unchecked; GetAutoJingleTrack tests whether it exists.
    if (QFileInfo(APath).isDir())
        m3u_playlist::LoadFolderItems(APath, items);
    else if (hv_utils::IsPlaylistFile(APath)) {
        // A list that does not parse gives no candidates at all, even if some items were read
        // before the failure.
        if (m3u_playlist::ParsePlaylistItems(APath, items) != m3u_playlist::plOK) items.clear();
    } else
        return {APath};
    out.reserve(items.size());
    for (const m3u_playlist::TM3UItem& it : items) out << it.Filename;
    return out;
}

} // namespace

bool IsInNumberRange(const QString& AValue, const QString& ARange) {
    const QStringList parts = ARange.split(u'-');
    if (parts.size() != 2) return false;
    // An unreadable value becomes -1, which lies below every possible lower bound: a bound cannot
    // be negative, since its minus sign would split the text once more.
    const qint64 v = ToInt(AValue, -1);
    // A missing lower bound counts as 0 and a missing upper one as -1, so "-130" means 0 to 130
    // while "120-" matches nothing.
    return ToInt(parts[0], 0) <= v && v <= ToInt(parts[1], -1);
}

bool ConditionMatches(TAutoJingle::TAJConditionField AField, TAutoJingle::TAJConditionRule ARule,
                      const QString& AText, const TPlaylistEntry& ATrack) {
    const QString value = FieldValue(AField, ATrack).trimmed().toLower();
    const QString text = AText.trimmed().toLower();
    switch (ARule) {
    case TAutoJingle::crStarts: return value.startsWith(text);
    case TAutoJingle::crEnds: return value.endsWith(text);
    // Every value contains the empty text, so a condition left without text passes here and fails
    // under crNotContains.
    case TAutoJingle::crContains: return value.contains(text);
    case TAutoJingle::crNotContains: return !value.contains(text);
    case TAutoJingle::crEquals: return value == text;
    case TAutoJingle::crNotEquals: return value != text;
    case TAutoJingle::crRange: return IsInNumberRange(value, text);
    // Unreadable numbers count as 0 on both sides here, unlike in the range rule: a track without
    // a BPM passes "less than 100".
    case TAutoJingle::crLessThan: return ToInt(value, 0) < ToInt(text, 0);
    case TAutoJingle::crMoreThan: return ToInt(value, 0) > ToInt(text, 0);
    }
    return false;
}

bool JingleAllowedToday(const TPlaylistEntry& ATrack) {
    if (ATrack.DisableSong) return false;
    QDate today;
    QTime time;
    hv_utils::DecodeDateTime(com_settings::NowTZ(), today, time);
    return cv_utils::IsInYearlyRange(ATrack.StartDate, ATrack.EndDate, today.month(), today.day());
}

void GetAutoJingleTrack(TPlaylistEntry& ATrack, const QString& APath) {
    // Cleared first, so that each early way out leaves the empty record, which SelectAutoIntro
    // recognises by its empty Filename.
    ATrack = TPlaylistEntry();
    QStringList files = Candidates(APath);
    // One shuffle followed by a walk in order tries each entry at most once, so a single permitted
    // jingle among many refused ones is still found if time allows.
    hv_utils::ShuffleStrings(files);
    const qint64 start = hv_utils::TickCount64();
    for (const QString& fn : files) {
        // A missing file (a deleted list entry, or a path to a folder that is gone) is passed
        // over: the rule would log an auto-intro that never plays.
        if (!hv_utils::IsURL(fn) && !QFileInfo(fn).isFile()) continue;
        TPlaylistEntry t;
        t.Filename = fn;
        bool read = true;
        try {
            playlist_services::ReadTrackInfo(fn, t, 1);
        } catch (...) {
            read = false; // an unreadable jingle is passed over
        }
        if (read && JingleAllowedToday(t)) {
            // SelectAutoIntro takes an empty Filename for "nothing qualifies", so the candidate's
            // name is put back if reading cleared it.
            if (t.Filename.isEmpty()) t.Filename = fn;
            ATrack = t;
            return;
        }
        // Tested only after a candidate was read or tried and refused. The first file present
        // therefore gets its chance however slow it is, and missing entries skipped above do not
        // reach this test.
        if (hv_utils::TickCount64() - start > JingleSearchLimitMs) return;
    }
}

bool RuleMatches(const TAutoJingle& ARule, const TPlaylistEntry& ATrack, TPlayback* APlayer) {
    if (!ARule.Enabled) return false;
    // File types 0 and 1 never hold a rule back here, and without a player the test is left out.
    if (ARule.SkipFileTypes && APlayer && APlayer->LastStarted().FileType >= 2) return false;
    if (ARule.SkipAfterFileTypes && APlayer) {
        const qint32 prev = APlayer->PrevTrack().FileType;
        // The skip list holds type names, so the previous track's index is first turned into its
        // definition. A type below 2 or an index outside the list gives nullptr and does not stop
        // the rule.
        const TPlFileType* ft = prev >= 2 ? DefinedFileType(APlayer, prev) : nullptr;
        if (ft && ARule.SkipFTList.contains(ft->Name, Qt::CaseInsensitive)) return false;
    }
    // Conditions and tag filters are joined by "and"; one that is switched off has no say.
    if (ARule.Condition && !ConditionMatches(ARule.CondField, ARule.CondRule, ARule.CondText, ATrack)) return false;
    if (ARule.Condition2 && !ConditionMatches(ARule.CondField2, ARule.CondRule2, ARule.CondText2, ATrack))
        return false;
    if (ARule.TagsFilter && !TagFilterPasses(ARule.TagsList, ARule.TagsType, false, ATrack)) return false;
    if (ARule.NotTagsFilter && !TagFilterPasses(ARule.NotTagsList, ARule.NotTagsType, true, ATrack)) return false;
    return true;
}

bool AutoIntrosOn() {
    const TProfile* profile = com_settings::CurrentProfile();
    if (!profile || !profile->AutoJinglesEnabled) return false;
    for (qint32 i = 0; i < profile->AutoJingles()->Count(); ++i)
        if (profile->AutoJingles()->Items(i)->Enabled) return true;
    return false;
}

void SelectAutoIntro(TAJParams& AParams, const TPlaylistEntry& ATrack, TPlayback* APlayer) {
    // Everything is reset before the first return, because AutoIntroForEngine hands the parameters
    // to the engine even when nothing was selected.
    AParams.Init();
    AParams.Enabled = false;
    AParams.T = TPlaylistEntry();
    TProfile* profile = com_settings::CurrentProfile();
    if (!profile) return;
    const TAutoJingle* rule = nullptr;
    for (qint32 i = 0; i < profile->AutoJingles()->Count() && !rule; ++i)
        if (const TAutoJingle* r = profile->AutoJingles()->Items(i); RuleMatches(*r, ATrack, APlayer)) rule = r;
    if (!rule) return;

    // With a draw from 0 to 99 the roll is 1 to 100: a Probability of 100 always passes, 0 never
    // does, and 30 passes for 30 of the 100 draws.
    AParams.Enabled = MT19937::RandomInt(100) + 1 <= rule->Probability;
    // A position tied to a mark needs that mark; a negative value means there is none to place the
    // jingle at.
    if ((rule->PosSpecial == TAutoJingle::psIntro && ATrack.Intro < 0) ||
        (rule->PosSpecial == TAutoJingle::psFadeIn && ATrack.FadeIn < 0))
        AParams.Enabled = false;
    if (!AParams.Enabled) return;

    // The search comes after the roll and the mark test, so a jingle that will not play costs no
    // file reading.
    GetAutoJingleTrack(AParams.T, rule->Path);
    AParams.FN = AParams.T.Filename;
    if (AParams.FN.isEmpty()) {
        AParams.Enabled = false; // nothing qualifies: no auto-intro plays
        return;
    }
    switch (rule->PosSpecial) {
    // The cue-in is added to the rule's own position and to the fade-in mark, but not to the intro
    // mark: a PosValue of 5000 with a CueIn of 1200 gives 6200. The cast comes before the
    // addition, so the sum is formed in 64 bits.
    case TAutoJingle::psNone: AParams.Pos = qint64(rule->PosValue) + ATrack.CueIn; break;
    case TAutoJingle::psIntro: AParams.Pos = ATrack.Intro; break;
    case TAutoJingle::psFadeIn: AParams.Pos = qint64(ATrack.FadeIn) + ATrack.CueIn; break;
    }
    AParams.StartAt = rule->PosType == TAutoJingle::ptStartAt;
    cv_report::AddReport(QStringLiteral("Inserting auto-intro \"%1\" (%2)")
                             .arg(rule->Name, hv_utils::ExtractFileName(AParams.FN)),
                         rtNone);
}

bool AutoIntroForEngine(TPlayback* APlayer, TPlaybackEngine* AEngine) {
    TProfile* profile = com_settings::CurrentProfile();
    if (!APlayer || !AEngine || !profile || !profile->AutoJinglesEnabled) return false;
    TPlaylist* playlist = APlayer->GetCurrentPlaylistP();
    TPlaylistItem* cur = playlist ? playlist->CurrentTrack() : nullptr;
    if (!cur || APlayer->VoicetrackNow()) return false;
    if (cv_utils::IsNonFileItem(cur->FN) && !hv_utils::IsTrackListEntry(cur->FN)) return false;
    // A copy, so that the engine's marks written below do not change the playlist's own record.
    TPlaylistEntry track = cur->T;
    track.FadeIn = AEngine->TimeMark(tmFadeIn);
    track.CueIn = AEngine->TimeMark(tmCueIn);
    TAJParams params;
    SelectAutoIntro(params, track, APlayer);
    AEngine->SetAutoIntro(params);
    return params.Enabled;
}

bool ContainsAnyTags(const QStringList& ASearch, const QString& ATrackTags) {
    return ContainsTags(ASearch, ATrackTags, false);
}

} // namespace cv_autointro
