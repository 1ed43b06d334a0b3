/*
 * Picks the track a track-list entry plays next and remembers that choice per source. GetNextTrack
 * is the centre: it takes the source's lock, lets LoadSource refresh the file list, copies list
 * and selector out under FListCS, chooses on the copies and writes the result back. A random
 * choice runs through the selector's events, where OnCheckTrack judges each candidate by its own
 * limits and then against the played history. TLStopState and the give-way epoch make a running
 * selection yield to a main-thread take. FListCS is held only for short look-ups and write-backs,
 * so slow work such as reading folders or tags happens outside it.
 */
#include "TrackList.h"

#include <QDate>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "TagEdit.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "gen_utils.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "mainthread.h"
#include "messagewindow.h"

using namespace TrackListBase;

namespace {

// Guards gHistory only while it is copied or replaced, not during a walk.
std::mutex gHistoryLock;
TrackList::TPlayedHistoryWalk gHistory;

// Guards gPatterns; an empty list means not built yet.
std::mutex gPatternLock;
QStringList gPatterns;

// Bumped by every main-thread selection that takes a track: a worker's selection that began
// before it gives way even when the stop signal was already reset by the time it looks.
std::atomic<quint32> gGiveWayEpoch{0};

// Returns a copy, so the walk runs without gHistoryLock and SetPlayedHistory never waits for a
// long walk.
TrackList::TPlayedHistoryWalk History()
{
    std::lock_guard lock(gHistoryLock);
    return gHistory;
}

// Decomposes each letter into base and marks, then drops the non-spacing marks: "é" becomes "e"
// plus U+0301, and only "e" is kept.
QString StripAccents(const QString& s)
{
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out;
}

// Equal folds <=> CompareTextIgnoreAccents gives 0.
QString Fold(const QString& s)
{
    // Pure ASCII text has no accents, so the costly decomposition is skipped for it.
    bool plain = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    return (plain ? s : StripAccents(s)).toCaseFolded();
}

bool SameIgnoringAccents(const QString& a, const QString& b)
{
    return hv_utils::CompareTextIgnoreAccents(a, b) == 0;
}

// With separate artists one common part is enough: parts {a, b} and {b, c} match through b.
// BuildKeys and PassesRulesFolded reach the same answer through ArtistKeys, so a change here must
// be made there too.
bool ArtistsMatchWith(const QString& A, const QString& B, const TRepeatRules& R)
{
    if (!R.SeparateArtists)
        return SameIgnoringAccents(A, B);
    const QStringList pa = gen_utils::SplitArtists(A, R.Patterns);
    const QStringList pb = gen_utils::SplitArtists(B, R.Patterns);
    for (const QString& a : pa)
        for (const QString& b : pb)
            if (SameIgnoringAccents(a, b))
                return true;
    return false;
}

// The artist is part of the key, so two albums both titled "Greatest Hits" by different artists do
// not block each other.
QString AlbumKey(const TPlaylistEntry& t) { return t.Artist.trimmed() + u'%' + t.Album.trimmed(); }

// Gives 0 when the check is off or the text does not parse; callers treat 0 as no stamp.
double LastPlayedStamp(const TPlaylistEntry& T, const TRepeatRules& R)
{
    platform::TDateTime lp = 0;
    if (R.CheckLastPlayed && hv_utils::TryParseDateTimeStr(T.DateLastPlayed, lp))
        return lp;
    return 0;
}

// Date values count in days, hence 1440 minutes per day: a difference of 0.05 gives 72 minutes,
// too old for a limit of 60 but not for 90. A play exactly at the limit still counts as recent.
bool TooOld(platform::TDateTime Stamp, platform::TDateTime Time, qint32 Minutes)
{
    return (Stamp - Time) * 1440.0 > double(Minutes);
}

// Runs one GetNextTrack on a worker and reports back by window message. The thread keeps a bare
// pointer to the list, so the list must outlive it; FSelectThreads tells when no such thread is
// left.
class TTrackListSelectThrd : public THvThread {
public:
    TTrackListSelectThrd(TTrackList* AList, const QString& FN, bool ADel, bool ANoMsg, platform::MessageWindow::Handle AWnd)
        : FList(AList), FFN(FN), FDel(ADel), FNoMsg(ANoMsg), FWnd(AWnd)
    {
        FreeOnTerminate = true;
        // Counted here rather than in Execute, so a thread that is created but not yet running is
        // already included. GetNextTrackThrd takes the count back if the start fails.
        ++FList->FSelectThreads;
    }

protected:
    void Execute() override
    {
        NameThreadForDebugging("SelectTL");
        // GetNextTrack can throw, for instance on an invalid index; nothing may escape from here,
        // or the message and the count below would be skipped.
        try {
            FList->GetNextTrack(FFN, FDel, FNoMsg);
        } catch (const std::exception& e) {
            cv_utils::ReportPlaybackError(QString::fromUtf8(e.what()));
        } catch (...) {
            cv_utils::ReportPlaybackError(QStringLiteral("TrackList error"));
        }
        // The player always hears back, also after an error.
        FWnd.post(platform::msg::WM_TL_SELECTED, 0, 0);
        // Comes last because it is the final use of FList: once the count reaches 0, no selection
        // thread touches the list any more.
        --FList->FSelectThreads;
    }

private:
    TTrackList* FList;
    QString FFN;
    bool FDel, FNoMsg;
    platform::MessageWindow::Handle FWnd;
};

} // namespace

