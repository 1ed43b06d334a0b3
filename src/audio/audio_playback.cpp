#include "audio_playback.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <type_traits>

#include "MT19937.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "m3u_playlist.h"
#include "playlist_services.h"
#include "thrd_trackinfoload.h"
#include "timer.h"

namespace {

std::atomic<qint32> g_itemIdCounter{0};
// A list shares its loading among several loaders only with at least this many rows for each.
constexpr size_t kInfoLoadRowsPerWorker = 64;
qint32 g_playlistIdCounter = 0;
bool g_playersShuttingDown = false;

QList<TPlaylist*>& playlists() {
    static QList<TPlaylist*> list;
    return list;
}

// Hour (0..23) of a date-time.
qint32 hourOf(TDateTime t) {
    const double frac = t - std::floor(t);
    return std::clamp(qint32(std::floor(frac * 24.0 + 1e-9)), 0, 23);
}

bool timed(const TPlaylistItem* it) { return it->StartTime != -1.0; }

// Calls f(index, hour) for each row before which an hour marker belongs: the timed rows
// (markers aside) that start in a later hour than the timed row before them. Start times are
// times of day in playing order, so a time more than half a day below the previous one
// starts the next day, whatever hour the previous row started in.
template <typename F>
void forEachNewHour(const QList<TPlaylistItem*>& AItems, F&& f) {
    qint64 H = -1;
    double prev = 0, day = 0;
    for (qint32 i = 0; i < AItems.size(); ++i) {
        const TPlaylistItem* it = AItems[i];
        if (it->Kind == ikHourMarker || !timed(it)) continue;
        const double t = it->StartTime - std::floor(it->StartTime);
        if (H >= 0 && prev - t > 0.5) day += 1;
        prev = t;
        const qint64 h = qint64(day) * 24 + hourOf(t);
        if (H < 0) {
            H = h;
        } else if (h > H) {
            f(i, qint32(h % 24));
            H = h;
        }
    }
}

// The hour's start as the program shows a short time ("14:00", "2:00 PM"): the locale's
// short time format, never with seconds.
QString shortTimeText(const QTime& ATime) {
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    QString fmt = QLocale().timeFormat(QLocale::ShortFormat);
    fmt.remove(seconds);
    return QLocale().toString(ATime, fmt);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TPlaylistItem

TPlaylistItem::TPlaylistItem() : ItemId(++g_itemIdCounter) { T.Duration = -1; }

TPlaylistItem::~TPlaylistItem() = default;

namespace {

// The values a copy of a row takes (Clone, an undo step, the rows Undo brings back): the track,
// the item string, the loaded information, the per-row overrides and the link to the scheduler
// event that inserted the row. The event link goes with the row: a restored or pasted row of an
// event still expires with it, ends it by its DTMF code, is cleared with its other rows and
// counts towards its own duration limit, not towards that of "event 0". From an rvalue the
// texts are moved.
template <class From, class To>
void copyRowValues(From&& A, To& B) {
    B.T = std::forward<From>(A).T;
    B.FN = std::forward<From>(A).FN;
    B.InfoLoaded = A.InfoLoaded;
    B.TrackTitle = std::forward<From>(A).TrackTitle;
    B.LastPlayed = A.LastPlayed;
    B.Scheduled = A.Scheduled;
    B.BroadcastTitle = std::forward<From>(A).BroadcastTitle;
    B.CueIn = A.CueIn;
    B.CueOut = A.CueOut;
    B.FadeIn = A.FadeIn;
    B.FadeOut = A.FadeOut;
    B.Mix = A.Mix;
    B.Level = A.Level;
    B.Kind = A.Kind;
    B.EventId = A.EventId;
    B.DurationLimit = A.DurationLimit;
    B.DTMFExit = std::forward<From>(A).DTMFExit;
    B.Expires = A.Expires;
    B.ExpireAction = A.ExpireAction;
}

// The fields of copyRowValues one by one, for the undo step: its texts, and its other values
// with the value a new row has. A field added to the track record must join them (the size
// check below fails until then).
static_assert(sizeof(TPlaylistEntry) == 856, "a new TPlaylistEntry field must join forEachText or forEachValue");

template <class Row, class F>
void forEachText(Row& A, F&& f) {
    auto& t = A.T;
    f(t.Title), f(t.Artist), f(t.Album), f(t.Year), f(t.Comment), f(t.Genre), f(t.TrackNumber), f(t.Publisher);
    f(t.AlbumArtist), f(t.Lyrics), f(t.Composer), f(t.Copyright), f(t.Filename), f(t.BPM), f(t.BPM_Tag);
    f(t.DateAdded), f(t.DateLastPlayed), f(t.LastPlayedHistory), f(t.VoiceInsParams), f(t.Language);
    f(t.StartDate), f(t.EndDate), f(t.Identifier), f(t.ReplayGain_T), f(t.ReplayGain_A);
    for (auto& c : t.CVField) f(c);
    f(t.TagsList), f(A.FN), f(A.TrackTitle), f(A.BroadcastTitle), f(A.DTMFExit);
}
constexpr int kUndoTexts = 35;

// A value with the value it has in a new row (only the size of a step depends on it).
template <class V, class F>
void withDefault(F& f, V& AValue, std::type_identity_t<std::remove_const_t<V>> ADefault) {
    static_assert(std::is_trivially_copyable_v<std::remove_const_t<V>> && sizeof(V) <= sizeof(quint64));
    f(AValue, ADefault);
}

template <class Row, class F>
void forEachValue(Row& A, F&& f) {
    auto& t = A.T;
    withDefault(f, t.Duration, -1), withDefault(f, t.Bitrate, 0), withDefault(f, t.Rating, 0);
    withDefault(f, t.Gender, 0), withDefault(f, t.PlayCount, 0), withDefault(f, t.Intro, -1);
    withDefault(f, t.Outro, -1), withDefault(f, t.CueIn, -1), withDefault(f, t.CueOut, -1);
    withDefault(f, t.FadeIn, -1), withDefault(f, t.FadeOut, -1), withDefault(f, t.MixPoint, -1);
    withDefault(f, t.HookIn, -1), withDefault(f, t.HookOut, -1), withDefault(f, t.VoiceIns, -1);
    withDefault(f, t.MixStart, -1), withDefault(f, t.Level, 0.0), withDefault(f, t.DisableSong, false);
    withDefault(f, t.SkipReport, false), withDefault(f, t.Priority, 0), withDefault(f, t.TrackId, -1);
    withDefault(f, t.FileSize, 0);
    withDefault(f, A.InfoLoaded, false), withDefault(f, A.LastPlayed, 0.0), withDefault(f, A.Scheduled, false);
    withDefault(f, A.CueIn, -1), withDefault(f, A.CueOut, -1), withDefault(f, A.FadeIn, -1);
    withDefault(f, A.FadeOut, -1), withDefault(f, A.Mix, -1), withDefault(f, A.Level, 0.0);
    withDefault(f, A.Kind, ikTrack), withDefault(f, A.EventId, 0), withDefault(f, A.DurationLimit, 0);
    withDefault(f, A.Expires, 0.0), withDefault(f, A.ExpireAction, 0);
}
constexpr int kUndoValues = 36;

} // namespace

TPlaylistItem* TPlaylistItem::Clone() const {
    auto* r = new TPlaylistItem;
    copyRowValues(*this, *r);
    return r;
}

void TPlaylistItem::FreeNextTrackT() { NextTrackT.reset(); }

qint32 TPlaylistItem::GetTrackStartPos() const {
    if (CueIn >= 0) return CueIn;
    if (T.CueIn >= 0) return T.CueIn;
    return 0;
}

qint32 TPlaylistItem::GetTrackEndPos() const {
    if (CueOut >= 0) return CueOut;
    if (T.CueOut >= 0) return T.CueOut;
    return T.Duration;
}

qint32 TPlaylistItem::GetDuration() const {
    if (hv_utils::IsURL(FN) || hv_utils::IsPauseEntry(FN))
        return qint32(std::min<qint64>(hv_utils::GetPauseDuration(FN), std::numeric_limits<qint32>::max()));
    return GetTrackEndPos() - GetTrackStartPos();
}

QString TPlaylistItem::GetFilename() const { return NextTrackT ? NextTrackT->Filename : FN; }

qint32 TPlaylistItem::GetFileTypeIdx() const { return FFileType.Index(T, TrackTitle); }

bool TPlaylistItem::IsVoiceTrack() const { return FFileType.VoiceTrack(FN, T, TrackTitle); }

// ---------------------------------------------------------------------------------------
// TPlaylist: construction, reading

TPlaylist::TPlaylist() : FPlaylistId(++g_playlistIdCounter) {
    FInfoLoadTimer = new platform::Timer(100, [this] { InfoLoadTimerTimer(); });
    FInfoLoadWatch = new platform::Timer(500, [this] { InfoLoadWatchTimer(); });
    playlists().append(this);
}

TPlaylist::~TPlaylist() {
    FInfoLoadTimer->setEnabled(false);
    FDestroying = true;
    StopInfoLoad();
    FInfoLoadQuiet.clear();
    for (const auto& link : FInfoLoadLeftBehind) link->Playlist = nullptr;
    FInfoLoadLeftBehind.clear();
    delete FInfoLoadWatch;
    delete FInfoLoadTimer;
    FreeItems();
    FUndoList.clear();
    playlists().removeOne(this);
}

void TPlaylist::FreeItems() {
    for (const TPlaylistItem* it : std::as_const(FItems)) ForgetRow(it);
    qDeleteAll(FItems);
    FItems.clear();
}

void TPlaylist::ForgetRow(const TPlaylistItem* AItem) {
    const bool lastStarted = FPlayback && FPlayback->LastStartedItem() == AItem;
    if (AItem == FCurrentTrack || lastStarted) {
        FGoneOnAirId = AItem->ItemId;
        FGoneOnAirStartTime = AItem->StartTime;
        FGoneOnAirKeepStartTime = AItem->KeepStartTime;
    }
    if (lastStarted) FPlayback->SetLastStartedItem(nullptr);
}

void TPlaylist::CheckListIndex(qint32 AIndex, qint32 ACount) const {
    if (AIndex < 0 || AIndex >= ACount)
        throw EListError(QString::asprintf("List index out of bounds (%d)", AIndex).toStdString());
}

qint32 TPlaylist::IndexOf(const TPlaylistItem* AItem) const {
    return qint32(FItems.indexOf(const_cast<TPlaylistItem*>(AItem)));
}

TPlaylistItem* TPlaylist::GetPlaylistItem(qint32 AIndex) const {
    if (AIndex < 0 || AIndex > Count() - 1)
        throw EArgumentOutOfRange(QString::asprintf("Argument out of range (%d/%d).", AIndex, Count()).toStdString());
    return FItems[AIndex];
}

TPlaylistItem* TPlaylist::GetItemById(qint32 AId) const {
    for (TPlaylistItem* it : FItems)
        if (it->ItemId == AId) return it;
    return nullptr;
}

qint32 TPlaylist::FindNextPlayable(qint32 AIndex, qint32 ADelta, qint32& ALastTried) const {
    ALastTried = AIndex;
    if (ADelta == 0) return -1;
    for (qint32 i = AIndex + ADelta; i >= 0 && i < Count(); i += ADelta) {
        ALastTried = i;
        if (FItems[i]->Playable()) return i;
    }
    return -1;
}

qint32 TPlaylist::GetNextPlayableIndex(qint32 AIndex, qint32 ADelta) const {
    qint32 last;
    return FindNextPlayable(AIndex, ADelta, last);
}

qint32 TPlaylist::GetCurrentTrackIndex() {
    if (FCurrentTrackIdx >= 0 && FCurrentTrackIdx < Count() && FItems[FCurrentTrackIdx] == FCurrentTrack)
        return FCurrentTrackIdx;
    FCurrentTrackIdx = FCurrentTrack ? IndexOf(FCurrentTrack) : -1;
    return FCurrentTrackIdx;
}

void TPlaylist::SetCurrentTrack(TPlaylistItem* AItem) {
    FCurrentTrackIdx = -1;
    FCurrentTrack = AItem;
    if (AItem) FGoneOnAirId = -1;
    if (OnCurrentTrackChanged) OnCurrentTrackChanged(this);
}

bool TPlaylist::IsCurrentAndNext(const TPlaylistItem* AItem) const {
    return AItem == FCurrentTrack && FPlayback && FPlayback->NextTrackItem() == AItem;
}

// ---------------------------------------------------------------------------------------
// Change notification and batching

void TPlaylist::DoPlaylistChange() {
    FLastChanged = hv_utils::TickCount64();
    ++FChangeCount;
    FCurrentTrackIdx = -1;
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FCurrentTrack)
        FPlayback->SetLastStartedIndex(GetCurrentTrackIndex());
    if (FUpdateCount > 0 || g_playersShuttingDown || FDestroying) return;
    if (OnPlaylistChange) OnPlaylistChange();
    if (FPlayback) {
        FPlayback->PlaylistChanged(this);
        FPlayback->QueueRemoveMissing();
    }
    LoadTrackInfo();
}

void TPlaylist::EndUpdate(bool ANotChanged) {
    if (FUpdateCount > 0) --FUpdateCount;
    if (FUpdateCount == 0 && !ANotChanged) DoPlaylistChange();
}

void TPlaylist::DoPlaylistUpdated() {
    if (OnPlaylistUpdated) OnPlaylistUpdated();
}

// ---------------------------------------------------------------------------------------
// Editing

void TPlaylist::AddItem(TPlaylistItem* AItem) {
    StopInfoLoad();
    FItems.append(AItem);
    DoPlaylistChange();
}

void TPlaylist::InsertItem(TPlaylistItem* AItem, qint32 APosition) {
    CheckListIndex(APosition, Count() + 1);
    StopInfoLoad();
    FItems.insert(APosition, AItem);
    DoPlaylistChange();
}

TPlaylistItem* TPlaylist::NewTrackItem(const QString& AFN, const TPlaylistAddParams& AParams) const {
    auto* it = new TPlaylistItem;
    it->FN = AFN;
    it->T.Filename = AFN;
    it->TrackTitle = cv_utils::GetTrackTitle(it->T, QString(), false);
    it->Scheduled = AParams.Scheduled;
    it->BroadcastTitle = AParams.BroadcastTitle;
    it->EventId = AParams.EventId;
    it->DTMFExit = AParams.DTMFExit;
    it->Expires = AParams.Expires;
    it->ExpireAction = AParams.ExpireAction;
    it->DurationLimit = AParams.DurationLimit;
    if (hv_utils::IsCommentEntry(AFN))
        it->Kind = ikComment;
    else if (hv_utils::IsHourMarkerEntry(AFN))
        it->Kind = ikHourMarker;
    return it;
}

TPlaylistItem* TPlaylist::AddTrack(const QString& AFN, const TPlaylistAddParams& AParams) {
    StopInfoLoad();
    TPlaylistItem* it = NewTrackItem(AFN, AParams);
    if (AParams.Position == -1 || AParams.Position >= Count())
        FItems.append(it);
    else
        FItems.insert(std::max(AParams.Position, 0), it);
    DoPlaylistChange();
    return it;
}

qint32 TPlaylist::InsertTracks(const QString& AFN, TPlaylistAddParams AParams) {
    StopInfoLoad();
    BeginUpdate();
    struct EndGuard {
        TPlaylist* p;
        ~EndGuard() { p->EndUpdate(false); }
    } guard{this};

    QString fn = AFN;
    if (!AParams.PlaylistDirectInput && m3u_playlist::IsRelativePath(fn) && !AParams.UserDir.isEmpty()) {
        if (fn.size() > 1 && fn.startsWith(u'\\')) fn.remove(0, 1);
        fn = AParams.UserDir + fn;
    }

    // Only the file names and titles of the list are used: the compact form of the reader.
    m3u_playlist::TM3UItems entries;
    if (AParams.IsFolder) {
        // A trailing "\" asks for the folder in random order; "/" is the ordinary separator
        // here and keeps the name order.
        QString folder = fn;
        if (folder.size() > 1 && folder.endsWith(u'\\')) {
            AParams.Shuffle = true;
            folder.chop(1);
        }
        m3u_playlist::LoadFolderItems(folder, entries);
    } else {
        const qint32 res = m3u_playlist::ParsePlaylistItems(fn, entries, AParams.PlaylistDirectInput);
        if (res < 0) {
            playlist_services::DebugLog(QStringLiteral("InsertTracks[PLid=%1]: unable to read playlist (%2): \"%3\"")
                                            .arg(FPlaylistId)
                                            .arg(m3u_playlist::ResultText(res), fn));
            return -1;
        }
    }

    // The order of the entries (shuffled by index, so that the ".state" companion, stored in
    // list order, still reaches each entry's own row).
    QList<qint32> order;
    if (AParams.Shuffle) {
        order.resize(entries.size());
        for (qsizetype i = 0; i < order.size(); ++i) order[i] = qint32(i);
        for (qsizetype i = order.size() - 1; i >= 1; --i)
            order.swapItemsAt(i, qsizetype(MT19937::RandomInt(i + 1)));
    }

    // The rows go in as one block where one AddTrack after the other would put them: appended
    // when the position is -1 or past the end, else from the position on.
    const bool append = AParams.Position == -1 || AParams.Position >= Count();
    const qint32 first = append ? Count() : std::max(AParams.Position, 0);
    const QString paramTitle = AParams.BroadcastTitle;
    QList<TPlaylistItem*> rows;
    rows.reserve(entries.size());
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const m3u_playlist::TM3UItem& e = entries[order.isEmpty() ? k : order[k]];
        AParams.BroadcastTitle = paramTitle;
        if (!AParams.IsFolder && paramTitle.isEmpty() &&
            (hv_utils::IsURL(e.Filename) || hv_utils::IsPauseEntry(e.Filename) || hv_utils::IsLineIn(e.Filename)))
            AParams.BroadcastTitle = e.Title;
        rows.append(NewTrackItem(e.Filename, AParams));
    }
    if (!rows.isEmpty()) {
        if (append) {
            FItems.append(rows);
        } else {
            FItems.insert(first, rows.size(), nullptr);
            std::copy(rows.cbegin(), rows.cend(), FItems.begin() + first);
        }
        DoPlaylistChange();
    }
    if (!AParams.IsFolder && !AParams.PlaylistDirectInput)
        audio_playback::LoadPlaylistState(fn + QStringLiteral(".state"), this, first, qint32(entries.size()),
                                          AParams.LoadFlags, order.isEmpty() ? nullptr : &order);
    return qint32(entries.size());
}

