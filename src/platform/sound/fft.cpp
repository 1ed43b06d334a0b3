/*
 * Turns 512 real samples into 256 magnitudes with an in-place radix-2 transform. The tables are
 * computed once, on first use, and shared by all objects. magnitudes stores the windowed samples
 * in bit-reversed order, merges them in nine passes and scales the lower half of the result. The
 * working arrays belong to the object, so one object serves one call at a time.
 */
#include "fft.h"

#include <cmath>

namespace platform::sound {

namespace {

struct Tables {
    float window[Fft512::kSize];
    float cosT[Fft512::kSize / 2];
    float sinT[Fft512::kSize / 2];
    unsigned short bitrev[Fft512::kSize];
    Tables() {
        const int n = Fft512::kSize;
        for (int i = 0; i < n; ++i) window[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
        for (int i = 0; i < n / 2; ++i) {
            cosT[i] = float(std::cos(2.0 * M_PI * i / n));
            sinT[i] = float(-std::sin(2.0 * M_PI * i / n));
        }
        for (int i = 0; i < n; ++i) {
            int r = 0;
            // Nine bits cover the indices 0 to 511: 6 (000000110) becomes 192 (011000000).
            for (int b = 0, v = i; b < 9; ++b, v >>= 1) r = (r << 1) | (v & 1);
            bitrev[i] = static_cast<unsigned short>(r);
        }
    }
};

const Tables& T() {
    static const Tables t;
    return t;
}

} // namespace

void Fft512::magnitudes(const float* samples, float* m) {
    const Tables& t = T();
    for (int i = 0; i < kSize; ++i) {
        const float x = samples[i];
        // One NaN left in would spread through the sums to all the bins.
        m_re[t.bitrev[i]] = std::isfinite(x) ? x * t.window[i] : 0.0f;
        m_im[i] = 0.0f;
    }
    for (int len = 2; len <= kSize; len <<= 1) {
        const int half = len / 2, step = kSize / len;
        for (int start = 0; start < kSize; start += len) {
            for (int j = 0; j < half; ++j) {
                const float wr = t.cosT[j * step], wi = t.sinT[j * step];
                const int a = start + j, b = a + half;
                const float xr = m_re[b] * wr - m_im[b] * wi;
                const float xi = m_re[b] * wi + m_im[b] * wr;
                // The b half is written first because it needs the old values of the a half.
                m_re[b] = m_re[a] - xr;
                m_im[b] = m_im[a] - xi;
                m_re[a] += xr;
                m_im[a] += xi;
            }
        }
    }
    constexpr float scale = 1.0f / kBins;
    for (int k = 0; k < kBins; ++k) m[k] = std::sqrt(m_re[k] * m_re[k] + m_im[k] * m_im[k]) * scale;
}

} // namespace platform::sound
