/*
 * Brings a library of the database in step with folders, single files and playlists, in a thread
 * of its own. The constructor finds or creates the library, and Execute loads the ids of its
 * tracks, walks the sources and strikes out each track it meets. Every file goes through
 * ProcessFile, which reads its information, measures what the options ask for, stores the findings
 * and adds the track to the library. The ids left over are removed, but only when the walk was
 * complete. Results and errors reach the event log through the main thread, and a shared counter
 * lets others wait for running jobs.
 */
#include "thrd_BaseUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TagBackend.h"
#include "TagEdit.h"
#include "audio_trackscan.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_bpm.h"
#include "cv_normalize.h"
#include "cv_utils_commands.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "db_sqlite.h"
#include "funcs_bass.h"
#include "hv_persist.h"
#include "hv_utils_items.h"
#include "m3u_playlist.h"
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"

namespace {

// Counts jobs from their construction to the end of their work, so a job that was created but has
// not begun to run is waited for too.
std::atomic<int> gRunning{0};

// An error line of the job, for the event log: it takes lines on the main thread only, so the
// line goes there in the order it was made (before the job's last line).
void Report(const QString& AText)
{
    platform::queueInMainThread([AText] { cv_report::AddReport(AText, rtError); });
}

QString Quoted(const QString& S)
{
    return QLatin1Char('"') + S + QLatin1Char('"');
}

// "text (reason)", or the text alone when no reason is known.
QString WithReason(const QString& AText, const QString& AWhy)
{
    return AWhy.isEmpty() ? AText : AText + QStringLiteral(" (") + AWhy + QLatin1Char(')');
}

} // namespace

namespace thrd_BaseUpdate {

void StartMakeLibrary(const QString& Args)
{
    // The options are parsed from a copy, because the running event below shows the arguments as
    // they were given.
    QString args = Args;
    TMakeLibraryParams params;
    ParseMakeLibraryOptions(args, params);
    QString name;
    QStringList sources;
    SplitMakeLibraryTargets(args, name, sources);
    auto* job = new TBaseUpdateThrd(name, sources, params);
    // The job frees itself when it ends, so it must not be used after Start; whatever it needs is
    // set before.
    job->FreeOnTerminate = true;
    qint32 mix = 0;
    // The entry at index 1 needs at least two file types. Without a profile, that entry or its
    // IsMix mark, the mix time stays 0.
    if (const TProfile* profile = com_settings::CurrentProfile(); profile && profile->FileTypes()->Count() > 1) {
        const TPlFileType* general = profile->FileTypes()->Items(1);
        if (general && general->IsMix)
            mix = cv_utils::SecToMs(general->Mix);
    }
    job->SetMixPoint(mix);
    job->SetRunningEventId(scheduler_hooks::AddRunningEvent(QStringLiteral("makelibrary ") + Args));
    job->Start();
}

void WaitForUpdates()
{
    // Gives up after 21 waits, so a return does not prove that the jobs have ended; RunningJobs
    // tells. The main thread is served meanwhile because the jobs queue their messages there.
    for (int i = 0; i < 21 && gRunning.load() > 0; ++i)
        platform::waitServingMainThread([] { return gRunning.load() == 0; }, 50, {ThreadClassKey<TBaseUpdateThrd>()});
}

void WaitForLibraryUpdates()
{
    WaitForUpdates();
}

int RunningJobs()
{
    return gRunning.load();
}

QString CompleteText(const QString& ALibraryName)
{
    return QStringLiteral("makelibrary \"%1\" complete.").arg(ALibraryName);
}

QString FailedText(const QString& ALibraryName, const QString& AWhy)
{
    return QStringLiteral("makelibrary \"%1\" failed: %2").arg(ALibraryName, AWhy);
}

} // namespace thrd_BaseUpdate

// ---------------------------------------------------------------------------------------