// Without player settings the defaults stay, which leaves every rule off.
TRepeatRules TRepeatRules::FromSettings()
{
    TRepeatRules r;
    if (const TPlayerIni* p = com_settings::PlayerIni()) {
        r.Artist = p->DoNotRepeatArtist;
        r.ArtistTime = p->DoNotRepeatArtistTime;
        r.Track = p->DoNotRepeatTrack;
        r.TrackTime = p->DoNotRepeatTrackTime;
        r.Album = p->DoNotRepeatAlbum;
        r.AlbumTime = p->DoNotRepeatAlbumTime;
        r.Title = p->DoNotRepeatTrackTitle;
        r.TitleTime = p->DoNotRepeatTrackTitleTime;
        r.CheckLastPlayed = p->TrackListCheckLastPlayed;
        r.SeparateArtists = p->SeparateArtists;
    }
    if (r.SeparateArtists)
        r.Patterns = TrackList::ArtistSeparatorPatterns();
    return r;
}

TSelectorUserData::TSelectorUserData(bool AIgnoreRepeat, const TPlaylistEntryArr& ATracks)
    : IgnoreRepeat(AIgnoreRepeat), Tracks(ATracks)
{
}

TSelectorUserData::~TSelectorUserData() = default;

namespace TrackList {

void SetPlayedHistory(TPlayedHistoryWalk AWalk)
{
    std::lock_guard lock(gHistoryLock);
    gHistory = std::move(AWalk);
}

TTrackList& Instance()
{
    static TTrackList list;
    return list;
}

// Resolving a track-list entry takes the track, so a second call on an in-order source gives the
// following one.
QString ResolveTrackListEntry(const QString& FN)
{
    if (!hv_utils::IsTrackListEntry(FN))
        return FN;
    return Instance().GetNextTrack(FN, true, false);
}

// Builds the patterns under the lock, so two threads cannot build them at once. If the build
// yields nothing, the next call tries again.
QStringList ArtistSeparatorPatterns()
{
    std::lock_guard lock(gPatternLock);
    if (gPatterns.isEmpty()) {
        const TPlayerIni* p = com_settings::PlayerIni();
        if (p)
            gen_utils::BuildArtistSeparators(p->ArtistSeparator, gPatterns);
    }
    return gPatterns;
}

// Needed after the separator setting changes; until then the patterns built from the old setting
// stay in use.
void ClearArtistSeparatorCache()
{
    std::lock_guard lock(gPatternLock);
    gPatterns.clear();
}

bool ArtistsMatch(const QString& A, const QString& B)
{
    TRepeatRules r;
    if (const TPlayerIni* p = com_settings::PlayerIni())
        r.SeparateArtists = p->SeparateArtists;
    if (r.SeparateArtists)
        r.Patterns = ArtistSeparatorPatterns();
    return ArtistsMatchWith(A, B, r);
}

// Walks the history anew for each active rule and stops at the first hit or the first play that is
// too old. Without a registered history every track passes.
bool PassesRulesPlain(const TPlaylistEntry& T, platform::TDateTime Stamp, const TRepeatRules& R)
{
    const TPlayedHistoryWalk walk = History();
    if (!walk)
        return true;
    const double lp = LastPlayedStamp(T, R);
    auto recent = [&](qint32 minutes, const std::function<bool(const TPlaylistEntry&)>& same) {
        bool hit = false;
        walk([&](const TPlaylistEntry& H, platform::TDateTime TS) {
            // Taking the later of the two stamps means a recent own stamp keeps every play in
            // range, so the walk goes on to the end of the history. With an older stamp, or 0, the
            // play's own time decides once it is the later one.
            if (TooOld(Stamp, std::max(TS, lp), minutes))
                return false;
            if (same(H)) {
                hit = true;
                return false;
            }
            return true;
        });
        return hit;
    };
    const QString artist = T.Artist.trimmed();
    if (R.Artist && !T.Artist.isEmpty()
        && recent(R.ArtistTime, [&](const TPlaylistEntry& H) { return ArtistsMatchWith(H.Artist.trimmed(), artist, R); }))
        return false;
    if (R.Track && !T.Filename.isEmpty()) {
        const QString fn = T.Filename.toLower();
        if (recent(R.TrackTime, [&](const TPlaylistEntry& H) { return H.Filename.toLower() == fn; }))
            return false;
    }
    if (R.Album && !T.Album.isEmpty() && !T.Artist.isEmpty()) {
        const QString key = AlbumKey(T);
        if (recent(R.AlbumTime, [&](const TPlaylistEntry& H) { return SameIgnoringAccents(AlbumKey(H), key); }))
            return false;
    }
    if (R.Title && !T.Title.isEmpty()) {
        const QString title = T.Title.trimmed();
        if (recent(R.TitleTime, [&](const TPlaylistEntry& H) { return SameIgnoringAccents(H.Title.trimmed(), title); }))
            return false;
    }
    return true;
}

namespace {

// The folded counterpart of ArtistsMatchWith: two artists match exactly when their key lists share
// an entry.
QStringList ArtistKeys(const QString& trimmedArtist, const TRepeatRules& R)
{
    if (!R.SeparateArtists)
        return {Fold(trimmedArtist)};
    QStringList parts = gen_utils::SplitArtists(trimmedArtist, R.Patterns);
    for (QString& p : parts)
        p = Fold(p);
    return parts;
}

// Reads the history in one walk for all rules. The result holds only for this Stamp and these
// rules, so it must not be reused for another selection.
std::unique_ptr<THistoryKeys> BuildKeys(platform::TDateTime Stamp, const TRepeatRules& R)
{
    auto keys = std::make_unique<THistoryKeys>();
    // The All sets are needed only when a candidate's own stamp can count; without that check they
    // stay empty and the walk can end early.
    keys->HaveAll = R.CheckLastPlayed;
    const TPlayedHistoryWalk walk = History();
    if (!walk)
        return keys;
    // A rule's recent plays end at the first play older than its minutes.
    bool artistOpen = R.Artist, trackOpen = R.Track, albumOpen = R.Album, titleOpen = R.Title;
    walk([&](const TPlaylistEntry& H, platform::TDateTime TS) {
        auto add = [&](bool on, bool& open, qint32 minutes, THistoryKeys::TRule& rule, const auto& make) {
            if (!on)
                return;
            // Relies on the newest-first order: once one play is too old for a rule, all later
            // ones are as well. With limits of 60 minutes for artists and 180 for tracks, a play
            // 90 minutes back closes the artist rule but still adds its file name.
            if (open && TooOld(Stamp, TS, minutes))
                open = false;
            if (!open && !keys->HaveAll)
                return;
            for (const QString& k : make()) {
                if (open)
                    rule.Recent.insert(k);
                if (keys->HaveAll)
                    rule.All.insert(k);
            }
        };
        add(R.Artist, artistOpen, R.ArtistTime, keys->Artist, [&] { return ArtistKeys(H.Artist.trimmed(), R); });
        add(R.Track, trackOpen, R.TrackTime, keys->Track, [&] { return QStringList{H.Filename.toLower()}; });
        add(R.Album, albumOpen, R.AlbumTime, keys->Album, [&] { return QStringList{Fold(AlbumKey(H))}; });
        add(R.Title, titleOpen, R.TitleTime, keys->Title, [&] { return QStringList{Fold(H.Title.trimmed())}; });
        // Goes on while some rule is still open, or through the entire history when the All sets
        // are wanted.
        return keys->HaveAll || artistOpen || trackOpen || albumOpen || titleOpen;
    });
    return keys;
}

} // namespace

// Looks up the candidate's keys in sets instead of walking the history for each candidate. AKeys
// is filled on the first call and must then be passed with the same Stamp and rules.
bool PassesRulesFolded(const TPlaylistEntry& T, platform::TDateTime Stamp, const TRepeatRules& R,
                       std::unique_ptr<THistoryKeys>& AKeys)
{
    if (!(R.Artist || R.Track || R.Album || R.Title))
        return true;
    if (!AKeys)
        AKeys = BuildKeys(Stamp, R);
    const double lp = LastPlayedStamp(T, R);
    // A recent own stamp makes every play of the history count for that rule.
    auto set = [&](const THistoryKeys::TRule& rule, qint32 minutes) -> const std::unordered_set<QString>& {
        return lp != 0 && !TooOld(Stamp, lp, minutes) ? rule.All : rule.Recent;
    };
    if (R.Artist && !T.Artist.isEmpty()) {
        const auto& s = set(AKeys->Artist, R.ArtistTime);
        for (const QString& k : ArtistKeys(T.Artist.trimmed(), R))
            if (s.count(k))
                return false;
    }
    if (R.Track && !T.Filename.isEmpty() && set(AKeys->Track, R.TrackTime).count(T.Filename.toLower()))
        return false;
    if (R.Album && !T.Album.isEmpty() && !T.Artist.isEmpty() && set(AKeys->Album, R.AlbumTime).count(Fold(AlbumKey(T))))
        return false;
    if (R.Title && !T.Title.isEmpty() && set(AKeys->Title, R.TitleTime).count(Fold(T.Title.trimmed())))
        return false;
    return true;
}

// Judges one candidate, cheapest tests first: disabled flag, yearly date range, then the repeat
// rules, which may have to fold the history. A bad index or missing user data leaves AResult as
// the selector set it.
void OnCheckTrack(TTrackSelector* ASender, qint32 AIndex, bool& AResult)
{
    auto* ud = static_cast<TSelectorUserData*>(ASender->UserData);
    if (!ud || AIndex < 0 || AIndex >= ud->Tracks.size())
        return;
    // Read through a const view: the working copy is only detached when a track's
    // information has to be read into it.
    const TPlaylistEntry* T = &std::as_const(ud->Tracks)[AIndex];
    // The track's information has not been read yet. LoadSource fills in only file names, so a
    // fresh source is read here, candidate by candidate.
    if (T->TrackId == -1) {
        TPlaylistEntry& t = ud->Tracks[AIndex];
        const QString fn = t.Filename;
        try {
            TagEdit::ReadTrackInfo(fn, t, TagEdit::rfAddInfo);
        } catch (const std::exception&) {
            // Clears whatever a failed read left half filled; the track stays a candidate under
            // its file name.
            t.Reset();
        }
        // Reading or resetting may have changed the name, and it is this name that GetNextTrack
        // returns.
        t.Filename = fn;
        // Gives the artist and title rules something to compare when the file has no usable tags.
        if (t.Title.trimmed().isEmpty() && t.Artist.trimmed().isEmpty())
            hv_utils::ArtistTitleFromFileName(fn, t.Artist, t.Title);
        // The write access above may have detached the list, so the old pointer could still show
        // the unread entry.
        T = &t;
    }
    bool allowed = !T->DisableSong;
    if (allowed && (!T->StartDate.isEmpty() || !T->EndDate.isEmpty())) {
        // Month 0 means not fetched yet. The date is kept for the whole selection, so a change of
        // day midway does not split the candidates.
        if (ud->TodayMonth == 0) {
            const QDate today = platform::fromTDateTime(com_settings::NowTZ()).date();
            ud->TodayMonth = today.month();
            ud->TodayDay = today.day();
        }
        allowed = cv_utils::IsInYearlyRange(T->StartDate, T->EndDate, ud->TodayMonth, ud->TodayDay);
    }
    if (allowed && !ud->IgnoreRepeat)
        allowed = PassesRulesFolded(*T, ASender->Timestamp(), ud->Rules, ud->Keys);
    AResult = allowed;
}

// Only stores the text; GetNextTrack reports it after the selection, unless messages are off.
void OnWarning(TTrackSelector* ASender, const QString& AMessage)
{
    if (auto* ud = static_cast<TSelectorUserData*>(ASender->UserData))
        ud->Warning = AMessage;
}

// State 1 asks running selections to give way and state 2 stops them altogether; either ends this
// one.
void OnCheckTerminate(TTrackSelector* ASender, bool& ATerminate)
{
    ATerminate = TLStopState.load() != 0;
    if (!ATerminate && ASender->UserData) {
        // The epoch at the start of this selection rides in the selector's user data.
        const auto* ud = static_cast<TSelectorUserData*>(ASender->UserData);
        ATerminate = ud->StartEpoch != gGiveWayEpoch.load();
    }
}

} // namespace TrackList

