/*
 * Decodes an audio file, or a byte range of one, through FFmpeg into interleaved floats with
 * frame-exact positions. SourceFile does the reading and notices when the file is overwritten;
 * readRange confines reads to the range, and libavformat gets its bytes through readBytes and
 * seekBytes. open settles on one of three modes: frames read by mpa::Stream, a packet index, or
 * time stamps. decode copies from pending_, which receiveOne refills by way of sendNext and
 * takeFrame. outPos_ is the number of the next frame to hand out, and takeFrame trims decoded
 * frames against it, which is what makes seeks exact.
 */
#include "filedecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "channel.h"
#include "mediafile.h"
#include "mpegaudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace platform::sound::detail {

// The log level is global to the process, so it is set a single time however many decoders are
// opened.
void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

namespace {

constexpr int kAvioBufferSize = 64 * 1024;

// opaque is the this pointer that open gives to avio_alloc_context, so a decoder has to stay at
// its address while avio_ exists.
int readCb(void* opaque, std::uint8_t* buf, int size) { return static_cast<FileDecoder*>(opaque)->readBytes(buf, size); }
std::int64_t seekCb(void* opaque, std::int64_t offset, int whence) {
    return static_cast<FileDecoder*>(opaque)->seekBytes(offset, whence);
}

// A demuxer never opens other files or addresses named inside a media file.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// How much of the latest read SourceFile keeps, to compare with the file when its size or time
// changes.
constexpr std::size_t kRecentBytes = 4096;


} // namespace

// Reads the head of the range and leaves the decision to the overload for buffers. The position of
// f is moved. A short file is judged by the bytes it has.
bool plainPcmWav(std::FILE* f, std::int64_t start, std::int64_t length) {
    std::vector<std::uint8_t> block(kPlainPcmWavBytes);
    if (fseeko(f, start, SEEK_SET) != 0) return false;
    const std::size_t n =
        std::fread(block.data(), 1, static_cast<std::size_t>(std::min<std::int64_t>(length, kPlainPcmWavBytes)), f);
    return plainPcmWav(block.data(), n);
}

