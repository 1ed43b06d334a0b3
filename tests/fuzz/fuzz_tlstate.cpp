// The track-list state cache (Temp/TrackList_v2.cache) read at start-up, then saved again.
// fuzz-cap: 67108864
#include "fuzz_common.h"

#include "TrackListBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString file = TrackListBase::StateFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Drops a backup an earlier input may have left, so each run starts from its own bytes.
    QFile::remove(file + QStringLiteral(".bak"));
    fuzz::WriteFile(file, data, size);
    TTrackListCommon list;
    list.LoadState();
    list.TrackSelected(QStringLiteral("/music*1"));
    list.GetTLSerialNumber(QStringLiteral("/music*1"));
    list.SaveState(true);
    // Must come before the next input rewrites the same file, or a save still running could mix
    // with it.
    list.WaitForSaves();
    TrackListBase::TLStopState = 0;
    return 0;
}
