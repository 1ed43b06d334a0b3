// An uploaded event set as it is taken in: its events file (the first byte even) or one of its
// playlists (odd: ".m3u", or ".m3u8" when bit 1 is set) rebased into the set's folder, where
// every file name is rewritten to lie in that folder and pseudo-items the remote rule refuses
// become "EPathInvalid!". Errors raise (the import answers them with its error).
// fuzz-cap: 20971520
#include "fuzz_common.h"

#include "com_settings.h"
#include "cv_remote_post.h"
#include "hv_utils_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        com_settings::PlayerIni()->RemoteAllowedFolders = {fuzz::TempDir().path()};
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    const QString folder = fuzz::TempDir().filePath(QStringLiteral("AdsRemote/01")) + QLatin1Char('/');
    hv_utils::DeleteDirectory(folder);
    QDir().mkpath(folder);
    const bool events = !(data[0] & 1);
    const QString name = events ? QStringLiteral("Events.sdl") : (data[0] & 2) ? QStringLiteral("list.m3u8") : QStringLiteral("list.m3u");
    const QString file = folder + name;
    fuzz::WriteFile(file, data + 1, size - 1);
    quint64 sum = 0;
    try {
        if (events)
            cv_remote::RebaseEventsFile(file, folder);
        else
            cv_remote::RebasePlaylist(file, folder);
    } catch (const std::exception&) {
        ++sum;
    }
    sum += quint64(QFileInfo(file).size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
