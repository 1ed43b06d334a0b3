// The binary component stream ("TPF0") from memory: read into a settings object, and
// converted to the text form and back.
// fuzz-cap: 67108864
#include "fuzz_common.h"

#include "com_settings.h"
#include "cv_utils_state.h"
#include "hv_persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 4;
    const QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
    try {
        switch (which) {
        case 0: {
            TPlayerIni ini;
            hv_persist::BinaryToComponent(&ini, bytes);
            break;
        }
        case 1: {
            TPlaylistState state;
            hv_persist::BinaryToComponent(&state, bytes);
            break;
        }
        case 2:
            hv_persist::TextToBinary(hv_persist::BinaryToText(bytes));
            break;
        case 3:
            hv_persist::BinaryToText(hv_persist::TextToBinary(bytes));
            break;
        }
    } catch (const EStreamError&) {
        // a malformed stream is refused: what the readers promise
    }
    return 0;
}