// Walks the chunks up to "data" and answers true only if a PCM format came before it and no sync
// pattern shows in the first 64 KiB of samples. The patterns mark coded audio stored under a PCM
// tag, which must not be taken for plain samples. With a 16-byte format chunk at 12, the next
// chunk is at 36 and the samples start at 44.
bool plainPcmWav(const std::uint8_t* buf, std::size_t n) {
    constexpr std::size_t kScan = 64 * 1024;
    n = std::min(n, kPlainPcmWavBytes);
    if (n < 12 || (std::memcmp(buf, "RIFF", 4) != 0 && std::memcmp(buf, "RF64", 4) != 0) || std::memcmp(buf + 8, "WAVE", 4) != 0)
        return false;
    bool pcm = false;
    std::size_t data = 0;
    for (std::size_t pos = 12; pos + 8 <= n;) {
        const std::uint32_t size = AV_RL32(buf + pos + 4);
        if (std::memcmp(buf + pos, "fmt ", 4) == 0) {
            // The whole format chunk has to lie inside the buffer, which is what allows the reads
            // below. The sub-format word at pos + 32 ends at pos + 34, hence the demand for a size
            // of 26 or more.
            if (size < 16 || pos + 8 + size > n) return false;
            const unsigned tag = AV_RL16(buf + pos + 8);
            // WAVE_FORMAT_EXTENSIBLE names its format in the first word of the sub-format.
            pcm = tag == 1 || (tag == 0xFFFE && size >= 26 && AV_RL16(buf + pos + 32) == 1);
        } else if (std::memcmp(buf + pos, "data", 4) == 0) {
            data = pos + 8;
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + std::size_t(size) + (size & 1);
    }
    if (!pcm || data == 0) return false;
    const std::size_t end = std::min(n, data + kScan);
    static const std::uint8_t kSync[][4] = {
        {0x7F, 0xFE, 0x80, 0x01}, // 16-bit words, big-endian
        {0xFE, 0x7F, 0x01, 0x80}, // 16-bit words, little-endian
        {0x1F, 0xFF, 0xE8, 0x00}, // 14-bit words, big-endian
        {0xFF, 0x1F, 0x00, 0xE8}, // 14-bit words, little-endian
    };
    for (std::size_t i = data; i + 4 <= end; ++i)
        for (const auto& sync : kSync)
            if (buf[i] == sync[0] && std::memcmp(buf + i, sync, 4) == 0) return false;
    return true;
}

// Gives the size of the data chunk, provided its samples begin at dataStart, or -1 when the header
// does not bear that out. A size field of 0xFFFFFFFF is returned as 0, which openMpeg reads as "up
// to the end of the range".
std::int64_t wavDataSize(const std::uint8_t* buf, std::size_t n, std::int64_t dataStart) {
    if (n < 12 || std::memcmp(buf, "RIFF", 4) != 0 || std::memcmp(buf + 8, "WAVE", 4) != 0) return -1;
    for (std::size_t pos = 12; pos + 8 <= n;) {
        const std::uint32_t size = AV_RL32(buf + pos + 4);
        if (std::memcmp(buf + pos, "data", 4) == 0)
            return std::int64_t(pos + 8) == dataStart ? (size == 0xFFFFFFFFu ? 0 : std::int64_t(size)) : -1;
        pos += 8 + std::size_t(size) + (size & 1);
    }
    return -1;
}

// ---- SourceFile ------------------------------------------------------------------------

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

int SourceFile::open(const std::string& path) {
    fd_ = platform::openRegularFile(path);
    if (fd_ < 0) return ErrFileOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return ErrFileOpen;
    // size_ is the length at opening time. checkChange later moves only seenSize_ and seenTime_.
    size_ = seenSize_ = st.st_size;
    seenTime_ = st.st_mtim;
    return 0;
}

// Tells a growing file from one written over. A cheap fstat comes first; only when size or time
// differ are the bytes of the last read fetched again and compared. If they differ or can no
// longer be read in full, replaced_ is set and readAt delivers nothing from then on.
void SourceFile::checkChange() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    if (st.st_size == seenSize_ && st.st_mtim.tv_sec == seenTime_.tv_sec && st.st_mtim.tv_nsec == seenTime_.tv_nsec)
        return;
    // Stored before the comparison, so one change is examined once and not again at each read.
    seenSize_ = st.st_size;
    seenTime_ = st.st_mtim;
    // No read has succeeded yet, so there is nothing to compare with.
    if (recentPos_ < 0) return;
    // A file that grows keeps the bytes already read; one written over does not.
    std::vector<std::uint8_t> now(recent_.size());
    std::size_t got = 0;
    while (got < now.size()) {
        const ssize_t r = ::pread(fd_, now.data() + got, now.size() - got, static_cast<off_t>(recentPos_) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got != now.size() || now != recent_) replaced_ = true;
}

// Fills the buffer as far as the file goes: less than n means the end or an error, and 0 is also
// the answer for a replaced file. Callers that need to tell these apart ask replaced(). pread
// takes its own position, so the descriptor's offset plays no part.
std::size_t SourceFile::readAt(std::int64_t pos, void* buf, std::size_t n) {
    if (fd_ < 0 || pos < 0) return 0;
    checkChange();
    if (replaced_) return 0;
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got > 0) {
        // Only the tail is kept. After a read of 10000 bytes at 0, recent_ holds bytes 5904 to
        // 9999 and recentPos_ is 5904.
        const std::size_t keep = std::min(got, kRecentBytes);
        recent_.assign(out + got - keep, out + got);
        recentPos_ = pos + static_cast<std::int64_t>(got - keep);
    }
    return got;
}

