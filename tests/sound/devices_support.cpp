/*
 * Computes each sample from its frame index alone, so a test can recompute with valueAt what
 * pullFrames delivered.
 */
#include "devices_support.h"

#include <algorithm>
#include <cmath>

namespace devtest {

int SineSource::pullFrames(float* out, int frames) {
    const int64_t pos = m_pos.load();
    // With a length of 5000 and 3698 already pulled, a request for 2000 gives 1302, the next one
    // 0.
    const int n = m_length < 0 ? frames : int(std::min<int64_t>(frames, m_length - pos));
    for (int i = 0; i < n; ++i) {
        const float v = valueAt(pos + i);
        for (int c = 0; c < m_channels; ++c) out[size_t(i) * size_t(m_channels) + size_t(c)] = v;
    }
    m_pos.store(pos + n);
    return n;
}

float SineSource::valueAt(int64_t index) const {
    return float(m_amp * std::sin(2.0 * M_PI * m_freq * double(index) / double(m_rate)));
}

} // namespace devtest
