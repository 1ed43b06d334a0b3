// The analysis side of the DTMF detector: the FFT block analysis, the detection list and the
// delay line (no threads, no channels).
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "clock.h"
#include "cv_dtmf.h"
#include "cv_utils_state.h"

namespace cv_dtmf {

namespace {

// One recognised key with the tick at which it was added.
struct TDet {
    quint32 TS = 0;
    char c = 0;
};

// Guards the detections, which the reader thread appends while the scheduler reads and expires
// them.
std::mutex g_detLock;
std::deque<TDet> g_detections;

std::mutex g_delayLock;
std::vector<float> g_delayLine;
size_t g_delayPos = 0;

quint32 Tick() {
    return static_cast<quint32>(platform::Clock::instance().monotonicMs());
}

// Bins of the tones at 16 kHz with 512 points (f * 512 / 16000, rounded).
constexpr int kRowBins[4] = {22, 25, 27, 30}; // 697, 770, 852, 941 Hz
// Bins are 31.25 Hz apart: 1336 Hz / 31.25 = 42.75, which rounds to 43.
constexpr int kColBins[4] = {39, 43, 47, 52}; // 1209, 1336, 1477, 1633 Hz

// The strongest of four bins when it is more than 3 times each other and above the
// threshold; -1 otherwise. Equal values: the lower frequency.
int Dominant(const float* m, const int* bins, double threshold, float& value) {
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (m[bins[i]] > m[bins[best]]) best = i;
    value = m[bins[best]];
    // Written as a negated comparison so that a NaN magnitude is rejected as well.
    if (!(value > threshold)) return -1;
    for (int i = 0; i < 4; ++i)
        if (i != best && !(value > 3.0f * m[bins[i]])) return -1;
    return best;
}

} // namespace

char TDTMFAnalysis::AnalyseBlock(const float* ASamples) {
    FFft.magnitudes(ASamples, FMag);
    return AnalyseMagnitudes(FMag);
}

char TDTMFAnalysis::AnalyseMagnitudes(const float* m) {
    double noise = 0;
    for (int k = 8; k <= 245; ++k) noise += m[k];
    noise /= 255.0;
    // The configured threshold is a floor; in loud surroundings the noise level takes over, so a
    // tone has to stand out from the rest of the spectrum.
    const double threshold = std::max(noise, FThreshold);
    float colMag = 0, rowMag = 0;
    const int col = Dominant(m, kColBins, threshold, colMag);
    const int row = col >= 0 ? Dominant(m, kRowBins, threshold, rowMag) : -1;
    // Both tones of a key must have similar strength: 0.5 against 0.3 passes with a ratio of 1.67,
    // 0.5 against 0.2 fails with 2.5.
    const bool ok = col >= 0 && row >= 0 && colMag != 0 && rowMag != 0 && colMag / rowMag < 2.2f &&
                    rowMag / colMag < 2.2f;
    if (!ok) {
        // Forgetting the key here lets the same digit count again after a single block without a
        // key.
        FRow = FCol = -1;
        return 0;
    }
    if (row == FRow && col == FCol) return 0;
    FRow = row;
    FCol = col;
    // Column 1 (1336 Hz) and row 1 (770 Hz) give index 5, the key 5.
    return kKeys[col * 4 + row];
}

void AddDetection(char AKey) {
    std::lock_guard lock(g_detLock);
    g_detections.push_back({Tick(), AKey});
}

QString GetDetectedDigits(bool AClear) {
    std::lock_guard lock(g_detLock);
    const quint32 now = Tick();
    QString s;
    // Unsigned subtraction stays right when the tick wraps: a stamp 256 ms before the wrap, read
    // 256 ms after it, gives an age of 512. An age of exactly 1500 is kept.
    std::erase_if(g_detections, [now](const TDet& d) { return quint32(now - d.TS) > kDigitAgeMs; });
    for (const TDet& d : g_detections) s += QLatin1Char(d.c);
    if (AClear) g_detections.clear();
    return s;
}

qint64 DelayMsOfSetting(double ASeconds) {
    // NaN and infinity have to be caught before llround, which has no defined result for them.
    if (!std::isfinite(ASeconds) || ASeconds <= 0) return 0;
    if (ASeconds * 1000.0 > double(kMaxDelayMs)) {
        cv_utils::ReportPlaybackError(QStringLiteral("DTMF delay of %1 s is beyond 60 s: 60 s is used").arg(ASeconds));
        return kMaxDelayMs;
    }
    return std::llround(ASeconds * 1000.0);
}

void SetDTMFWindow(qint64 AMs) {
    const qint64 ms = std::clamp<qint64>(AMs, 0, kMaxDelayMs);
    // A delay of 250 ms gives 4000 samples; the 60 s cap gives 960,000.
    const size_t n = size_t(ms * kAnalysisRate / 1000);
    std::lock_guard lock(g_delayLock);
    if (n > 0) g_delayLine.assign(n, 0.0f);
    else std::fill(g_delayLine.begin(), g_delayLine.end(), 0.0f);
    // The position has to stay below the line's length, so it returns to 0 whenever the line may
    // have been resized.
    g_delayPos = 0;
}

void ResetDelayLine() {
    std::lock_guard lock(g_delayLock);
    g_delayLine = std::vector<float>();
    g_delayPos = 0;
}

void DelayLineProcess(float* ASamples, int AFrames) {
    std::lock_guard lock(g_delayLock);
    if (g_delayLine.empty()) return;
    const size_t n = g_delayLine.size();
    for (int i = 0; i < AFrames; ++i) {
        // The swap hands out the sample stored one full round earlier and keeps the new one in its
        // place. With a line of 3, the input 1, 2, 3, 4 comes out as 0, 0, 0, 1.
        std::swap(ASamples[i], g_delayLine[g_delayPos]);
        if (++g_delayPos == n) g_delayPos = 0;
    }
}

} // namespace cv_dtmf
