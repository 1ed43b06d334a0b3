// A 440 Hz sine, the same on both channels of a 44.1 kHz float stream, as the programme the
// broadcasting and recording benchmarks play.
#pragma once
#include <cmath>
#include <cstdint>

#include "sound.h"

namespace benchtone {

inline platform::sound::Handle SineStream(double ALevel)
{
    return platform::sound::createProcStream(44100, 2, platform::sound::FlagFloat,
                                             [ALevel, phase = 0.0](void* buf, std::uint32_t bytes) mutable {
                                                 auto* f = static_cast<float*>(buf);
                                                 for (std::uint32_t i = 0; i < bytes / 8; ++i) {
                                                     f[2 * i] = f[2 * i + 1] = float(ALevel * std::sin(phase));
                                                     phase += 2 * M_PI * 440.0 / 44100.0;
                                                 }
                                                 phase = std::fmod(phase, 2 * M_PI);
                                                 return bytes;
                                             });
}

} // namespace benchtone