// Interleaved floats from any of FFmpeg's sample formats (integers scaled by 2^(bits-1)).
void toFloat(const AVFrame* fr, int ch, float* dst) {
    const auto fmt = static_cast<AVSampleFormat>(fr->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    const int bps = av_get_bytes_per_sample(fmt);
    const int n = fr->nb_samples;
    if (packed == AV_SAMPLE_FMT_FLT) { // what most decoders give: the floats as they are
        if (!planar) {
            std::memcpy(dst, fr->extended_data[0], static_cast<std::size_t>(n) * ch * sizeof(float));
            return;
        }
        for (int c = 0; c < ch; ++c) {
            const float* src = reinterpret_cast<const float*>(fr->extended_data[c]);
            for (int i = 0; i < n; ++i) dst[static_cast<std::size_t>(i) * ch + c] = src[i];
        }
        return;
    }
    for (int c = 0; c < ch; ++c) {
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = planar ? fr->extended_data[c] + static_cast<std::size_t>(i) * bps
                                           : fr->extended_data[0] + (static_cast<std::size_t>(i) * ch + c) * bps;
            float v = 0;
            switch (packed) {
            case AV_SAMPLE_FMT_U8: v = (static_cast<int>(*p) - 128) / 128.0f; break;
            case AV_SAMPLE_FMT_S16: v = *reinterpret_cast<const std::int16_t*>(p) / 32768.0f; break;
            case AV_SAMPLE_FMT_S32: v = static_cast<float>(*reinterpret_cast<const std::int32_t*>(p) / 2147483648.0); break;
            case AV_SAMPLE_FMT_S64: v = static_cast<float>(static_cast<double>(*reinterpret_cast<const std::int64_t*>(p)) / 9223372036854775808.0); break;
            case AV_SAMPLE_FMT_FLT: v = *reinterpret_cast<const float*>(p); break;
            case AV_SAMPLE_FMT_DBL: v = static_cast<float>(*reinterpret_cast<const double*>(p)); break;
            default: break;
            }
            dst[static_cast<std::size_t>(i) * ch + c] = v;
        }
    }
}

ChannelType typeOf(int codecId) {
    const auto id = static_cast<AVCodecID>(codecId);
    switch (id) {
    case AV_CODEC_ID_MP1: return ChannelType::FileMp1;
    case AV_CODEC_ID_MP2: return ChannelType::FileMp2;
    case AV_CODEC_ID_MP3: return ChannelType::FileMp3;
    case AV_CODEC_ID_FLAC: return ChannelType::FileFlac;
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS: return ChannelType::FileOgg;
    default: break;
    }
    // FFmpeg numbers its PCM codecs in one block from the first audio id up to the first ADPCM id,
    // so a range test covers them all.
    if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT) return ChannelType::FileWav; // PCM family
    return ChannelType::FileOther;
}

FileDecoder::FileDecoder() = default;

FileDecoder::~FileDecoder() {
    if (frame_) av_frame_free(&frame_);
    if (pkt_) av_packet_free(&pkt_);
    if (dec_) avcodec_free_context(&dec_);
    closeDemuxer();
}

// avformat_close_input leaves a custom AVIOContext alone, so it is released here. Its buffer is
// freed through avio_->buffer because libavformat may have swapped the one open allocated. The
// pointers end up null, so the destructor can call this again after open has done so.
void FileDecoder::closeDemuxer() {
    if (fmt_) avformat_close_input(&fmt_);
    if (avio_) {
        av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }
}

// Positions count from the start of the range. With a range of 500 bytes, asking for 64 at 490
// gives 10.
std::size_t FileDecoder::readRange(std::int64_t pos, std::uint8_t* buf, std::size_t n) {
    if (pos < 0 || pos >= rangeLen_) return 0;
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), rangeLen_ - pos));
    return file_->readAt(rangeStart_ + pos, buf, n);
}

