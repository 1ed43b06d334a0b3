/*
 * Estimates a file's tempo by feeding decoded float blocks to SoundTouch and rounding its answer.
 * DetectBPM opens the stream and turns exceptions into false; Detect picks the part to read, runs
 * the loop and writes BPM as its last step, so a failed or aborted run leaves the caller's value
 * alone.
 */
#include "cv_bpm.h"

#include <soundtouch/BPMDetect.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "measure_stream.h"
#include "sound.h"

using namespace platform::sound;

namespace cv_bpm {

namespace {

using measure_stream::Aborted;
using measure_stream::kBlockBytes;
using measure_stream::kBlockValues;
using measure_stream::TMeasureStream;

constexpr double kMinSeconds = 60.0;   // shorter files get no tempo
constexpr double kSkipSeconds = 30.0;  // a long file is analysed from here
constexpr double kStopSeconds = 240.0; // reading ends here

bool Detect(Handle Chan, qint32& BPM, const TAbortTest& Abort) {
    ChannelInfo info;
    if (!getInfo(Chan, info) || info.channels <= 0 || info.rate <= 0) return false;
    const std::int64_t length = getLength(Chan);
    if (length < secondsToBytes(Chan, kMinSeconds)) return false;

    soundtouch::BPMDetect detector(info.channels, info.rate);
    const std::int64_t stop = secondsToBytes(Chan, kStopSeconds);
    // A file of exactly 240 s already counts as long: it is read from 30 s to 240 s, 210 s in all.
    if (length >= stop && !setPosition(Chan, secondsToBytes(Chan, kSkipSeconds))) return false;

    std::vector<float> block(kBlockValues);
    const std::int64_t frameBytes = 4 * std::int64_t(info.channels);
    for (;;) {
        const std::int64_t got = getData(Chan, block.data(), kBlockBytes);
        if (got <= 0) break;
        // A frame is one 4-byte float per channel, so 4096 bytes of stereo are 4096 / 8 = 512
        // frames.
        const int frames = static_cast<int>(std::min<std::int64_t>(got, kBlockBytes) / frameBytes);
        if (frames > 0) detector.inputSamples(block.data(), frames);
        if (getPosition(Chan) >= stop) break;
        if (Aborted(Abort)) return false;
    }

    const double bpm = detector.getBpm();
    // Written as a negated test so that NaN fails as well as zero.
    if (!(bpm > 0) || !std::isfinite(bpm)) return false;
    BPM = RoundBPM(bpm);
    return true;
}

} // namespace

qint32 RoundBPM(double Value) {
    if (!std::isfinite(Value)) return 0;
    double whole = std::floor(Value);
    const double fraction = Value - whole;
    // 120.5 stays 120 because 120 is even, while 121.5 becomes 122. Since floor rounds down, -2.5
    // starts at -3 and becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined.
    if (whole > double(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
    if (whole < double(std::numeric_limits<qint32>::min())) return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(whole);
}

bool DetectBPM(const QString& FN, qint32& BPM, const TAbortTest& Abort) {
    TMeasureStream stream(FN);
    if (!stream.handle()) return false;
    try {
        return Detect(stream.handle(), BPM, Abort);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace cv_bpm
