/*
 * Feeds files to one background thread that measures each file's level and stores it with the
 * file. TNormalizeQueue is the callers' side: AddFolder lists a folder, starts the worker if there
 * is none and hands the names over. TNormalizeQueueThrd sleeps on an event until work comes, then
 * takes one item per round from the front of FList and passes it to ProcessItem. FLock guards the
 * worker pointer, CS the list and FEventLock the event flag; where locks nest they are taken in
 * that order, which must stay so to rule out a deadlock.
 */
#include "cv_normalize_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <exception>
#include <thread>

#include "BaseType.h"
#include "TagBackend.h"
#include "TagEdit.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_normalize.h"

namespace {

qint64 NowMs() { return platform::Clock::instance().monotonicMs(); }

// ProcessItem asks this for every file it measures, so a changed setting applies from the next
// file on. Without settings, loudness is used.
int NormalizeTypeSetting() {
    const TSystemIni* ini = com_settings::SystemIni();
    return ini ? ini->NormalizeType : cv_normalize::ntLoudness;
}

} // namespace

// ---- TNormalizeQueueThrd -------------------------------------------------------------------

TNormalizeQueueThrd::TNormalizeQueueThrd() : THvThread(true) {}

// The worker uses the members of this object, so a running thread must have ended before they are
// destroyed.
TNormalizeQueueThrd::~TNormalizeQueueThrd() {
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
}

// The items go in before the event is set, and CS is released in between. Set the other way round,
// the worker could wake, find the list empty, reset the event and then sleep with files waiting.
void TNormalizeQueueThrd::AddToQueue(const QStringList& AList, double ATarget, bool ASkip, bool ARemove) {
    {
        std::lock_guard<std::mutex> lock(CS);
        for (const QString& fn : AList) FList.push_back(TNormalizeQueueItem{fn, ATarget, ASkip, ARemove});
    }
    SetEvent();
}

void TNormalizeQueueThrd::ClearQueue() {
    std::lock_guard<std::mutex> lock(CS);
    FList.clear();
}

qint32 TNormalizeQueueThrd::GetQueueSize() {
    std::lock_guard<std::mutex> lock(CS);
    return static_cast<qint32>(FList.size());
}

void TNormalizeQueueThrd::SetEvent() {
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        FEvent = true;
    }
    FEventCond.notify_all();
}

void TNormalizeQueueThrd::ResetEvent() {
    std::lock_guard<std::mutex> lock(FEventLock);
    FEvent = false;
}

// The predicate covers spurious wake-ups and an event set before the wait began; in both cases
// only FEvent decides.
void TNormalizeQueueThrd::WaitEvent() {
    std::unique_lock<std::mutex> lock(FEventLock);
    FEventCond.wait(lock, [this] { return FEvent; });
}

void TNormalizeQueueThrd::Pause(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// Runs on the worker, between the blocks of a measurement, so FLastSleep needs no lock. With the
// last pause noted at 1000, a call at 1300 goes straight on, while one at 1301 notes 1301 and
// pauses.
bool TNormalizeQueueThrd::GetTerminated() {
    const qint64 now = NowMs();
    if (now - FLastSleep > kWorkMs) {
        FLastSleep = now;
        Pause(kPauseMs);
    }
    return Terminated();
}

void TNormalizeQueueThrd::Execute() {
    NameThreadForDebugging("NormalizeQueue");
    // Lowest priority: nice 19 for this thread.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    while (!Terminated()) {
        WaitEvent();
        if (Terminated()) break;
        TNormalizeQueueItem item;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(CS);
            if (FList.empty()) {
                // The event is reset only when the list is found empty, and still under CS, so no
                // item can slip in between the test and the reset. One signal therefore serves a
                // whole folder: for three files, three rounds take an item, the fourth resets the
                // event and the fifth sleeps.
                ResetEvent();
            } else {
                item = std::move(FList.front());
                FList.pop_front();
                have = true;
            }
        }
        if (have && !Terminated()) ProcessItem(item);
    }
}

