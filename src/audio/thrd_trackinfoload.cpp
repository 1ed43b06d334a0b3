#include "thrd_trackinfoload.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_set>

#include "audio_playback.h"
#include "cv_utils_items.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "m3u_playlist.h"
#include "mainthread.h"
#include "mediafile.h"
#include "playlist_services.h"

namespace {

std::atomic<int> g_stepMs{0};
std::atomic<int> g_blockMs{0};
std::atomic<int> g_stuckRowMs{10000};
std::atomic<int> g_workers{std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4)};

// The loaders that have not ended, and those left behind among them.
struct TLoaders {
    std::mutex Lock;
    std::condition_variable Ended;
    std::unordered_set<const TInfoLoadLink*> Live;
    std::unordered_set<const TInfoLoadLink*> LeftBehind;
};

TLoaders& loaders() {
    static TLoaders* l = new TLoaders; // never destroyed: loaders may outlive static destruction
    return *l;
}

// What stands at `path` when it is there but is no regular file (a FIFO, a device, a folder):
// nothing may open it, since an open or a read of it can wait for ever.
bool presentButNotRegular(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (platform::isRegularFile(name.toStdString())) return false;
    struct stat st {};
    return ::stat(name.constData(), &st) == 0;
}

} // namespace

TTrackInfoLoader::TTrackInfoLoader(std::shared_ptr<TInfoLoadLink> ALink, std::vector<TInfoLoadRow> ARows,
                                   TTrackListBase* ATrackList)
    : THvThread(true), FLink(std::move(ALink)), FRows(std::move(ARows)), FTrackList(ATrackList) {
    FreeOnTerminate = true;
    // Copies: a loader that was let go may still finish a read after the services changed.
    FReadTrackInfo = playlist_services::Services().ReadTrackInfo;
    FGetTrackDuration = playlist_services::Services().GetTrackDuration;
    FLink->Thread = this;
    TLoaders& l = loaders();
    std::lock_guard<std::mutex> g(l.Lock);
    l.Live.insert(FLink.get());
}

void TTrackInfoLoader::SetPacing(int AStepMs, int ABlockMs) {
    g_stepMs = AStepMs;
    g_blockMs = ABlockMs;
}

void TTrackInfoLoader::SetWorkers(int ACount) {
    g_workers = ACount > 0 ? std::min(ACount, 16) : std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
}

int TTrackInfoLoader::Workers() { return g_workers; }

void TTrackInfoLoader::SetStuckRowMs(int AMs) { g_stuckRowMs = AMs; }

int TTrackInfoLoader::StuckRowMs() { return g_stuckRowMs; }

int TTrackInfoLoader::Running() {
    TLoaders& l = loaders();
    std::lock_guard<std::mutex> g(l.Lock);
    return int(l.Live.size() - l.LeftBehind.size());
}

bool TTrackInfoLoader::WaitOrLeaveBehind(int ATimeoutMs) {
    TLoaders& l = loaders();
    std::unique_lock<std::mutex> g(l.Lock);
    if (l.Ended.wait_for(g, std::chrono::milliseconds(std::max(ATimeoutMs, 0)),
                         [&] { return l.Live.size() == l.LeftBehind.size(); }))
        return true;
    for (const TInfoLoadLink* link : l.Live)
        if (l.LeftBehind.insert(link).second) TThreadEx::LeaveSelfFreeingBehind(link->Thread);
    return false;
}

void TTrackInfoLoader::LeaveBehind(const std::shared_ptr<TInfoLoadLink>& ALink) {
    TLoaders& l = loaders();
    std::lock_guard<std::mutex> g(l.Lock);
    // Listed means running: the thread cannot end (and free itself) while the lock is held.
    if (l.Live.count(ALink.get()) && l.LeftBehind.insert(ALink.get()).second)
        TThreadEx::LeaveSelfFreeingBehind(ALink->Thread);
}

void TTrackInfoLoader::Forget(const std::shared_ptr<TInfoLoadLink>& ALink) {
    TLoaders& l = loaders();
    {
        std::lock_guard<std::mutex> g(l.Lock);
        l.Live.erase(ALink.get());
        l.LeftBehind.erase(ALink.get());
    }
    l.Ended.notify_all();
}