TBaseUpdateThrd::TBaseUpdateThrd(const QString& ALibraryName, const QStringList& ADirs, const TMakeLibraryParams& AParams)
    : THvThread(true), FLibraryName(ALibraryName), BaseIni(std::make_unique<TBaseIni>()), FSources(ADirs),
      FParams(AParams), FExt(cv_utils::SupportedExtList())
{
    if (dmSQLite && !FLibraryName.isEmpty()) {
        // Errors are counted per thread. Taking the count before a call and comparing it
        // afterwards shows whether that call failed, whatever other threads do. This runs in the
        // creating thread, so the reason is kept in FOpenError for Execute.
        const quint64 errorsBefore = TdmSQLite::ThreadErrorCount();
        FLibraryId = dmSQLite->LibraryGetIdByName(FLibraryName);
        if (FLibraryId < 0)
            dmSQLite->LibraryCreate(FLibraryName, FLibraryId);
        if (FLibraryId < 0)
            FOpenError = DatabaseError(errorsBefore);
    }
    try {
        // An unreadable base.ini is reported but does not stop the job; it goes on with what
        // BaseIni holds.
        BaseIni->Read(com_settings::DataFolder() + QStringLiteral("base.ini"), true);
    } catch (const std::exception& e) {
        Report(QStringLiteral("makelibrary: unable to open base.ini settings file: ") + QString::fromUtf8(e.what()));
    }
    // Used when no player settings are loaded, so the thresholds have a value in either case.
    const TPlayerIni defaults;
    const TPlayerIni& player = com_settings::PlayerIni() ? *com_settings::PlayerIni() : defaults;
    FThreshold = player.Threshold;
    FThresholdEnd = player.ThresholdEnd;
    FNormalizeType = com_settings::SystemIni() ? com_settings::SystemIni()->NormalizeType : 0;
    FIncludeAudio = BaseIni->IncludeAudio;
    FIncludeVideo = BaseIni->IncludeVideo;
    // Counted as the last step: if something above throws, the destructor does not run and the
    // count would never come down again.
    ++gRunning;
    FCounted = true;
}

TBaseUpdateThrd::~TBaseUpdateThrd()
{
    // Only for a job that is destroyed without having run to its end; Execute lowers the count
    // itself and clears the mark.
    if (FCounted)
        --gRunning;
}

// Asked between files and before each measurement, and handed to the longer ones as their abort
// test, so that a stop does not wait for the whole walk.
bool TBaseUpdateThrd::Stopping() const
{
    return Terminated() || program_closing::IsClosing();
}

void TBaseUpdateThrd::Execute()
{
    NameThreadForDebugging("TBaseUpdateThrd");
    // "Lower" priority: nice 10 for this thread only.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    try {
        if (FLibraryId < 0) {
            Report(QStringLiteral("makelibrary: unable to open library %1").arg(Quoted(FLibraryName)));
            FFailure = WithReason(QStringLiteral("unable to open library"), FOpenError);
            WalkIncomplete();
        } else {
            // All tracks of the library start as missing, and ProcessFile takes out those it
            // meets. With 1, 2 and 3 in the library and 1 and 3 found, 2 is left and gets deleted.
            QList<TLibraryTrack> tracks;
            if (dmSQLite)
                dmSQLite->LibrarySelect(FLibraryId, tracks);
            FIds.reserve(tracks.size());
            for (const TLibraryTrack& t : std::as_const(tracks))
                FIds.insert(t.TrackId);
            for (const QString& source : std::as_const(FSources)) {
                if (Stopping())
                    break;
                if (hv_utils::IsPlaylistFile(source))
                    ProcessPlaylist(source);
                else
                    ProcessPath(source);
            }
            // Tracks not met are removed only after a complete walk: a terminated job, the
            // program's closing, a source that could not be read or a database that did not
            // take every file leave the library as it is.
            const quint64 errorsBefore = TdmSQLite::ThreadErrorCount();
            if (FComplete && !Stopping() && !FIds.isEmpty() && dmSQLite
                && !dmSQLite->LibraryDeleteTracks(FLibraryId, QList<qint64>(FIds.cbegin(), FIds.cend())))
                FFailure = WithReason(QStringLiteral("the tracks no longer found could not be removed from the library"),
                                      DatabaseError(errorsBefore));
            // Cannot hide the removal failure above: a file that was not stored has already marked
            // the walk incomplete, so no removal was tried.
            if (FNotStored > 0)
                FFailure = WithReason(QStringLiteral("%1 file(s) could not be stored in the library database").arg(FNotStored),
                                      FNotStoredError);
        }
    } catch (const std::exception& e) {
        Report(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
        FFailure = QString::fromUtf8(e.what());
    } catch (...) {
        Report(QStringLiteral("makelibrary error: unknown error"));
        FFailure = QStringLiteral("unknown error");
    }
    // Both catch blocks lead here, so the count also comes down after an error. Clearing FCounted
    // keeps the destructor from lowering it twice.
    --gRunning;
    FCounted = false;
    // DoTerminate: on the main thread, with copies (the thread may be freed before it runs).
    // A library that the database did not keep up to date is never reported complete.
    platform::queueInMainThread([name = FLibraryName, id = FRunningEventId, failure = FFailure] {
        scheduler_hooks::RemoveRunningEvent(id);
        if (failure.isEmpty())
            cv_report::AddReport(thrd_BaseUpdate::CompleteText(name), rtSystem);
        else
            cv_report::AddReport(thrd_BaseUpdate::FailedText(name, failure), rtError);
    });
}

