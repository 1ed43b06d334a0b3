// Length of a media file from its container, for files no decoding channel can open
// (video files).
#include <algorithm>

#include "channel.h"
#include "filedecoder.h"
#include "sound.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace platform::sound {

namespace {

// The container is read through the file opened here (a regular file only), and never opens
// other files or addresses it names.
struct ProbeInput {
    detail::SourceFile file;
    std::int64_t pos = 0;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* in = static_cast<ProbeInput*>(opaque);
        if (size <= 0) return 0;
        const std::size_t got = in->file.readAt(in->pos, buf, static_cast<std::size_t>(size));
        in->pos += static_cast<std::int64_t>(got);
        // A read of no bytes must be reported as AVERROR_EOF, since FFmpeg does not take 0 from a
        // read callback as the end.
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* in = static_cast<ProbeInput*>(opaque);
        whence &= ~AVSEEK_FORCE;
        const std::int64_t size = in->file.size();
        // FFmpeg asks for the size through the same callback, so this is answered before any
        // target is worked out and leaves `pos` alone.
        if (whence == AVSEEK_SIZE) return size;
        const std::int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->pos + offset : size + offset;
        // With a 1000-byte file, SEEK_END and -128 give 872. A target past the end is accepted,
        // and the next read there reports the end.
        if (target < 0) return -1;
        in->pos = target;
        return target;
    }
    static int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }
};

} // namespace

double probeMediaSeconds(const std::string& path) {
    detail::quietLogs();
    ProbeInput in;
    if (path.empty() || in.file.open(path) != 0) {
        detail::setError(ErrFileOpen);
        return -1;
    }
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    // The context keeps a pointer to `in`, so `in` has to outlive it.
    AVIOContext* avio = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &in, &ProbeInput::read, nullptr, &ProbeInput::seek)
                               : nullptr;
    AVFormatContext* fmt = avio ? avformat_alloc_context() : nullptr;
    if (!fmt) {
        if (avio) avio_context_free(&avio);
        // Freeing an AVIO context leaves its buffer allocated, so the buffer is released
        // separately here; av_free accepts null.
        av_free(buffer);
        detail::setError(ErrMemory);
        return -1;
    }
    fmt->pb = avio;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = &ProbeInput::refuseOpen;
    double seconds = -1;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) >= 0) {
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            if (fmt->nb_streams > 0) {
                const AVStream* st = fmt->streams[0];
                // The first stream's duration counts in its own time base: 450000 ticks of 1/90000
                // s make 5 seconds. The container's duration is used only when this gives nothing.
                if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                    seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
            }
            if (seconds < 0 && fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
                seconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
        }
        avformat_close_input(&fmt);
    } // on failure FFmpeg freed the context
    // FFmpeg may have replaced the buffer while probing, so the context's current pointer is
    // freed, not `buffer`.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    // `seconds` is still -1 if opening, stream analysis or both durations failed.
    detail::setError(seconds < 0 ? ErrFileFormat : ErrOk);
    return seconds;
}

} // namespace platform::sound
