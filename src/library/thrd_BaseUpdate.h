// The library update job ("makelibrary"): walks folders, single files and M3U/M3U8 lists,
// makes sure every playable file has its track information, measures on request gain,
// silence, mix point, mix start and tempo, writes what changed back to the track's
// additional information, puts every file into a named library and, after a complete walk,
// removes from that library every track that was not met. One thread per command, at nice 10.
#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <set>
#include <utility>

#include "BaseType.h"
#include "hv_thread.h"

class TBaseIni;

// The option block of a makelibrary command.
struct TMakeLibraryParams {
    bool Valid = false; // an option block was found
    bool Normalize = false;
    double NormalizeTarget = -9.0;
    bool NormalizeSkip = false;
    bool Silence = false;
    bool SilenceSkip = false;
    bool Mixpoint = false;
    double MixpointThreshold = -14.0;
    bool MixpointSkip = false;
    bool Bpm = false;
    bool BpmSkip = false; // with skip only tracks that already have a tempo are measured
    bool MixStart = false;
    double MixStartThreshold = -14.0;
    bool MixStartSkip = false;

    // Clears Valid and the five switches.
    void Reset();
};

namespace thrd_BaseUpdate {

// Trims Args; a leading "<...>" block becomes the options and Args the trimmed rest (without
// ">" only the "<" is removed). Options are separated by "|": "normalize:" target[;skip],
// "silence"[:][skip], "mixpoint:" threshold[;skip], "bpm"[:][;skip], "mixstart:"
// threshold[;skip], prefixes compared without regard to case. Numbers use the system
// locale's decimal separator or "."; an unreadable (or infinite) number keeps the default.
void ParseMakeLibraryOptions(QString& Args, TMakeLibraryParams& Params);
// Splits at "|" (no quoting): each item trimmed, one pair of enclosing quotes removed,
// trimmed again. The first item is the library name, the others the sources.
void SplitMakeLibraryTargets(const QString& Args, QString& LibraryName, QStringList& Sources);

// Starts one job for Args (the command text without "makelibrary "). Main thread.
void StartMakeLibrary(const QString& Args);
// The target library of a whole makelibrary command (its first 12 characters dropped).
QString GetMakeLibraryTarget(const QString& Cmd);
// While jobs run, waits 50 ms, at most 21 times (the main window calls it while closing,
// after it has set the closing flag). On the main thread the calls workers hand to it run
// meanwhile.
void WaitForUpdates();
// The same routine under the name the main window's shutdown uses.
void WaitForLibraryUpdates();
// The number of jobs running now.
int RunningJobs();

// The report texts of a job's end and of its failures.
QString CompleteText(const QString& ALibraryName);
// The end of a job whose library could not be kept up to date (AWhy says why): in place of
// CompleteText, as an error.
QString FailedText(const QString& ALibraryName, const QString& AWhy);

} // namespace thrd_BaseUpdate

class TBaseUpdateThrd : public THvThread {
public:
    // Looks the library up by name (creating it when missing) and reads base.ini from the
    // data folder (a failure is reported; the defaults stay). Not started; owned by the caller
    // unless FreeOnTerminate is set.
    TBaseUpdateThrd(const QString& ALibraryName, const QStringList& ADirs, const TMakeLibraryParams& AParams);
    ~TBaseUpdateThrd() override;

    qint32 LibraryId() const { return FLibraryId; }
    const QString& LibraryName() const { return FLibraryName; }
    // The minimum mix point in ms (CalcMixPoint), 0 = none. Before Start.
    void SetMixPoint(qint32 AMs) { FMixPoint = AMs; }
    // The scheduler's running-event entry removed when the job ends (-1 = none). Before Start.
    void SetRunningEventId(qint32 AId) { FRunningEventId = AId; }

    // The measurements asked for, on one track; true when a value changed. Public for tests.
    bool Analyse(TPlaylistEntry& Entry);

protected:
    void Execute() override;

private:
    // Writes the file's additional information as it is now with only the measured values
    // changed (those that differ between ARead, what the job read, and AMeasured).
    void StoreMeasured(const QString& AFN, const TPlaylistEntry& ARead, const TPlaylistEntry& AMeasured);

    // Terminated, or the program is closing.
    bool Stopping() const;
    void ProcessPath(const QString& APath);
    void ProcessFolder(const QString& APath);
    void ProcessPlaylist(const QString& AFN);
    void ProcessFile(const QString& AFN);
    // The walk missed something (a source or folder that could not be read, an error):
    // nothing is removed from the library at the end.
    void WalkIncomplete() { FComplete = false; }
    // The library database did not take what the job found for AFN (a full disk, a
    // read-only database): the first such file is reported at once, the count at the end,
    // which is then no "complete"; the walk counts as incomplete.
    void NotStored(const QString& AFN, const QString& AWhy);
    // Why the library database failed on this thread since it had reported AErrorsBefore
    // errors: its last word, or that it is not there; empty when nothing is known.
    static QString DatabaseError(quint64 AErrorsBefore);

    qint32 FLibraryId = -1;
    QString FLibraryName;
    std::unique_ptr<TBaseIni> BaseIni;
    QStringList FSources;
    TMakeLibraryParams FParams;
    QStringList FExt;
    QSet<qint64> FIds;
    qint32 FRunningEventId = -1;
    qint32 FMixPoint = 0;
    bool FComplete = true;
    qint32 FNotStored = 0;   // files the database did not take
    QString FNotStoredError; // the database's last word on them
    QString FOpenError;      // why the library could not be looked up or created
    QString FFailure;        // why the library was not kept up to date; empty: complete
    bool FCounted = false; // counted among the running jobs
    double FThreshold = 0;
    double FThresholdEnd = 0;
    int FNormalizeType = 0;
    bool FIncludeAudio = true;
    bool FIncludeVideo = false;
    quint32 FFileCount = 0;
    // Folders entered, by device and inode: a link loop is entered once.
    std::set<std::pair<quint64, quint64>> FVisited;
};
