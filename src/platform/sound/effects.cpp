/*
 * Filters, compresses and scales blocks of interleaved float samples in place. makeEffect picks
 * one of the private classes behind the Effect interface; each accepts its own alternative of the
 * EffectParams variant and refuses others by returning false. The filters and the compressor hold
 * a mutex in both process and setParams, so a block runs with one set of parameters, while
 * FactorEffect hands its multiplier to process through an atomic. Filter histories and the
 * compressor envelope live on between blocks, so the blocks of one stream have to arrive in order.
 */
#include "effects.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform::sound::detail {

namespace {

constexpr double kPi = 3.14159265358979323846;

// alpha of the RBJ cookbook from a Q (when > 0) or a bandwidth in octaves.
double rbjAlpha(double w0, double q, double bwOct) {
    // With w0 = pi / 2 and q = 0.5 the sine is 1 and alpha is 1. A bandwidth of zero or less
    // counts as one octave. The division by s needs w0 strictly between 0 and pi, which clampFreq
    // provides.
    double s = std::sin(w0);
    if (q > 0) return s / (2.0 * q);
    if (bwOct <= 0) bwOct = 1.0;
    return s * std::sinh(std::log(2.0) / 2.0 * bwOct * w0 / s);
}

// At 48000 Hz the top is 23952 Hz, just under half the rate, where the sine in rbjAlpha would
// reach zero.
double clampFreq(double rate, double f) { return std::clamp(f, 1.0, rate * 0.499); }

double dbToFactor(double db) { return std::pow(10.0, db / 20.0); }

} // namespace

