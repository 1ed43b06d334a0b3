// The process-wide track list: which track a track-list row plays next. Random sources choose
// by the weighted selector filtered by the station's repeat protection; in-order sources move
// on when a track is taken; a series stays on its track until moved. Players pre-select on a
// worker ("SelectTL", GetNextTrackThrd, which posts WM_TL_SELECTED when done), read the choice
// with PeekNextTrack and take it with GetNextTrack(Del).
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "TrackListBase.h"

// The repeat-protection settings of one selection.
struct TRepeatRules {
    bool Artist = false;
    qint32 ArtistTime = 0;
    bool Track = false;
    qint32 TrackTime = 0;
    bool Album = false;
    qint32 AlbumTime = 0;
    bool Title = false;
    qint32 TitleTime = 0;
    bool CheckLastPlayed = false;
    bool SeparateArtists = false;
    QStringList Patterns; // separator patterns, when SeparateArtists
    // From the player settings and the separator cache.
    static TRepeatRules FromSettings();
};

// The history folded once per selection: for each rule the keys of the plays within its
// minutes of the selection (a prefix, newest first) and of every play (for candidates whose
// own last-played stamp is recent, which makes every play count).
struct THistoryKeys {
    struct TRule {
        std::unordered_set<QString> Recent, All;
    };
    TRule Artist, Track, Album, Title;
    bool HaveAll = false;
};


// The selector's user data during one random selection.
class TSelectorUserData {
public:
    TSelectorUserData(bool AIgnoreRepeat, const TPlaylistEntryArr& ATracks);
    ~TSelectorUserData();
    QString Warning;
    bool IgnoreRepeat;
    TPlaylistEntryArr Tracks; // the working copy; information read by the checks stays in it
    TRepeatRules Rules;
    std::unique_ptr<THistoryKeys> Keys; // the history folded once, on the first rule check
    quint32 StartEpoch = 0;             // give-way epoch when the selection began
    qint32 TodayMonth = 0, TodayDay = 0; // station date of the selection, on first use
};

class TTrackList : public TTrackListCommon {
public:
    QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) override;
    QString PeekNextTrack(const QString& FN) override;
    QString GetAnyTrack(const QString& FN) override;
    // The selection runs on a "SelectTL" thread of this track list; WM_TL_SELECTED is posted to
    // the window when it is done, also when it failed (the error is reported first).
    void GetNextTrackThrd(platform::MessageWindow* AWndHandle, const QString& AFN, bool ARemoveFromList,
                          bool ANoErrMsg) override;

    void AdvanceSeries(const QString& FN);
    qint32 GetPositionInList(const QString& FN);
    bool SetPositionInList(const QString& FN, qint32 APosition);
    void PurgeTrackList(const QString& FN);

    // Threads started by GetNextTrackThrd and still running (tests, shutdown).
    qint32 RunningSelections() const { return FSelectThreads.load(); }
    std::atomic<qint32> FSelectThreads{0};

protected:
    void LoadSource(const QString& FN, bool NoMsg);
    bool NeedsReload(const QString& FN);
    static qint32 FindLastSelected(const TPlaylistEntryArr& ATracks, const QString& AName, qint32 AIdx);
    static void AdvanceItem(TTrackListItem& AItem);
};

namespace TrackList {

// The played-tracks history as the repeat protection reads it: a walk over the plays, newest
// first, under the history's read lock; the visitor returns false to stop the walk.
using TPlayVisitor = std::function<bool(const TPlaylistEntry& T, platform::TDateTime TS)>;
using TPlayedHistoryWalk = std::function<void(const TPlayVisitor& AVisitor)>;
// Registers the history (none: no recent plays).
void SetPlayedHistory(TPlayedHistoryWalk AWalk);

// The process-wide track list.
TTrackList& Instance();
// FN itself, or for a track-list entry the track it plays now (taken, with messages).
QString ResolveTrackListEntry(const QString& FN);

// The selector's events of a random selection.
void OnCheckTrack(TTrackSelector* ASender, qint32 AIndex, bool& AResult);
void OnWarning(TTrackSelector* ASender, const QString& AMessage);
void OnCheckTerminate(TTrackSelector* ASender, bool& ATerminate);

// A equals B (case and accents ignored), or with SeparateArtists some part of A equals some
// part of B. The separator patterns are built on first use and kept until cleared.
bool ArtistsMatch(const QString& A, const QString& B);
void ClearArtistSeparatorCache();
QStringList ArtistSeparatorPatterns();

// The four rules for one candidate against the history, walking every play for every rule;
// `Stamp` is the selection's time. The selection itself uses keys folded once per selection
// and gives the same answers.
bool PassesRulesPlain(const TPlaylistEntry& T, platform::TDateTime Stamp, const TRepeatRules& R);
bool PassesRulesFolded(const TPlaylistEntry& T, platform::TDateTime Stamp, const TRepeatRules& R,
                       std::unique_ptr<THistoryKeys>& AKeys);

} // namespace TrackList
