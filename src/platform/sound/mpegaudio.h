// MPEG audio (layers I-III, MPEG-1, -2 and -2.5) as bytes: frame headers, the Xing/Info/VBRI
// tag of the first frame with the LAME encoder delay and padding, the tags around the audio
// (ID3v2 in front; APEv2, Lyrics3 v2 and ID3v1 behind), and a frame index that is built only
// as far as it is needed.
//
// Frames are counted as FFmpeg's demuxer and parser count them, so that lengths, encoder delay
// and padding come out as a walk over every packet gives them: the frame count of the Xing or
// Info tag stands for the walk when the tag's byte count matches the audio and a chain of
// frames meets the audio's end exactly; otherwise every frame is walked, in large reads.
#pragma once
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform::sound::detail::mpa {

// Reads up to `n` bytes at `pos`; fewer at the end of the data (0 past it).
using ReadAt = std::function<std::size_t(std::int64_t pos, std::uint8_t* buf, std::size_t n)>;

struct Header {
    int version = 0;    // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;      // 1, 2 or 3
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0;    // kb/s
    int frameBytes = 0; // the whole frame, header included
    int samples = 0;    // per channel
};

// Sync, version, layer and sample rate: the same in every frame of one stream.
constexpr std::uint32_t kStreamBits = 0xFFFE0C00u;

// Decodes four header bytes (big-endian); false for anything that is no frame header (free
// format bit rates included).
bool decodeHeader(std::uint32_t bits, Header& h);

// The smallest frame a stream of these fixed bits can have, in bytes.
int smallestFrame(const Header& h);

// The tag in the first frame.
struct InfoTag {
    bool found = false;       // Xing, Info or VBRI
    std::uint32_t frames = 0; // 0: not given
    std::uint32_t bytes = 0;  // 0: not given; the stream from this frame on
    bool delays = false;      // a LAME-style extension (LAME, Lavf, Lavc) gave these:
    int delay = 0, padding = 0;
    bool hasToc = false;
    std::uint8_t toc[100] = {};
};
// Reads the tag of a frame; `frame` holds `size` bytes from the frame's header on.
InfoTag readInfoTag(const std::uint8_t* frame, std::size_t size, const Header& h);

// Bytes of the ID3v2 tag that starts at `p` (header, body and footer), 0 when none does.
std::int64_t id3v2Size(const std::uint8_t* p, std::size_t n);

// Where the audio ends when `end` is the end of the data: before the APEv2, Lyrics3 v2 and
// ID3v1 tags found there (in any order, each at most once). Never below `lowest`.
std::int64_t audioEnd(const ReadAt& read, std::int64_t lowest, std::int64_t end);

// A window over the data, filled by reads of at least `chunk` bytes.
class ByteWindow {
public:
    ByteWindow(const ReadAt* read, std::size_t chunk) : read_(read), chunk_(chunk) {}
    // The bytes [pos, pos + n): how many of them are there (fewer at the end of the data), with
    // `p` pointing at them until the next call.
    std::size_t view(std::int64_t pos, std::size_t n, const std::uint8_t*& p);
    std::int64_t bytesRead() const { return bytesRead_; }

private:
    const ReadAt* read_;
    std::size_t chunk_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t size_ = 0;
    std::int64_t start_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false; // the last read ended with the data
    std::int64_t bytesRead_ = 0;
};

// The frames of one stream between `begin` and `end`: finding them, counting them, reading
// them, and finding where frame n lies.
class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete; // the reader's window points at the stream's own reader
    Stream& operator=(const Stream&) = delete;

    // `begin`: where the first frame (after the ID3v2 tags and the tag frame when that is left
    // out) lies; `tagAt` where the first frame was looked for a tag; `size` the end of the
    // data. In a container (the data chunk of a WAV file) the stream is the frames alone:
    // no tags around them, no Info tag read. False when no frame is found, or for a read error.
    bool open(ReadAt read, std::int64_t tagAt, std::int64_t begin, std::int64_t size, bool inContainer = false);

    Header first;             // the first frame's header
    InfoTag tag;
    bool tagSkipped = false;  // the tag's frame is not audio
    bool counted = false;     // the frame count comes from the tag (no walk at open)
    bool noFrames = false;    // open() found no frame at all
    std::int64_t frames = 0;  // frames in the stream
    std::int64_t skip = 0;    // samples of encoder delay at the start
    std::int64_t length = 0;  // samples of the stream, delay and padding left out

    // Positions the reader on a frame at or before `frame` with at least `warm` frames before
    // `frame` where there are; returns that frame's number, or -1 for a read error.
    std::int64_t seekFrame(std::int64_t frame, int warm);
    // The next frame: its bytes (valid until the next call) and number. False at the end.
    bool next(const std::uint8_t*& data, int& size, std::int64_t& number);
    // Frames a seek should decode before its frame, so that the decoder's state is whole
    // (the bit reservoir of layer III reaches back up to 511 bytes).
    int warmUpFrames() const;

    // Frames known to the index, for tests of the index: from the start, and at the end.
    std::int64_t knownFromStart() const { return fwdCount_; }
    std::int64_t knownAtEnd() const { return tailFirst_ < 0 ? 0 : frames - tailFirst_; }
    // Bytes read by the index so far (walks and anchors; not the frames read for decoding).
    std::int64_t indexBytesRead() const { return indexRead_; }

private:
    static constexpr int kEvery = 32; // frames between two positions kept in the index

    // The frame found from `pos` on: at `pos` when a frame of the stream starts there, else
    // the next place where one does and another follows it. -1 when none is left.
    std::int64_t findFrame(ByteWindow& w, std::int64_t pos, Header& h) const;
    bool headerAt(ByteWindow& w, std::int64_t pos, Header& h) const;
    // Walks from the end of the known start until frame `frame` is known (or the end).
    void walkTo(std::int64_t frame);
    // Counts back from the end (or from the known end part) over the frames from `from` on;
    // false when no unbroken chain of frames leads there.
    bool anchorFrom(std::int64_t from);
    std::int64_t estimate(std::int64_t frame) const;
    void noteForward(std::int64_t number, std::int64_t pos, int bytes);
    std::int64_t discardAtEnd(std::int64_t count) const;
    void dropTail();

    ReadAt read_;
    std::int64_t tagAt_ = 0, begin_ = 0, end_ = 0, size_ = 0;
    std::int64_t indexRead_ = 0;
    // Frames from the start: every kEvery-th frame's position, how many are known and where the
    // one after the last known is looked for.
    std::vector<std::int64_t> fwd_;
    std::int64_t fwdCount_ = 0, fwdEnd_ = 0;
    // Frames at the end, counted back from the tag's frame count: the first known frame and the
    // positions of the frames numbered by multiples of kEvery from it on.
    std::int64_t tailFirst_ = -1, tailFirstPos_ = 0;
    std::deque<std::int64_t> tail_;
    std::int64_t tailBase_ = 0; // number of the frame at tail_[0]

    // The reader.
    ByteWindow readWin_{nullptr, 0};
    std::int64_t readPos_ = 0, readNumber_ = 0;
    std::uint32_t streamBits_ = 0;
};

} // namespace platform::sound::detail::mpa
