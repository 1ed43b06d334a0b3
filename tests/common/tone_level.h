// Tone level of recorded or rendered audio, for tests that check what was heard.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace testutil {

// Amplitude of a sine of `hz` in `n` samples of `x` read every `stride` values (stride 2 reads the
// left side of interleaved stereo), by the Goertzel filter: a full-scale sine of amplitude A on an
// exact bin of the window reads A, other frequencies read close to 0.
template <typename Sample>
double toneAmplitude(const Sample* x, std::size_t n, double hz, double rate, std::size_t stride = 1)
{
    if (n == 0) return 0;
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = double(x[i * stride]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(n);
}

} // namespace testutil