int FileDecoder::readBytes(std::uint8_t* buf, int size) {
    if (size <= 0) return 0;
    const std::size_t got = readRange(filePos_, buf, static_cast<std::size_t>(size));
    filePos_ += static_cast<std::int64_t>(got);
    // libavformat expects AVERROR_EOF at the end of the data and not a count of 0.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t FileDecoder::seekBytes(std::int64_t offset, int whence) {
    // AVSEEK_FORCE is a flag added to whence and has to go before the comparisons. AVSEEK_SIZE is
    // a question about the length and does not move the position.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return rangeLen_;
    std::int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? filePos_ + offset : rangeLen_ + offset;
    // The end itself is a valid target; the next read there reports the end of the file.
    if (target < 0 || target > rangeLen_) return -1;
    filePos_ = target;
    return target;
}

// Returns 0 or an error code. The range is cut to the file: in 1000 bytes, offset 200 and length
// 500 give bytes 200 to 699, and a length of 0 or less reaches to the end. What has been allocated
// when an error returns is left to the destructor.
int FileDecoder::open(const std::string& path, std::int64_t offset, std::int64_t rangeLength) {
    quietLogs();
    file_ = std::make_shared<SourceFile>();
    if (const int e = file_->open(path)) return e;
    const std::int64_t size = file_->size();
    rangeStart_ = std::clamp<std::int64_t>(offset, 0, size);
    rangeLen_ = size - rangeStart_;
    if (rangeLength > 0) rangeLen_ = std::min(rangeLen_, rangeLength);
    if (rangeLen_ <= 0) return ErrFileFormat;
    bool plainPcm = false;
    std::uint8_t riff[12];
    // Twelve bytes decide whether the larger block for plainPcmWav is worth reading.
    if (readRange(0, riff, sizeof riff) == sizeof riff &&
        (std::memcmp(riff, "RIFF", 4) == 0 || std::memcmp(riff, "RF64", 4) == 0) && std::memcmp(riff + 8, "WAVE", 4) == 0) {
        std::vector<std::uint8_t> head(kPlainPcmWavBytes);
        plainPcm = plainPcmWav(head.data(), readRange(0, head.data(), head.size()));
    }

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kAvioBufferSize));
    avio_ = avio_alloc_context(buffer, kAvioBufferSize, 0, this, readCb, nullptr, seekCb);
    if (!avio_) {
        // The buffer passes to the context only on success, so here it is still ours to free.
        av_free(buffer);
        return ErrMemory;
    }
    fmt_ = avformat_alloc_context();
    if (!fmt_) return ErrMemory;
    fmt_->pb = avio_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt_->io_open = &refuseNestedOpen;
    // plainPcmWav has already looked through the samples, so FFmpeg may stop probing for another
    // codec after one packet.
    if (plainPcm) fmt_->max_probe_packets = 1;
    if (avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0) {
        fmt_ = nullptr; // freed by FFmpeg on failure
        return ErrFileFormat;
    }
    // Where the demuxer left the reader after the header: the start of the sample data of
    // uncompressed files, the first frame of MPEG audio.
    const std::int64_t dataStart = avio_tell(fmt_->pb);
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return ErrFileFormat;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return stream_ == AVERROR_DECODER_NOT_FOUND ? ErrCodec : ErrFileFormat;
    AVStream* st = fmt_->streams[stream_];
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    dec_ = avcodec_alloc_context3(codec);
    if (!dec_ || avcodec_parameters_to_context(dec_, st->codecpar) < 0) return ErrCodec;
    dec_->pkt_timebase = st->time_base;
    const AVCodecID id = st->codecpar->codec_id;
    const bool mpeg = id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
    // Without this flag libavcodec would drop the samples itself, and the cut by startSkip_ would
    // come on top of that.
    if (mpeg) dec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL; // delay and padding are cut here
    if (avcodec_open2(dec_, codec, nullptr) < 0) return ErrCodec;
    rate = dec_->sample_rate;
    channels = dec_->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0 || channels > 32) return ErrFileFormat;
    type = typeOf(id);
    startTs_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!pkt_ || !frame_) return ErrMemory;
    const bool rawMpeg = mpeg && std::strcmp(fmt_->iformat->name, "mp3") == 0;
    const bool wavMpeg = mpeg && std::strcmp(fmt_->iformat->name, "wav") == 0;
    // openMpeg is tried for bare MPEG files and for MPEG in WAV. When it declines, or when the
    // container is another one, the packet index below takes over. mode_ is set before seek
    // because seek branches on it.
    if ((rawMpeg || wavMpeg) && openMpeg(dataStart, wavMpeg)) {
        mode_ = Mode::Mpeg;
        endsAtLength_ = true;
        closeDemuxer(); // the frames are read here from now on
        if (!seek(0)) return ErrFileFormat;
    } else if (rawMpeg && noMpegFrames_) {
        return file_->replaced() ? ErrFileOpen : ErrFileFormat; // tags, a tag frame, nothing to play
    } else if (mpeg) {
        mode_ = Mode::PacketIndex;
        endsAtLength_ = true;
        // buildIndex runs the demuxer to the end of the input, so the seek to 0 is needed before
        // anything can be decoded.
        if (!buildIndex() || !seek(0)) return file_->replaced() ? ErrFileOpen : ErrFileFormat;
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        length = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        // A cut-off uncompressed file (a recording that was never finished) holds fewer
        // frames than its header claims: its length is what is there.
        const int bits = av_get_bits_per_sample(id);
        if (bits > 0 && bits % 8 == 0 && dataStart >= 0) {
            const std::int64_t frameBytes = std::int64_t(bits / 8) * channels;
            // With the data at 44 in a range of 4044 bytes, 16-bit stereo has room for 4000 / 4 =
            // 1000 frames, whatever the header says.
            length = std::min(length, std::max<std::int64_t>(0, (rangeLen_ - dataStart) / frameBytes));
            endsAtLength_ = true; // also when the file grows while it is read
        }
    }
    // A file with nothing to play (a header, tags, a recording not begun) is no audio file.
    if (length == 0 || atEnd()) return file_->replaced() ? ErrFileOpen : ErrFileFormat;
    return 0;
}

