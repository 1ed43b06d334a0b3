// Speech synthesis into a WAV file, over espeak-ng: the stand-in of the system speech engine
// for spoken-text items.
//
// One synthesis runs at a time (espeak-ng keeps global state); the call blocks until the speech
// is made, or until the caller's cancel flag is seen set.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::sound {

// Speaks `text` (UTF-8) into `wavPath` as a 48 kHz 16-bit mono WAV file.
// rate: -10..10 (0 normal speed; each 10 steps three times as fast or slow).
// voice: compared without case with each installed voice's identifier and name; every match
// is selected in turn (the last one wins); no match keeps the default voice.
// Returns an empty text on success, else espeak-ng's status text (the file may be partial).
// A set `cancel` flag ends the synthesis at its next block of samples: the result is
// kSpeechCancelled and no file is written.
std::string synthesizeSpeech(const std::string& text, int rate, const std::string& voice, const std::string& wavPath,
                             const std::atomic<bool>* cancel = nullptr);
inline constexpr const char* kSpeechCancelled = "cancelled";

// The same, giving the 48 kHz 16-bit mono samples to `sink` block by block as they are made
// (a few tens of milliseconds each), so that they can be played while the rest is made; a
// sink that returns false ends the synthesis with an error.
std::string synthesizeSpeech(const std::string& text, int rate, const std::string& voice,
                             const std::function<bool(const std::int16_t*, std::size_t)>& sink,
                             const std::atomic<bool>* cancel = nullptr);

// One installed voice: its identifier (what a spoken-text item names) and its description.
struct SpeechVoice {
    std::string id;
    std::string description;
};
// The installed voices in espeak-ng's order. An empty text on success, else espeak-ng's status
// text (the list is then empty).
std::string listSpeechVoices(std::vector<SpeechVoice>& voices);

// Words per minute for a rate of -10..10: 175 x 3^(rate/10), held to 80..450.
int speechWordsPerMinute(int rate);

} // namespace platform::sound
