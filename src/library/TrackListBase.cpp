/*
 * Turns a track-list source string into its playable files and keeps what was last chosen from
 * each source, in memory and in a cache file. Reading goes from the source string through a folder
 * scan or a playlist load to a list that can be sorted and hashed. The state sits in one map under
 * FListCS, keyed by the case-folded source; a second map, under TLCSLock, holds one lock per
 * source. A save takes the source lock first and the list lock inside it, so code that waits for a
 * source lock while holding the list lock can deadlock.
 */
#include "TrackListBase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_utils_playable.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "hv_utils_text.h"
#include "m3u_playlist.h"

namespace TrackListBase {

std::atomic<qint32> TLStopState{0};

namespace {

inline quint32 Rot(quint32 x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Mix(quint32& a, quint32& b, quint32& c)
{
    a -= c; a ^= Rot(c, 4); c += b;
    b -= a; b ^= Rot(a, 6); a += c;
    c -= b; c ^= Rot(b, 8); b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4); b += a;
}

inline void Final(quint32& a, quint32& b, quint32& c)
{
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}

// Builds the word from single bytes, so the data needs no alignment. Each byte is widened before
// its shift: bytes 1, 2, 0, 0 give 0x201.
inline quint32 Le32(const quint8* k)
{
    return quint32(k[0]) | quint32(k[1]) << 8 | quint32(k[2]) << 16 | quint32(k[3]) << 24;
}

// stat follows links, so a source that is itself a link to a folder counts as a folder, unlike a
// link met during a scan.
bool IsFolder(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends to out without clearing it. Sub-folders are gathered first and entered after closedir,
// so a deep tree keeps one directory handle open at a time. A folder that cannot be opened adds
// nothing.
void Scan(const QString& folder, bool recurse, QStringList& out, int depth)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* d = ::opendir(native.constData());
    if (!d)
        return;
    QStringList subFolders;
    while (const dirent* e = ::readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        const QString name = QFile::decodeName(e->d_name);
        const QString full = folder + u'/' + name;
        bool dir = e->d_type == DT_DIR;
        // Some file systems leave the type unknown, and for a link it says nothing about the
        // target, so stat decides. A dangling link fails there and is skipped.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            if (::stat(QFile::encodeName(full).constData(), &st) != 0)
                continue;
            // A linked folder is not followed: a link back up would never end.
            dir = S_ISDIR(st.st_mode);
            if (dir && e->d_type == DT_LNK)
                continue;
        }
        if (dir) {
            if (recurse)
                subFolders << full;
        } else if (cv_utils::IsSupportedExt(hv_utils::ExtractFileExt(name))) {
            out << full;
        }
    }
    ::closedir(d);
    // The start folder has depth 0, so folders down to depth 64 are listed and deeper ones left
    // out, which bounds the recursion.
    if (depth < 64)
        for (const QString& s : std::as_const(subFolders))
            Scan(s, true, out, depth + 1);
}

} // namespace

