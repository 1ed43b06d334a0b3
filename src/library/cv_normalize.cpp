/*
 * Computes the gain in decibels that brings a file to a target level, either by integrated
 * loudness through libebur128 or by its highest sample. Both ways decode the whole file block by
 * block, ask Abort after each block, and write Gain only at the end, so a false result leaves it
 * unchanged.
 */
#include "cv_normalize.h"

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "measure_stream.h"
#include "sound.h"

using namespace platform::sound;

namespace cv_normalize {

namespace {

using measure_stream::Aborted;
using measure_stream::kBlockBytes;
using measure_stream::kBlockValues;
using measure_stream::TMeasureStream;

struct TEbur128Free {
    // ebur128_destroy wants the address of the pointer and sets it to null; here that is the local
    // parameter, not the one inside unique_ptr.
    void operator()(ebur128_state* State) const { ebur128_destroy(&State); }
};

} // namespace

bool MeasureGain(const QString& FN, double Target, int NormalizeType, double& Gain, const TAbortTest& Abort) {
    switch (NormalizeType) {
    case ntLoudness:
        return MeasureLoudness(FN, Target, Gain, Abort);
    case ntPeak:
        return MeasurePeak(FN, Target, Gain, Abort);
    default:
        return false;
    }
}

bool MeasureLoudness(const QString& FN, double Target, double& Gain, const TAbortTest& Abort) {
    TMeasureStream stream(FN);
    if (!stream.handle()) return false;
    ChannelInfo info;
    if (!getInfo(stream.handle(), info) || info.channels <= 0 || info.rate <= 0) return false;
    std::unique_ptr<ebur128_state, TEbur128Free> state(
        ebur128_init(static_cast<unsigned>(info.channels), static_cast<unsigned long>(info.rate), EBUR128_MODE_I));
    if (!state) return false;

    std::vector<float> block(kBlockValues);
    const std::size_t frameBytes = 4 * static_cast<std::size_t>(info.channels);
    for (;;) {
        const std::int64_t got = getData(stream.handle(), block.data(), kBlockBytes);
        if (got <= 0) break;
        // libebur128 counts frames, not bytes or single samples: 4096 bytes of stereo are 4096 / 8
        // = 512 frames.
        const std::size_t frames = static_cast<std::size_t>(got) / frameBytes;
        if (frames > 0 && ebur128_add_frames_float(state.get(), block.data(), frames) != EBUR128_SUCCESS) return false;
        if (Aborted(Abort)) return false;
    }

    double loudness = 0;
    if (ebur128_loudness_global(state.get(), &loudness) != EBUR128_SUCCESS) return false;
    // Audio that never rises above the absolute gate has no integrated loudness (minus
    // infinity): no gain can bring it to the target.
    if (!std::isfinite(loudness)) return false;
    // A file measured at -23 with a target of -18 gets -18 - (-23) = +5 dB.
    Gain = Target - loudness;
    return true;
}

bool MeasurePeak(const QString& FN, double Target, double& Gain, const TAbortTest& Abort) {
    TMeasureStream stream(FN);
    if (!stream.handle()) return false;

    std::vector<float> block(kBlockValues);
    // One peak is kept across all channels, so the channel count is not needed.
    float peak = 0;
    for (;;) {
        const std::int64_t got = getData(stream.handle(), block.data(), kBlockBytes);
        if (got <= 0) break;
        const std::size_t values = std::min<std::size_t>(static_cast<std::size_t>(got) / 4, kBlockValues);
        for (std::size_t i = 0; i < values; ++i) {
            const float v = std::fabs(block[i]);
            // A NaN sample fails this comparison and is passed over; an infinite one becomes the
            // peak and is refused after the loop.
            if (v > peak) peak = v;
        }
        if (Aborted(Abort)) return false;
        if (got > std::int64_t(kBlockBytes)) break;
    }

    // All-zero samples have no peak level (the logarithm of 0).
    if (!(peak > 0) || !std::isfinite(peak)) return false;
    // A peak of 0.5 is about -6.02 dB, so a target of -1 gives a gain of about 5.02. Float samples
    // can exceed 1.0: a peak of 2.0 with target 0 gives about -6.02.
    Gain = Target - 20.0 * std::log10(double(peak));
    return true;
}

} // namespace cv_normalize