void TPlaylist::Move(qint32 AFrom, qint32 ATo) {
    CheckListIndex(AFrom, Count());
    CheckListIndex(ATo, Count());
    StopInfoLoad();
    FItems.move(AFrom, ATo);
    DoPlaylistChange();
}

void TPlaylist::Exchange(qint32 A, qint32 B) {
    CheckListIndex(A, Count());
    CheckListIndex(B, Count());
    StopInfoLoad();
    FItems.swapItemsAt(A, B);
    DoPlaylistChange();
}

void TPlaylist::Relocate(const QList<qint32>& AIndexes, qint32 ADelta) {
    if (AIndexes.isEmpty()) return;
    for (qsizetype k = 0; k < AIndexes.size(); ++k) {
        const qint32 i = AIndexes[k];
        if (i < 0 || i >= Count() || i + ADelta < 0 || i + ADelta > Count() - 1) return;
        if (k > 0 && i < AIndexes[k - 1]) return;
    }
    StopInfoLoad();
    // The moved rows land at their index + delta; the others keep their order in the slots
    // left between them. Only the span from the first to the last touched slot changes.
    const qint32 lo = std::min(AIndexes.first(), AIndexes.first() + ADelta);
    const qint32 hi = std::max(AIndexes.last(), AIndexes.last() + ADelta);
    const qint32 span = hi - lo + 1;
    std::vector<TPlaylistItem*> out(size_t(span), nullptr);
    std::vector<char> moved(size_t(span), 0);
    for (qint32 i : AIndexes) {
        if (moved[size_t(i - lo)]) continue; // a repeated index moves once
        moved[size_t(i - lo)] = 1;
        out[size_t(i + ADelta - lo)] = FItems[i];
    }
    qint32 slot = 0;
    for (qint32 k = 0; k < span; ++k) {
        if (moved[size_t(k)]) continue;
        while (out[size_t(slot)]) ++slot;
        out[size_t(slot)] = FItems[lo + k];
    }
    std::copy(out.cbegin(), out.cend(), FItems.begin() + lo);
    DoPlaylistChange();
}

