// Single-producer single-consumer ring of interleaved float frames. Neither side locks or
// allocates, so the consumer may be a sound card's real-time callback.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::sound {

class FrameRing {
public:
    FrameRing(int capacityFrames, int channels)
        : m_data(size_t(capacityFrames) * size_t(channels)), m_capacity(capacityFrames), m_channels(channels) {}

    int capacity() const { return m_capacity; }
    int channels() const { return m_channels; }
    int readable() const {
        return int(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
    }
    int writable() const { return m_capacity - readable(); }

    // Producer side: copies up to `frames` frames, returns how many fitted.
    int write(const float* in, int frames) {
        const uint64_t w = m_written.load(std::memory_order_relaxed);
        const uint64_t r = m_read.load(std::memory_order_acquire);
        const int n = std::min(frames, m_capacity - int(w - r));
        copyRange(w, n, [&](size_t at, size_t off, size_t len) {
            std::memcpy(&m_data[at], in + off, len * sizeof(float));
        });
        m_written.store(w + uint64_t(n), std::memory_order_release);
        return n;
    }

    // Consumer side: copies up to `frames` frames, returns how many were there.
    int read(float* out, int frames) {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t w = m_written.load(std::memory_order_acquire);
        const int n = std::min(frames, int(w - r));
        copyRange(r, n, [&](size_t at, size_t off, size_t len) {
            std::memcpy(out + off, &m_data[at], len * sizeof(float));
        });
        m_read.store(r + uint64_t(n), std::memory_order_release);
        return n;
    }

    // Consumer side: forgets everything buffered.
    void discard() { m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

    // Frames written, and read, since the ring was made (positions in the stream of frames).
    uint64_t writtenFrames() const { return m_written.load(std::memory_order_acquire); }
    uint64_t readFrames() const { return m_read.load(std::memory_order_acquire); }
    // Consumer side: forgets what was written before position `pos` (of writtenFrames()).
    void discardTo(uint64_t pos) {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t to = std::min(pos, m_written.load(std::memory_order_acquire));
        if (to > r) m_read.store(to, std::memory_order_release);
    }

private:
    // Calls fn(ring offset, linear offset, length) in samples for the (at most two) pieces of
    // `frames` frames starting at absolute frame `pos`.
    template <class Fn> void copyRange(uint64_t pos, int frames, Fn fn) {
        const size_t start = size_t(pos % uint64_t(m_capacity));
        const size_t first = std::min<size_t>(size_t(frames), size_t(m_capacity) - start);
        const size_t ch = size_t(m_channels);
        if (first > 0) fn(start * ch, 0, first * ch);
        if (size_t(frames) > first) fn(0, first * ch, (size_t(frames) - first) * ch);
    }

    std::vector<float> m_data;
    int m_capacity;
    int m_channels;
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};

} // namespace platform::sound
