// FFmpeg file decoder: interleaved 32-bit float frames, exact length and frame-exact seek.
// MPEG audio is indexed at open (byte position and sample count of every packet), so its
// encoder delay and padding are honoured exactly and seeks land on the exact frame; other
// formats seek by time stamp and count from the first decoded frame.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sound.h"

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace platform::sound::detail {

// Interleaved floats of `ch` channels from a decoded frame of any sample format.
void toFloat(const AVFrame* fr, int ch, float* dst);
// The channel type of an FFmpeg codec id.
ChannelType typeOf(int codecId);

// Keeps FFmpeg's own log quiet (fatal messages only); called before any FFmpeg use.
void quietLogs();

// FFmpeg tests the samples of a PCM WAV file for coded audio stored as samples (DTS "CD"
// files, in 14- or 16-bit words): its codec probe buffers and tests up to 5 MB of the file at
// every open. True for a file that needs one packet of that probe: a RIFF/RF64 WAVE file of
// PCM samples (format 1, or extensible with a PCM sub-format) whose first 64 KiB of samples,
// read from `start`, hold no DTS sync word. Anything else keeps FFmpeg's full probe.
bool plainPcmWav(std::FILE* f, std::int64_t start, std::int64_t length);

class FileDecoder {
public:
    FileDecoder() = default;
    ~FileDecoder();
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Returns 0 or the error code (2 file, 41 format, 44 codec). With length > 0 only the
    // bytes [offset, offset + length) are read.
    int open(const std::string& path, std::int64_t offset, std::int64_t rangeLength);

    int rate = 0;
    int channels = 0;
    ChannelType type = ChannelType::FileOther;
    std::int64_t length = -1; // frames, -1 unknown

    // Decodes up to `frames` frames; fewer only at the end.
    int decode(float* out, int frames);
    // True when no frame follows (decodes ahead what the next decode() hands out).
    bool atEnd();
    bool seek(std::int64_t frame);

    // AVIO callbacks.
    int readBytes(std::uint8_t* buf, int size);
    std::int64_t seekBytes(std::int64_t offset, int whence);

private:
    struct IndexEntry {
        std::int64_t pos;
        std::int64_t raw; // decoded samples before this packet, encoder delay included
    };
    bool buildIndex();
    bool takeFrame();        // converts the received frame into `pending_`
    bool receiveOne();       // one decoded frame into `pending_`; false at the end
    bool seekStream(std::int64_t frame);

    std::FILE* file_ = nullptr;
    std::int64_t rangeStart_ = 0, rangeLen_ = -1, filePos_ = 0;
    AVIOContext* avio_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::int64_t startTs_ = 0;

    bool indexed_ = false;
    std::vector<IndexEntry> index_;
    std::int64_t startSkip_ = 0;

    std::vector<float> pending_, convert_;
    std::int64_t lastFrameStart_ = 0;
    std::size_t pendingPos_ = 0;
    std::int64_t outPos_ = 0;       // frame index of the next frame handed out
    std::int64_t nextStart_ = 0;    // expected start of the next decoded frame
    bool syncFromTs_ = false;       // take the next frame's position from its time stamp
    bool inputEnded_ = false;
    bool drained_ = false;
};

} // namespace platform::sound::detail