void TPlaylist::InsertItems(const QList<TPlaylistItem*>& AItems, qint32 APosition) {
    if (AItems.isEmpty()) return;
    StopInfoLoad();
    if (APosition < 0 || APosition >= Count()) {
        FItems.append(AItems);
    } else {
        FItems.insert(APosition, AItems.size(), nullptr);
        std::copy(AItems.cbegin(), AItems.cend(), FItems.begin() + APosition);
    }
    DoPlaylistChange();
}

void TPlaylist::DelTracks(QList<qint32> AIndexes) {
    if (AIndexes.isEmpty()) return;
    std::sort(AIndexes.begin(), AIndexes.end());
    AIndexes.erase(std::unique(AIndexes.begin(), AIndexes.end()), AIndexes.end());
    CheckListIndex(AIndexes.first(), Count());
    CheckListIndex(AIndexes.last(), Count());
    StopInfoLoad();
    qsizetype k = 0, w = AIndexes.first();
    for (qsizetype r = AIndexes.first(); r < FItems.size(); ++r) {
        if (k < AIndexes.size() && AIndexes[k] == r) {
            TPlaylistItem* it = FItems[r];
            if (it == FCurrentTrack) SetCurrentTrack(nullptr);
            ForgetRow(it);
            delete it;
            ++k;
        } else {
            FItems[w++] = FItems[r];
        }
    }
    FItems.resize(w);
    RowsGoneBeforeLastStarted(qint32(std::lower_bound(AIndexes.cbegin(), AIndexes.cend(), LastStartedPlace()) - AIndexes.cbegin()));
    DoPlaylistChange();
}

