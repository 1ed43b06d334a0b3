// A 512-point FFT with a Hann window over 32-bit float samples, for analysis (DTMF detection).
//
// Magnitude scale: m[k] = |sum_n w[n] x[n] e^(-2 pi i k n / 512)| / 256 with the Hann window
// w[n] = 0.5 - 0.5 cos(2 pi n / 512). A sine of amplitude A whose frequency lies on the
// centre of bin k gives m[k] = A / 2; half-way between two bins each gets about 0.42 A. So a
// threshold of 0.05 asks for a tone of at least 0.1 (-20 dBFS) in amplitude on a bin centre.
// Samples that are not finite (NaN, infinity) count as 0. Nothing is allocated per call.
#pragma once
#include <cstddef>

namespace platform::sound {

class Fft512 {
public:
    static constexpr int kSize = 512;
    static constexpr int kBins = kSize / 2;
    // m: kBins magnitudes, bin k centred on k * rate / 512 Hz.
    void magnitudes(const float* samples, float* m);

private:
    float m_re[kSize];
    float m_im[kSize];
};

} // namespace platform::sound