// Dividing by a0 here means process needs no a0 term. The three b values sum to 2(1 - c) / a0, the
// same as 1 + a1 + a2, so a constant signal passes at gain 1. Only coefficients change; the
// channel histories carry on across a change of parameters.
void Biquad::setLowPass(double rate, double freq, double q, double bwOct) {
    double w0 = 2 * kPi * clampFreq(rate, freq) / rate, c = std::cos(w0), alpha = rbjAlpha(w0, q, bwOct);
    double a0 = 1 + alpha;
    b0 = (1 - c) / 2 / a0;
    b1 = (1 - c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

// The b values sum to zero, so a constant signal is removed completely.
void Biquad::setHighPass(double rate, double freq, double q, double bwOct) {
    double w0 = 2 * kPi * clampFreq(rate, freq) / rate, c = std::cos(w0), alpha = rbjAlpha(w0, q, bwOct);
    double a0 = 1 + alpha;
    b0 = (1 + c) / 2 / a0;
    b1 = -(1 + c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void Biquad::setPeaking(double rate, double freq, double q, double bwOct, double gainDb) {
    // At the centre frequency the gain comes out as A * A, hence 40 rather than 20 in the
    // exponent. For 6 dB A is about 1.41 and the gain about 2.
    double A = std::pow(10.0, gainDb / 40.0);
    double w0 = 2 * kPi * clampFreq(rate, freq) / rate, c = std::cos(w0), alpha = rbjAlpha(w0, q, bwOct);
    double a0 = 1 + alpha / A;
    b0 = (1 + alpha * A) / a0;
    b1 = -2 * c / a0;
    b2 = (1 - alpha * A) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha / A) / a0;
}

void Biquad::process(float* s, int frames, int channels) {
    // A change in the channel count drops all histories, because the old entries would belong to
    // other channels.
    if (static_cast<int>(state.size()) != channels) state.assign(channels, State{});
    for (int c = 0; c < channels; ++c) {
        State st = state[c];
        for (int f = 0; f < frames; ++f) {
            float& x = s[static_cast<std::size_t>(f) * channels + c];
            double y = b0 * x + b1 * st.x1 + b2 * st.x2 - a1 * st.y1 - a2 * st.y2;
            st.x2 = st.x1;
            // x refers to the sample in the block, so the input has to be saved before the output
            // overwrites it.
            st.x1 = x;
            st.y2 = st.y1;
            st.y1 = y;
            x = static_cast<float>(y);
        }
        state[c] = st;
    }
}

namespace {

class BiquadEffect final : public Effect {
public:
    BiquadEffect(bool high, int rate) : high_(high), rate_(rate) { update(); }
    void process(float* s, int frames, int channels) override {
        std::lock_guard<std::mutex> g(m_);
        bq_.process(s, frames, channels);
    }
    bool setParams(const EffectParams& p) override {
        auto* bp = std::get_if<BiquadParams>(&p);
        if (!bp) return false;
        std::lock_guard<std::mutex> g(m_);
        p_ = *bp;
        update();
        return true;
    }
    bool getParams(EffectParams& p) const override {
        std::lock_guard<std::mutex> g(m_);
        p = p_;
        return true;
    }

private:
    void update() {
        if (high_)
            bq_.setHighPass(rate_, p_.centerHz, p_.q, p_.bandwidthOct);
        else
            bq_.setLowPass(rate_, p_.centerHz, p_.q, p_.bandwidthOct);
    }
    mutable std::mutex m_;
    bool high_;
    int rate_;
    BiquadParams p_;
    Biquad bq_;
};

class PeakEqEffect final : public Effect {
public:
    explicit PeakEqEffect(int rate) : rate_(rate) {}
    void process(float* s, int frames, int channels) override {
        std::lock_guard<std::mutex> g(m_);
        // At 0 dB the peaking numerator equals the denominator and the band would only return its
        // input, so it is skipped.
        for (auto& b : bands_)
            if (b.params.gainDb != 0.0f) b.filter.process(s, frames, channels);
    }
    bool setParams(const EffectParams& p) override {
        auto* bp = std::get_if<PeakEqBandParams>(&p);
        if (!bp || bp->band < 0 || bp->band > 255) return false;
        std::lock_guard<std::mutex> g(m_);
        // Setting band 5 first creates bands 0 to 5; those not set yet keep Biquad's default
        // coefficients, which pass the sound through. The lock matters here because resize may
        // move the bands while process walks them.
        if (static_cast<int>(bands_.size()) <= bp->band) bands_.resize(bp->band + 1);
        Band& b = bands_[bp->band];
        b.params = *bp;
        b.filter.setPeaking(rate_, bp->centerHz, bp->q, bp->bandwidthOct, bp->gainDb);
        return true;
    }
    bool getParams(EffectParams& p) const override {
        // The caller names the wanted band inside p, which is then overwritten with that band's
        // parameters.
        auto* bp = std::get_if<PeakEqBandParams>(&p);
        if (!bp) return false;
        std::lock_guard<std::mutex> g(m_);
        if (bp->band < 0 || bp->band >= static_cast<int>(bands_.size())) return false;
        p = bands_[bp->band].params;
        return true;
    }

private:
    struct Band {
        PeakEqBandParams params;
        Biquad filter;
    };
    mutable std::mutex m_;
    int rate_;
    std::vector<Band> bands_;
};

// Feed-forward peak compressor with linked channels: gain reduction above the threshold by
// the ratio, smoothed with attack/release time constants, then make-up gain.
class CompressorEffect final : public Effect {
public:
    explicit CompressorEffect(int rate) : rate_(rate) {}
    void process(float* s, int frames, int channels) override {
        std::lock_guard<std::mutex> g(m_);
        // The share of the distance to the target that is left after one frame: 10 ms at 48000 Hz
        // gives exp(-1 / 480), about 0.998. The floor of 0.01 ms keeps a zero time from dividing
        // by zero.
        const double att = std::exp(-1.0 / (std::max(0.01, double(p_.attackMs)) * 0.001 * rate_));
        const double rel = std::exp(-1.0 / (std::max(0.01, double(p_.releaseMs)) * 0.001 * rate_));
        const double makeup = dbToFactor(p_.gainDb);
        const double ratio = std::max(1.0, double(p_.ratio));
        for (int f = 0; f < frames; ++f) {
            float* fr = s + static_cast<std::size_t>(f) * channels;
            double peak = 0;
            for (int c = 0; c < channels; ++c) peak = std::max(peak, double(std::fabs(fr[c])));
            double levelDb = peak > 1e-9 ? 20.0 * std::log10(peak) : -180.0;
            double over = levelDb - p_.thresholdDb;
            // With a threshold of -20 dB, a ratio of 4 and a peak at -8 dB, the excess is 12 dB
            // and the target -9 dB. The output settles at -17 dB, a quarter of the excess above
            // the threshold.
            double targetDb = over > 0 ? -over * (1.0 - 1.0 / ratio) : 0.0; // gain change, <= 0
            // A target below the envelope asks for more reduction and moves at the attack speed;
            // otherwise the gain recovers at the release speed.
            double coef = targetDb < envDb_ ? att : rel;
            envDb_ = targetDb + coef * (envDb_ - targetDb);
            double gain = dbToFactor(envDb_) * makeup;
            for (int c = 0; c < channels; ++c) fr[c] = static_cast<float>(fr[c] * gain);
        }
    }
    bool setParams(const EffectParams& p) override {
        auto* cp = std::get_if<CompressorParams>(&p);
        if (!cp) return false;
        std::lock_guard<std::mutex> g(m_);
        p_ = *cp;
        return true;
    }
    bool getParams(EffectParams& p) const override {
        std::lock_guard<std::mutex> g(m_);
        p = p_;
        return true;
    }

private:
    mutable std::mutex m_;
    int rate_;
    CompressorParams p_;
    double envDb_ = 0;
};

// Gain (dB) and volume (factor): a plain multiplication, skipped at exactly 1.
class FactorEffect final : public Effect {
public:
    explicit FactorEffect(bool isGain) : isGain_(isGain) {}
    void process(float* s, int frames, int channels) override {
        // Loaded once and without the mutex, so a block is scaled by a single factor and process
        // does not wait for setParams.
        float f = factor_.load(std::memory_order_relaxed);
        if (f == 1.0f) return;
        std::size_t n = static_cast<std::size_t>(frames) * channels;
        for (std::size_t i = 0; i < n; ++i) s[i] *= f;
    }
    bool setParams(const EffectParams& p) override {
        std::lock_guard<std::mutex> g(m_);
        if (isGain_) {
            auto* gp = std::get_if<GainParams>(&p);
            if (!gp) return false;
            gain_ = *gp;
            factor_ = gp->gainDb == 0.0f ? 1.0f : static_cast<float>(dbToFactor(gp->gainDb));
        } else {
            auto* vp = std::get_if<VolumeParams>(&p);
            if (!vp || vp->volume < 0) return false;
            vol_ = *vp;
            factor_ = vp->volume;
        }
        return true;
    }
    bool getParams(EffectParams& p) const override {
        std::lock_guard<std::mutex> g(m_);
        if (isGain_)
            p = gain_;
        else
            p = vol_;
        return true;
    }

private:
    mutable std::mutex m_;
    bool isGain_;
    GainParams gain_;
    VolumeParams vol_;
    std::atomic<float> factor_{1.0f};
};

} // namespace

std::shared_ptr<Effect> makeEffect(EffectType type, int rate) {
    switch (type) {
    case EffectType::LowPass: return std::make_shared<BiquadEffect>(false, rate);
    case EffectType::HighPass: return std::make_shared<BiquadEffect>(true, rate);
    case EffectType::PeakingEq: return std::make_shared<PeakEqEffect>(rate);
    case EffectType::Compressor: return std::make_shared<CompressorEffect>(rate);
    case EffectType::Gain: return std::make_shared<FactorEffect>(true);
    case EffectType::Volume: return std::make_shared<FactorEffect>(false);
    }
    // Reached only for a type value that matches none of the cases, so callers have to expect
    // null.
    return nullptr;
}

} // namespace platform::sound::detail