qint32 TPlaylist::Remove(TPlaylistItem* AItem) {
    const qint32 idx = IndexOf(AItem);
    if (idx < 0) return -1;
    DelTrack(idx);
    return idx;
}

void TPlaylist::DelTrack(qint32 AIndex) {
    CheckListIndex(AIndex, Count());
    StopInfoLoad();
    TPlaylistItem* it = FItems[AIndex];
    if (it == FCurrentTrack) SetCurrentTrack(nullptr);
    FItems.removeAt(AIndex);
    ForgetRow(it);
    delete it;
    RowsGoneBeforeLastStarted(AIndex < LastStartedPlace() ? 1 : 0);
    DoPlaylistChange();
}

qint32 TPlaylist::LastStartedPlace() const {
    return FPlayback && FPlayback->CurrentPlaylist() == this ? FPlayback->LastStartedIndex() : -1;
}

void TPlaylist::RowsGoneBeforeLastStarted(qint32 ACount) {
    if (ACount > 0) FPlayback->SetLastStartedIndex(FPlayback->LastStartedIndex() - ACount);
}

void TPlaylist::ClearPlaylist(TPlaylistClearFlag AFlag) {
    // Without a current track cfAbove and cfBelow do nothing; a running loader goes on.
    const qint32 cur = AFlag == cfAll ? -1 : GetCurrentTrackIndex();
    if (AFlag != cfAll && cur < 0) return;
    StopInfoLoad();
    if (AFlag == cfAll) {
        FreeItems();
        SetCurrentTrack(nullptr);
    } else {
        if (AFlag == cfAbove) {
            for (qint32 i = 0; i < cur; ++i) {
                ForgetRow(FItems[i]);
                delete FItems[i];
            }
            FItems.remove(0, cur);
        } else {
            for (qint32 i = cur + 1; i < Count(); ++i) {
                ForgetRow(FItems[i]);
                delete FItems[i];
            }
            FItems.resize(cur + 1);
        }
    }
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FPlayback->LastStartedIndex() != -1)
        FPlayback->SetLastStartedIndex(-2);
    if (FPlayback) FPlayback->QueueRemoveMissing();
    DoPlaylistChange();
}

// ---------------------------------------------------------------------------------------
// Undo and sort

void TPlaylist::AddUndo() {
    // A step fills memory that held an earlier one where it can: the oldest step's blocks when
    // five are kept, else the blocks of the step Undo took last. Memory touched for the first
    // time is slow to come by (each page faulted in), a filled block is not. Blocks much
    // larger than the list are let go; new ones ask for huge pages.
    TUndoSnapshot snap;
    if (FUndoList.size() >= 5) {
        snap = std::move(FUndoList.back());
        while (FUndoList.size() >= 5) FUndoList.pop_back();
        FSpareUndo = {};
    } else {
        snap = std::move(FSpareUndo);
        FSpareUndo = {};
    }
    const size_t n = size_t(FItems.size());
    snap.Rows.clear();
    snap.Texts.clear();
    snap.Values.clear();
    if (snap.Rows.capacity() < n || snap.Rows.capacity() > 2 * n + 64) {
        // Room for three texts and three values a row; untouched room costs no memory.
        snap = {};
        snap.Rows.reserve(n);
        snap.Texts.reserve(3 * n);
        snap.Values.reserve(3 * n);
        hv_utils::AdviseHugePages(snap.Rows.data(), qint64(n * sizeof(TUndoRowHead)));
        hv_utils::AdviseHugePages(snap.Texts.data(), qint64(3 * n * sizeof(QString)));
        hv_utils::AdviseHugePages(snap.Values.data(), qint64(3 * n * sizeof(quint64)));
    }
    for (const TPlaylistItem* it : std::as_const(FItems)) {
        TUndoRowHead& h = snap.Rows.emplace_back();
        h.SourceId = it->ItemId;
        h.Played = it->Played;
        // A row that started shows the time it started (estimates of the others are worked
        // out again).
        if (it->KeepStartTime) {
            h.KeepStartTime = true;
            h.StartTime = it->StartTime;
        }
        int bit = 0;
        forEachText(*it, [&](const QString& v) {
            if (!v.isNull()) {
                h.Texts |= quint64(1) << bit;
                snap.Texts.push_back(v);
            }
            ++bit;
        });
        bit = 0;
        forEachValue(*it, [&](const auto& v, const auto& d) {
            if (std::memcmp(&v, &d, sizeof v) != 0) {
                h.Values |= quint64(1) << bit;
                quint64 slot = 0;
                std::memcpy(&slot, &v, sizeof v);
                snap.Values.push_back(slot);
            }
            ++bit;
        });
    }
    FUndoList.insert(FUndoList.begin(), std::move(snap));
}