// Finds where the MPEG frames begin and end and hands that stretch to mpa::Stream. False makes
// open fall back to another way, so apart from noMpegFrames_ the members are set only once nothing
// can fail any more.
bool FileDecoder::openMpeg(std::int64_t dataStart, bool inWav) {
    // The ID3v2 tags in front of the first frame, as the demuxer skips them; in a WAV file the
    // frames of its data chunk.
    std::int64_t tagAt = inWav ? dataStart : 0, end = rangeLen_;
    if (inWav) {
        std::vector<std::uint8_t> head(kPlainPcmWavBytes);
        const std::int64_t dataSize = wavDataSize(head.data(), readRange(0, head.data(), head.size()), dataStart);
        if (dataSize < 0) return false;
        if (dataSize > 0) end = std::min(end, dataStart + dataSize);
    }
    // Several tags may follow one another. Each turn moves on by a size above 0, so the loop ends;
    // a tag that claims to run past the range is not skipped.
    while (!inWav) {
        std::uint8_t head[10];
        const std::int64_t tag = readRange(tagAt, head, sizeof head) == sizeof head ? mpa::id3v2Size(head, sizeof head) : 0;
        if (tag <= 0 || tagAt + tag > rangeLen_) break;
        tagAt += tag;
    }
    auto stream = std::make_unique<mpa::Stream>();
    // The reader holds its own reference to the file and copies of the bounds, so it does not
    // depend on this object. Its positions count from rangeStart_, and it stops at end, which in a
    // WAV file may come before the end of the range.
    mpa::ReadAt read = [file = file_, start = rangeStart_, len = end](std::int64_t pos, std::uint8_t* buf,
                                                                          std::size_t n) -> std::size_t {
        if (pos < 0 || pos >= len) return 0;
        return file->readAt(start + pos, buf, static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), len - pos)));
    };
    if (!stream->open(std::move(read), tagAt, dataStart, end, inWav)) {
        noMpegFrames_ = stream->noFrames;
        return false;
    }
    // frameSamples_, startSkip_ and length are all counted at rate, so a stream that disagrees
    // with the decoder cannot be placed on the timeline.
    if (stream->first.sampleRate != rate) return false;
    frameSamples_ = stream->first.samples;
    startSkip_ = stream->skip;
    length = stream->length;
    mpeg_ = std::move(stream);
    return true;
}