// ---- TTrackList ----

qint32 TTrackList::FindLastSelected(const TPlaylistEntryArr& ATracks, const QString& AName, qint32 AIdx)
{
    qint32 found = -1;
    for (qint32 i = 0; i < ATracks.size(); ++i) {
        if (ATracks[i].Filename.compare(AName, Qt::CaseInsensitive) != 0)
            continue;
        if (i == AIdx)
            return i;
        found = i;
    }
    return found;
}

// The caller holds FListCS. The position wraps: with three tracks, 2 is followed by 0. A forgotten
// or vanished name counts as -1 and so starts at 0.
void TTrackList::AdvanceItem(TTrackListItem& AItem)
{
    if (AItem.Tracks.isEmpty()) {
        AItem.LastSelectedFN.clear();
        return;
    }
    const qint32 pos =
        AItem.LastSelectedFN.isEmpty() ? -1 : FindLastSelected(AItem.Tracks, AItem.LastSelectedFN, AItem.LastSelectedIdx);
    AItem.LastAccess = com_settings::NowTZ();
    const qint32 idx = (pos + 1) % qint32(AItem.Tracks.size());
    AItem.LastSelectedFN = AItem.Tracks[idx].Filename;
    AItem.LastSelectedIdx = idx;
    AItem.IsTrackSelected = false;
}