void TPlaylist::Undo() {
    if (FUndoList.empty()) return;
    StopInfoLoad();
    TUndoSnapshot& snap = FUndoList.front();
    // Each restored row takes the ItemId of the row the step was taken from: it is that row
    // again for the older steps (which know their rows by those ids, however many undos come
    // before them), for the engine that plays it and for whatever else names a row by its id.
    // A step holds rows of this list only (rows never move to another list; copies get new
    // ids), and the rows it replaces are freed here: no two rows share an id.
    QHash<qint32, qint32> posOf;
    posOf.reserve(qsizetype(snap.Rows.size()));
    for (size_t k = 0; k < snap.Rows.size(); ++k) posOf.insert(snap.Rows[k].SourceId, qint32(k));
    // Rows of the snapshot whose row is still in the list take its run-time state, which is
    // newer than the snapshot's: whether it played and when it started, and an expiry that its
    // start cleared.
    QHash<qint32, const TPlaylistItem*> live;
    live.reserve(FItems.size());
    for (const TPlaylistItem* it : std::as_const(FItems)) live.insert(it->ItemId, it);
    // The row that plays (or played last) stays the current track through its restored copy,
    // so the player goes on after it instead of starting it again; an edit that took that row
    // out left its id, and its copy comes back as the current track as well.
    const TPlaylistItem* oldCur = FCurrentTrack;
    const qint32 oldCurIdx = GetCurrentTrackIndex();
    const qint32 goneOnAir = oldCur ? -1 : FGoneOnAirId;
    // That row keeps the start time it is shown with (set when it started).
    const TDateTime onAirStart = oldCur ? oldCur->StartTime : FGoneOnAirStartTime;
    const bool onAirKeep = oldCur ? oldCur->KeepStartTime : FGoneOnAirKeepStartTime;
    const qint32 curPos = oldCur || goneOnAir >= 0 ? posOf.value(oldCur ? oldCur->ItemId : goneOnAir, -1) : -1;
    // Without that row the player goes on with the first playable row at or after its
    // last-started index, which then has to name the same place among the restored rows: the
    // first row from where it would go on (after the current track, else at the index) that
    // comes back; else the place after the last row before it that comes back (the end of the
    // list when that row is the last); else the start of the list. Never past the end.
    qint32 place = -1;
    if (curPos < 0 && FPlayback && FPlayback->CurrentPlaylist() == this && FPlayback->LastStartedIndex() >= 0) {
        const qint32 from = oldCur ? oldCurIdx + 1 : std::min(FPlayback->LastStartedIndex(), Count());
        place = 0;
        bool found = false;
        for (qint32 i = from; i < Count() && !found; ++i)
            if (const qint32 k = posOf.value(FItems[i]->ItemId, -1); k >= 0) {
                place = k;
                found = true;
            }
        for (qint32 i = from - 1; i >= 0 && !found; --i)
            if (const qint32 k = posOf.value(FItems[i]->ItemId, -1); k >= 0) {
                place = k + 1;
                found = true;
            }
    }
    // The row the player started last comes back as its restored copy (or is gone).
    TPlaylistItem* lastStarted = FPlayback ? FPlayback->LastStartedItem() : nullptr;
    const qint32 lastPos = lastStarted && FItems.contains(lastStarted) ? posOf.value(lastStarted->ItemId, -1) : -1;
    QList<TPlaylistItem*> restored;
    // The step is dropped below: its texts move into the restored rows.
    restored.reserve(qsizetype(snap.Rows.size()));
    size_t ti = 0, vi = 0;
    for (const TUndoRowHead& h : snap.Rows) {
        auto* c = new TPlaylistItem;
        c->ItemId = h.SourceId;
        int bit = 0;
        forEachText(*c, [&](QString& v) {
            if (h.Texts >> bit & 1)
                v = std::move(snap.Texts[ti++]);
            else if (!v.isNull())
                v = QString();
            ++bit;
        });
        bit = 0;
        forEachValue(*c, [&](auto& v, const auto& d) {
            if (h.Values >> bit & 1)
                std::memcpy(&v, &snap.Values[vi++], sizeof v);
            else
                v = d;
            ++bit;
        });
        c->Played = h.Played;
        c->StartTime = h.StartTime;
        c->KeepStartTime = h.KeepStartTime;
        if (const TPlaylistItem* l = live.value(h.SourceId)) {
            c->Played = l->Played;
            c->Expires = l->Expires;
            c->StartTime = l->StartTime;
            c->KeepStartTime = l->KeepStartTime;
        }
        restored.append(c);
    }
    FreeItems();
    FItems = std::move(restored);
    if (lastPos >= 0) FPlayback->SetLastStartedItem(FItems[lastPos]);
    if (goneOnAir >= 0 && curPos >= 0) {
        // The row on air comes back played, never as a row that would air a second time.
        FItems[curPos]->Played = true;
        if (FPlayback && FPlayback->CurrentPlaylist() == this && !FPlayback->LastStartedItem())
            FPlayback->SetLastStartedItem(FItems[curPos]);
    }
    FSpareUndo = std::move(FUndoList.front()); // its texts moved out above; the next step fills it
    FUndoList.erase(FUndoList.begin());
    if (curPos >= 0) {
        FItems[curPos]->StartTime = onAirStart;
        FItems[curPos]->KeepStartTime = onAirKeep;
    }
    SetCurrentTrack(curPos >= 0 ? FItems[curPos] : nullptr);
    if (place >= 0) FPlayback->SetLastStartedIndex(place);
    DoPlaylistChange();
}

void TPlaylist::SortList(qint32 AColumn, qint32 ADirection, TPlaylistSortComparer* AComparer) {
    if (!AComparer) return;
    AddUndo();
    StopInfoLoad();
    std::stable_sort(FItems.begin(), FItems.end(), [&](TPlaylistItem* a, TPlaylistItem* b) {
        return qint64(AComparer->Compare(AColumn, a, b)) * ADirection < 0;
    });
    DoPlaylistChange();
}

// ---------------------------------------------------------------------------------------
// Track-information loading

void TPlaylist::LoadTrackInfo() { FInfoLoadTimer->setEnabled(true); }

void TPlaylist::InfoLoadTimerTimer() {
    if (!FInfoLoadTimer->enabled() || FInInfoLoadTimer) return;
    FInInfoLoadTimer = true;
    FInfoLoadTimer->setEnabled(false);
    DoStartInfoLoad();
    FInInfoLoadTimer = false;
}

void TPlaylist::DoStartInfoLoad() {
    playlist_services::DebugLog(QStringLiteral("DoStartInfoLoad[PLid=%1]").arg(FPlaylistId));
    if (g_playersShuttingDown || FDestroying) return;
    StopInfoLoad();
    if (!FInfoLoadQuiet.isEmpty()) {
        // The rows stored when the last loader was stopped get their events now.
        QHash<qint32, qint32> at;
        at.reserve(Count());
        for (qint32 i = 0; i < Count(); ++i) at.insert(FItems[i]->ItemId, i);
        const QList<qint32> quiet = std::exchange(FInfoLoadQuiet, {});
        const qint64 changes = FChangeCount;
        for (qint32 id : quiet) {
            if (FChangeCount != changes) break; // an event's edit: the rest are shown by the change
            if (const qint32 i = at.value(id, -1); i >= 0) InfoLoadTrackUpdated(i);
        }
        if (!FInfoLoads.empty() || FDestroying) return;
    }
    FInfoLoadState = lsLoading;
    // The rows still to be read, as they stand now: the loaders never look at the list itself.
    // Rows that need no read are marked at once; rows of a folder that did not answer wait.
    std::vector<TInfoLoadRow> rows;
    const bool anyTrackList = FPlayback && FPlayback->TrackList();
    TPlaylistItem* next = FPlayback ? FPlayback->NextTrackItem() : nullptr;
    for (qint32 i = 0; i < Count(); ++i) {
        TPlaylistItem* it = FItems[i];
        if (it->InfoLoaded) continue;
        if (hv_utils::IsURL(it->FN) || !it->Playable()) {
            it->InfoLoaded = true;
            continue;
        }
        if (!FInfoLoadStuckFolders.isEmpty() && FInfoLoadStuckFolders.contains(hv_utils::ExtractFilePath(it->FN)))
            continue;
        rows.push_back({it->ItemId, i, it->FN, anyTrackList && it == next});
    }
    // A long list is shared by several loaders, row k going to loader k modulo their number:
    // the list still fills from the top, and one file's open (the decoder's probe, a slow
    // share) does not hold up the others.
    const int workers = std::clamp(int(rows.size() / kInfoLoadRowsPerWorker), 1, TTrackInfoLoader::Workers());
    std::vector<std::vector<TInfoLoadRow>> parts(static_cast<size_t>(workers));
    for (size_t k = 0; k < rows.size(); ++k) parts[k % size_t(workers)].push_back(std::move(rows[k]));
    for (std::vector<TInfoLoadRow>& part : parts) {
        auto link = std::make_shared<TInfoLoadLink>();
        link->Playlist = this;
        auto* thr = new TTrackInfoLoader(link, std::move(part), FPlayback ? FPlayback->TrackList() : nullptr);
        FInfoLoads.push_back(link);
        try {
            thr->Start();
        } catch (...) {
            FInfoLoads.pop_back();
            link->Cancelled = true;
            TTrackInfoLoader::Forget(link);
            delete thr;
            if (FInfoLoads.empty()) throw;
            // The loaders that started read their rows; the others' rows wait for the next start.
            break;
        }
    }
    FInfoLoadWatch->setEnabled(true);
}

