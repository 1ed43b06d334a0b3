// Container item strings ("container=" with URL-encoded names joined by "|") as playlists,
// events and remote callers hand them in: decoded (a malformed "%" raises its typed error),
// encoded back, which must decode to the same names, and added to a playlist as rows.
// fuzz-cap: none
#include "fuzz_common.h"

#include "audio_playback.h"
#include "cv_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString s = QStringLiteral("container=") + fuzz::Text(data, size);
    quint64 sum = 0;
    try {
        const QStringList names = cv_container::DecodeContainer(s);
        const QString again = cv_container::EncodeContainer(names);
        if (cv_container::DecodeContainer(again) != names) __builtin_trap();
        if (!names.isEmpty() && cv_container::GetContainerFirstFile(again) != names.first()) __builtin_trap();
        sum += quint64(names.size() + again.size());
    } catch (const EConvertError&) {
        ++sum;
    }
    try {
        sum += quint64(cv_container::GetContainerFirstFile(s).size());
    } catch (const EConvertError&) {
        ++sum;
    }
    static TPlaylist* list = new TPlaylist; // one list for the run, emptied each time
    try {
        sum += quint64(cv_container::AddContainerTracks(s, list, size % 3 == 0 ? 0 : -1, size & 1));
    } catch (const EConvertError&) {
        ++sum; // the rows before the bad name stay
    }
    sum += quint64(list->Count());
    sum += quint64(cv_container::PlaylistToContainer(list).size());
    list->ClearPlaylist(cfAll);
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
