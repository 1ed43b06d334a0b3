// Built-in effects: RBJ biquad filters, a peaking equaliser bank, a compressor, gain and
// volume. Parameters may change from another thread while blocks run.
#pragma once
#include <mutex>
#include <vector>

#include "sound.h"

namespace platform::sound::detail {

class Effect {
public:
    virtual ~Effect() = default;
    virtual void process(float* samples, int frames, int channels) = 0;
    virtual bool setParams(const EffectParams& p) = 0;
    virtual bool getParams(EffectParams& p) const = 0;
};

// One biquad section with per-channel state (direct form I).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<State> state;
    void setLowPass(double rate, double freq, double q, double bwOct);
    void setHighPass(double rate, double freq, double q, double bwOct);
    void setPeaking(double rate, double freq, double q, double bwOct, double gainDb);
    void process(float* samples, int frames, int channels);
};

std::shared_ptr<Effect> makeEffect(EffectType type, int rate);

} // namespace platform::sound::detail
