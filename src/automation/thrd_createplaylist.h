// The "generate" command's worker: runs the playlist generator (an argument list, no shell),
// waits at most GenerationTimeout seconds (then kills its own child, reported as code 2), and
// on exit code 0 inserts the generated list for the event that issued the command (found by
// its Id on the main thread) or, without an event, through a temporary event. Listed among
// the scheduler's running events while it works; frees itself.
#pragma once
#include <QString>
#include <QStringList>

#include "hv_thread.h"

class TCreatePlaylistThrd : public THvThread {
public:
    // Main thread: registers the running event "generate " + APreset; FFN is the generated
    // list of ARnd (com_settings::GetGNTempFileName).
    TCreatePlaylistThrd(const QString& AProgram, const QStringList& AArgs, const QString& APreset, qint32 ARnd);
    ~TCreatePlaylistThrd() override;

    // The Id of the event that issued the command; empty: none.
    QString FQId;
    bool FHasEvent = false;

protected:
    void Execute() override;

private:
    QString FPreset;
    QString FProgram;
    QStringList FArgs;
    QString FFN;
    QString FResMsg;
    quint32 FExitCode = 0;
    qint32 FRunningEventId = -1;
    qint32 FRnd = 0; // the list number this run holds
};

namespace thrd_createplaylist {

// A number for a generated list (1 to 99, at random) that no running generator job holds;
// -1 when all are held. Main thread (jobs take their number when they are created there).
qint32 DrawListNumber();
// The data module's StartGenerator: a self-freeing run for the event at AIdx (-1 none).
void StartGenerator(const QString& AProgram, const QStringList& AArgs, const QString& APreset, qint32 ARnd, qint32 AIdx);
// Inserts the generated list (main thread).
void InsertGeneratedPlaylist(bool AHasEvent, const QString& AEventId, const QString& AFileName);
// Waits until every run started so far has ended, serving main-thread calls (tests).
void WaitGenerators(int ATimeoutMs = 60000);

} // namespace thrd_createplaylist
