/*
 * Keeps the tracks that were started, newest at the front, and carries them from one run to the
 * next. AddPlayedTrack inserts under the exclusive lock and readers walk the list under the shared
 * one, so a trim can't free an entry that is being read. SavePlayedTracks and LoadPlayedTracks
 * translate between the list and a storage component kept as a text file. A second lock guards the
 * callback that tells whether the main player is active.
 */
#include "cv_playedhistory.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_report.h"
#include "hv_utils_persist.h"
#include "hv_utils_text.h"

#include <QDir>
#include <QLocale>
#include <atomic>
#include <mutex>

namespace cv_playedhistory {

namespace {

std::atomic<qint32> gArtworkId{0};
std::mutex gStateFuncLock;
std::function<bool()> gActiveFunc;

// The callback runs with gStateFuncLock held, so it must not call SetMainPlayerActiveFunc: the
// mutex is not recursive. GetLastPlayedTitle also holds PlayedLock here, so the callback must not
// add tracks either.
bool MainPlayerActive() {
    std::lock_guard lock(gStateFuncLock);
    return gActiveFunc ? gActiveFunc() : false;
}

} // namespace

std::deque<std::unique_ptr<TPlayedTrack>>& PlayedTracks() {
    static std::deque<std::unique_ptr<TPlayedTrack>> list;
    return list;
}

std::shared_mutex& PlayedLock() {
    static std::shared_mutex lock;
    return lock;
}

void SetMainPlayerActiveFunc(std::function<bool()> Func) {
    std::lock_guard lock(gStateFuncLock);
    gActiveFunc = std::move(Func);
}

qint32 AddPlayedTrack(std::unique_ptr<TPlayedTrack> Track) {
    const qint32 id = ++gArtworkId;
    std::unique_lock lock(PlayedLock());
    auto& list = PlayedTracks();
    Track->ArtworkID = id;
    list.push_front(std::move(Track));
    // The limit is passed at 10001 entries and 50 go at once, leaving 9951, so from then on one
    // addition in 50 pays for a trim.
    if (list.size() > size_t(kMaxEntries)) list.erase(list.end() - kTrimEntries, list.end());
    return id;
}

qint32 GetLastArtworkID() { return gArtworkId.load(); }

// The list owns the entry, so the pointer is good only while the caller keeps the lock. With an
// active player and a single entry, index 1 is past the end and the result is null.
const TPlayedTrack* GetLastPlayed(bool IncludeCurrent) {
    size_t idx = 0;
    if (!IncludeCurrent && MainPlayerActive()) idx = 1;
    const auto& list = PlayedTracks();
    return idx < list.size() ? list[idx].get() : nullptr;
}

QString GetLastPlayedTitle(bool IncludeCurrent) {
    std::shared_lock lock(PlayedLock());
    const TPlayedTrack* t = GetLastPlayed(IncludeCurrent);
    return t ? t->PlaylistTitle : QString();
}

QString GetRecentTracksText(int Count) {
    std::shared_lock lock(PlayedLock());
    const auto& list = PlayedTracks();
    QString out;
    for (qsizetype i = 0; i <= Count && i < qsizetype(list.size()); ++i) {
        const TPlayedTrack& t = *list[size_t(i)];
        if (t.PlaylistTitle.trimmed().isEmpty()) continue;
        QDate d;
        QTime tm;
        hv_utils::DecodeDateTime(t.TS, d, tm);
        out += QStringLiteral("(%1) %2\r\n").arg(cv_report::LongTimeText(tm), t.Title);
    }
    return out;
}

QString PlayedTracksFileName() { return com_settings::UserDir() + QStringLiteral("Temp/PlayedTracks4.dat"); }

void SavePlayedTracks() {
    QDir().mkpath(com_settings::UserDir() + QStringLiteral("Temp"));
    TPlayedTracksStorage storage;
    {
        // Only the copying needs the lock; the file is written after its release, so a slow disk
        // does not hold up AddPlayedTrack.
        std::shared_lock lock(PlayedLock());
        const auto& list = PlayedTracks();
        const size_t n = std::min(list.size(), size_t(kMaxEntries) + 1);
        for (size_t i = 0; i < n; ++i) {
            const TPlayedTrack& t = *list[i];
            TPlayedTrackColItem* it = storage.C()->Add();
            it->Artist = t.T.Artist;
            it->Title = t.T.Title;
            it->Album = t.T.Album;
            it->CastTitle = t.Title;
            it->Filename = t.T.Filename;
            it->TitleSent = t.TitleSent;
            it->TS = t.TS;
            it->Duration = t.T.Duration;
        }
    }
    try {
        // Written to a temporary file and renamed into place: a failed save keeps the old file.
        hv_utils::SaveComponentToTextFile(&storage, PlayedTracksFileName());
    } catch (const EStreamError&) {
        // the history stays in memory
    }
}

void LoadPlayedTracks() {
    cv_report::StartupLog(QStringLiteral("PlayedLst"));
    TPlayedTracksStorage storage;
    try {
        if (!QFile::exists(PlayedTracksFileName())) return;
        hv_utils::LoadComponentFromTextFile(&storage, PlayedTracksFileName());
    } catch (const std::exception&) {
        return;
    }
    const double now = com_settings::NowTZ();
    size_t count = 0;
    {
        std::unique_lock lock(PlayedLock());
        auto& list = PlayedTracks();
        const int n = std::min(storage.C()->Count(), kMaxEntries + 1);
        for (int i = 0; i < n; ++i) {
            const TPlayedTrackColItem* it = storage.C()->Items(i);
            // The negated test also drops a NaN time stamp. An age of 14.0 days is kept, 14.5 is
            // not, and a time in the future passes because its age is negative.
            if (!(now - it->TS <= kKeepDays)) continue;
            auto t = std::make_unique<TPlayedTrack>();
            t->T.Reset();
            t->T.Title = it->Title;
            t->T.Artist = it->Artist;
            t->T.Album = it->Album;
            t->T.Filename = it->Filename;
            // The file holds 64 bits and the record 32: a value out of range becomes the nearest
            // limit instead of wrapping.
            t->T.Duration = qint32(std::clamp<qint64>(it->Duration, INT32_MIN, INT32_MAX));
            t->Title = it->CastTitle;
            t->TitleSent = it->TitleSent;
            t->TS = it->TS;
            // Appending keeps the file's newest-first order and puts the loaded entries behind
            // those added before the load.
            list.push_back(std::move(t));
        }
        // The cap holds also for a list that had entries before the load.
        while (list.size() > size_t(kMaxEntries)) list.pop_back();
        count = list.size();
    }
    cv_report::StartupLog(QStringLiteral("PlayedLst - %1").arg(count));
}

void Clear() {
    std::unique_lock lock(PlayedLock());
    PlayedTracks().clear();
    gArtworkId = 0;
}

} // namespace cv_playedhistory