void TPlaylist::StopInfoLoad() {
    FInfoLoadTimer->setEnabled(false);
    if (FInfoLoads.empty()) return;
    playlist_services::DebugLog(QStringLiteral("StopInfoLoad[PLid=%1]").arg(FPlaylistId));
    for (const std::shared_ptr<TInfoLoadLink>& link : FInfoLoads) {
        // A loader is told to end and let go: it frees itself, and whatever it still reads never
        // reaches the rows. Nothing waits for it, so an edit uses the rows it checked.
        link->Cancelled = true;
        // What it has read and not yet handed over goes into the rows now (the rows have not
        // changed yet), so it is not read again; their events wait for the next start of a
        // loader, since no event may run in the middle of an edit.
        std::vector<TInfoLoadResult> ready;
        {
            std::lock_guard<std::mutex> g(link->Lock);
            ready.swap(link->Ready);
        }
        for (TInfoLoadResult& r : ready) {
            if (r.Index >= Count() || FItems[r.Index]->ItemId != r.ItemId) continue;
            StoreRowInfo(FItems[r.Index], r.T);
            FInfoLoadQuiet.append(r.ItemId);
        }
        link->Playlist = nullptr;
    }
    FInfoLoads.clear();
    FInfoLoadWatch->setEnabled(false);
}

bool TPlaylist::InfoLoadRunning() const { return !FInfoLoads.empty(); }

bool TPlaylist::InfoLoadCurrent(const std::shared_ptr<TInfoLoadLink>& ALink) const {
    return std::find(FInfoLoads.begin(), FInfoLoads.end(), ALink) != FInfoLoads.end();
}

void TPlaylist::TakeInfoLoadResults(const std::shared_ptr<TInfoLoadLink>& ALink) {
    std::vector<TInfoLoadResult> ready;
    bool end;
    {
        std::lock_guard<std::mutex> g(ALink->Lock);
        ready.swap(ALink->Ready);
        end = ALink->EndDue;
        ALink->EndDue = false;
        ALink->Posted = false;
    }
    if (TPlaylist* pl = ALink->Playlist) pl->StoreInfoLoadResults(ALink, ready, end);
}

void TPlaylist::StoreRowInfo(TPlaylistItem* AItem, TPlaylistEntry& AT) {
    AItem->InfoLoaded = true;
    if (IsCurrentAndNext(AItem)) {
        if (!AItem->NextTrackT) AItem->NextTrackT = std::make_unique<TPlaylistEntry>();
        *AItem->NextTrackT = std::move(AT);
    } else {
        AItem->T = std::move(AT);
        hv_utils::TryParseDateTimeStr(AItem->T.DateLastPlayed, AItem->LastPlayed);
    }
}

void TPlaylist::StoreInfoLoadResults(const std::shared_ptr<TInfoLoadLink>& ALink, std::vector<TInfoLoadResult>& AResults,
                                     bool AEnd) {
    if (!InfoLoadCurrent(ALink)) {
        // A loader left behind on a row that did not answer: that row's result, late.
        const qint32 lateId = ALink->LateRowId;
        for (TInfoLoadResult& r : AResults) {
            if (r.ItemId != lateId) continue;
            ALink->Playlist = nullptr;
            std::erase(FInfoLoadLeftBehind, ALink);
            const QString folder = hv_utils::ExtractFilePath(r.T.Filename);
            playlist_services::DebugLog(QStringLiteral("TrackInfoLoad[PLid=%1]: late answer from \"%2\"").arg(FPlaylistId).arg(r.T.Filename));
            if (TPlaylistItem* it = GetItemById(r.ItemId)) {
                FInfoLoadStuckFolders.remove(hv_utils::ExtractFilePath(it->FN));
                StoreRowInfo(it, r.T);
                InfoLoadTrackUpdated(IndexOf(it));
            }
            FInfoLoadStuckFolders.remove(folder);
            // The rows that waited for that folder are read now.
            LoadTrackInfo();
            return;
        }
        return;
    }
    for (TInfoLoadResult& r : AResults) {
        if (!InfoLoadCurrent(ALink)) return; // an edit made from a report stopped the loaders
        if (r.Index >= Count() || FItems[r.Index]->ItemId != r.ItemId) {
            // The list changed under the loader without an edit's stop: read again from the start.
            StopInfoLoad();
            LoadTrackInfo();
            return;
        }
        StoreRowInfo(FItems[r.Index], r.T);
        if (!FDestroying) InfoLoadTrackUpdated(r.Index);
    }
    if (AEnd && InfoLoadCurrent(ALink)) {
        std::erase(FInfoLoads, ALink);
        if (FInfoLoads.empty()) {
            FInfoLoadWatch->setEnabled(false);
            InfoLoadTrackUpdated(-1);
        }
    }
}

