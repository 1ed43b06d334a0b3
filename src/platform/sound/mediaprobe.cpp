// Length of a media file from its container, for files no decoding channel can open
// (video files).
#include <filesystem>
#include <system_error>

#include "channel.h"
#include "filedecoder.h"
#include "sound.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform::sound {

double probeMediaSeconds(const std::string& path) {
    detail::quietLogs();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        detail::setError(ErrFileOpen);
        return -1;
    }
    AVFormatContext* fmt = nullptr;
    AVDictionary* opts = nullptr;
    // Playlist-like containers must not reach out to other files or addresses.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&fmt, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        detail::setError(ErrFileFormat);
        return -1;
    }
    double seconds = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        if (fmt->nb_streams > 0) {
            const AVStream* st = fmt->streams[0];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        }
        if (seconds < 0 && fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            seconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    }
    avformat_close_input(&fmt);
    detail::setError(seconds < 0 ? ErrFileFormat : ErrOk);
    return seconds;
}

} // namespace platform::sound