bool TTrackList::NeedsReload(const QString& FN)
{
    qint32 hash;
    {
        std::lock_guard lock(FListCS);
        const TTrackListItem* item = Find(FN);
        if (!item || item->Tracks.isEmpty())
            return true;
        hash = item->SrcHash;
    }
    // Computed after FListCS is released, because it has to look at the source itself.
    return GetTrackListSourceHash(FN) != hash;
}

// Replaces the source's item only when its files have changed, or when it is new or empty.
void TTrackList::LoadSource(const QString& FN, bool NoMsg)
{
    // The caller holds the source's lock: nobody else loads this source meanwhile. The folder
    // is read outside the dictionary lock, so the main thread's look-ups never wait for it.
    bool known = false, hasTracks = false;
    qint32 oldKey = 0;
    {
        std::lock_guard lock(FListCS);
        if (const TTrackListItem* item = Find(FN)) {
            if (item->Loading)
                return;
            known = true;
            hasTracks = !item->Tracks.isEmpty();
            oldKey = item->ScanKey;
        }
    }
    QStringList files;
    bool folder = false;
    ReadSourceFiles(FN, files, folder);
    qint32 key;
    // A folder may list its files in a different order each time, so its key comes from a plainly
    // sorted copy. For other sources the order belongs to the content, and a reordered list must
    // count as changed.
    if (folder) {
        QStringList plain = files;
        std::sort(plain.begin(), plain.end());
        key = HashOfList(plain);
    } else {
        key = HashOfList(files);
    }
    if (known && hasTracks && key == oldKey)
        return;
    // Left until after the unchanged check, so the natural sort is paid for only on a real reload.
    if (folder)
        SortNaturally(files);
    const qint32 hash = folder ? HashOfList(files) : key;
    QString remembered;
    {
        std::lock_guard lock(FListCS);
        if (TTrackListItem* item = Find(FN)) {
            // Keeps AdvanceSeries, SetPositionInList and PurgeTrackList off this item, since a
            // change made now would be lost when it is replaced below.
            item->Loading = true;
            remembered = item->LastSelectedFN;
        }
    }
    if (files.isEmpty() && !NoMsg)
        cv_utils::ReportPlaybackError(QStringLiteral("TrackList: source is empty (") + hv_utils::GetTrackListSource(FN)
                                      + u')');
    auto item = std::make_unique<TTrackListItem>();
    item->Tracks.reserve(files.size());
    for (const QString& f : std::as_const(files)) {
        TPlaylistEntry e;
        e.Filename = f;
        item->Tracks.append(std::move(e));
    }
    // Must equal the number of tracks; GetNextTrack throws when the two differ.
    item->FSelector->SetTrackCount(qint32(files.size()));
    item->SrcHash = hash;
    item->ScanKey = key;
    // Only the name survives a reload. The old index may point elsewhere in the new list, so
    // FindLastSelected searches by name.
    item->LastSelectedFN = remembered;
    // The finished item goes in as a whole under the lock, so look-ups see either the old list or
    // the new one.
    std::lock_guard lock(FListCS);
    TSource& src = FTLS[Key(FN)];
    if (src.Src.isEmpty())
        src.Src = FN;
    src.Item = std::move(item);
}

