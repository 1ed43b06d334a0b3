// Actions that change the current playlist and a few on-air switches: inserttrack, delete,
// move, setnexttrack, playlistload, toggleshuffle, togglequeuemode and mic. Each change is one
// main-thread step; positions are read against the playlist as it is in that step.
#include "cv_remote.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "BaseType.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_pathcheck.h"
#include "cv_container.h"
#include "cv_mainplayer.h"
#include "cv_utils_commands.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "hv_utils_items.h"
#include "m3u_playlist.h"
#include "thrd_BaseUpdate.h"
#include "cv_report_types.h"
#include "service_hooks.h"

namespace cv_remote {

TPlaylist* CurrentList() {
    TPlayback* p = dm_player::MainPlayback();
    return p ? p->GetCurrentPlaylistP() : nullptr;
}

namespace {

TPlaylist* RequireList() {
    TPlaylist* L = CurrentList();
    if (!L) throw std::runtime_error("No current playlist.");
    return L;
}


// Lists named by lists are followed this deep; a deeper one (a list naming itself, say) is
// refused.
constexpr int kMaxListDepth = 8;

// What one check of a client-named entry carries along: the depth of lists it is in, and a
// folder whose files count as allowed (an event set's import folder, which the remote roots
// need not hold).
struct TCheck {
    int Depth = 0;
    QString TrustedFolder;
    bool InList = false; // the entry is a line of a list
};

bool EntryAllowed(const QString& FileName, const TCheck& C);
bool FileAllowed(const QString& AFile, const TCheck& C);

// A playlist file's entries as the player reads them, each by the remote rule; one refused
// entry refuses the list, and so does a list that cannot be read.
bool ListAllowed(const QString& AFile, const TCheck& C);

// A plain file entry of a list: one that exists follows the remote path
// rule; a missing one reads and plays nothing (the player skips it) and does not refuse its
// list. Files of the trusted folder pass, lists among them by their own entries.
bool ListFileAllowed(const QString& AFile, const TCheck& C) {
    const QFileInfo fi(AFile);
    if (!C.TrustedFolder.isEmpty() && QDir::cleanPath(AFile).startsWith(C.TrustedFolder) && !fi.isSymLink())
        return !hv_utils::IsPlaylistFile(AFile) || !fi.exists() || ListAllowed(AFile, C);
    if (!fi.exists() && !fi.isSymLink()) return true;
    return FileAllowed(AFile, C);
}

bool ListAllowed(const QString& AFile, const TCheck& C) {
    if (C.Depth >= kMaxListDepth) return false;
    m3u_playlist::TM3UItems items;
    if (m3u_playlist::ParsePlaylistItems(AFile, items) < 0) return false;
    TCheck inner = C;
    ++inner.Depth;
    inner.InList = true;
    for (const m3u_playlist::TM3UItem& it : std::as_const(items))
        if (!EntryAllowed(it.Filename, inner)) return false;
    return true;
}

// A file named from outside: the remote path rule, and for a playlist its entries.
bool FileAllowed(const QString& AFile, const TCheck& C) {
    if (!com_settings::IsPathAllowed(AFile, com_settings::kPathFromRemote)) return false;
    return !hv_utils::IsPlaylistFile(AFile) || ListAllowed(AFile, C);
}

// A makelibrary source from outside: a folder under an allowed root, or an allowed file; a
// playlist only when every file it names is allowed too (the job adds each to the library).
bool LibrarySourceAllowed(const QString& ASource) {
    if (QFileInfo(ASource).isDir()) return FolderAllowed(ASource);
    if (!com_settings::IsPathAllowed(ASource, com_settings::kPathFromRemote)) return false;
    if (!hv_utils::IsPlaylistFile(ASource)) return true;
    m3u_playlist::TM3UItems items;
    if (m3u_playlist::ParsePlaylistItems(ASource, items) < 0) return true; // the job reads nothing
    for (const m3u_playlist::TM3UItem& it : std::as_const(items))
        if (!hv_utils::IsURL(it.Filename) && !cv_utils::IsNonFileItem(it.Filename) &&
            !com_settings::IsPathAllowed(QDir::cleanPath(it.Filename), com_settings::kPathFromRemote))
            return false;
    return true;
}

bool CommandAllowedAt(const QString& ALine, const TCheck& C) {
    QString text = ALine;
    cv_utils::StripQuotes(text);
    const qint32 code = cv_utils::ParseCommand(text);
    if (code == 13 || code == 29 || code == 30) return false;
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (ini && ini->RemoteAllowSystemCommands) return true;
    const QString lower = text.toLower();
    if (dm_player::IsRemoteRestricted(code, lower)) return false;
    switch (code) {
    case 8: { // load: a playlist is checked as the executor opens it, and must hold an entry (an
              // empty one would leave the list on air empty); a file for the window's hook
              // (profile, events) by the path rule when it is named with its folder
        QString file = text.mid(5);
        const QString ext = QFileInfo(file).suffix().toLower();
        const bool folder = QString(file).replace(QLatin1Char('\\'), QLatin1Char('/')).contains(QLatin1Char('/'));
        if (ext != QLatin1String("m3u") && ext != QLatin1String("m3u8"))
            return !folder || com_settings::IsPathAllowed(file, com_settings::kPathFromRemote);
        if (!folder) file = com_settings::DataFolder() + QStringLiteral("Playlist/") + file;
        m3u_playlist::TM3UItems items;
        return FileAllowed(file, C) && m3u_playlist::ParsePlaylistItems(file, items) >= 0 && !items.isEmpty();
    }
    case 23: { // makelibrary: every source under an allowed root
        QString args = text.mid(12);
        TMakeLibraryParams params;
        thrd_BaseUpdate::ParseMakeLibraryOptions(args, params);
        QString name;
        QStringList sources;
        thrd_BaseUpdate::SplitMakeLibraryTargets(args, name, sources);
        for (const QString& src : std::as_const(sources))
            if (!LibrarySourceAllowed(src)) return false;
        return true;
    }
    case 24: // adsupdate: the ad program only with its own arguments
        return text.mid(10).trimmed().isEmpty();
    case 28: { // silencedetector playlist: the list the detector loads later, as a local one
        const QString a = lower.mid(16);
        return !a.startsWith(QLatin1String("playlist")) || FileAllowed(a.mid(9), C);
    }
    default:
        return true;
    }
}

bool EntryAllowed(const QString& FileName, const TCheck& C) {
    const QString& f = FileName;
    if (f.trimmed().isEmpty()) return false;
    if (cv_utils::IsCommandItem(f)) return CommandAllowedAt(f.left(f.size() - 8), C);
    if (cv_utils::IsCommand(f)) return CommandAllowedAt(f, C);
    if (hv_utils::IsURL(f)) return true;
    if (hv_utils::IsContainerEntry(f)) {
        const QStringList files = cv_container::DecodeContainer(f);
        for (const QString& x : files)
            if (!EntryAllowed(x, C)) return false;
        return true;
    }
    if (hv_utils::IsTrackListEntry(f)) {
        const QString src = hv_utils::GetTrackListSource(f);
        TCheck source = C;
        source.InList = false;
        return FolderAllowed(src) || FileAllowed(src, source);
    }
    if (hv_utils::IsTTSEntry(f)) {
        // A text that is a file's path is read aloud from that file: the path follows the
        // remote rule as the same plain path does.
        const QString text = hv_utils::GetTTSText(f);
        return !QFileInfo(text).isAbsolute() || com_settings::IsPathAllowed(text, com_settings::kPathFromRemote);
    }
    if (hv_utils::IsPauseEntry(f) || hv_utils::IsLineIn(f) || hv_utils::IsMicIn(f) || hv_utils::IsDTMFEntry(f) ||
        hv_utils::IsSayTimeEntry(f) || hv_utils::IsTeaserEntry(f) ||
        hv_utils::IsCommentEntry(f) || hv_utils::IsHourMarkerEntry(f))
        return true;
    return C.InList ? ListFileAllowed(f, C) : FileAllowed(f, C);
}

} // namespace

bool CommandAllowed(const QString& ALine) { return CommandAllowedAt(ALine, TCheck()); }

bool FolderAllowed(const QString& APath) {
    const QFileInfo fi(APath);
    if (!fi.isDir()) return false;
    const QString canon = fi.canonicalFilePath();
    if (canon.isEmpty()) return false;
    for (const char* sys : {"/proc", "/sys", "/dev"})
        if (canon == QLatin1String(sys) || canon.startsWith(QLatin1String(sys) + QLatin1Char('/'))) return false;
    for (const QString& root : com_settings::AllowedPathRoots()) {
        QString r = QFileInfo(root).canonicalFilePath();
        if (r.isEmpty()) continue;
        if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
        if (canon + QLatin1Char('/') == r || canon.startsWith(r)) return true;
    }
    return false;
}

bool IsEntryAllowed(const QString& FileName) { return EntryAllowed(FileName, TCheck()); }

bool FillersSourceAllowed(const QString& ASource) {
    return FolderAllowed(ASource) || (hv_utils::IsPlaylistFile(ASource) && IsEntryAllowed(ASource));
}

bool ImportedListAllowed(const QString& APlaylistFile, const QString& AFolder) {
    TCheck c;
    c.TrustedFolder = QDir::cleanPath(AFolder) + QLatin1Char('/');
    return ListAllowed(APlaylistFile, c);
}

bool InsertTrack(const QString& FileName, const QString& StreamingTitle, qint32 Pos) {
    if (!IsEntryAllowed(FileName)) return false;
    RunStep([&] {
        TPlaylist* L = RequireList();
        const qint32 n = L->Count();
        qint32 p = Pos;
        if (Pos > 0) p = Pos - 1;
        else if (Pos == -1) p = n;
        else if (Pos == -2) p = L->GetCurrentTrackIndex() + 1;
        else if (Pos == -3) {
            p = L->GetCurrentTrackIndex() + 1;
            while (p < n && L->Items(p)->Scheduled) ++p;
        }
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        params.Position = std::clamp(p, 0, n);
        params.BroadcastTitle = StreamingTitle;
        L->AddTrack(FileName, params);
    });
    return true;
}

void DeleteTrack(const QString& Positions) {
    const QStringList parts = Positions.split(QLatin1Char(','));
    // Indices in 64 bits: position -2147483648 less one is no 32-bit number.
    QList<qint64> idx;
    for (const QString& part : parts) {
        QString s = part;
        while (!s.isEmpty() && s.front().unicode() <= ' ') s.remove(0, 1);
        while (!s.isEmpty() && s.back().unicode() <= ' ') s.chop(1);
        if (s.isEmpty()) continue;
        bool ok = false;
        const qint32 v = s.toInt(&ok);
        // A position that is not a number refuses the whole request: nothing is deleted.
        if (!ok) throw EBadNumberParam(QStringLiteral("pos"));
        idx << qint64(v) - 1;
    }
    std::sort(idx.begin(), idx.end());
    // A position named twice is deleted once (not also the row that moved into its place).
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    if (parts.isEmpty()) return;
    RunStep([&] {
        TPlaylist* L = RequireList();
        L->BeginUpdate();
        try {
            for (qsizetype k = idx.size() - 1; k >= 0; --k)
                if (idx[k] >= 0 && idx[k] < L->Count()) L->DelTrack(qint32(idx[k]));
        } catch (...) {
            L->EndUpdate();
            throw;
        }
        L->EndUpdate();
    });
}

void MoveTrack(qint32 Pos1, qint32 Pos2) {
    if (Pos1 <= 0 || Pos2 <= 0) return;
    RunStep([&] {
        TPlaylist* L = RequireList();
        if (Pos1 - 1 < L->Count() && Pos2 - 1 < L->Count()) L->Move(Pos1 - 1, Pos2 - 1);
    });
}

QString SetNextTrack(qint32 Pos, qint32 Queue) {
    QString answer;
    RunStep([&] {
        TPlayback* p = dm_player::MainPlayback();
        TPlaylist* L = RequireList();
        const qint64 index = qint64(Pos) - 1;
        if (index < 0 || index >= L->Count()) {
            answer = QStringLiteral("E004: Invalid position");
            return;
        }
        TPlaybackQueue* q = p->PlaybackQueue();
        TPlaylistItem* it = L->Items(qint32(index));
        if (Queue == 1) {
            if (!q->Queued(L, it)) q->Add(L, it);
        } else if (Queue == 2) {
            if (!q->Queued(L, it)) q->AddFirst(L, it);
        } else if (Queue == 3) {
            q->Delete(L, it);
        }
    });
    return answer;
}

bool DoLoadPlaylist(const QString& FileName, qint32 Type) {
    bool result = true;
    RunStep([&] {
        // A refused or unfit file is not loaded at all.
        if (!hv_utils::IsPlaylistFile(FileName) || ((Type == 0 || Type == 1 || Type == 2) && !IsEntryAllowed(FileName)) ||
            !com_settings::IsPathAllowed(FileName, com_settings::kPathFromRemote)) {
            result = false;
        } else if (Type == 0) {
            TPlaybackControl* c = dm_player::PlaybackControl();
            IPlaylistFrame* f = nullptr;
            try {
                if (c) f = c->GetCurPlaylistFr();
            } catch (const std::runtime_error&) {
                // no frame shows the playing list: nothing is loaded
            }
            result = f && f->LoadFromPlaylist(FileName, false) >= 0;
            // Loaded with its report on, as the playlist frame's open does.
            if (result) cv_report::AddReport(QStringLiteral("Open playlist: ") + FileName, rtSystem);
        } else if (Type == 1 || Type == 2) {
            TPlaylist* L = RequireList();
            TPlaylistAddParams params;
            audio_playback::InitAddParams(params);
            const qint32 cur = L->GetCurrentTrackIndex();
            params.Position = Type == 1 || cur < 0 ? L->Count() : cur + 1;
            result = L->InsertTracks(FileName, params) != -1;
        }
        if (!result) cv_utils::ReportPlaybackError(QStringLiteral("Unable to load playlist ") + hv_utils::ExtractFileName(FileName));
    });
    return result;
}

void ToggleShuffle() {
    RunStep([] {
        TPlayback* p = dm_player::MainPlayback();
        if (!p) throw std::runtime_error("No main player.");
        TPlaybackOptions* o = p->Options();
        const bool old = o->Shuffle();
        o->SetShuffle(!old);
        o->SetRepeatList(old);
    });
}

void ToggleQueueMode() {
    RunStep([] {
        TPlaylist* L = RequireList();
        L->SetQueueMode(!L->QueueMode());
    });
}

bool SetMicOn(bool State) {
    bool on = false;
    RunStep([State, &on] {
        if (IPlayerForm* f = dm_player::GetMainForm()) {
            f->SetMicButtonState(State);
            on = f->GetMicButtonState();
        }
    });
    return on;
}

QString GetMICStatus() {
    bool on = false;
    RunStep([&on] {
        IPlayerForm* f = dm_player::GetMainForm();
        on = f && f->GetMicButtonState();
    });
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace cv_remote
