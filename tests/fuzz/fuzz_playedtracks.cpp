// The played-tracks history file (Temp/PlayedTracks4.dat) read at start-up.
// fuzz-cap: 33554432
#include "fuzz_common.h"

#include "cv_playedhistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    fuzz::WriteFile(cv_playedhistory::PlayedTracksFileName(), data, size);
    cv_playedhistory::Clear();
    cv_playedhistory::LoadPlayedTracks();
    cv_playedhistory::GetRecentTracksText(4);
    cv_playedhistory::SavePlayedTracks();
    return 0;
}