quint32 HashLittle(const void* Data, size_t Length, quint32 InitVal)
{
    const quint8* k = static_cast<const quint8*>(Data);
    quint32 a, b, c;
    a = b = c = 0xdeadbeef + quint32(Length) + InitVal;
    // The test is > 12, not >= 12, so a full last block is left for the switch and Final: 24 bytes
    // make one round and leave 12, 25 bytes make two and leave 1. Case 0 is reached by empty input
    // alone.
    while (Length > 12) {
        a += Le32(k);
        b += Le32(k + 4);
        c += Le32(k + 8);
        Mix(a, b, c);
        Length -= 12;
        k += 12;
    }
    switch (Length) {
    case 12: c += quint32(k[11]) << 24; [[fallthrough]];
    case 11: c += quint32(k[10]) << 16; [[fallthrough]];
    case 10: c += quint32(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += quint32(k[7]) << 24; [[fallthrough]];
    case 7: b += quint32(k[6]) << 16; [[fallthrough]];
    case 6: b += quint32(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += quint32(k[3]) << 24; [[fallthrough]];
    case 3: a += quint32(k[2]) << 16; [[fallthrough]];
    case 2: a += quint32(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    case 0: return c;
    }
    Final(a, b, c);
    return c;
}

void ScanFolder(const QString& AFolder, bool ARecurse, QStringList& AList)
{
    QString folder = AFolder;
    // Scan adds its own slash before each name, so trailing separators go. The size test keeps the
    // root folder "/" from becoming an empty path.
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    Scan(folder, ARecurse, AList, 0);
}

QString StateFileName()
{
    QString dir = com_settings::DataFolder();
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("Temp/TrackList_v2.cache");
}

} // namespace TrackListBase

using namespace TrackListBase;

TTrackListItem::TTrackListItem() : FSelector(std::make_unique<TTrackSelector>(stWeighted)) {}

TTrackListCommon::TTrackListCommon() = default;

TTrackListCommon::~TTrackListCommon()
{
    // A background save uses this object's maps and locks, so it must have ended before they are
    // cleared.
    WaitForSaves();
    {
        std::lock_guard lock(FListCS);
        FTLS.clear();
    }
    std::lock_guard lock(TLCSLock);
    TLCS.clear();
}

QString TTrackListCommon::GetNextTrack(const QString&, bool, bool)
{
    throw std::logic_error("GetNextTrack");
}

QString TTrackListCommon::PeekNextTrack(const QString&)
{
    throw std::logic_error("PeekNextTrack");
}

QString TTrackListCommon::GetAnyTrack(const QString&)
{
    throw std::logic_error("GetAnyTrack");
}

void TTrackListCommon::GetNextTrackThrd(platform::MessageWindow*, const QString&, bool, bool)
{
    throw std::logic_error("GetNextTrackThrd");
}

// The result points into FTLS and is good only while its entry stays there, so use it within the
// same lock hold.
TTrackListItem* TTrackListCommon::Find(const QString& FN) const
{
    const auto it = FTLS.find(Key(FN));
    return it == FTLS.end() ? nullptr : it->second.Item.get();
}

bool TTrackListCommon::TrackSelected(const QString& FN)
{
    std::lock_guard lock(FListCS);
    const TTrackListItem* item = Find(FN);
    return item && item->IsTrackSelected;
}

void TTrackListCommon::InvalidateTL(const QString& FN)
{
    std::lock_guard lock(FListCS);
    if (TTrackListItem* item = Find(FN))
        item->IsTrackSelected = false;
}

qint32 TTrackListCommon::GetSerialNumber()
{
    TTLSerialNumberCallback cb;
    {
        // The callback is copied here and run after the lock is released: FSerialLock is not
        // recursive, so a callback that called SetSerialNumberCallback would otherwise deadlock.
        std::lock_guard lock(FSerialLock);
        cb = FSerialCB;
    }
    qint32 n = 0;
    if (cb)
        cb(n);
    return n;
}

qint32 TTrackListCommon::GetTLSerialNumber(const QString& FN)
{
    std::lock_guard lock(FListCS);
    const TTrackListItem* item = Find(FN);
    return item ? item->SerialNumber : 0;
}

void TTrackListCommon::SetSerialNumberCallback(TTLSerialNumberCallback ACallback)
{
    std::lock_guard lock(FSerialLock);
    FSerialCB = std::move(ACallback);
}

void TTrackListCommon::EnterTLCS(const QString& FN)
{
    ++FTLCSLockCount;
    TTLCriticalSection* cs;
    {
        std::lock_guard lock(TLCSLock);
        auto& slot = TLCS[Key(FN)];
        if (!slot)
            slot = std::make_unique<TTLCriticalSection>();
        cs = slot.get();
        // Counted before the wait, so InsideTLCS reports a source as busy while a thread is still
        // queued. The wait itself must come after TLCSLock is released, because the holder needs
        // that lock in LeaveTLCS to let go.
        ++cs->Users;
    }
    // The lock objects live as long as the track list, so this pointer stays valid.
    cs->CS.lock();
}

// Must run on the thread that entered, once for each EnterTLCS, since the source lock is
// recursive.
void TTrackListCommon::LeaveTLCS(const QString& FN)
{
    --FTLCSLockCount;
    std::lock_guard lock(TLCSLock);
    const auto it = TLCS.find(Key(FN));
    if (it == TLCS.end())
        return;
    it->second->CS.unlock();
    --it->second->Users;
}

bool TTrackListCommon::InsideTLCS(const QString& FN)
{
    // Does not wait: if the lock map is in use the answer is true, so true can also mean that the
    // state could not be checked.
    std::unique_lock lock(TLCSLock, std::try_to_lock);
    if (!lock.owns_lock())
        return true;
    const auto it = TLCS.find(Key(FN));
    return it != TLCS.end() && it->second->Locked();
}

// Appends to SL; a playlist that fails to load adds nothing. AFolder tells the kind of source and
// is true even for a folder without playable files.
void TTrackListCommon::ReadSourceFiles(const QString& FN, QStringList& SL, bool& AFolder)
{
    AFolder = false;
    if (FN.isEmpty())
        return;
    const QString source = hv_utils::GetTrackListSource(FN);
    const qint32 flags = hv_utils::GetTrackListFlags(FN);
    if (source.isEmpty())
        return;
    if (IsFolder(QFile::encodeName(source))) {
        AFolder = true;
        // Flags 5 are tlfRandom plus tlfSubFolders: 5 & 4 is 4, so sub-folders are scanned; flags
        // 1 give 0 and they are not.
        ScanFolder(source, flags & tlfSubFolders, SL);
    } else if (hv_utils::IsPlaylistFile(source)) {
        TPlaylistEntryArr entries;
        if (m3u_playlist::LoadPlaylist(source, entries) != 0)
            return;
        for (const TPlaylistEntry& e : std::as_const(entries))
            if (cv_utils::IsSupportedExt(hv_utils::ExtractFileExt(e.Filename)))
                SL << e.Filename;
    }
}

void TTrackListCommon::SortNaturally(QStringList& SL)
{
    std::sort(SL.begin(), SL.end(), [](const QString& a, const QString& b) {
        const int c = hv_utils::CompareLogical(a, b);
        return c != 0 ? c < 0 : a < b; // names differing only in letter case: a fixed order
    });
}

void TTrackListCommon::LoadTrackList(const QString& FN, QStringList& SL)
{
    // A separate list keeps the sort away from entries the caller already had in SL.
    QStringList found;
    bool folder = false;
    ReadSourceFiles(FN, found, folder);
    if (folder)
        SortNaturally(found);
    SL << found;
}

// The hash depends on order as well as names. The line ends keep "ab", "c" apart from "a", "bc".
// An empty list gives 0xdeadbeef, which is -559038737 as qint32.
qint32 TTrackListCommon::HashOfList(const QStringList& SL)
{
    QString text;
    qsizetype size = 0;
    for (const QString& s : SL)
        size += s.size() + 2;
    text.reserve(size);
    for (const QString& s : SL) {
        text += s;
        text += QLatin1String("\r\n");
    }
    // QString holds UTF-16 in the machine's order; the hash is over little-endian bytes.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the list hash reads UTF-16LE in place");
    // The length is in bytes, two per UTF-16 unit: the list "ab" has 4 units with its CR LF, so 8
    // bytes are hashed.
    return qint32(HashLittle(text.constData(), size_t(text.size()) * 2, 0));
}

qint32 TTrackListCommon::GetTrackListSourceHash(const QString& FN)
{
    QStringList sl;
    LoadTrackList(FN, sl);
    return HashOfList(sl);
}

void TTrackListCommon::SaveState(bool Thrd)
{
    if (!Thrd) {
        DoSaveState(true);
        return;
    }
    // One exchange from 0 to 1 both tests and claims the slot, so two callers cannot both start a
    // thread. A request that finds it taken is dropped, not queued.
    qint32 idle = 0;
    if (!FThreadCnt.compare_exchange_strong(idle, 1))
        return; // a background save is running
    try {
        THvThread* t = THvThread::CreateAnonymousThread([this] {
            try {
                DoSaveState(false);
            } catch (...) {
            }
            // Must run after a failed save too, or WaitForSaves would never return. It is the last
            // use of this object, because the destructor may go on once the count is 0.
            --FThreadCnt;
        });
        t->Start();
    } catch (...) {
        --FThreadCnt;
    }
}

void TTrackListCommon::WaitForSaves()
{
    while (FThreadCnt.load() > 0)
        QThread::msleep(1);
}

void TTrackListCommon::DoSaveState(bool Final)
{
    if (Final)
        TLStopState = 2;
    // The source strings are copied so that the list lock is free again before a source lock is
    // waited for. Each source is then looked up anew, as its entry may have gone meanwhile.
    QStringList sources;
    {
        std::lock_guard lock(FListCS);
        for (const auto& [key, src] : FTLS)
            if (!src.Src.trimmed().isEmpty())
                sources << src.Src;
    }
    TTrackListState state;
    state.setObjectName(QStringLiteral("TrackListState"));
    for (const QString& s : std::as_const(sources)) {
        EnterTLCS(s);
        {
            std::lock_guard lock(FListCS);
            if (const TTrackListItem* item = Find(s)) {
                TTrackListStateItem* it = state.C()->Add();
                it->Src = s;
                it->D = item->LastAccess;
                it->LastFN = item->LastSelectedFN;
                it->LastIdx = item->LastSelectedIdx;
            }
        }
        LeaveTLCS(s);
    }
    std::lock_guard saving(FSaveLock);
    const QString file = StateFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        hv_utils::SaveComponentToTextFile(&state, file);
        // A failed save throws past these two lines, so it is neither counted nor backed up.
        ++FStateWrites;
        hv_utils::BackupFile(file);
    } catch (const std::exception&) {
        // the positions stay in memory
    }
}

void TTrackListCommon::LoadState()
{
    {
        std::lock_guard lock(FListCS);
        FTLS.clear();
    }
    const QString file = StateFileName();
    try {
        hv_utils::RestoreFromBackup(file, true);
    } catch (const std::exception&) {
    }
    if (!QFileInfo(file).isFile())
        return;
    TTrackListState state;
    try {
        hv_utils::LoadComponentFromTextFile(&state, file);
    } catch (const std::exception&) {
        // A damaged cache: the copy of the last good save, else what was read before the fault.
        TTrackListState copy;
        try {
            // The copy is read in full before state is cleared, so a bad copy leaves the partly
            // read entries in place.
            hv_utils::LoadComponentFromTextFile(&copy, file + QStringLiteral(".bak"));
            state.C()->Clear();
            for (int i = 0; i < copy.C()->Count(); ++i) {
                TTrackListStateItem* it = state.C()->Add();
                const TTrackListStateItem* from = copy.C()->Items(i);
                it->Src = from->Src;
                it->D = from->D;
                it->LastFN = from->LastFN;
                it->LastIdx = from->LastIdx;
            }
        } catch (const std::exception&) {
        }
    }
    // The 14 days count on the computer's own clock, not the station's.
    const double now = platform::Clock::instance().now();
    std::lock_guard lock(FListCS);
    for (int i = 0; i < state.C()->Count(); ++i) {
        const TTrackListStateItem* it = state.C()->Items(i);
        // Dates count in days: an age of 14.0 is kept, 14.5 is dropped, and a date in the future
        // gives a negative age and is kept.
        if (it->Src.isEmpty() || now - it->D > 14.0)
            continue;
        TSource& src = FTLS[Key(it->Src)];
        src.Src = it->Src;
        src.Item = std::make_unique<TTrackListItem>();
        src.Item->LastAccess = it->D;
        src.Item->LastSelectedFN = it->LastFN;
        src.Item->LastSelectedIdx = it->LastIdx;
    }
}