// AErrorsBefore is the count taken before the work in question. An error of this thread since then
// is the best reason; failing that, a missing or unconnected database is named. An empty text
// means unknown, and WithReason then leaves the brackets out.
QString TBaseUpdateThrd::DatabaseError(quint64 AErrorsBefore)
{
    if (TdmSQLite::ThreadErrorCount() != AErrorsBefore)
        return TdmSQLite::ThreadLastError();
    if (!dmSQLite)
        return QStringLiteral("no library database");
    if (!dmSQLite->PingResult())
        return QStringLiteral("the library database is not connected");
    return {};
}

// Only the first file is reported by name, so a broken database does not flood the log; the others
// are counted for the last line. FNotStoredError keeps the latest reason, not the first.
void TBaseUpdateThrd::NotStored(const QString& AFN, const QString& AWhy)
{
    FNotStoredError = AWhy;
    if (++FNotStored == 1)
        Report(WithReason(QStringLiteral("makelibrary error: %1 could not be stored in the library database").arg(Quoted(AFN)),
                          AWhy));
    WalkIncomplete();
}

void TBaseUpdateThrd::ProcessPath(const QString& APath)
{
    if (Stopping())
        return;
    const QFileInfo fi(APath);
    if (fi.isDir()) {
        ProcessFolder(APath);
        return;
    }
    const bool playable = cv_utils::IsExtInList(hv_utils::ExtractFileExt(APath), FExt);
    // A path with a playable extension is taken as a file even when it does not exist, so
    // ProcessFile deals with it and no missing folder is reported.
    if (fi.exists() || playable) {
        if (playable)
            ProcessFile(APath);
        FIds.clear(); // a run with a single-file source removes nothing
        return;
    }
    Report(QStringLiteral("makelibrary: unable to read folder (folder not found) folder: %1").arg(Quoted(APath)));
    WalkIncomplete();
}

// Walks depth first. The names stay raw bytes up to the call that needs text, so the system is
// asked for exactly the name it listed. A folder that cannot be read marks the walk incomplete, as
// its tracks would otherwise look deleted.
void TBaseUpdateThrd::ProcessFolder(const QString& APath)
{
    const QByteArray path = QFile::encodeName(APath);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Report(QStringLiteral("makelibrary: unable to read folder (folder not found) folder: %1").arg(Quoted(APath)));
        WalkIncomplete();
        return;
    }
    // stat follows links, so the pair of device and inode is the same by whichever path a folder
    // is reached. Without this check a link to a parent folder would recurse without end.
    if (!FVisited.insert({quint64(st.st_dev), quint64(st.st_ino)}).second)
        return; // entered already (a link back up the tree, or two sources overlapping)
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        Report(QStringLiteral("makelibrary: unable to read folder (read error) folder: %1").arg(Quoted(APath)));
        WalkIncomplete();
        return;
    }
    QList<QByteArray> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since the work in between may set it.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const bool readError = errno != 0;
    ::closedir(dir);
    // The names read so far are still handled; only the removal of missing tracks is off.
    if (readError) {
        Report(QStringLiteral("makelibrary: unable to read folder (read error) folder: %1").arg(Quoted(APath)));
        WalkIncomplete();
    }
    // readdir gives no fixed order; sorting makes runs repeatable. The listing is complete and
    // closed before the recursion, so a deep tree does not hold one open folder per level.
    std::sort(names.begin(), names.end());
    const QByteArray prefix = path.endsWith('/') ? path : path + '/';
    for (const QByteArray& name : std::as_const(names)) {
        if (Stopping())
            return;
        const QByteArray full = prefix + name;
        // The type is taken from the link's target, so linked files and folders are treated like
        // real ones.
        struct stat est {};
        if (::stat(full.constData(), &est) != 0)
            continue; // a dangling link, or gone since the listing
        const QString fn = QFile::decodeName(full);
        if (S_ISDIR(est.st_mode))
            ProcessFolder(fn);
        else if (S_ISREG(est.st_mode) && cv_utils::IsExtInList(hv_utils::ExtractFileExt(fn), FExt))
            ProcessFile(fn);
    }
}