// Without Del the choice is only remembered, and the next call returns the same track; with Del it
// is consumed. Gives an empty string for a plain file, an empty source or stop state 2, and throws
// when no valid index results.
QString TTrackList::GetNextTrack(const QString& FN, bool Del, bool NoMsg)
{
    if (!hv_utils::IsTrackListEntry(FN))
        return {};
    if (Del && platform::isMainThread()) {
        qint32 running = 0;
        // Swaps only 0 for 1, so a full stop (2) is never weakened to a request to give way.
        TLStopState.compare_exchange_strong(running, 1);
        ++gGiveWayEpoch;
    }
    if (TLStopState.load() == 2)
        return {};
    // Read after the own increase, so a main-thread take does not end itself, and before waiting
    // for the lock, so a take that happens during the wait still ends this selection.
    const quint32 epoch = gGiveWayEpoch.load();
    TTrackSelector work(stWeighted);
    // Held to the end: the choice is made on copies, and a second selection of the same source in
    // between would be overwritten by the write-back.
    const TTLCSGuard sourceLock(*this, FN);
    qint32 asked = 1;
    // The lock is now ours, so the request to give way has done its work and would otherwise stop
    // this selection too. State 2 stays, and is checked again because it may have been set during
    // the wait.
    TLStopState.compare_exchange_strong(asked, 0);
    if (TLStopState.load() == 2)
        return {};

    LoadSource(FN, NoMsg);

    const qint32 flags = hv_utils::GetTrackListFlags(FN);
    const bool ignoreRepeat = flags & tlfIgnoreRepeat;
    const bool series = flags & tlfSeries;
    const bool inOrder = !(flags & tlfSeries) && !(flags & tlfRandom);

    TPlaylistEntryArr tracks;
    QString lastFN;
    bool selected = false;
    qint32 lastIdx = -1;
    {
        std::lock_guard lock(FListCS);
        if (TTrackListItem* item = Find(FN)) {
            tracks = item->Tracks;
            item->LastAccess = com_settings::NowTZ();
            lastFN = item->LastSelectedFN;
            selected = item->IsTrackSelected;
            lastIdx = item->LastSelectedIdx;
            item->FSelector->CloneTo(work);
            if (item->FSelector->TrackCount() != item->Tracks.size())
                throw std::runtime_error("TL: Selector/list size mismatch.");
        }
    }
    if (tracks.isEmpty())
        return {};

    qint32 idx;
    auto warn = [&](const QString& w) {
        if (!w.isEmpty() && !NoMsg)
            cv_utils::ReportPlaybackError(
                QStringLiteral("TrackList warning: %1. Please check repeat protection rules. [%2]").arg(w, FN));
    };
    if (inOrder || series) {
        // The stored name is the track due now, not the one played last, since AdvanceItem has
        // already moved on. If it has left the source, play starts again at the top.
        idx = lastFN.isEmpty() ? 0 : std::max(FindLastSelected(tracks, lastFN, lastIdx), 0);
    } else if (!selected) {
        TSelectorUserData ud(ignoreRepeat, tracks);
        ud.StartEpoch = epoch;
        if (!ignoreRepeat)
            ud.Rules = TRepeatRules::FromSettings();
        work.UserData = &ud;
        work.OnWarning = TrackList::OnWarning;
        work.OnCheckTrack = TrackList::OnCheckTrack;
        work.OnCheckTerminate = TrackList::OnCheckTerminate;
        idx = work.SelectTrack(com_settings::NowTZ());
        // ud ends with this branch while work lives on and is cloned into the item, so no pointer
        // to ud may remain.
        work.UserData = nullptr;
        warn(ud.Warning);
        tracks = std::move(ud.Tracks);
    } else {
        // The track was chosen by an earlier call that may have run without messages, so its
        // warning is raised now.
        warn(work.LastSelectedWarning());
        idx = work.LastSelected();
    }

    // Leaves before the write-back, so a failed selection does not change the remembered choice.
    if (idx < 0 || idx >= tracks.size()) {
        auto b = [](bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); };
        const QString msg = QStringLiteral("TrackList error: Invalid track selected (%1,%2,%3,%4,%5)")
                                .arg(tracks.size())
                                .arg(idx)
                                .arg(b(series), b(inOrder), b(selected));
        cv_utils::ReportPlaybackError(msg);
        throw std::runtime_error(msg.toStdString());
    }
    const QString result = tracks[idx].Filename;

    std::lock_guard lock(FListCS);
    if (TTrackListItem* item = Find(FN)) {
        // The information read while judging candidates stays with the source.
        if (tracks.size() == item->Tracks.size())
            item->Tracks = std::move(tracks);
        work.CloneTo(*item->FSelector);
        item->LastSelectedFN = result;
        item->LastSelectedIdx = idx;
        // Must follow the two assignments above, as AdvanceItem steps from them: taking index 2 of
        // three tracks stores 0 as the next one.
        if (inOrder && Del)
            AdvanceItem(*item);
        // A taken random choice is dropped, so the next call selects anew. A series keeps its
        // track until AdvanceSeries or SetPositionInList moves it.
        if (Del && !series)
            item->FSelector->ResetSelected();
        item->IsTrackSelected = item->FSelector->LastSelected() >= 0 || inOrder || series;
        item->SerialNumber = GetSerialNumber();
    }
    return result;
}

