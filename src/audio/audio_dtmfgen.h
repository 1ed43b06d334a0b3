// DTMF tone sequences as a generated sound-layer stream ("dtmf=" playlist items).
#pragma once
#include <QString>
#include <cstdint>

#include "sound.h"

namespace audio_dtmfgen {

// The standard keypad's tone pair of a character (1 2 3 A / 4 5 6 B / 7 8 9 C / * 0 # D);
// 0 Hz for both for any other character.
void ToneOf(char ADigit, std::int32_t& ALow, std::int32_t& AHigh);

// A 44100 Hz mono 16-bit stream of the item's tones (at most the first 128 characters of
// its sequence). Each character: 20 ms linear rise, 80 ms hold, 20 ms fall, 40 ms silence;
// one silent cycle follows the last character, then the stream ends. 0 on failure.
platform::sound::Handle CreateDTMFStream(const QString& AItem, std::uint32_t AFlags);

} // namespace audio_dtmfgen
