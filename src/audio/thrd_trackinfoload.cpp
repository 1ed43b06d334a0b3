#include "thrd_trackinfoload.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "audio_playback.h"
#include "cv_utils_items.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "m3u_playlist.h"
#include "playlist_services.h"

namespace {

std::atomic<int> g_stepMs{1};
std::atomic<int> g_blockMs{50};

const QString kSelectMarker = QStringLiteral("?TL_Select_Track");

} // namespace

TTrackInfoLoader::TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList)
    : THvThread(true), FPlaylist(APlaylist), FCount(APlaylist->Count()), FTrackList(ATrackList) {}

void TTrackInfoLoader::SetPacing(int AStepMs, int ABlockMs) {
    g_stepMs = AStepMs;
    g_blockMs = ABlockMs;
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
    int steps = 0;
    auto pause = [this](int ms) {
        // In short slices, so that a stop request is seen at once.
        for (int left = ms; left > 0 && !Terminated(); left -= 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
    };
    while (!Terminated()) {
        LoadNext();
        pause(g_stepMs);
        if (++steps % 100 == 0) pause(g_blockMs);
    }
}

void TTrackInfoLoader::Sync(void (TTrackInfoLoader::*fn)()) {
    if (Terminated()) return;
    hv_utils::RunInMainThread([this, fn] {
        if (Terminated()) return;
        FPlaylist->FInLoaderCall = true;
        try {
            (this->*fn)();
        } catch (...) {
            FPlaylist->FInLoaderCall = false;
            throw;
        }
        FPlaylist->FInLoaderCall = false;
    });
}

void TTrackInfoLoader::ReportEnd() { Sync(&TTrackInfoLoader::DoReportEnd); }

void TTrackInfoLoader::DoReportEnd() { FPlaylist->InfoLoadTrackUpdated(-1); }

void TTrackInfoLoader::LoadNext() {
    if (FIndex >= FCount) {
        ReportEnd();
        Terminate();
        return;
    }
    Sync(&TTrackInfoLoader::FindNext);
    if (Terminated()) return;
    if (FItemId == -1) {
        ReportEnd();
        Terminate();
        return;
    }

    if (FT.SkipReport) {
        if (FTrackList) FT.Filename = FTrackList->GetNextTrack(FT.Filename, false, true);
        FT.SkipReport = false;
    }
    qint32 flags = 0;
    if (!Terminated()) {
        const QString fn = FT.Filename;
        try {
            flags = playlist_services::ReadTrackInfo(fn, FT, 1);
        } catch (...) {
            // An unreadable file still counts as loaded: it keeps an empty record.
            FT = TPlaylistEntry();
            flags = 0;
        }
        FT.Filename = fn;
    }
    if (!Terminated()) {
        const QString& fn = FT.Filename;
        if (hv_utils::IsPlaylistFile(fn))
            FT.Duration = qint32(std::min<qint64>(qint64(m3u_playlist::GetPlaylistDuration(fn)) * 1000, INT32_MAX));
        else if (cv_utils::IsCommandItem(fn))
            FT.Duration = 0;
        else if (!(flags & 4))
            FT.Duration = playlist_services::GetTrackDuration(fn);
    }
    Sync(&TTrackInfoLoader::StoreResult);
    ++FIndex;
}

QString TTrackInfoLoader::GetItemFileName(TPlaylistItem* AItem) {
    if (!FTrackList || !hv_utils::IsTrackListEntry(AItem->FN)) return AItem->FN;
    if (FTrackList->TrackSelected(AItem->FN)) return FTrackList->GetNextTrack(AItem->FN, false, true);
    if (FPlaylist->Playback() && FPlaylist->Playback()->NextTrackItem() == AItem) return kSelectMarker;
    return FTrackList->GetAnyTrack(AItem->FN);
}

void TTrackInfoLoader::FindNext() {
    FItemId = -1;
    const qint32 last = FCount;
    for (qint32 i = FIndex; i < last && i < FPlaylist->Count() && !Terminated(); ++i) {
        TPlaylistItem* it = FPlaylist->FItems[i];
        if (it->InfoLoaded || hv_utils::IsURL(it->FN) || !it->Playable()) {
            it->InfoLoaded = true;
            continue;
        }
        if (FPlaylist->IsCurrentAndNext(it)) it->FreeNextTrackT();
        FT = TPlaylistEntry();
        FT.Filename = GetItemFileName(it);
        if (FT.Filename == kSelectMarker) {
            FT.SkipReport = true;
            FT.Filename = it->FN;
        }
        FItemId = it->ItemId;
        FIndex = i;
        return;
    }
}

void TTrackInfoLoader::StoreResult() {
    if (FIndex >= FPlaylist->Count() || FPlaylist->FItems[FIndex]->ItemId != FItemId) {
        Terminate(); // the list changed; the next change notification starts a new run
        return;
    }
    TPlaylistItem* it = FPlaylist->FItems[FIndex];
    it->InfoLoaded = true;
    if (FPlaylist->IsCurrentAndNext(it)) {
        if (!it->NextTrackT) it->NextTrackT = std::make_unique<TPlaylistEntry>();
        *it->NextTrackT = FT;
    } else {
        it->T = FT;
        hv_utils::TryParseDateTimeStr(FT.DateLastPlayed, it->LastPlayed);
    }
    if (!Terminated()) FPlaylist->InfoLoadTrackUpdated(FIndex);
}