// Never makes a new choice: while none is ready, the entry itself comes back.
QString TTrackList::PeekNextTrack(const QString& FN)
{
    if (TrackSelected(FN))
        return GetNextTrack(FN, false, true);
    return FN;
}

// Gives the first file of the source without touching the selection, or FN itself when the source
// is empty or everything is stopped.
QString TTrackList::GetAnyTrack(const QString& FN)
{
    QString result = FN;
    const TTLCSGuard sourceLock(*this, FN);
    qint32 asked = 1;
    TLStopState.compare_exchange_strong(asked, 0);
    if (TLStopState.load() == 2)
        return FN;
    LoadSource(FN, true);
    std::lock_guard lock(FListCS);
    if (const TTrackListItem* item = Find(FN); item && !item->Tracks.isEmpty())
        result = item->Tracks.first().Filename;
    return result;
}

void TTrackList::GetNextTrackThrd(platform::MessageWindow* AWndHandle, const QString& AFN, bool ARemoveFromList,
                                  bool ANoErrMsg)
{
    const platform::MessageWindow::Handle wnd = AWndHandle ? AWndHandle->handle() : platform::MessageWindow::Handle();
    auto* t = new TTrackListSelectThrd(this, AFN, ARemoveFromList, ANoErrMsg, wnd);
    try {
        // From a successful start on, the thread frees itself, so t must not be used afterwards.
        t->Start();
    } catch (...) {
        --FSelectThreads;
        delete t;
        throw;
    }
}

