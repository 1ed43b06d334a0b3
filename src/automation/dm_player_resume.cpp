// The resume point ("Profile/resumeplayback.ini", UTF-16 LE with byte-order mark, and its
// ".bak"), the resume playlist beside the profile, resuming and the autoexec file.
#include "dm_player.h"

#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_mainplayer.h"
#include "hv_inifile.h"
#include "hv_utils_persist.h"
#include "m3u_playlist.h"
#include "mainthread.h"
#include "service_hooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <algorithm>

namespace {
bool g_resumeUsed = false;
const QString kSection = QStringLiteral("LastFile");

// Writes the resume point and the resume playlist on a thread of its own: the main thread
// only takes what is to be written. A newer point replaces one not begun yet (each is whole).
class TResumePointWriter {
public:
    struct TJob {
        QString PointFile;
        QByteArray Point;
        std::optional<m3u_playlist::TPlaylistSave> List;
    };
    TResumePointWriter() : FThread([this] { Run(); }) {}
    ~TResumePointWriter() {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join(); // a point given before the stop is still written
    }
    void Post(TJob AJob) {
        {
            std::lock_guard<std::mutex> g(FLock);
            FPending = std::move(AJob);
        }
        FWake.notify_all();
    }
    bool Idle() {
        std::lock_guard<std::mutex> g(FLock);
        return !FPending && !FBusy;
    }

private:
    void Run() {
        // Its report lines are served by the wait for it (WaitResumePointWritten), no others.
        platform::setCallerKeys({this});
        for (;;) {
            std::unique_lock<std::mutex> l(FLock);
            FWake.wait(l, [this] { return FPending || FStop; });
            if (!FPending) return;
            TJob job = std::move(*FPending);
            FPending.reset();
            FBusy = true;
            l.unlock();
            Write(job);
            l.lock();
            FBusy = false;
            l.unlock();
            platform::wakeMainThreadWaiters();
        }
    }
    // The point, its ".bak" copy, then the list and its companion. The point is written to a
    // temporary file renamed into place, so a failed write keeps the old point; its errors
    // stay silent, the list's are reported. The list is written whatever became of the point:
    // it is also the playing tab's list file.
    static void Write(const TJob& AJob) {
        // A data folder not seeded at installation has no "Profile" folder yet.
        QDir().mkpath(QFileInfo(AJob.PointFile).absolutePath());
        for (const QString& fn : {AJob.PointFile, AJob.PointFile + QStringLiteral(".bak")})
            if (!hv_utils::WriteFileAtomic(fn, AJob.Point).isEmpty()) break;
        if (AJob.List) AJob.List->Write();
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<TJob> FPending;
    bool FBusy = false;
    bool FStop = false;
    std::thread FThread;
};

std::unique_ptr<TResumePointWriter>& Writer() {
    static std::unique_ptr<TResumePointWriter> w;
    return w;
}
} // namespace

namespace dm_player {

bool ResumeUsed() { return g_resumeUsed; }
void SetResumeUsed(bool AValue) { g_resumeUsed = AValue; }

void ResumePlaylist() {
    g_resumeUsed = true;
    QString lastFile;
    qint32 lastPos = 0, lastIdx = -1;
    {
        TIniFile ini(com_settings::GetResumePlaybackFileName());
        if (!ini.ReadError()) {
            lastFile = ini.ReadString(kSection, QStringLiteral("LastFileName"), QString());
            lastPos = ini.ReadInteger(kSection, QStringLiteral("LastFilePos"), 0);
            lastIdx = ini.ReadInteger(kSection, QStringLiteral("LastFileIdx"), -1);
        }
    }
    if (lastFile.isEmpty()) return;
    TPlayback* pl = MainPlayback();
    TPlaylist* p = pl ? pl->GetCurrentPlaylistP() : nullptr;
    if (!p) {
        cv_report::AddReport(QStringLiteral("Resume playback failed: the playlist is empty"), rtError);
        return;
    }
    qint32 target = -1;
    if (lastIdx >= 0 && lastIdx < p->Count() && p->Items(lastIdx)->FN == lastFile) {
        target = lastIdx;
    } else {
        for (qint32 i = 0; i < p->Count(); ++i)
            if (p->Items(i)->FN == lastFile) {
                target = i;
                break;
            }
    }
    if (target >= 0) {
        p->SetCurrentTrack(p->Items(target));
    } else if (p->Count() == 0) {
        cv_report::AddReport(QStringLiteral("Resume playback failed: the playlist is empty"), rtError);
    } else {
        cv_report::AddReport(
            QStringLiteral("Resume playback: unable to resume from the last playback point. Starting the first track."), rtError);
        p->SetCurrentTrack(p->Items(0));
    }
    if (pl->GetCurrentTrack()) pl->Play(0, false);
    if (target >= 0) pl->SetPlaybackPos(lastPos);
}

TAutoexecLine ReadAutoexec() {
    QFile f(com_settings::DataFolder() + QStringLiteral("autoexec.ini"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return TAutoexecLine::None;
    // At most its first MiB, taken by the file's size: a buffer of the limit would be held
    // whatever the file holds.
    const QString text = hv_inifile::DecodeText(f.read(std::min<qint64>(f.size(), qint64(1) << 20)));
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        if (line.compare(QLatin1String("startplaylist"), Qt::CaseInsensitive) == 0) return TAutoexecLine::StartPlaylist;
        if (line.compare(QLatin1String("resumeplaylist"), Qt::CaseInsensitive) == 0) return TAutoexecLine::ResumePlaylist;
    }
    return TAutoexecLine::None;
}

void RunAutoexec(const std::function<void()>& AResumeProc) {
    switch (ReadAutoexec()) {
    case TAutoexecLine::StartPlaylist: {
        TPlayback* pl = MainPlayback();
        TPlaylist* p = pl ? pl->GetCurrentPlaylistP() : nullptr;
        if (p && p->Count() > 0) p->SetCurrentTrack(p->Items(0));
        if (TPlaybackControl* c = PlaybackControl(); c && pl) c->DoPlay();
        break;
    }
    case TAutoexecLine::ResumePlaylist:
        if (AResumeProc) AResumeProc();
        break;
    case TAutoexecLine::None:
        break;
    }
}

} // namespace dm_player

namespace {
bool ResumePointKept() {
    const TSystemIni* sys = com_settings::SystemIni();
    return g_resumeUsed || (sys && sys->IsWatchdog);
}
} // namespace

bool TdmPlayer::ResumePointDue() const {
    if (!ResumePointKept()) return false;
    // Only while something plays: before the start's own resume nothing is written over the
    // point it reads, and a stop's empty point stays.
    const TPlayback* pl = dm_player::MainPlayback();
    if (!pl || pl->GetPlaybackState() != psPlay) return false;
    const TPlaylist* p = pl->GetCurrentPlaylistP();
    const TPlaylistItem* item = p ? p->CurrentTrack() : nullptr;
    return item && (!FResumePlaylistSaved || item->ItemId != FResumePointItemId);
}

void TdmPlayer::SetPlaylistResumePoint(bool bEmpty) {
    if (!ResumePointKept()) return;
    TPlayback* pl = dm_player::MainPlayback();
    TPlaylist* p = pl ? pl->GetCurrentPlaylistP() : nullptr;
    TPlaylistItem* item = p ? p->CurrentTrack() : nullptr;
    TResumePointWriter::TJob job;
    job.PointFile = com_settings::GetResumePlaybackFileName();
    TIniFile ini(QString{});
    ini.SetEncoding(hv_inifile::TTextEncoding::Utf16LE);
    ini.WriteString(kSection, QStringLiteral("LastFileName"), bEmpty || !item ? QString() : item->FN);
    ini.WriteInteger(kSection, QStringLiteral("LastFilePos"), pl && pl->GetMainStream() ? pl->GetMainStream()->GetPlaybackPos() : 0);
    ini.WriteInteger(kSection, QStringLiteral("LastFileIdx"), p && item ? p->IndexOf(item) : -1);
    FResumePointItemId = bEmpty || !item ? -1 : item->ItemId;
    job.Point = hv_inifile::EncodeText(ini.GetText(), hv_inifile::TTextEncoding::Utf16LE);
    // The playing playlist beside the profile: "<profile>_<tab>.m3u".
    TPlaybackControl* c = dm_player::PlaybackControl();
    const auto& save = dm_services::Services().Library.SavePlaylistFrame;
    if (c && save && pl) {
        IPlaylistFrame* frame = nullptr;
        try {
            frame = c->GetCurPlaylistFr();
        } catch (const std::exception&) {
            frame = nullptr;
        }
        if (frame) {
            // A program without playlist tabs plays its one list: that is tab 0.
            const qint32 tab = std::max(c->GetCurPlaylistIdx(), 0);
            const QString prf = com_settings::CurrentProfileFN();
            const QFileInfo fi(prf);
            const QString m3u = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("_%1.m3u").arg(tab);
            job.List = save(frame, m3u, m3u_playlist::spSaveState | m3u_playlist::spForceUTF8);
        }
    }
    if (!Writer()) Writer() = std::make_unique<TResumePointWriter>();
    Writer()->Post(std::move(job));
    FResumePlaylistSaved = true;
}

namespace dm_player {

void WaitResumePointWritten() {
    if (!Writer()) return;
    const std::vector<platform::CallerKey> writer{Writer().get()};
    platform::waitServingMainThread([] { return Writer()->Idle(); }, -1, writer);
    platform::serveMainThreadCalls(writer); // the error lines the writer handed over last
}

void StopResumePointWriter() { Writer().reset(); }

} // namespace dm_player