namespace {

// Puts the level into the file's additional information as it is now: read again under the
// file's write lock, so that what was written meanwhile (during a measurement of minutes)
// stays.
void StoreLevel(const QString& FN, double Level) {
    TagBackend::TFileWriteLock lock(FN);
    TPlaylistEntry fresh;
    if (!(TagEdit::ReadTrackInfo(FN, fresh, TagEdit::rfAddInfoOnly) & TagEdit::rrAddInfo)) return;
    fresh.Level = Level;
    TagEdit::WriteTrackInfo(FN, fresh, TagEdit::wfAddInfoOnly);
}

}  // namespace

void TNormalizeQueueThrd::ProcessItem(const TNormalizeQueueItem& AItem) {
    try {
        TPlaylistEntry entry;
        // Files whose additional information cannot be read are dropped.
        if (!(TagEdit::ReadTrackInfo(AItem.FN, entry, TagEdit::rfAddInfoOnly) & TagEdit::rrAddInfo)) return;
        if (entry.Filename.isEmpty()) entry.Filename = AItem.FN;
        if (AItem.Remove) {
            // Level 0 stands for no stored gain, so a file without one is not written at all.
            if (entry.Level != 0) StoreLevel(AItem.FN, 0);
            return;
        }
        if ((AItem.Skip && entry.Level != 0) || Terminated()) return;
        double level = entry.Level;
        // An abort makes MeasureGain return false, so a stopped measurement leaves the stored
        // level as it was.
        if (cv_normalize::MeasureGain(AItem.FN, AItem.Target, NormalizeTypeSetting(), level,
                                      [this] { return GetTerminated(); }))
            StoreLevel(AItem.FN, level);
    } catch (const std::exception&) {
        // The file is dropped; the queue goes on.
    }
}

// ---- TNormalizeQueue -----------------------------------------------------------------------

TNormalizeQueue::~TNormalizeQueue() { StopThread(); }

// Call with FLock held. FThrd is set only after Start succeeded, so a failed start leaves no
// worker behind and the next AddFolder tries again.
bool TNormalizeQueue::EnsureThread() {
    if (FThrd) return true;
    auto thrd = std::make_unique<TNormalizeQueueThrd>();
    try {
        thrd->Start();
    } catch (const std::exception&) {
        return false;
    }
    FThrd = std::move(thrd);
    return true;
}

bool TNormalizeQueue::AddFolder(const QString& AFolder, double ANormalizeTarget, bool ASkip, bool ARemove) {
    // PATH_MAX counts the encoded bytes with the closing zero, hence >= and not >.
    if (AFolder.isEmpty() || QFile::encodeName(AFolder).size() >= PATH_MAX) return false;
    const QFileInfo info(AFolder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return false;
    QStringList files;
    const QDir dir(AFolder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        files << f.absoluteFilePath();

    // The folder is listed before the lock is taken, so a slow disk does not hold up the other
    // methods.
    std::lock_guard<std::mutex> lock(FLock);
    if (!EnsureThread()) return false;
    FThrd->AddToQueue(files, ANormalizeTarget, ASkip, ARemove);
    return true;
}

bool TNormalizeQueue::ClearQueue() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FThrd) FThrd->ClearQueue();
    return true;
}

qint32 TNormalizeQueue::GetQueueSize() {
    std::lock_guard<std::mutex> lock(FLock);
    return FThrd ? FThrd->GetQueueSize() : 0;
}

void TNormalizeQueue::StopThread() {
    std::unique_ptr<TNormalizeQueueThrd> thrd;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The pointer is moved out under the lock, but the wait happens without it, so
        // GetQueueSize answers 0 meanwhile instead of blocking. A second call finds no worker and
        // returns.
        thrd = std::move(FThrd);
    }
    if (!thrd) return;
    thrd->SetEvent();
    thrd->Terminate();
    thrd->WaitFor();
}

namespace cv_normalize_queue {

TNormalizeQueue& NormalizeQueue() {
    static TNormalizeQueue queue;
    return queue;
}

} // namespace cv_normalize_queue