void TTrackInfoLoader::Execute() {
    NameThreadForDebugging("TrackInfoLoad");
    // A step below the playback threads: reading tags and durations of a long list must
    // never take time from the sound.
    {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, tid);
        if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(nice + 2, 19));
    }
    auto pause = [this](int ms) {
        // In short slices, so that a stop request is seen at once.
        for (int left = ms; left > 0 && !FLink->Cancelled; left -= 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
    };
    int steps = 0;
    for (const TInfoLoadRow& row : FRows) {
        if (FLink->Cancelled) break;
        TInfoLoadResult r;
        r.ItemId = row.ItemId;
        r.Index = row.Index;
        FLink->RowId = row.ItemId;
        FLink->RowIndex = row.Index;
        FLink->RowSince = std::max<qint64>(hv_utils::TickCount64(), 1);
        ReadRow(row, r);
        FLink->RowSince = 0;
        // A row the main thread gave up on still reaches it, late, should it be there still.
        const bool late = FLink->LateRowId == row.ItemId;
        if (FLink->Cancelled && !late) break;
        {
            std::lock_guard<std::mutex> g(FLink->Lock);
            FLink->Ready.push_back(std::move(r));
        }
        Flush();
        if (late) break;
        if (g_stepMs > 0) pause(g_stepMs);
        if (++steps % 100 == 0 && g_blockMs > 0) pause(g_blockMs);
    }
    if (!FLink->Cancelled) {
        {
            std::lock_guard<std::mutex> g(FLink->Lock);
            FLink->EndDue = true;
        }
        Flush();
    }
    TLoaders& l = loaders();
    {
        std::lock_guard<std::mutex> g(l.Lock);
        l.Live.erase(FLink.get());
        l.LeftBehind.erase(FLink.get());
    }
    l.Ended.notify_all();
}

void TTrackInfoLoader::Flush() {
    std::shared_ptr<TInfoLoadLink> link = FLink;
    {
        std::lock_guard<std::mutex> g(link->Lock);
        if (link->Posted || (link->Ready.empty() && !link->EndDue)) return;
        link->Posted = true;
    }
    // Never a blocking call: the main thread takes the results when it gets to them.
    platform::queueInMainThread([link] { TPlaylist::TakeInfoLoadResults(link); });
}

QString TTrackInfoLoader::ResolveFileName(const TInfoLoadRow& ARow) {
    // A track-list row reads the track its source will play: the one already selected, a new
    // selection when the row is the player's next track, else any track of the source. The
    // selection may read a whole folder or list: it happens here, never on the main thread.
    if (!FTrackList || !hv_utils::IsTrackListEntry(ARow.FN)) return ARow.FN;
    if (FTrackList->TrackSelected(ARow.FN) || ARow.IsNext) return FTrackList->GetNextTrack(ARow.FN, false, true);
    return FTrackList->GetAnyTrack(ARow.FN);
}

void TTrackInfoLoader::ReadRow(const TInfoLoadRow& ARow, TInfoLoadResult& AResult) {
    TPlaylistEntry& t = AResult.T;
    QString fn;
    try {
        fn = ResolveFileName(ARow);
    } catch (...) {
        fn = ARow.FN;
    }
    // A file name that names no regular file but something else (a FIFO, a device) is never
    // opened: the row keeps an empty record, as an unreadable file does.
    if (!cv_utils::IsNonFileItem(fn) && presentButNotRegular(fn)) {
        t.Filename = fn;
        t.Duration = -1;
        playlist_services::DebugLog(QStringLiteral("TrackInfoLoad: not a regular file, not read: \"%1\"").arg(fn));
        return;
    }
    qint32 flags = 0;
    try {
        if (FReadTrackInfo)
            flags = FReadTrackInfo(fn, t, 1, nullptr);
    } catch (...) {
        // An unreadable file still counts as loaded: it keeps an empty record.
        t = TPlaylistEntry();
        flags = 0;
    }
    t.Filename = fn;
    if (FLink->Cancelled && FLink->LateRowId != ARow.ItemId) return;
    try {
        if (hv_utils::IsPlaylistFile(fn))
            t.Duration = qint32(std::min<qint64>(qint64(m3u_playlist::GetPlaylistDuration(fn)) * 1000, INT32_MAX));
        else if (cv_utils::IsCommandItem(fn))
            t.Duration = 0;
        else if (!(flags & 4))
            t.Duration = FGetTrackDuration ? FGetTrackDuration(fn) : -1;
    } catch (...) {
        t.Duration = -1;
    }
}
