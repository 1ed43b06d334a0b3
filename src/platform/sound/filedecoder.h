// FFmpeg file decoder: interleaved 32-bit float frames, exact length and frame-exact seek.
//
// MPEG audio files (MP1, MP2, MP3, and MPEG audio in the data chunk of a WAV file) are read
// frame by frame here (mpegaudio.h), not through FFmpeg's demuxer: their length comes from the
// encoder's frame count where that can be trusted and from a walk over the frame headers
// otherwise, the frame index is built only as far as a seek needs it, and encoder delay and
// padding are cut exactly as FFmpeg's demuxer marks them. MPEG audio in other containers is
// indexed at open by a walk over its packets.
// Other formats seek by time stamp and count from the first decoded frame.
//
// Files are opened only when they are regular files (platform::openRegularFile) and read with
// pread: a file cut short while it is read ends where it was cut, and one written over (its
// bytes already read have changed) ends at once.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "sound.h"

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace platform::sound::detail {

namespace mpa {
class Stream;
}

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
// The same over the first bytes of the file (from `start`), `n` of them.
bool plainPcmWav(const std::uint8_t* buf, std::size_t n);
constexpr std::size_t kPlainPcmWavBytes = 80 * 1024; // what the check reads
// The size of the data chunk of a RIFF WAVE file when its samples begin at `dataStart` (0:
// to the end of the file), from the file's first `n` bytes; -1 when that is not so.
std::int64_t wavDataSize(const std::uint8_t* buf, std::size_t n, std::int64_t dataStart);

// A media file opened for reading.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // 0, or error 2 (missing, unreadable, not a regular file).
    int open(const std::string& path);
    std::int64_t size() const { return size_; }
    // Up to `n` bytes at `pos`: fewer at the end of the file, none past it, and none at all
    // once the file was written over while it was read.
    std::size_t readAt(std::int64_t pos, void* buf, std::size_t n);
    bool replaced() const { return replaced_; }

private:
    void checkChange();

    int fd_ = -1;
    std::int64_t size_ = 0, seenSize_ = 0;
    std::timespec seenTime_{};
    // The last bytes handed out and where they lie: read again when the file changes, to tell
    // a file that grows from one that is written over.
    std::vector<std::uint8_t> recent_;
    std::int64_t recentPos_ = -1;
    bool replaced_ = false;
};

class FileDecoder {
public:
    FileDecoder();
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

    // The MPEG audio reader, when the file is read by it (for tests of its index).
    const mpa::Stream* mpegStream() const { return mpeg_.get(); }

private:
    // How positions are found: by time stamps, by a walk over every packet at open, or by
    // the MPEG audio reader.
    enum class Mode { Timed, PacketIndex, Mpeg };
    struct IndexEntry {
        std::int64_t pos;
        std::int64_t raw; // decoded samples before this packet, encoder delay included
    };
    std::size_t readRange(std::int64_t pos, std::uint8_t* buf, std::size_t n);
    bool openMpeg(std::int64_t dataStart, bool inWav);
    bool buildIndex();
    bool takeFrame();        // converts the received frame into `pending_`
    bool receiveOne();       // one decoded frame into `pending_`; false at the end
    bool sendNext();         // the next packet to the decoder; false at the end of the input
    bool seekStream(std::int64_t frame);
    void closeDemuxer();

    std::shared_ptr<SourceFile> file_;
    std::int64_t rangeStart_ = 0, rangeLen_ = -1, filePos_ = 0;
    AVIOContext* avio_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::int64_t startTs_ = 0;

    Mode mode_ = Mode::Timed;
    bool endsAtLength_ = false;     // the length is exact: nothing after it is handed out
    std::vector<IndexEntry> index_;
    std::unique_ptr<mpa::Stream> mpeg_;
    int frameSamples_ = 0;           // samples per MPEG audio frame
    bool noMpegFrames_ = false;      // the MPEG audio reader found no frame
    std::int64_t startSkip_ = 0;

    std::vector<float> pending_, convert_, mapped_;
    std::int64_t lastFrameStart_ = 0;
    std::size_t pendingPos_ = 0;
    std::int64_t outPos_ = 0;       // frame index of the next frame handed out
    std::int64_t nextStart_ = 0;    // expected start of the next decoded frame
    bool syncFromTs_ = false;       // take the next frame's position from its time stamp
    bool inputEnded_ = false;
    bool drained_ = false;
};

} // namespace platform::sound::detail