void TBaseUpdateThrd::ProcessPlaylist(const QString& AFN)
{
    m3u_playlist::TM3UItems items;
    const qint32 r = m3u_playlist::ParsePlaylistItems(AFN, items);
    // A negative result is an error code. An unreadable list counts like an unreadable folder, so
    // its tracks are not removed.
    if (r < 0) {
        Report(QStringLiteral("makelibrary: unable to read playlist (%1) playlist: %2")
                   .arg(m3u_playlist::ResultText(r), Quoted(AFN)));
        WalkIncomplete();
        return;
    }
    for (const m3u_playlist::TM3UItem& item : std::as_const(items)) {
        if (Stopping())
            return;
        // "dir/../x.mp3" of a relative list line is the file a folder walk meets as "x.mp3".
        if (cv_utils::IsExtInList(hv_utils::ExtractFileExt(item.Filename), FExt))
            ProcessFile(QDir::cleanPath(item.Filename));
    }
}

void TBaseUpdateThrd::ProcessFile(const QString& AFN)
{
    if (!cv_utils::IsSupportedExt(hv_utils::ExtractFileExt(AFN)))
        return;
    // Returns before the id is struck from FIds. A library track of a kind that is switched off
    // therefore counts as not found and goes with the others after a complete walk.
    if (hv_utils::IsVideoFile(AFN) ? !FIncludeVideo : !FIncludeAudio)
        return;
    if (Stopping())
        return;
    try {
        // Any error of the library database while this file is handled (its track row, its
        // cache, its information, its place in the library) means the file was not stored.
        const quint64 errorsBefore = TdmSQLite::ThreadErrorCount();
        // Covers the whole handling of this file, since it compares with the count taken at its
        // start.
        const auto databaseFailed = [errorsBefore] { return TdmSQLite::ThreadErrorCount() != errorsBefore; };
        TPlaylistEntry entry;
        const qint32 r = TagEdit::ReadTrackInfo(AFN, entry, TagEdit::rfAddInfo);
        // Struck out before anything that can still fail, so a file that is there but cannot be
        // measured keeps its place in the library.
        FIds.remove(entry.TrackId);
        if (entry.TrackId < 0) {
            // Vanished, or no library database: nothing to keep in step. A database that is
            // there and did not give the file a row did not store it.
            if (databaseFailed() || (dmSQLite && !dmSQLite->PingResult() && QFileInfo::exists(AFN)))
                NotStored(AFN, DatabaseError(errorsBefore));
            return;
        }
        // Measuring opens the file, so it is done only when the cache had no length.
        if (!(r & TagEdit::rrCachedDuration))
            entry.Duration = qint32(funcs_bass::GetTrackDuration(AFN, entry.TrackId));
        // The state before the measurements. StoreMeasured compares against it to tell which
        // fields this job has found.
        const TPlaylistEntry read = entry;
        bool changed = FParams.Valid && Analyse(entry);
        if (entry.DateAdded.isEmpty()) {
            entry.DateAdded = platform::Clock::instance().localNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            changed = true;
        }
        // Comes after Analyse, so a measured tempo wins over the one in the tag. If normalizing
        // leaves nothing, the entry does not count as changed.
        if (entry.BPM.isEmpty() && !entry.BPM_Tag.isEmpty()) {
            entry.BPM = cv_utils::NormalizeBPM(entry.BPM_Tag);
            changed = changed || !entry.BPM.isEmpty();
        }
        // A job stopped during its measurements keeps nothing of this file.
        if (Stopping())
            return;
        if (changed)
            StoreMeasured(AFN, read, entry);
        // A pause of 1 ms after files 50, 100, 150 and so on lets other threads in during a long
        // walk.
        if (++FFileCount % 50 == 0)
            QThread::msleep(1);
        if (Stopping() || !dmSQLite)
            return;
        if (!dmSQLite->LibraryAddTrack(FLibraryId, entry.TrackId, AFN) || databaseFailed())
            NotStored(AFN, DatabaseError(errorsBefore));
    } catch (const EStreamError& e) {
        // A stream error ends only this file and the walk goes on. Other exceptions rise to
        // Execute and end the job.
        Report(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
    }
}

void TBaseUpdateThrd::StoreMeasured(const QString& AFN, const TPlaylistEntry& ARead, const TPlaylistEntry& AMeasured)
{
    // The measurements take seconds to minutes: what was written to the file meanwhile (a
    // play count, an operator's cue edit) stays. The entry is read again under the file's
    // write lock and gets only what this job found.
    TagBackend::TFileWriteLock lock(AFN);
    TPlaylistEntry fresh;
    // With no additional information to be read, the entry from the start of the file's handling
    // serves as the base.
    if (!(TagEdit::ReadTrackInfo(AFN, fresh, TagEdit::rfAddInfoOnly) & TagEdit::rrAddInfo))
        fresh = ARead;
    // Field by field, only what differs from the first read is carried over. If the job found
    // CueIn 500 where -1 was read and an operator changed the play count meanwhile, both survive;
    // a field that both changed gets the job's value.
    if (AMeasured.Level != ARead.Level)
        fresh.Level = AMeasured.Level;
    if (AMeasured.CueIn != ARead.CueIn)
        fresh.CueIn = AMeasured.CueIn;
    if (AMeasured.CueOut != ARead.CueOut)
        fresh.CueOut = AMeasured.CueOut;
    if (AMeasured.MixPoint != ARead.MixPoint)
        fresh.MixPoint = AMeasured.MixPoint;
    if (AMeasured.MixStart != ARead.MixStart)
        fresh.MixStart = AMeasured.MixStart;
    if (AMeasured.BPM != ARead.BPM)
        fresh.BPM = AMeasured.BPM;
    if (AMeasured.DateAdded != ARead.DateAdded)
        fresh.DateAdded = AMeasured.DateAdded;
    fresh.Filename = AFN;
    TagEdit::WriteTrackInfo(AFN, fresh, TagEdit::wfAddInfoOnly);
}

// The order matters: the level comes first because the scans take Entry.Level, and the silence
// scan precedes the mix point because CalcMixPoint takes Entry.CueOut. True means that something
// was measured, even if the value came out the same.
bool TBaseUpdateThrd::Analyse(TPlaylistEntry& Entry)
{
    bool changed = false;
    const QString fn = Entry.Filename;
    // Written as a negated comparison so that a length that is not a number fails as well.
    auto failed = [](const TTrackScanData& d) { return !(d.length_sec > 0); };
    const auto abort = [this] { return Stopping(); };

    // With skip, a level of 0 counts as not measured yet.
    if (FParams.Normalize && (!FParams.NormalizeSkip || Entry.Level == 0) && !Stopping()) {
        if (cv_normalize::MeasureGain(fn, FParams.NormalizeTarget, FNormalizeType, Entry.Level, abort))
            changed = true;
    }

    // With skip, one cue point above 0 is enough to keep both, so a cue set by hand is not
    // overwritten.
    if (FParams.Silence && (!FParams.SilenceSkip || (Entry.CueIn <= 0 && Entry.CueOut <= 0)) && !Stopping()) {
        TTrackScanner scanner(FThreshold, FThresholdEnd, 0, 0, true, Entry.Level, 0);
        const TTrackScanData d = scanner.Scan(fn, TTrackScanType{stSilence});
        if (!failed(d)) {
            // end_sec is counted back from the end of the track. With start 0.5, length 200 and
            // end 1.25 seconds, CueIn becomes 500 and CueOut (200 - 1.25) * 1000 = 198750 ms.
            Entry.CueIn = qint32(std::trunc(d.start_sec * 1000));
            Entry.CueOut = qint32(std::trunc((d.length_sec - d.end_sec) * 1000));
            changed = true;
        }
    }
    if (FParams.Mixpoint && (!FParams.MixpointSkip || Entry.MixPoint < 0) && !Stopping()) {
        // Turns decibels into a linear factor: a threshold of -20 gives 0.1 and 0 gives 1.
        TTrackScanner scanner(0, 0, 0, std::pow(10.0, FParams.MixpointThreshold / 20), true, Entry.Level, 0);
        const TTrackScanData d = scanner.Scan(fn, TTrackScanType{stMix});
        if (!failed(d)) {
            Entry.MixPoint = cv_utils::CalcMixPoint(FMixPoint, qint32(d.DetectedMixPoint),
                                                    qint32(std::trunc(d.length_sec * 1000)), Entry.CueOut);
            changed = true;
        }
    }
    // With skip, only a negative MixStart counts as missing; 0 is a position already found.
    if (FParams.MixStart && (!FParams.MixStartSkip || Entry.MixStart < 0) && !Stopping()) {
        TTrackScanner scanner(0, 0, 0, 0, true, Entry.Level, std::pow(10.0, FParams.MixStartThreshold / 20));
        const TTrackScanData d = scanner.Scan(fn, TTrackScanType{stMixStart});
        if (!failed(d)) {
            Entry.MixStart = qint32(d.DetectedMixStartPoint);
            changed = true;
        }
    }
    // With skip the tempo is measured only for tracks that already have one.
    if (FParams.Bpm && (!FParams.BpmSkip || !Entry.BPM.isEmpty()) && !Stopping()) {
        qint32 bpm = 0;
        // bpm is used only when the detection succeeds, so a stopped or failed one leaves the
        // stored tempo alone.
        if (cv_bpm::DetectBPM(fn, bpm, abort)) {
            Entry.BPM = QString::number(bpm);
            changed = true;
        }
    }
    return changed;
}