// Reads all the packets once without decoding and notes for each its byte position and the number
// of frames before it. 100 packets of 1152 frames with 1105 to skip at the start and 600 at the
// end give a length of 115200 - 1705 = 113495.
bool FileDecoder::buildIndex() {
    AVStream* st = fmt_->streams[stream_];
    std::int64_t raw = 0, skip = 0, discard = 0;
    while (av_read_frame(fmt_, pkt_) >= 0) {
        if (pkt_->stream_index == stream_) {
            std::int64_t dur = pkt_->duration > 0 ? av_rescale_q(pkt_->duration, st->time_base, AVRational{1, rate})
                                                  : (st->codecpar->frame_size > 0 ? st->codecpar->frame_size : 1152);
            std::size_t sz = 0;
            const std::uint8_t* sd = av_packet_get_side_data(pkt_, AV_PKT_DATA_SKIP_SAMPLES, &sz);
            // The side data starts with two little-endian 32-bit counts: the samples to drop at
            // the start and those to drop at the end.
            if (sd && sz >= 8) {
                skip += AV_RL32(sd);
                discard += AV_RL32(sd + 4);
            }
            // Entries are kept in rising byte order, which the binary searches in takeFrame and
            // seekStream rely on. A packet left out of the index still counts towards raw.
            if (pkt_->pos >= 0 && (index_.empty() || pkt_->pos > index_.back().pos)) index_.push_back({pkt_->pos, raw});
            raw += dur;
        }
        av_packet_unref(pkt_);
    }
    if (index_.empty()) return false;
    startSkip_ = skip;
    length = std::max<std::int64_t>(0, raw - skip - discard);
    return true;
}

// Puts the decoded frame on the output timeline, where 0 is the first frame after startSkip_, and
// fills pending_ with the part from outPos_ on. A frame that ends before outPos_ leaves pending_
// empty; this is how warm-up frames after a seek disappear.
bool FileDecoder::takeFrame() {
    const int n = frame_->nb_samples;
    std::int64_t start = nextStart_;
    if (mode_ == Mode::Mpeg) {
        if (frame_->pts != AV_NOPTS_VALUE) start = frame_->pts - startSkip_;
    } else if (mode_ == Mode::PacketIndex) {
        if (frame_->pkt_pos >= 0) {
            auto it = std::lower_bound(index_.begin(), index_.end(), frame_->pkt_pos,
                                       [](const IndexEntry& e, std::int64_t p) { return e.pos < p; });
            // Only an exact match of the byte position is used. Otherwise the frame is taken to
            // follow the previous one, at nextStart_.
            if (it != index_.end() && it->pos == frame_->pkt_pos) start = it->raw - startSkip_;
        }
    } else if (syncFromTs_) {
        std::int64_t ts = frame_->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE)
            start = av_rescale_q(ts - startTs_, fmt_->streams[stream_]->time_base, AVRational{1, rate});
        syncFromTs_ = false;
    }
    lastFrameStart_ = start;
    nextStart_ = start + n;
    std::int64_t end = start + n;
    if (endsAtLength_ && length >= 0) end = std::min(end, length);
    pending_.clear();
    pendingPos_ = 0;
    if (end <= outPos_ || n <= 0) return true;
    // A frame starting after the expected position leaves a gap: silence keeps the timeline.
    std::int64_t gap = std::min<std::int64_t>(std::max<std::int64_t>(0, start - outPos_), rate * 10ll);
    // Frames already passed are left out: with outPos_ at 1000, a frame covering 0 to 1151 is used
    // from its sample 1000.
    std::int64_t from = std::max<std::int64_t>(0, outPos_ - start);
    std::int64_t count = end - start - from;
    const float* samples = nullptr;
    const int frameChannels = frame_->ch_layout.nb_channels;
    convert_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(frameChannels, 1)));
    if (frameChannels == channels) {
        toFloat(frame_, channels, convert_.data());
        samples = convert_.data();
    } else {
        // MPEG audio may change between mono and stereo from frame to frame.
        mapped_.resize(static_cast<std::size_t>(n) * channels);
        if (frameChannels > 0) {
            toFloat(frame_, frameChannels, convert_.data());
            mapChannels(convert_.data(), frameChannels, mapped_.data(), channels, n, true);
        } else {
            std::fill(mapped_.begin(), mapped_.end(), 0.0f);
        }
        samples = mapped_.data();
    }
    pending_.assign(static_cast<std::size_t>(gap) * channels, 0.0f);
    pending_.insert(pending_.end(), samples + static_cast<std::ptrdiff_t>(from) * channels,
                    samples + static_cast<std::ptrdiff_t>(from + count) * channels);
    return true;
}

