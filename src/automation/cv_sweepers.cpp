/*
 * Builds a filler list for a scheduler event on a worker thread and later picks one filler from it
 * to cover a gap. StartSweeperPreload copies the event's source and the settings into a thread
 * that lists, measures, trims and shuffles the files, then queues the result to the main thread,
 * where it lands in the event's FillerData. InsertFiller walks that list, drops what TRepeatGuard
 * blocks and puts its pick after the current playlist item, so it finds nothing until a preload
 * has been delivered. The running threads share one locked list, through which StopSweeperPreloads
 * ends them.
 */
#include "cv_sweepers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MT19937.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_trackscan.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "funcs_bass.h"
#include "hv_logger.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "logappend.h"
#include "m3u_playlist.h"
#include "mainthread.h"
#include "playlist_services.h"

namespace cv_sweepers {
namespace {

class TPreloadSweeperThrd;

// The program-wide list of preload threads. Each thread holds a reference, so a thread that
// outlives StopSweeperPreloads still finds its list at its end.
struct TThreadList {
    // Guards Items: the starter adds a thread, and the thread takes itself out at its end.
    std::mutex Lock;
    // Raw pointers without ownership. A thread leaves the list before it frees itself, so a
    // pointer found here is valid only while Lock is held.
    std::vector<TPreloadSweeperThrd*> Items;
};

std::shared_ptr<TThreadList>& Threads() {
    static std::shared_ptr<TThreadList> l = std::make_shared<TThreadList>();
    return l;
}

TSweeperServices& Svc() {
    static TSweeperServices s;
    return s;
}

TDateTime StationNow() { return com_settings::NowTZ(); }

// The settings a preparation reads, copied when a thread is created.
struct TPrepSettings {
    bool CutSilence = false;
    double Threshold = 0;
    double ThresholdEnd = 0;
    bool Prescan = false;
};

TPrepSettings CurrentPrepSettings() {
    TPrepSettings p;
    // Without a profile no silence is cut; without player settings the defaults of TPlayerIni
    // apply.
    const TProfile* prof = com_settings::CurrentProfile();
    p.CutSilence = prof ? prof->CutSilence : false;
    const TPlayerIni* ini = com_settings::PlayerIni();
    const TPlayerIni defaults;
    if (!ini) ini = &defaults;
    p.Threshold = ini->Threshold;
    p.ThresholdEnd = ini->ThresholdEnd;
    p.Prescan = ini->PrescanMP3;
    return p;
}

// Fills the empty members with the defaults, using the settings snapshot for the scan.
TSweeperServices Resolved(const TSweeperServices& In, const TPrepSettings& P) {
    TSweeperServices s = In;
    if (!s.GetTrackDuration)
        s.GetTrackDuration = [](const QString& FN) { return funcs_bass::GetTrackDuration(FN, -1); };
    if (!s.ReadTrackInfo)
        s.ReadTrackInfo = [](const QString& FN, TPlaylistEntry& T) { playlist_services::ReadTrackInfo(FN, T, 1); };
    // The lambda keeps its own copy of P, so a scan on the worker thread reads no live settings.
    // Negative scanner results count as no silence.
    if (!s.ScanSilence)
        s.ScanSilence = [P](const TPlaylistEntry& T, double& Lead, double& Trail) {
            TTrackScanner scanner(P.Threshold, P.ThresholdEnd, 0, 0, P.Prescan, T.Level, 0);
            TTrackScanType type;
            type.include(stSilence);
            const TTrackScanData d = scanner.Scan(T.Filename, type);
            Lead = std::max(0.0, d.start_sec);
            Trail = std::max(0.0, d.end_sec);
            return true;
        };
    if (!s.MainPlayback) s.MainPlayback = [] { return dm_player::MainPlayback(); };
    return s;
}

// The pointer belongs to the scheduler's list. A preload therefore keeps only the Id and searches
// again at delivery, when the event may be gone and nullptr comes back.
TSchedule* FindEvent(const QString& Id) {
    auto& list = cv_scheduler::Events();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Id == Id) return list.Items(i);
    return nullptr;
}

// Life of a preload: created suspended, registered in the list, started, and after Execute freed
// by itself. It holds copies of the event's values, never the TSchedule pointer.
class TPreloadSweeperThrd : public THvThread {
public:
    TPreloadSweeperThrd(const TSchedule& Q, TSweeperServices S, TPrepSettings P)
        : THvThread(true), FId(Q.Id), FSource(Q.FillersSource), FRecurse(Q.FillersRecurse), FServices(std::move(S)),
          FList(Threads()), FCutSilence(P.CutSilence) {
        // Once Start has succeeded the object may vanish at any moment, so the creator must not
        // touch it again.
        FreeOnTerminate = true;
    }

protected:
    void Execute() override {
        NameThreadForDebugging("SweeperPreload");
        TPlaylistEntryArr list;
        QStringList files;
        // An unreadable source is reported and then treated as empty: the run goes on and delivers
        // an empty list, which replaces the event's former one.
        try {
            files = ListSweeperSource(FSource, FRecurse);
        } catch (const std::exception& e) {
            files.clear();
            cv_utils::ReportPlaybackError(
                QStringLiteral("Error loading sweepers (Path=%1): %2").arg(FSource, QString::fromUtf8(e.what())));
        }
        int n = 0;
        for (const QString& fn : files) {
            // The stop request is checked before each file and again after its length is known, so
            // a stop waits for the work on one file at most.
            if (Terminated()) break;
            TPlaylistEntry t;
            t.Filename = fn;
            const qint64 len = FServices.GetTrackDuration(fn);
            if (!Terminated() && len > 0) {
                FServices.ReadTrackInfo(fn, t);
                // The entry went through ReadTrackInfo, so the path is set again: the list must
                // name the file that was found.
                t.Filename = fn;
                // A length above 2147483647 ms (about 24.8 days) is capped, since Duration has
                // only 32 bits.
                t.Duration = static_cast<qint32>(std::min<qint64>(len, std::numeric_limits<qint32>::max()));
                PrepareEntryWith(t, FServices, FCutSilence);
                // Drops entries excluded with Duration -1 as well as those whose cuts use up the
                // whole length.
                if (t.Duration > 0) list.append(t);
            }
            if (++n % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Shuffles from the end, swapping each place with a random one at or before it.
        // InsertFiller may stop before the end of the list, so in a sorted list the first files
        // would be favoured.
        for (qsizetype i = list.size() - 1; i >= 1; --i) {
            const qsizetype j = static_cast<qsizetype>(MT19937::RandomInt(i + 1));
            if (j != i) list.swapItemsAt(i, j);
        }
        if (!Terminated()) {
            const QString id = FId;
            // Id and list travel by value, because the thread may already be freed when the main
            // thread runs this.
            hv_utils::QueueInMainThread([id, list] {
                if (TSchedule* q = FindEvent(id)) {
                    q->FillerData.D = list;
                    q->FillerData.TS = platform::Clock::instance().now();
                }
            });
        }
        // Comes after the delivery is queued, so a thread that is no longer counted has nothing
        // left to hand over.
        std::lock_guard lock(FList->Lock);
        auto& v = FList->Items;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }

public:
    static void PrepareEntryWith(TPlaylistEntry& T, const TSweeperServices& S, bool CutSilence);

private:
    const QString FId;
    const QString FSource;
    const bool FRecurse;
    const TSweeperServices FServices;
    const std::shared_ptr<TThreadList> FList;
    const bool FCutSilence;
};

// On entry CueIn and CueOut are positions from the start, negative when unset; on exit CueOut is
// the length cut from the end. Run it once per entry, as a second run would take the cut for a
// position. Example: Duration 10000, CueIn 500, CueOut 9000 give a lead of 500 and a trail of
// 1000, so Duration becomes 8500 and CueOut 1000.
void TPreloadSweeperThrd::PrepareEntryWith(TPlaylistEntry& T, const TSweeperServices& S, bool CutSilence) {
    const QDate today = platform::fromTDateTime(StationNow()).date();
    if (!cv_utils::IsInYearlyRange(T.StartDate, T.EndDate, today.month(), today.day()) || T.DisableSong) {
        T.Duration = -1;
        return;
    }
    double lead = 0, trail = 0; // seconds
    // Two marks make the scan needless. With one mark the scan still runs, and the mark then
    // replaces its half of the result.
    if (!(T.CueIn >= 0 && T.CueOut >= 0) && CutSilence && S.ScanSilence) {
        if (!S.ScanSilence(T, lead, trail)) lead = trail = 0;
    }
    if (T.CueIn >= 0) lead = T.CueIn / 1000.0;
    // A mark behind the end of the file gives a trail of 0, not a negative cut that would lengthen
    // the entry.
    if (T.CueOut >= 0) trail = std::max(0, T.Duration - T.CueOut) / 1000.0;
    const qint32 leadMs = static_cast<qint32>(std::trunc(lead * 1000.0));
    const qint32 trailMs = static_cast<qint32>(std::trunc(trail * 1000.0));
    T.Duration -= leadMs + trailMs;
    T.CueIn = leadMs;
    T.CueOut = trailMs;
}

// Log/sweeperlog.txt for one pick (an old Log/sweeper.log goes): the lines are collected and
// appended in one write when the pick ends (whole, or not at all on a full disk), so the main
// thread never waits for a log writer.
class TPickLog {
public:
    TPickLog() : FDir(com_settings::DataFolder()) {}
    ~TPickLog() {
        QFile::remove(FDir + QStringLiteral("Log/sweeper.log"));
        QDir().mkpath(FDir + QStringLiteral("Log"));
        const QString fn = FDir + QString::fromLatin1(hv_logger::SweeperLog.Name);
        // Rotation comes before the append, so the lines of one pick stay together in one file.
        hv_logger::RotateLog(fn, hv_logger::SweeperLog.MaxMiB);
        if (!FText.isEmpty()) platform::appendLogLines(fn, FText, QStringConverter::Utf8, false);
    }
    void Line(const QString& S) {
        FText += QLatin1Char('[') + platform::Clock::instance().localNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                 QLatin1String("] ") + S + QLatin1String("\r\n");
    }

private:
    const QString FDir;
    QString FText;
};

// Artist key for comparing without case and accents: decomposed, marks dropped, case folded.
QString ArtistKey(const QString& Artist) {
    // Example: " Café " and "CAFE" both become "cafe". Without the decomposition the accent would
    // be part of the letter and could not be dropped.
    const QString d = Artist.trimmed().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded();
}

// What the played history blocks now: one walk under the history's read lock, then each
// entry is a look-up (a pick checks thousands of entries against thousands of items).
struct TRepeatGuard {
    // Both flags stay false without player settings or a history walker, and Allowed then lets
    // every entry pass.
    bool Track = false;
    bool Artist = false;
    QSet<QString> Files;   // lower-case file names played inside the track window
    QSet<QString> Artists; // artist keys played inside the artist window

    TRepeatGuard() {
        const TPlayerIni* ini = com_settings::PlayerIni();
        const auto& walk = Svc().WalkPlayedHistory;
        if (!ini || !walk) return;
        Track = ini->SwDoNotRepeatTrack;
        Artist = ini->SwDoNotRepeatArtist;
        if (!Track && !Artist) return;
        const TDateTime now = StationNow();
        // TDateTime counts days, so the minutes are divided by 1440: 90 minutes are 0.0625.
        const TDateTime trackLimit = now - ini->SwDoNotRepeatTrackTime / 1440.0;
        const TDateTime artistLimit = now - ini->SwDoNotRepeatArtistTime / 1440.0;
        // The walk has to reach back to the earlier of the two limits. A protection that is off
        // contributes now and so does not lengthen it.
        const TDateTime oldest = std::min(Track ? trackLimit : now, Artist ? artistLimit : now);
        walk([&](const TPlaylistEntry& H, TDateTime Started) {
            // Ending here relies on the newest-first order of the walk; in another order later
            // matches would be missed.
            if (Started < oldest) return false;
            if (Track && Started >= trackLimit && !H.Filename.isEmpty()) Files.insert(H.Filename.toLower());
            if (Artist && Started >= artistLimit) {
                // Items without an artist are not recorded, otherwise one of them would block
                // every other entry without an artist.
                const QString k = ArtistKey(H.Artist);
                if (!k.isEmpty()) Artists.insert(k);
            }
            return true;
        });
    }
    bool Allowed(const TPlaylistEntry& T) const {
        if (Track && !T.Filename.isEmpty() && Files.contains(T.Filename.toLower())) return false;
        if (Artist && !Artists.isEmpty()) {
            const QString k = ArtistKey(T.Artist);
            if (!k.isEmpty() && Artists.contains(k)) return false;
        }
        return true;
    }
};

TPlaylistItem* CurrentItem(TPlaylist*& pl) {
    // Empty settings are enough here, because only MainPlayback is used from the result.
    TPlayback* player = Resolved(Svc(), TPrepSettings{}).MainPlayback();
    pl = player ? player->GetCurrentPlaylistP() : nullptr;
    return pl ? pl->CurrentTrack() : nullptr;
}

void InsertEntry(const TSchedule& Q, const TPlaylistEntry& T) {
    TPlaylist* pl = nullptr;
    TPlaylistItem* cur = CurrentItem(pl);
    if (!cur) return;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    // The place right behind the current item: with the current item at index 4 the sweeper goes
    // to 5.
    params.Position = pl->IndexOf(cur) + 1;
    params.Scheduled = !Q.DoNotMarkAsScheduled;
    pl->AddTrack(T.Filename, params);
    cv_utils::ReportPlayback(QStringLiteral("Inserted sweeper: %1").arg(QFileInfo(T.Filename).fileName()), 1);
}

} // namespace

TSweeperServices& Services() { return Svc(); }

QStringList ListSweeperSource(const QString& Source, bool Recurse) {
    QStringList out;
    // Playlist entries are taken in list order without a check of existence or type; the preload
    // later drops those it cannot measure.
    if (hv_utils::IsPlaylistFile(Source)) {
        if (!QFileInfo(Source).isFile()) throw std::runtime_error("The playlist file does not exist");
        TPlaylistEntryArr entries;
        const qint32 r = m3u_playlist::LoadPlaylist(Source, entries);
        if (r != 0) throw std::runtime_error(QStringLiteral("The playlist cannot be read (%1)").arg(r).toStdString());
        for (const TPlaylistEntry& e : entries) out << e.Filename;
        return out;
    }
    // The empty name is tested separately because Qt's directory classes take it as the current
    // directory.
    const QFileInfo fi(Source);
    if (Source.isEmpty() || !fi.isDir() || !fi.isReadable())
        throw std::runtime_error("The folder does not exist or cannot be read");
    QDirIterator it(Source, QDir::Files | QDir::Readable,
                    Recurse ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString f = it.next();
        if (cv_utils::IsSupportedSearchRec(f)) out << f;
    }
    out.sort();
    return out;
}

void PrepareEntry(TPlaylistEntry& T, const TSweeperServices& S) {
    const TPrepSettings p = CurrentPrepSettings();
    TPreloadSweeperThrd::PrepareEntryWith(T, Resolved(S, p), p.CutSilence);
}

void StartSweeperPreload(TSchedule* AQ) {
    if (!AQ) return;
    const TPrepSettings p = CurrentPrepSettings();
    auto* t = new TPreloadSweeperThrd(*AQ, Resolved(Svc(), p), p);
    {
        // Registration must precede Start: a short run could otherwise finish first, find nothing
        // to remove and leave a dangling pointer in the list.
        auto list = Threads();
        std::lock_guard lock(list->Lock);
        list->Items.push_back(t);
    }
    // A thread that failed to start never reaches the end of Execute, so its list entry and the
    // object are removed here before the exception goes on.
    try {
        t->Start();
    } catch (...) {
        auto list = Threads();
        std::lock_guard lock(list->Lock);
        list->Items.erase(std::remove(list->Items.begin(), list->Items.end(), t), list->Items.end());
        delete t;
        throw;
    }
}

int PreloadThreadCount() {
    auto list = Threads();
    std::lock_guard lock(list->Lock);
    return static_cast<int>(list->Items.size());
}

void StopSweeperPreloads() {
    auto list = Threads();
    {
        // The lock keeps the listed threads from leaving while they are told to stop. It is
        // released before the wait, because they need it to take themselves out.
        std::lock_guard lock(list->Lock);
        for (auto it = list->Items.rbegin(); it != list->Items.rend(); ++it) TThreadEx::TerminateSelfFreeing(*it);
    }
    // Real time: the wait must end even when the program's clock stands still.
    const auto start = std::chrono::steady_clock::now();
    while (PreloadThreadCount() > 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
        platform::serveMainThreadCalls({ThreadClassKey<TPreloadSweeperThrd>()});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Walks the history anew for this one entry; InsertFiller builds one guard and uses it for its
// whole list.
bool IsFillerAllowed(const TPlaylistEntry& T) { return TRepeatGuard().Allowed(T); }

// Looks for fillers longer than the gap. Example without mix time: Gap 20000 and delta 30000
// reject 18000, make 23000 (excess 3000) both best and a candidate, and leave 60000 (excess 40000)
// out of the candidates. If only the 60000 one existed, it would still be picked as best.
void InsertFiller(TSchedule* Q, qint32 Gap) {
    if (!Q) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    const bool debug = ini && ini->SweeperDebugLog;
    const qint32 delta = ini ? ini->SweeperDelta : 30000;
    // Written when the function is left, on whichever path.
    TPickLog log;
    log.Line(QStringLiteral("S----------------------------"));
    log.Line(QString::asprintf("F = %.2f", Gap / 1000.0));
    int best = -1;
    qint32 minExcess = std::numeric_limits<qint32>::max();
    QList<int> candidates;
    int repeatSkips = 0;
    const qint64 start = hv_utils::TickCount64();
    const TRepeatGuard guard;
    const TPlaylistEntryArr& d = Q->FillerData.D;
    for (int i = 0; i < d.size(); ++i) {
        const TPlaylistEntry& e = d[i];
        if (debug) log.Line(QString::asprintf("%d. %.2fs  %s", i, e.Duration / 1000.0, qPrintable(e.Filename)));
        if (!guard.Allowed(e)) {
            if (debug) log.Line(QStringLiteral("Exclude: Repeat protection"));
            ++repeatSkips;
        } else {
            qint32 excess = e.Duration - Gap;
            // The excess is tested again afterwards, since a filler that covers the gap by its
            // plain length may no longer do so once the mix time is taken into account.
            if (excess > 0) cv_utils::SubtractMixTime(e, excess);
            if (excess > 0) {
                if (excess < minExcess) {
                    best = i;
                    minExcess = excess;
                    if (debug) log.Line(QStringLiteral("+D"));
                }
                if (excess < delta) {
                    candidates << i;
                    if (debug) log.Line(QStringLiteral("+M"));
                }
            }
        }
        // The walk ends with the 21st candidate, which is choice enough for a random pick.
        if (candidates.size() > 20) break;
        // Bounds the time of the walk to about two seconds; what was found until then is still
        // used.
        if (hv_utils::TickCount64() - start > 2000) {
            log.Line(QStringLiteral("Timeout"));
            break;
        }
    }
    log.Line(QStringLiteral("M = %1, MFc = %2, MT = %3, RptSkip = %4")
                 .arg(best)
                 .arg(candidates.size())
                 .arg(minExcess)
                 .arg(repeatSkips));
    int pick = -1;
    if (!candidates.isEmpty())
        pick = candidates[static_cast<int>(MT19937::RandomInt(candidates.size()))];
    else
        pick = best;
    bool inserted = false;
    if (pick >= 0) {
        TPlaylist* pl = nullptr;
        // Without a current item there is no place to insert, and FillerInserted stays as it was.
        if (CurrentItem(pl)) {
            InsertEntry(*Q, d[pick]);
            inserted = true;
        }
    }
    log.Line(QStringLiteral("E----------------------------"));
    if (inserted) Q->FillerData.FillerInserted = true;
}

void InstallSweepers() {
    auto& h = cv_scheduler::Hooks();
    h.StartSweeperPreload = [](TSchedule* Q) { StartSweeperPreload(Q); };
    h.InsertFiller = [](TSchedule* Q, qint32 Gap) { InsertFiller(Q, Gap); };
    h.FillerPlayerInfo = [] {
        cv_scheduler::TFillerPlayerInfo info;
        TPlayback* p = Resolved(Svc(), TPrepSettings{}).MainPlayback();
        // Without a player the scheduler gets the default values; the stream position and mix mark
        // are filled only when an engine exists.
        if (!p) return info;
        TPlaybackEngine* e = p->GetMainStream();
        info.Playing = p->GetPlaybackState() == psPlay;
        info.MixPosMs = p->GetPlaybackMixPos();
        if (e) {
            info.StreamPosMs = e->GetPlaybackPos();
            info.MixMarkMs = e->GetTimeMark(tmMix);
        }
        if (TPlaylistItem* next = p->NextTrack()) info.NextTrackDuration = next->T.Duration;
        return info;
    };
}

} // namespace cv_sweepers
