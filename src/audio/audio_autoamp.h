// Automatic gain of one playback engine: a DSP on the engine's stream that raises quiet
// passages step by step toward a target level and pulls the gain down at once when the
// output reaches the target. A start multiplier can be measured from the file beforehand.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "sound.h"

// The preset the player copies from the profile's effect settings.
struct FX_AUTOAMPPRESET {
    float target_lev = 1.0f;                    // linear level the output should reach
    float quiet_lev = 0.035481338923357547f;    // input below this counts as quiet (10^-1.45)
    float rate = 0.1f;                          // step size
    float delay = 1.0f;                         // seconds between rising steps
};

// State of the gain control, shared between the DSP and the main thread.
struct AUTOAMPSTUFF {
    float multiplier = 1.0f;
    std::int32_t delay_b = 0; // bytes per rising step (one second of the stream times `delay`)
    std::int32_t count = 0;   // bytes since the last step, 4 per sample value
    std::int32_t quiet = 0;   // consecutive quiet input sample values
    float high = 0.0f;        // highest output magnitude since the last step
    float target_lev = 1.0f;
    float quiet_lev = 0.035481338923357547f;
    float rate = 0.1f;
    float delay = 1.0f;
    std::shared_mutex* FDataLock = nullptr;

    // multiplier 1, count, quiet and high 0, under the write lock.
    void ResetState();
};

class TAutoAmp {
public:
    // The engine's stream (0 when it has none) and whether its track has ReplayGain.
    using TStreamQuery = std::function<platform::sound::Handle()>;
    using THasReplayGainQuery = std::function<bool()>;

    TAutoAmp(TStreamQuery AStream, THasReplayGainQuery AHasReplayGain);
    ~TAutoAmp();
    TAutoAmp(const TAutoAmp&) = delete;
    TAutoAmp& operator=(const TAutoAmp&) = delete;

    // Attaches the DSP (priority 100) to the engine's stream with a fresh state; nothing when
    // attached already or when the track has ReplayGain.
    void Add();
    // Removes the DSP.
    void Delete();
    // Copies the preset into the state; while attached, the step length follows its delay.
    void Update();
    // Start multiplier measured from the file.
    void Prescan(const QString& FN);

    // A copy of the state.
    AUTOAMPSTUFF StateData() const;
    bool IsAutoAmp() const { return FIsAutoAmp; }

    FX_AUTOAMPPRESET FPreset;

private:
    // Shared with the DSP callback, which may still run once after its removal.
    std::shared_ptr<AUTOAMPSTUFF> FStateData;
    std::shared_ptr<std::shared_mutex> FDataLock;
    TStreamQuery FStream;
    THasReplayGainQuery FHasReplayGain;
    platform::sound::Handle FDspChannel = 0;
    platform::sound::DspHandle FhAutoAmp = 0;
    bool FIsAutoAmp = false;
};

namespace audio_autoamp {

// The gain control over `count` interleaved float values, with the state's lock.
void AutoAmpProc(float* buffer, int count, AUTOAMPSTUFF& state);

// The start multiplier of a file: 1/peak of the 10 s from 20 s on, read from the first
// 2 MiB of the file only, clamped to 0.1..14; 1.0 for video files, files that cannot be
// read there and silence.
float PrescanFile(const QString& FN);

} // namespace audio_autoamp