// Feeds one packet to the decoder. False means the input has ended; true promises no output, since
// the packet may belong to another stream or be damaged. receiveOne therefore asks again.
bool FileDecoder::sendNext() {
    if (mode_ == Mode::Mpeg) {
        const std::uint8_t* data = nullptr;
        int size = 0;
        std::int64_t number = 0;
        if (!mpeg_->next(data, size, number)) return false;
        // av_new_packet adds the zeroed padding that FFmpeg's decoders require behind the data,
        // which is why the frame is copied.
        if (av_new_packet(pkt_, size) < 0) return false;
        std::memcpy(pkt_->data, data, static_cast<std::size_t>(size));
        // The time stamp counts samples from the first MPEG frame, so frame 3 of 1152 samples gets
        // 3456. takeFrame subtracts startSkip_ from it.
        pkt_->pts = pkt_->dts = number * frameSamples_;
        pkt_->duration = frameSamples_;
        avcodec_send_packet(dec_, pkt_); // a damaged frame is skipped
        av_packet_unref(pkt_);
        return true;
    }
    if (av_read_frame(fmt_, pkt_) < 0) return false;
    if (pkt_->stream_index == stream_) avcodec_send_packet(dec_, pkt_); // a damaged packet is skipped
    av_packet_unref(pkt_);
    return true;
}

// Runs FFmpeg's send and receive cycle until one frame has gone through takeFrame. True does not
// mean that pending_ holds samples, so callers have to loop.
bool FileDecoder::receiveOne() {
    for (;;) {
        int r = avcodec_receive_frame(dec_, frame_);
        if (r == 0) {
            takeFrame();
            av_frame_unref(frame_);
            return true;
        }
        // EAGAIN asks for more input. Once the input has ended there is none to give, and going on
        // would loop forever.
        if (r != AVERROR(EAGAIN) || inputEnded_) {
            drained_ = true;
            return false;
        }
        if (!sendNext()) {
            inputEnded_ = true;
            // A null packet starts draining, which brings out the frames the decoder still holds
            // back.
            avcodec_send_packet(dec_, nullptr);
        }
    }
}

// Returns the number of frames written, which is below the request only at the end of the sound or
// when decoding stops. pending_ counts samples, hence the division by channels.
int FileDecoder::decode(float* out, int frames) {
    int done = 0;
    while (done < frames) {
        std::size_t avail = (pending_.size() - pendingPos_) / channels;
        if (avail > 0) {
            int c = static_cast<int>(std::min<std::size_t>(avail, frames - done));
            std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_), static_cast<std::size_t>(c) * channels,
                        out + static_cast<std::size_t>(done) * channels);
            pendingPos_ += static_cast<std::size_t>(c) * channels;
            outPos_ += c;
            done += c;
            continue;
        }
        // pending_ is empty here and takeFrame has already cut it at length, so stopping loses no
        // samples.
        if (drained_ || (endsAtLength_ && length >= 0 && outPos_ >= length)) break;
        if (!receiveOne()) break;
    }
    return done;
}

