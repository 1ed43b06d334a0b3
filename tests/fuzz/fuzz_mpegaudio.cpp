// MPEG audio read frame by frame: the tags around the audio, the Info/Xing/VBRI tag, the frame
// count, the index built from the end and from the start, and the frames read from positions
// anywhere; then the same bytes as a file through the file decoder (open, decode, seek), MPEG
// audio in a WAV file included.
// fuzz-cap: 262144
#include "fuzz_common.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filedecoder.h"
#include "mpegaudio.h"

namespace {

namespace mpa = platform::sound::detail::mpa;

void fuzzMpegStream(const uint8_t* data, size_t size)
{
    mpa::ReadAt read = [data, size](std::int64_t pos, std::uint8_t* buf, std::size_t n) -> std::size_t {
        if (pos < 0 || pos >= std::int64_t(size)) return 0;
        n = std::min<std::size_t>(n, size - std::size_t(pos));
        std::memcpy(buf, data + pos, n);
        return n;
    };
    std::int64_t tagAt = 0;
    for (std::int64_t tag; (tag = mpa::id3v2Size(data + tagAt, size - std::size_t(tagAt))) > 0 &&
                           tagAt + tag <= std::int64_t(size);)
        tagAt += tag;
    // Where a demuxer would have found the first frame: at the tag's frame, or after it.
    for (std::int64_t begin : {tagAt, tagAt + (size > 0 ? data[size - 1] : 0) * 4}) {
        mpa::Stream stream;
        if (!stream.open(read, tagAt, begin, std::int64_t(size)))
            continue;
        const int warm = stream.warmUpFrames();
        for (std::int64_t frame : {stream.frames - 1, stream.frames / 2, std::int64_t(0), stream.frames + 5}) {
            if (stream.seekFrame(frame, warm) < 0)
                continue;
            const std::uint8_t* bytes = nullptr;
            int n = 0;
            std::int64_t number = 0;
            for (int i = 0; i < 64 && stream.next(bytes, n, number); ++i) {
                volatile std::uint8_t sink = bytes[n - 1];
                (void)sink;
            }
        }
    }
}

void fuzzFileDecoder(const uint8_t* data, size_t size)
{
    const QString path = fuzz::TempDir().path() + QStringLiteral("/in.mp3");
    fuzz::WriteFile(path, data, size);
    platform::sound::detail::FileDecoder dec;
    if (dec.open(path.toStdString(), 0, 0) != 0)
        return;
    std::vector<float> out(std::size_t(4096) * std::size_t(dec.channels));
    dec.decode(out.data(), 4096);
    if (dec.length > 0) {
        for (std::int64_t at : {dec.length - 1, dec.length / 2, std::int64_t(0)}) {
            if (dec.seek(at))
                dec.decode(out.data(), 4096);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    fuzzMpegStream(data, size);
    fuzzFileDecoder(data, size);
    return 0;
}