void TPlaylist::InfoLoadWatchTimer() {
    if (FInfoLoads.empty()) {
        FInfoLoadWatch->setEnabled(false);
        return;
    }
    const std::vector<std::shared_ptr<TInfoLoadLink>> links = FInfoLoads;
    for (const std::shared_ptr<TInfoLoadLink>& link : links) {
        const qint64 since = link->RowSince;
        if (since == 0 || hv_utils::TickCount64() - since < TTrackInfoLoader::StuckRowMs()) continue;
        // What the loaders read before goes in first.
        for (const std::shared_ptr<TInfoLoadLink>& l : links) TakeInfoLoadResults(l);
        if (!InfoLoadCurrent(link) || link->RowSince != since) return;
        const qint32 id = link->RowId;
        const qint32 idx = link->RowIndex;
        TPlaylistItem* it = idx >= 0 && idx < Count() && FItems[idx]->ItemId == id ? FItems[idx] : GetItemById(id);
        // The row is skipped and counts as loaded; should its read ever return, its result
        // still comes. Its loader is left behind (never waited for, also not at exit) and new
        // ones read the rest of the list; the other rows of that folder wait until it answers.
        link->LateRowId = id;
        StopInfoLoad();
        TTrackInfoLoader::LeaveBehind(link);
        link->Playlist = this;
        FInfoLoadLeftBehind.push_back(link);
        if (it) {
            const QString fn = it->FN;
            FInfoLoadStuckFolders.insert(hv_utils::ExtractFilePath(fn));
            // A line of the event log (as a skipped row's), never a box that waits for an answer.
            cv_utils::ReportPlayback(QStringLiteral("Cannot open \"%1\": no answer within %2 s; its information is not read")
                                         .arg(fn)
                                         .arg(TTrackInfoLoader::StuckRowMs() / 1000.0),
                                     1);
            it->InfoLoaded = true;
            InfoLoadTrackUpdated(IndexOf(it));
        }
        DoStartInfoLoad();
        return;
    }
}

void TPlaylist::InfoLoadTrackUpdated(qint32 AIndex) {
    if (QCoreApplication::closingDown() || FDestroying || g_playersShuttingDown) return;
    if (AIndex >= 0 && AIndex < Count()) {
        FLastUpdatedTrackIdx = AIndex;
        TPlaylistItem* it = FItems[AIndex];
        it->TrackTitle = cv_utils::GetTrackTitle(it->T, QString(), false);
        if (OnTrackInfoUpdated) OnTrackInfoUpdated(quint32(AIndex));
        if (FPlayback && AIndex < Count() && FItems[AIndex] == it && FPlayback->NextTrackItem() == it) {
            playlist_services::DebugLog(QStringLiteral("NextTrack Info Update[%1,%2]").arg(FPlaylistId).arg(AIndex));
            FPlayback->NextTrackInfoUpdated(this, AIndex);
        }
    } else if (AIndex == -1) {
        FInfoLoadState = lsLoaded;
        FLastUpdatedTrackIdx = -1;
        if (OnTracksInfoLoaded) OnTracksInfoLoaded(this);
    }
}

void TPlaylist::SetInfoLoadStateDone(bool AAlways) {
    if (AAlways || FInfoLoadState == lsLoaded) FInfoLoadState = lsDone;
}

void TPlaylist::SetInfoLoadStateNeedUpdate(bool AForce) {
    if (AForce || FInfoLoadState == lsDone) FInfoLoadState = lsNeedUpdate;
}

// ---------------------------------------------------------------------------------------
// Scheduled rows and expiry

void TPlaylist::DeleteScheduledRow(qint32 AIndex, qint32 ARemoved, TScheduleDelRes& ARes) {
    if (FItems[AIndex] == FCurrentTrack) {
        ARes.DeletedBeforePlaying = ARemoved;
        ARes.PlayingDeleted = true;
    }
    // The place of a scheduled row on air steps back with it (rows after it are counted by DelTrack).
    if (LastStartedPlace() == AIndex) FPlayback->SetLastStartedIndex(AIndex - 1);
    DelTrack(AIndex);
}

TScheduleDelRes TPlaylist::ClearScheduledTracks(TPlaylistScheduledTrackType AType) {
    TScheduleDelRes res;
    qint32 removed = 0;
    BeginUpdate();
    try {
        if (AType == stAll) {
            for (qint32 i = 0; i < Count();) {
                if (FItems[i]->Scheduled) {
                    DeleteScheduledRow(i, removed++, res);
                } else {
                    ++i;
                }
            }
        } else {
            const bool curPlayed = FCurrentTrack && FCurrentTrack->Played;
            std::map<qint32, bool> finished;
            for (TPlaylistItem* it : std::as_const(FItems)) {
                auto f = finished.find(it->EventId);
                if (f != finished.end() && !f->second) continue;
                const bool isCur = it == FCurrentTrack;
                if (it->Scheduled && (it->Played || !it->Playable()) && (!isCur || curPlayed))
                    finished[it->EventId] = true;
                else if ((it->Scheduled && isCur) || (it->Scheduled && !it->Played))
                    finished[it->EventId] = false;
            }
            for (qint32 i = 0; i < Count();) {
                TPlaylistItem* it = FItems[i];
                auto f = finished.find(it->EventId);
                if (it->Scheduled && (it->Played || !it->Playable()) && f != finished.end() && f->second)
                    DeleteScheduledRow(i, removed++, res);
                else
                    ++i;
            }
        }
    } catch (...) {
        EndUpdate(removed == 0);
        throw;
    }
    EndUpdate(removed == 0);
    return res;
}

bool TPlaylist::CheckHasUnplayedScheduledTracks() {
    // Keyed by the change count, not only the millisecond of the last change: two changes
    // within one millisecond must not leave a stale answer.
    if (FScheduleCheck.TS == FChangeCount) return FScheduleCheck.HasScheduledTracks;
    FScheduleCheck = TPlaylistScheduleCheckData();
    for (const TPlaylistItem* it : std::as_const(FItems)) {
        if (it->Scheduled && !it->Played) FScheduleCheck.HasScheduledTracks = true;
        if (it->Scheduled) FScheduleCheck.HasAnyScheduledTracks = true;
        if (it->Expires != 0) FScheduleCheck.HasExpirationTracks = true;
        if (FScheduleCheck.HasScheduledTracks && FScheduleCheck.HasAnyScheduledTracks &&
            FScheduleCheck.HasExpirationTracks)
            break;
    }
    FScheduleCheck.TS = FChangeCount;
    return FScheduleCheck.HasScheduledTracks;
}

void TPlaylist::ResetSchedulerExpires(qint32 AIndex) {
    if (AIndex == -1) AIndex = GetCurrentTrackIndex();
    if (AIndex < 0 || AIndex >= Count()) return;
    const TDateTime first = FItems[AIndex]->Expires;
    if (!(first > 0)) return;
    for (qint32 i = AIndex; i < Count() && FItems[i]->Expires == first; ++i) FItems[i]->Expires = 0;
}

bool TPlaylist::RemovePlayedTrack() {
    if (!FQueueMode || !FPlayback || FPlayback->RepeatList()) return false;
    TPlaylistItem* last = FPlayback->LastStartedItem();
    if (!last) return false;
    qint32 idx = FPlayback->LastStartedIndex();
    if (idx < 0 || idx >= Count() || FItems[idx] != last) idx = IndexOf(last);
    if (idx < 0) return false;
    if (!last->Played || last == FCurrentTrack || FPlayback->NextTrackItem() == last || FPlayback->IsQueued(last))
        return false;
    DelTrack(idx);
    return true;
}

// ---------------------------------------------------------------------------------------
// Hour markers

void TPlaylist::SetHourMarkers(bool AValue) {
    FHourMarkers = AValue;
    RefreshHourMarkers();
}