// May decode in order to find out. Samples found this way wait in pending_ and are not lost to
// decode.
bool FileDecoder::atEnd() {
    while (pendingPos_ >= pending_.size()) {
        if (drained_ || (endsAtLength_ && length >= 0 && outPos_ >= length)) return true;
        if (!receiveOne()) return true;
    }
    return false;
}

// Drops all decoded data and makes frame the next one to hand out. In the Mpeg and PacketIndex
// modes it also moves the input, to an earlier point; in Timed mode seek does that itself.
bool FileDecoder::seekStream(std::int64_t frame) {
    pending_.clear();
    pendingPos_ = 0;
    drained_ = false;
    inputEnded_ = false;
    outPos_ = frame;
    // A decoder that has been drained accepts no packets until it is flushed.
    avcodec_flush_buffers(dec_);
    if (mode_ == Mode::Mpeg) {
        // From enough frames before: layer III frames take their data partly from earlier ones.
        const std::int64_t first = mpeg_->seekFrame((frame + startSkip_) / frameSamples_, mpeg_->warmUpFrames());
        if (first < 0) return false;
        // first lies at or before the target because of the warm-up. Frame 5000 with 1105 to skip
        // is raw sample 6105, in MPEG frame 5; starting at frame 3 gives nextStart_ = 3456 - 1105
        // = 2351.
        nextStart_ = first * frameSamples_ - startSkip_;
        return true;
    }
    if (mode_ == Mode::PacketIndex) {
        // Start some packets early: MPEG audio frames lean on their predecessors.
        std::int64_t raw = frame + startSkip_;
        auto it = std::upper_bound(index_.begin(), index_.end(), raw, [](std::int64_t r, const IndexEntry& e) { return r < e.raw; });
        // upper_bound finds the first packet after the target, so the one before it holds the
        // target: raw 3000 among 0, 1152, 2304 and 3456 gives index 2.
        std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, (it - index_.begin()) - 1);
        std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, j - (type == ChannelType::FileMp3 ? 16 : 3));
        if (av_seek_frame(fmt_, stream_, index_[k].pos, AVSEEK_FLAG_BYTE) < 0) return false;
        avcodec_flush_buffers(dec_);
        nextStart_ = index_[k].raw - startSkip_;
        return true;
    }
    return true;
}

// In Timed mode a demuxer may land after the frame asked for, so the seek is tried from points
// further and further back. For frame 480000 at 48000 Hz these are 480000, 456000, 384000 and 0.
bool FileDecoder::seek(std::int64_t frame) {
    if (mode_ != Mode::Timed) return seekStream(frame);
    AVStream* st = fmt_->streams[stream_];
    // Seek by time stamp somewhat before the frame when the first landing is late.
    const std::int64_t backs[] = {0, rate / 2, rate * 2ll, rate * 10ll, -1};
    for (std::int64_t back : backs) {
        std::int64_t t = back < 0 ? 0 : std::max<std::int64_t>(0, frame - back);
        std::int64_t ts = startTs_ + av_rescale_q(t, AVRational{1, rate}, st->time_base);
        // Clears what the previous try left in pending_ and in the end flags, and sets outPos_ to
        // the target so that takeFrame trims to it.
        seekStream(frame);
        if (av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            if (back < 0) return false;
            continue;
        }
        avcodec_flush_buffers(dec_);
        syncFromTs_ = true;
        // Only an estimate, used if the first frame carries no time stamp.
        nextStart_ = t;
        // Decode up to the first frame that reaches the target.
        bool got = false;
        while (!got && receiveOne()) got = !pending_.empty() || nextStart_ > frame;
        // The stream ended before a frame reached the target. Only a seek to 0 still counts as
        // done.
        if (!got) return frame == 0;
        // A frame that starts at or before the target has been trimmed to it exactly. One that
        // starts later means the landing was late, so the next try begins earlier; from 0 there is
        // nothing earlier, and takeFrame has put silence in the gap.
        if (pending_.empty() || lastFrameStart_ <= frame || t == 0) return true;
    }
    return false;
}

} // namespace platform::sound::detail
