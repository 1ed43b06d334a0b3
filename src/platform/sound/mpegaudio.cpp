#include "mpegaudio.h"

#include <algorithm>
#include <cstring>

namespace platform::sound::detail::mpa {

namespace {

constexpr int kBitrates[2][3][15] = {
    {// MPEG-1, layers I, II, III
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {// MPEG-2 and 2.5
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kRates[3] = {44100, 48000, 32000};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

int frameBytesOf(int layer, bool lsf, int bitrate, int rate, int padding) {
    switch (layer) {
    case 1: return (bitrate * 12000 / rate + padding) * 4;
    case 2: return bitrate * 144000 / rate + padding;
    default: return bitrate * 144000 / (rate << (lsf ? 1 : 0)) + padding;
    }
}

} // namespace

bool decodeHeader(std::uint32_t bits, Header& h) {
    if ((bits & 0xFFE00000u) != 0xFFE00000u) return false;
    const int versionBits = (bits >> 19) & 3, layerBits = (bits >> 17) & 3;
    const int bitrateIndex = (bits >> 12) & 15, rateIndex = (bits >> 10) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || bitrateIndex == 0 || rateIndex == 3) return false;
    const bool lsf = versionBits != 3;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.sampleRate = kRates[rateIndex] >> (versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
    h.channels = ((bits >> 6) & 3) == 3 ? 1 : 2;
    h.bitrate = kBitrates[lsf ? 1 : 0][h.layer - 1][bitrateIndex];
    h.frameBytes = frameBytesOf(h.layer, lsf, h.bitrate, h.sampleRate, (bits >> 9) & 1);
    h.samples = h.layer == 1 ? 384 : (h.layer == 3 && lsf) ? 576 : 1152;
    return h.frameBytes >= 4;
}

int smallestFrame(const Header& h) {
    const bool lsf = h.version != 1;
    return std::max(4, frameBytesOf(h.layer, lsf, kBitrates[lsf ? 1 : 0][h.layer - 1][1], h.sampleRate, 0));
}

InfoTag readInfoTag(const std::uint8_t* frame, std::size_t size, const Header& h) {
    InfoTag t;
    if (h.layer != 3) return t;
    const bool lsf = h.version != 1, mono = h.channels == 1;
    // Xing or Info after the side information.
    std::size_t at = 4 + (lsf ? (mono ? 9 : 17) : (mono ? 17 : 32));
    auto have = [&](std::size_t n) { return at + n <= size; };
    if (have(8) && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
        t.found = true;
        const std::uint32_t flags = be32(frame + at + 4);
        at += 8;
        if ((flags & 1) && have(4)) {
            t.frames = be32(frame + at);
            at += 4;
        }
        if ((flags & 2) && have(4)) {
            t.bytes = be32(frame + at);
            at += 4;
        }
        if ((flags & 4) && have(100)) {
            std::memcpy(t.toc, frame + at, 100);
            t.hasToc = true;
            at += 100;
        }
        if (flags & 8) at += 4;
        // The LAME extension: a version string, then encoder delay and padding 21 bytes on.
        if (have(24) && (std::memcmp(frame + at, "LAME", 4) == 0 || std::memcmp(frame + at, "Lavf", 4) == 0 ||
                         std::memcmp(frame + at, "Lavc", 4) == 0)) {
            const std::uint32_t v = (std::uint32_t(frame[at + 21]) << 16) | (std::uint32_t(frame[at + 22]) << 8) |
                                    frame[at + 23];
            t.delays = true;
            t.delay = int(v >> 12);
            t.padding = int(v & 4095);
        }
        return t;
    }
    // VBRI, 32 bytes after the header.
    at = 4 + 32;
    if (have(18) && std::memcmp(frame + at, "VBRI", 4) == 0) {
        t.found = true;
        if (frame[at + 4] == 0 && frame[at + 5] == 1) {
            t.bytes = be32(frame + at + 10);
            t.frames = be32(frame + at + 14);
        }
    }
    return t;
}

std::int64_t id3v2Size(const std::uint8_t* p, std::size_t n) {
    if (n < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF || (p[6] & 0x80) ||
        (p[7] & 0x80) || (p[8] & 0x80) || (p[9] & 0x80))
        return 0;
    const std::int64_t body = (std::int64_t(p[6]) << 21) | (std::int64_t(p[7]) << 14) | (std::int64_t(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

std::int64_t audioEnd(const ReadAt& read, std::int64_t lowest, std::int64_t end) {
    bool id3v1 = false, ape = false, lyrics = false;
    std::uint8_t b[128];
    for (bool more = true; more;) {
        more = false;
        if (!id3v1 && end - 128 >= lowest && read(end - 128, b, 128) == 128 && std::memcmp(b, "TAG", 3) == 0) {
            end -= 128;
            id3v1 = more = true;
            continue;
        }
        if (!ape && end - 32 >= lowest && read(end - 32, b, 32) == 32 && std::memcmp(b, "APETAGEX", 8) == 0) {
            // The size counts the items and the footer; a header flag adds the header.
            const std::int64_t size = le32(b + 12) + ((le32(b + 20) & 0x80000000u) ? 32 : 0);
            if (size >= 32 && end - size >= lowest) {
                end -= size;
                ape = more = true;
                continue;
            }
        }
        if (!lyrics && end - 15 >= lowest && read(end - 15, b, 15) == 15 && std::memcmp(b + 6, "LYRICS200", 9) == 0) {
            std::int64_t size = 0;
            bool digits = true;
            for (int i = 0; i < 6; ++i) {
                digits = digits && b[i] >= '0' && b[i] <= '9';
                size = size * 10 + (b[i] - '0');
            }
            if (digits && size >= 11 && end - 15 - size >= lowest) {
                end -= 15 + size;
                lyrics = more = true;
            }
        }
    }
    return end;
}

std::size_t ByteWindow::view(std::int64_t pos, std::size_t n, const std::uint8_t*& p) {
    const std::int64_t held = start_ + static_cast<std::int64_t>(len_);
    if (len_ > 0 && pos >= start_ && (pos + static_cast<std::int64_t>(n) <= held || (eof_ && pos <= held))) {
        p = buf_.get() + (pos - start_);
        return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), held - pos));
    }
    const std::size_t want = std::max(chunk_, n);
    if (size_ < want) {
        buf_.reset(new std::uint8_t[want]);
        size_ = want;
    }
    start_ = pos;
    len_ = pos < 0 ? 0 : (*read_)(pos, buf_.get(), want);
    eof_ = len_ < want;
    bytesRead_ += static_cast<std::int64_t>(len_);
    p = buf_.get();
    return std::min(n, len_);
}

bool Stream::headerAt(ByteWindow& w, std::int64_t pos, Header& h) const {
    if (pos < begin_ || pos + 4 > end_) return false;
    const std::uint8_t* p = nullptr;
    if (w.view(pos, 4, p) < 4) return false;
    const std::uint32_t bits = be32(p);
    if (streamBits_ != 0 && (bits & kStreamBits) != streamBits_) return false;
    return decodeHeader(bits, h);
}

std::int64_t Stream::findFrame(ByteWindow& w, std::int64_t pos, Header& h) const {
    if (headerAt(w, pos, h)) return pos;
    // Lost: the next header of the stream with another one right after it (or the end).
    for (std::int64_t p = pos + 1; p + 4 <= end_;) {
        const std::uint8_t* d = nullptr;
        const std::size_t n = w.view(p, 4096, d);
        if (n < 4) return -1;
        const void* ff = std::memchr(d, 0xFF, n - 3);
        if (!ff) {
            p += static_cast<std::int64_t>(n - 3);
            continue;
        }
        const std::int64_t at = p + (static_cast<const std::uint8_t*>(ff) - d);
        Header next;
        if (headerAt(w, at, h) &&
            (at + h.frameBytes >= end_ || headerAt(w, at + h.frameBytes, next)))
            return at;
        p = at + 1;
    }
    return -1;
}

void Stream::noteForward(std::int64_t number, std::int64_t pos, int bytes) {
    if (number % kEvery == 0) fwd_.push_back(pos);
    fwdCount_ = number + 1;
    fwdEnd_ = pos + bytes;
}

void Stream::dropTail() {
    tailFirst_ = -1;
    tail_.clear();
    counted = false;
}

void Stream::walkTo(std::int64_t frame) {
    // Large reads for a long walk, no more than the way there for a short one.
    const std::int64_t way = std::min(counted && frame < frames ? estimate(frame) - fwdEnd_ : end_, end_ - fwdEnd_);
    ByteWindow w(&read_, static_cast<std::size_t>(std::clamp<std::int64_t>(way + 16 * 1024, 16 * 1024, 1 << 20)));
    Header h;
    while (fwdCount_ <= frame) {
        const std::int64_t p = findFrame(w, fwdEnd_, h);
        if (tailFirst_ >= 0 && (fwdCount_ >= tailFirst_ || p >= tailFirstPos_ || p < 0)) {
            if (fwdCount_ == tailFirst_ && p == tailFirstPos_) break; // the rest is known from the end
            // The frames counted from the start do not meet those counted back from the end:
            // the tag's count is wrong. The frames from the start are the ones there are.
            dropTail();
        }
        if (p < 0) break;
        noteForward(fwdCount_, p, h.frameBytes);
    }
    indexRead_ += w.bytesRead();
}

bool Stream::anchorFrom(std::int64_t from) {
    const std::int64_t stopPos = tailFirst_ >= 0 ? tailFirstPos_ : end_;
    const std::int64_t stopNumber = tailFirst_ >= 0 ? tailFirst_ : frames;
    ByteWindow w(&read_, static_cast<std::size_t>(std::clamp<std::int64_t>(stopPos - from + 8, 4096, 1 << 20)));
    std::vector<std::int64_t> chain;
    bool ok = false;
    Header h;
    for (std::int64_t p = std::max(from, begin_); p + 4 <= stopPos && !ok;) {
        const std::uint8_t* d = nullptr;
        const std::size_t n = w.view(p, 4096, d);
        if (n < 4) break;
        const std::size_t lim = std::min<std::size_t>(n, static_cast<std::size_t>(stopPos - p));
        if (lim < 4) break;
        const void* ff = std::memchr(d, 0xFF, lim - 3);
        if (!ff) {
            p += static_cast<std::int64_t>(lim - 3);
            continue;
        }
        const std::int64_t at = p + (static_cast<const std::uint8_t*>(ff) - d);
        chain.clear();
        std::int64_t q = at;
        while (q < stopPos && headerAt(w, q, h)) {
            chain.push_back(q);
            q += h.frameBytes;
        }
        if (q == stopPos && chain.size() >= 3) {
            ok = true;
            break;
        }
        // A long chain that breaks off: something other than frames lies on the way.
        if (chain.size() >= 8) break;
        p = at + 1;
    }
    indexRead_ += w.bytesRead();
    if (!ok) return false;
    // The first frames of a chain may have started on a false header; from the third on it
    // runs on the stream's own frames.
    const std::int64_t first = stopNumber - static_cast<std::int64_t>(chain.size());
    if (first < 0 || (chain.front() == begin_ && first != 0)) return false;
    const std::int64_t keptFirst = first + 2;
    std::vector<std::int64_t> marks;
    std::int64_t base = (keptFirst + kEvery - 1) / kEvery * kEvery;
    for (std::int64_t n = base; n < stopNumber; n += kEvery) marks.push_back(chain[static_cast<std::size_t>(n - first)]);
    if (tailFirst_ < 0) {
        tail_.assign(marks.begin(), marks.end());
    } else {
        tail_.insert(tail_.begin(), marks.begin(), marks.end());
    }
    tailBase_ = base;
    tailFirst_ = keptFirst;
    tailFirstPos_ = chain[2];
    return true;
}

std::int64_t Stream::estimate(std::int64_t frame) const {
    if (frames <= 0) return begin_;
    if (tag.hasToc && tag.bytes > 0) {
        const double pct = std::clamp(100.0 * double(frame) / double(frames), 0.0, 99.999);
        const int i = static_cast<int>(pct);
        const double a = tag.toc[i], b = i < 99 ? tag.toc[i + 1] : 256.0;
        return tagAt_ + static_cast<std::int64_t>((a + (b - a) * (pct - i)) / 256.0 * double(tag.bytes));
    }
    return begin_ + static_cast<std::int64_t>(double(end_ - begin_) * double(frame) / double(frames));
}

std::int64_t Stream::discardAtEnd(std::int64_t count) const {
    if (!tag.delays) return 0;
    std::int64_t nd = tag.frames;
    // FFmpeg takes a file that runs on well past the tag's byte count for joined files and
    // drops the count (counting from the tag's frame header on).
    const std::int64_t after = std::max<std::int64_t>(0, size_ - tagAt_ - 4), bytes = tag.bytes;
    if (bytes > 0 && after > bytes && after - bytes > (bytes >> 4)) nd = 0;
    if (nd <= 0) return 0;
    const std::int64_t spf = first.samples;
    const std::int64_t firstDiscard = nd * spf - tag.padding + 529, lastDiscard = nd * spf;
    std::int64_t sum = 0;
    for (std::int64_t k = std::max<std::int64_t>(0, firstDiscard / spf - 1); k < std::min(count, nd); ++k) {
        const std::int64_t start = k * spf, end = start + spf;
        if (end >= firstDiscard && start < lastDiscard) sum += std::min(end - firstDiscard, spf);
    }
    return sum;
}

bool Stream::open(ReadAt read, std::int64_t tagAt, std::int64_t begin, std::int64_t size, bool inContainer) {
    read_ = std::move(read);
    // Small reads while decoding: a file cut short or written over is noticed soon.
    readWin_ = ByteWindow(&read_, 16 * 1024);
    size_ = size;
    tagAt_ = tagAt;
    begin_ = std::min(tagAt, begin);
    end_ = inContainer ? size : audioEnd(read_, begin_, size);
    ByteWindow w(&read_, 4096);
    // The tag of the first frame (in a file of MPEG audio alone).
    Header th;
    const std::uint8_t* d = nullptr;
    std::uint32_t tagBits = 0;
    if (!inContainer && headerAt(w, tagAt, th)) {
        const std::size_t n = w.view(tagAt, 256, d);
        tagBits = be32(d);
        tag = readInfoTag(d, n, th);
        tagSkipped = tag.found && (tag.frames != 0 || tag.bytes != 0);
    }
    if (tagSkipped && begin < tagAt + th.frameBytes) return false;
    if (begin < tagAt) return false;
    begin_ = begin;
    // The stream is that of its first frame.
    const std::int64_t at = findFrame(w, begin_, first);
    if (at < 0 || w.view(at, 4, d) < 4) {
        noFrames = true;
        return false;
    }
    streamBits_ = be32(d) & kStreamBits;
    begin_ = at;
    fwdEnd_ = begin_;
    skip = tag.delays ? tag.delay + 529 : 0;
    indexRead_ += w.bytesRead();

    // The tag's frame count stands for a walk when an encoder that counts as FFmpeg does wrote
    // it (LAME, or FFmpeg itself), its byte count is the stream's, its frame is one of the
    // stream, and frames lead exactly to the end of the audio.
    if (tagSkipped && tag.delays && tag.frames > 0 && tag.bytes > 0 && std::int64_t(tag.bytes) == end_ - tagAt &&
        (tagBits & kStreamBits) == streamBits_) {
        frames = tag.frames;
        counted = true;
        const std::int64_t span = std::max<std::int64_t>(16 * 1024, 16 * std::int64_t(first.frameBytes));
        if (!anchorFrom(end_ - span)) dropTail();
    }
    if (!counted) {
        walkTo(INT64_MAX);
        frames = fwdCount_;
    }
    if (frames <= 0) {
        noFrames = true;
        return false;
    }
    length = std::max<std::int64_t>(0, frames * first.samples - skip - discardAtEnd(frames));
    readPos_ = begin_;
    readNumber_ = 0;
    return true;
}

int Stream::warmUpFrames() const {
    if (first.layer != 3) return 2;
    const int reservoir = first.version == 1 ? 511 : 255;
    const int smallest = smallestFrame(first);
    return (reservoir + smallest - 1) / smallest + 3;
}

std::int64_t Stream::seekFrame(std::int64_t frame, int warm) {
    if (frames <= 0) return -1;
    std::int64_t s = std::clamp<std::int64_t>(frame - warm, 0, frames - 1);
    for (int attempt = 0;; ++attempt) {
        if (s < fwdCount_) {
            const std::int64_t c = s / kEvery;
            readPos_ = fwd_[static_cast<std::size_t>(c)];
            readNumber_ = c * kEvery;
            return readNumber_;
        }
        if (tailFirst_ >= 0 && s >= tailFirst_) {
            const std::int64_t c = s / kEvery * kEvery;
            if (c >= tailBase_ && static_cast<std::size_t>((c - tailBase_) / kEvery) < tail_.size()) {
                readPos_ = tail_[static_cast<std::size_t>((c - tailBase_) / kEvery)];
                readNumber_ = c;
            } else {
                readPos_ = tailFirstPos_;
                readNumber_ = tailFirst_;
            }
            return readNumber_;
        }
        if (counted && attempt < 16) {
            // Counting back from the end where that reads less than walking on from the start.
            const std::int64_t e = estimate(s);
            const std::int64_t stopPos = tailFirst_ >= 0 ? tailFirstPos_ : end_;
            // An estimate that falls short is met by the next attempt, from twice as far back.
            const std::int64_t margin = std::int64_t(64 * 1024) << std::min(attempt, 30);
            const std::int64_t from = e - margin;
            if (from > fwdEnd_ && stopPos - from < e - fwdEnd_ && anchorFrom(from)) continue;
        }
        walkTo(s);
        if (s >= fwdCount_ && !(tailFirst_ >= 0 && s >= tailFirst_)) {
            // Fewer frames than counted: the last one there is.
            if (fwdCount_ == 0) return -1;
            s = fwdCount_ - 1;
        }
    }
}

bool Stream::next(const std::uint8_t*& data, int& size, std::int64_t& number) {
    Header h;
    const std::int64_t p = findFrame(readWin_, readPos_, h);
    if (p < 0) return false;
    if (readNumber_ == fwdCount_ && readPos_ == fwdEnd_ &&
        !(tailFirst_ >= 0 && fwdCount_ >= tailFirst_))
        noteForward(readNumber_, p, h.frameBytes);
    const std::size_t n = readWin_.view(p, static_cast<std::size_t>(h.frameBytes), data);
    if (n < static_cast<std::size_t>(h.frameBytes)) return false; // cut short: the end
    size = h.frameBytes;
    number = readNumber_;
    readPos_ = p + h.frameBytes;
    ++readNumber_;
    return true;
}

} // namespace platform::sound::detail::mpa
