/*
 * Runs an external playlist generator on a thread of its own and hands the file it made to the
 * scheduler. StartGenerator creates the job, gives it the event's Id and only then starts it;
 * Execute waits for the child process and passes the insert to the main thread. Constructor and
 * destructor pair up the shared state: the held list numbers, the running event and the job count
 * that WaitGenerators watches.
 */
#include "thrd_createplaylist.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <atomic>
#include <mutex>
#include <cerrno>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "mainthread.h"

namespace {

std::atomic<int> gRunning{0};

// The list numbers held by running jobs (released by the jobs' threads as they end).
std::mutex gHeldLock;
QSet<qint32> gHeld;

QString ExitText(quint32 ACode) {
    switch (ACode) {
    case 1: return QStringLiteral("not enough tracks");
    case 2: return QStringLiteral("timeout");
    case 3: return QStringLiteral("preset not found");
    default: return QStringLiteral("unknown error");
    }
}

} // namespace

TCreatePlaylistThrd::TCreatePlaylistThrd(const QString& AProgram, const QStringList& AArgs, const QString& APreset,
                                         qint32 ARnd)
    : THvThread(true), FPreset(APreset), FProgram(AProgram), FArgs(AArgs), FFN(com_settings::GetGNTempFileName(ARnd)),
      FRnd(ARnd) {
    FreeOnTerminate = true;
    {
        std::lock_guard<std::mutex> g(gHeldLock);
        // Held from creation, not from the thread's start, so the next DrawListNumber already
        // skips it.
        gHeld.insert(FRnd);
    }
    FRunningEventId = cv_scheduler::AddRunningEvent(QStringLiteral("generate ") + APreset);
    ++gRunning;
}

TCreatePlaylistThrd::~TCreatePlaylistThrd() {
    {
        std::lock_guard<std::mutex> g(gHeldLock);
        gHeld.remove(FRnd);
    }
    // Copied because the queued call may run after this object is gone.
    const qint32 id = FRunningEventId;
    platform::queueInMainThread([id] { cv_scheduler::RemoveRunningEvent(id); });
    // Lowered after the removal is queued, so that call is already waiting when WaitGenerators
    // sees 0.
    --gRunning;
}

void TCreatePlaylistThrd::Execute() {
    NameThreadForDebugging("CreatePlaylistThrd");
    // List numbers are reused: a file left by an earlier run must not pass for this run's result.
    QFile::remove(FFN);
    const TPlayerIni* pini = com_settings::PlayerIni();
    const int timeoutMs = (pini ? pini->GenerationTimeout : 1800) * 1000;
    QProcess p;
    p.setProgram(FProgram);
    p.setArguments(FArgs);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setInputChannelMode(QProcess::ForwardedInputChannel);
    p.start(QIODevice::NotOpen);
    if (!p.waitForStarted(30000)) {
        const QFileInfo fi(FProgram);
        // The code is derived from the program file: missing gives ENOENT, present but not
        // executable EACCES, anything else EIO.
        const int code = !fi.exists() ? ENOENT : !fi.isExecutable() ? EACCES : EIO;
        cv_utils::ReportPlaybackError(QStringLiteral("PlGen Error/Timeout: %1 preset: \"%2\". ").arg(code).arg(FPreset));
        return;
    }
    FResMsg.clear();
    bool killed = false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill(); // our own child only
        killed = p.waitForFinished(10000);
        FExitCode = 2;
        if (!killed) return; // the termination failed: nothing is inserted
    } else {
        // A child that crashed has no usable exit code and counts as 2, like a timeout.
        FExitCode = p.exitStatus() == QProcess::NormalExit ? quint32(p.exitCode()) : 2;
    }
    FResMsg = ExitText(FExitCode);
    if (FExitCode != 0) {
        cv_utils::ReportPlaybackError(
            QStringLiteral("PlGen Error: %1 (%2) preset: \"%3\". Please try increasing the timeout in Settings->Scheduler.")
                .arg(FExitCode)
                .arg(FResMsg, FPreset));
        return;
    }
    const bool hasEvent = FHasEvent;
    // The Id goes along instead of an index, since the event list may change while the generator
    // runs.
    const QString id = FQId, fn = FFN;
    platform::runInMainThread([=] { thrd_createplaylist::InsertGeneratedPlaylist(hasEvent, id, fn); });
}

namespace thrd_createplaylist {

qint32 DrawListNumber() {
    QList<qint32> free;
    {
        std::lock_guard<std::mutex> g(gHeldLock);
        for (qint32 r = 1; r <= 99; ++r)
            if (!gHeld.contains(r)) free.append(r);
    }
    if (free.isEmpty()) return -1;
    // With only 98 and 99 free, bounded(2) gives index 0 or 1; the list must not be empty here.
    return free[qsizetype(QRandomGenerator::global()->bounded(qint32(free.size())))];
}

void StartGenerator(const QString& AProgram, const QStringList& AArgs, const QString& APreset, qint32 ARnd, qint32 AIdx) {
    auto* t = new TCreatePlaylistThrd(AProgram, AArgs, APreset, ARnd);
    if (AIdx >= 0 && AIdx < cv_scheduler::Events().Count()) {
        t->FHasEvent = true;
        t->FQId = cv_scheduler::Events()[AIdx]->Id;
    }
    // Started last, because Execute reads the event fields without a lock.
    t->Start();
}

void InsertGeneratedPlaylist(bool AHasEvent, const QString& AEventId, const QString& AFileName) {
    if (AHasEvent) {
        const int i = cv_scheduler::IndexOfEventId(AEventId);
        // An event deleted meanwhile gives -1 and is passed on as null, not replaced by the
        // temporary event below.
        cv_scheduler::InsertEventItems(i < 0 ? nullptr : cv_scheduler::Events()[i], AFileName, -1, false);
        return;
    }
    TSchedule temp;
    cv_scheduler::InsertEventItems(&temp, QStringLiteral("*api_temp*") + AFileName, -1, false);
}

void WaitGenerators(int ATimeoutMs) {
    // The generators' own calls (the insert of what they made) run meanwhile, nothing else.
    const std::vector<platform::CallerKey> generators{ThreadClassKey<TCreatePlaylistThrd>()};
    platform::waitServingMainThread([] { return gRunning.load() == 0; }, ATimeoutMs, generators);
    // Runs what the last jobs queued just before the count reached 0.
    platform::serveMainThreadCalls(generators);
}

} // namespace thrd_createplaylist
