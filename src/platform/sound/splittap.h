// Read-only taps: a split flag for displays that watch what an output plays.
#pragma once
#include "sound.h"

namespace platform::sound {

// createSplit flag: the split is a tap. It hands out only the frames the source's other
// splits have already pulled (fewer than asked, down to 0, once it has caught up) and never
// pulls the source itself, so reading it can neither speed up nor starve the other
// consumers. splitReset brings it back to the newest frame.
constexpr std::uint32_t FlagSplitReadOnly = 1u << 12;

} // namespace platform::sound
