// Reads what a stream or mixer gives for a number of frames.
#pragma once

#include <cstdint>
#include <vector>

#include "sound.h"

namespace soundtest {

// Up to `frames` frames of float samples from `h`; fewer when it gives less.
inline std::vector<float> pull(platform::sound::Handle h, int frames, int channels = 2) {
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    const std::int64_t got = platform::sound::getData(h, out.data(), static_cast<std::uint32_t>(out.size() * 4));
    out.resize(got > 0 ? static_cast<std::size_t>(got) / 4 : 0);
    return out;
}

} // namespace soundtest
