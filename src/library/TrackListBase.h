// Track-list sources and their state. A track-list row names a source: a folder (optionally
// with its sub-folders) or an M3U playlist, then "*" and hexadecimal flags. This unit keeps,
// per source, the loaded file list, the last chosen track and the weighted selector, the
// per-source locks that keep selections of one source one at a time, and the state cache
// Temp/TrackList_v2.cache of the data folder that carries the last chosen tracks across runs.
// The selecting operations are TTrackList's (TrackList.h).
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "BaseType.h"
#include "clock.h"
#include "cv_trackselector.h"
#include "hv_persist.h"

// Source flag bits.
inline constexpr qint32 tlfRandom = 1;
inline constexpr qint32 tlfSubFolders = 4;
inline constexpr qint32 tlfIgnoreRepeat = 8;
inline constexpr qint32 tlfSeries = 16;

// State of one source.
class TTrackListItem {
public:
    TTrackListItem();
    std::unique_ptr<TTrackSelector> FSelector; // stWeighted, sized to Tracks
    TPlaylistEntryArr Tracks;                  // one entry per file, in source order
    qint32 SrcHash = 0;                        // hash of the file list when loaded
    bool Loading = false;
    platform::TDateTime LastAccess = 0;        // station clock
    QString LastSelectedFN;
    qint32 LastSelectedIdx = -1;
    bool IsTrackSelected = false;
    qint32 SerialNumber = 0;
    // Hash of the files in plain (ordinal) order: an unchanged folder is recognised without
    // sorting it naturally again.
    qint32 ScanKey = 0;
};

// A source's lock. Locked: some thread holds it or waits for it.
class TTLCriticalSection {
public:
    std::recursive_mutex CS;
    qint32 Users = 0; // holders and waiters; changed under TLCSLock
    bool Locked() const { return Users > 0; }
};

// The state cache's items.
class TTrackListStateItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Src MEMBER Src)
    Q_PROPERTY(double D MEMBER D)
    Q_PROPERTY(QString LastFN MEMBER LastFN)
    Q_PROPERTY(int LastIdx MEMBER LastIdx)
public:
    Q_INVOKABLE explicit TTrackListStateItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Src;
    double D = 0;
    QString LastFN;
    int LastIdx = 0;
};

class TTrackListStateItemC : public TOwnedCollection<TTrackListStateItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTrackListStateItemC(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

class TTrackListState : public QObject {
    Q_OBJECT
    Q_PROPERTY(TTrackListStateItemC* C READ C)
public:
    Q_INVOKABLE explicit TTrackListState(QObject* parent = nullptr) : QObject(parent) {}
    TTrackListStateItemC* C() const { return FC; }

private:
    TTrackListStateItemC* const FC = new TTrackListStateItemC(this);
};

namespace TrackListBase {

// 0 running; 1 the main thread asks selections elsewhere to give way; 2 stopped for good
// (after the final state save).
extern std::atomic<qint32> TLStopState;

// The published lookup3 hash (hashlittle) of Data with the initial value InitVal.
quint32 HashLittle(const void* Data, size_t Length, quint32 InitVal);

// The files of a folder with playable extensions, every entry of the folder ("*.*" means every
// name, dot-files included), with sub-folders when ARecurse; not sorted.
void ScanFolder(const QString& AFolder, bool ARecurse, QStringList& AList);

// The cache file of the data folder.
QString StateFileName();

} // namespace TrackListBase

using TTLSerialNumberCallback = std::function<void(qint32& ASerial)>;

class TTrackListCommon : public TTrackListBase {
public:
    TTrackListCommon();
    ~TTrackListCommon() override;

    // The seam's state operations; the selecting four raise until TTrackList overrides them.
    QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) override;
    QString PeekNextTrack(const QString& FN) override;
    bool TrackSelected(const QString& FN) override;
    void InvalidateTL(const QString& FN) override;
    QString GetAnyTrack(const QString& FN) override;
    void GetNextTrackThrd(platform::MessageWindow* AWndHandle, const QString& AFN, bool ARemoveFromList,
                          bool ANoErrMsg) override;
    qint32 GetSerialNumber() override;
    qint32 GetTLSerialNumber(const QString& FN) override;

    void EnterListCS() { FListCS.lock(); }
    void LeaveListCS() { FListCS.unlock(); }
    void EnterTLCS(const QString& FN);
    void LeaveTLCS(const QString& FN);
    bool InsideTLCS(const QString& FN);
    qint32 TLCSLockCount() const { return FTLCSLockCount.load(); }
    // Holds the source lock of FN for its scope.
    class TTLCSGuard {
    public:
        TTLCSGuard(TTrackListCommon& AList, const QString& AFN) : FList(AList), FFN(AFN) { FList.EnterTLCS(FFN); }
        ~TTLCSGuard() { FList.LeaveTLCS(FFN); }
        TTLCSGuard(const TTLCSGuard&) = delete;
        TTLCSGuard& operator=(const TTLCSGuard&) = delete;

    private:
        TTrackListCommon& FList;
        const QString& FFN;
    };

    // The source's file list: a folder sorted naturally on full names, or a playlist's
    // playable entries in list order; empty otherwise.
    static void LoadTrackList(const QString& FN, QStringList& SL);
    // The source's files as found (a folder's unsorted, a playlist's in list order).
    static void ReadSourceFiles(const QString& FN, QStringList& SL, bool& AFolder);
    static void SortNaturally(QStringList& SL);
    // Hash of a file list's text (each line with CR LF, UTF-16LE), initial value 0.
    static qint32 HashOfList(const QStringList& SL);
    static qint32 GetTrackListSourceHash(const QString& FN);

    void LoadState();
    void SaveState(bool Thrd);
    // Waits until background saves have ended (tests, shutdown).
    void WaitForSaves();
    void SetSerialNumberCallback(TTLSerialNumberCallback ACallback);

    // Number of cache writes made (tests).
    qint32 StateWrites() const { return FStateWrites.load(); }

protected:
    static QString Key(const QString& FN) { return FN.toCaseFolded(); }
    // The source's item; null when unknown. The caller holds the dictionary lock.
    TTrackListItem* Find(const QString& FN) const;
    void DoSaveState(bool Final);

    std::atomic<qint32> FThreadCnt{0};
    std::recursive_mutex FListCS;
    std::unordered_map<QString, std::unique_ptr<TTLCriticalSection>> TLCS;
    std::mutex TLCSLock;
    struct TSource {
        QString Src; // the source string as first given
        std::unique_ptr<TTrackListItem> Item;
    };
    std::unordered_map<QString, TSource> FTLS;
    std::atomic<qint32> FTLCSLockCount{0};
    TTLSerialNumberCallback FSerialCB;
    std::mutex FSerialLock;
    std::atomic<qint32> FStateWrites{0};
    std::mutex FSaveLock; // one cache write at a time
};
