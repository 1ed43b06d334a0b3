// A playlist's ".state" companion file, read the way the player reads it.
// fuzz-cap: 67108864
#include "fuzz_common.h"

#include "cv_utils_state.h"
#include "hv_persist.h"
#include "hv_utils_persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString fn = fuzz::WriteInput(QStringLiteral("list.m3u8.state"), data, size);
    TPlaylistState state;
    try {
        hv_utils::LoadComponentFromFile(&state, fn);
    } catch (const EStreamError&) {
        return 0; // refused, as the player ignores a damaged companion
    }
    // Every field as the player copies it onto its rows.
    double sum = 0;
    for (int i = 0; i < state.C()->Count(); ++i) {
        const TPlaylistStateItem* s = state.C()->Items(i);
        sum += s->FPlayed + s->FScheduled + s->FFadeIn + s->FFadeOut + s->FCueIn + s->FCueOut + s->FMix + s->FLevel;
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}