void TTrackList::AdvanceSeries(const QString& FN)
{
    std::lock_guard lock(FListCS);
    TTrackListItem* item = Find(FN);
    // Does nothing while the source is being loaded or selected from, because that work writes
    // back its own position at the end.
    if (item && !item->Loading && !InsideTLCS(FN))
        AdvanceItem(*item);
}

// Position 0 means the first track, but also an unknown source or a name no longer listed.
qint32 TTrackList::GetPositionInList(const QString& FN)
{
    std::lock_guard lock(FListCS);
    const TTrackListItem* item = Find(FN);
    if (!item)
        return 0;
    return std::max(FindLastSelected(item->Tracks, item->LastSelectedFN, item->LastSelectedIdx), 0);
}

bool TTrackList::SetPositionInList(const QString& FN, qint32 APosition)
{
    if (APosition < 0)
        return false;
    std::lock_guard lock(FListCS);
    TTrackListItem* item = Find(FN);
    if (!item || item->Loading || InsideTLCS(FN))
        return false;
    if (item->Tracks.isEmpty()) {
        item->LastSelectedFN.clear();
        return false;
    }
    // Positions past the end wrap: 7 in a list of five becomes 2.
    const qint32 idx = APosition % qint32(item->Tracks.size());
    item->LastAccess = com_settings::NowTZ();
    item->LastSelectedFN = item->Tracks[idx].Filename;
    item->LastSelectedIdx = idx;
    item->IsTrackSelected = true;
    return true;
}

// Forgets the list along with its position, and the next use loads it afresh. A source in use is
// left alone.
void TTrackList::PurgeTrackList(const QString& FN)
{
    std::lock_guard lock(FListCS);
    const TTrackListItem* item = Find(FN);
    if (item && !item->Loading && !InsideTLCS(FN))
        FTLS.erase(Key(FN));
}