void TPlaylist::SetSkipUpdateHourMarkers(bool AValue) {
    FSkipUpdateHourMarkers = AValue;
    if (!AValue) RefreshHourMarkers();
}

void TPlaylist::RefreshHourMarkers() {
    if (FSkipUpdateHourMarkers) return;
    BeginUpdate();
    bool changed = false;
    try {
        changed = FHourMarkers ? UpdateHourMarkers() : RemoveHourMarkers();
    } catch (...) {
        EndUpdate(true);
        throw;
    }
    EndUpdate(!changed);
}

bool TPlaylist::RemoveHourMarkers() {
    bool removed = false;
    for (qint32 i = Count() - 1; i >= 0; --i) {
        if (FItems[i]->Kind != ikHourMarker) continue;
        DelTrack(i);
        removed = true;
    }
    return removed;
}

TPlaylistItem* TPlaylist::NewHourMarker(TDateTime AStartTime, qint32 AHour) const {
    auto* m = new TPlaylistItem;
    const TDateTime hourStart = std::floor(AStartTime) + AHour / 24.0;
    const QString time = shortTimeText(platform::fromTDateTime(hourStart).time());
    m->FN = QStringLiteral("%1 %2.hourmarker").arg(QStringLiteral("Hour Marker"), time);
    m->T.Filename = m->FN;
    m->TrackTitle = cv_utils::GetTrackTitle(m->T, QString(), false);
    m->Kind = ikHourMarker;
    m->User = AHour;
    return m;
}

bool TPlaylist::UpdateHourMarkers() {
    const qint64 now = hv_utils::TickCount64();
    if (now - FLastHourMarkerInsert >= 250) {
        FMarkerInsertCallCount = 0;
        FLastHourMarkerInsert = now;
    } else {
        ++FMarkerInsertCallCount;
    }
    if (FMarkerInsertCallCount >= 4) {
        playlist_services::DebugLog(QStringLiteral("Hour marker update called too many times"));
        return false;
    }
    if (CheckHourMarkers()) return false;
    playlist_services::DebugLog(QStringLiteral("Hour marker update"));
    bool changed = RemoveHourMarkers();
    StopInfoLoad();
    QList<std::pair<qint32, qint32>> due; // row index, hour
    forEachNewHour(FItems, [&](qint32 i, qint32 h) { due.append({i, h}); });
    for (qsizetype k = due.size() - 1; k >= 0; --k) {
        const auto [i, h] = due[k];
        FItems.insert(i, NewHourMarker(FItems[i]->StartTime, h));
    }
    changed = changed || !due.isEmpty();
    if (changed) DoPlaylistChange();
    return changed;
}

bool TPlaylist::CheckHourMarkers() const {
    // Consistent exactly when the markers stand where UpdateHourMarkers puts them: one marker
    // of the row's hour right before each row that starts a new hour, and no other marker.
    QHash<qint32, qint32> due; // row index -> hour
    forEachNewHour(FItems, [&](qint32 i, qint32 h) { due.insert(i, h); });
    qint32 markers = 0, markerHour = -1;
    for (qint32 i = 0; i < Count(); ++i) {
        const TPlaylistItem* it = FItems[i];
        if (it->Kind == ikHourMarker) {
            ++markers;
            markerHour = it->User;
            continue;
        }
        const qint32 want = due.value(i, -1);
        if (markers > 1 || (markers == 1) != (want >= 0) || (markers == 1 && markerHour != want)) return false;
        markers = 0;
    }
    return markers == 0;
}

// ---------------------------------------------------------------------------------------
// Unit routines

namespace audio_playback {

qint32 ReplaceFromListFile(TPlaylist* APlaylist, const QString& AFileName, const TPlaylistAddParams& AParams) {
    if (!APlaylist) return -1;
    // Read first: a missing or unreadable file must not empty the list on air.
    TPlaylist probe;
    if (!QFileInfo::exists(AFileName) || probe.InsertTracks(AFileName, AParams) < 0) return -1;
    APlaylist->BeginUpdate();
    qint32 n = -1;
    try {
        APlaylist->ClearPlaylist(cfAll);
        n = APlaylist->InsertTracks(AFileName, AParams);
    } catch (...) {
        APlaylist->EndUpdate();
        throw;
    }
    APlaylist->EndUpdate();
    return n;
}

void InitAddParams(TPlaylistAddParams& AParams) { AParams = TPlaylistAddParams(); }

void LoadPlaylistState(const QString& AFileName, TPlaylist* APlaylist, qint32 AStart, qint32 AExpectedCount,
                       TPlaylistStateLoadFlags AFlags, const QList<qint32>* AOrder) {
    if (!APlaylist || !QFileInfo::exists(AFileName)) return;
    // Nothing in a companion names its rows' files: a list rewritten after its companion was
    // saved (by a generator or another editor) would inherit cue points, levels and played
    // marks that belong to other tracks. Such a companion is ignored; the player saves the
    // companion after its list.
    if (AFileName.endsWith(QLatin1String(".state"), Qt::CaseInsensitive)) {
        const QFileInfo list(AFileName.chopped(6));
        const QFileInfo companion(AFileName);
        if (list.exists() && list.lastModified() > companion.lastModified()) {
            playlist_services::DebugLog(
                QStringLiteral("LoadPlaylistState: the list is newer than its companion, which is ignored (%1)").arg(AFileName));
            return;
        }
    }
    // The stream is checked completely before anything is read into the state object, so a
    // damaged companion leaves every row as loaded.
    TPlaylistState state;
    try {
        hv_utils::LoadComponentFromFile(&state, AFileName);
    } catch (const EStreamError& e) {
        playlist_services::DebugLog(QStringLiteral("LoadPlaylistState: %1 (%2)").arg(QString::fromUtf8(e.what()), AFileName));
        return;
    }
    const TPlaylistStateItemCol* states = state.C();
    const qint32 n = states->Count();
    if (n != AExpectedCount || AStart < 0 || APlaylist->Count() < AStart + n) return;
    if (AOrder && AOrder->size() != n) return;
    for (qint32 i = 0; i < n; ++i) {
        TPlaylistItem* it = APlaylist->GetPlaylistItem(AStart + i);
        const TPlaylistStateItem* s = states->Items(AOrder ? (*AOrder)[i] : i);
        if (AFlags.contains(lfLoadPlayed)) it->Played = s->FPlayed;
        if (AFlags.contains(lfLoadScheduled)) it->Scheduled = s->FScheduled;
        it->FadeIn = s->FFadeIn;
        it->FadeOut = s->FFadeOut;
        it->CueIn = s->FCueIn;
        it->CueOut = s->FCueOut;
        it->Mix = s->FMix;
        it->Level = s->FLevel;
    }
}

const QList<TPlaylist*>& AllPlaylists() { return playlists(); }

void SetPlayersShuttingDown(bool AValue) { g_playersShuttingDown = AValue; }
bool PlayersShuttingDown() { return g_playersShuttingDown; }

qint32 PeekNextItemId() { return g_itemIdCounter.load() + 1; }

} // namespace audio_playback
