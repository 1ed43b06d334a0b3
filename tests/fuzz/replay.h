// The replay program's table of fuzz targets (replay_main.cpp): the build enters every target's
// entry point under the target's name.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

using ReplayInput = int (*)(const uint8_t* data, size_t size);

// Enters a target; true, so that a unit can enter its targets as it is loaded.
bool EnterReplay(const char* name, ReplayInput input);

} // namespace fuzz
