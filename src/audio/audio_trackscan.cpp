/*
 * Finds the points by decoding blocks into one shared buffer, scaling them by a gain and comparing
 * absolute values with linear thresholds. A scan resets the result, opens the stream, then runs
 * the requested searches in a fixed order: silence first, because the mix point search starts from
 * the end distance it leaves. The start searches read forward, while the end and mix point
 * searches share a walk that seeks backwards. The stream length is shared state that the silence
 * search may raise. A stream opened here is closed after the scan; one handed in stays with its
 * owner.
 */
#include "audio_trackscan.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

using namespace platform::sound;

namespace {
constexpr std::int64_t kFullPrescanBytes = 2097152;
// The mix point lies within the last minute before the end point, and the mix start within
// the first minute: the scans read no further.
constexpr double kMixWindowSeconds = 60.0;
// How far the silence scans look for sound: from the start for the first, back from the end
// for the last. Silence beyond that is left in the item (it is not cut).
constexpr double kSilenceScanSeconds = 300.0;
}

// The two levels are summed and held within -50..50 dB before conversion, so -6 dB gives a factor
// of about 0.5.
TTrackScanner::TTrackScanner(double ASilenceThresholdStart, double ASilenceThresholdEnd, double AReplayGain,
                             double AMixThreshold, bool APrescan, double APlaybackLevel, double AMixStartThreshold)
    : FMixThreshold(AMixThreshold), FMixStartThreshold(AMixStartThreshold),
      FSilenceThresholdStart(ASilenceThresholdStart), FSilenceThresholdEnd(ASilenceThresholdEnd),
      FAmp(std::pow(10.0, std::clamp(AReplayGain + APlaybackLevel, -50.0, 50.0) / 20.0)), FPrescan(APrescan),
      FBuffer(kBlockValues, 0.0f) {}

TTrackScanner::~TTrackScanner() { CloseChan(); }

// Calls accumulate on top of the constructor's factor and are not covered by its clamp: 6 dB twice
// multiplies the samples by about 3.98.
void TTrackScanner::SetLevel(double dB) { FAmp *= std::pow(10.0, dB / 20.0); }

// The old channel is closed first, while FSkipDeinit still tells whether it is owned. Passing 0
// returns the scanner to opening files itself.
void TTrackScanner::SetChannel(Handle AChan) {
    CloseChan();
    FChan = AChan;
    FSkipDeinit = AChan != 0;
}

bool TTrackScanner::Open() {
    bool prescanned = false;
    if (!FSkipDeinit) {
        QFileInfo fi(FFN);
        if (!fi.exists() || !fi.isFile()) return false;
        // Compares the file's size on disk, not its decoded length: files up to 2 MiB are
        // prescanned even when the caller did not ask for it.
        prescanned = FPrescan || fi.size() <= kFullPrescanBytes;
        std::uint32_t flags = FlagDecode | FlagFloat | (prescanned ? std::uint32_t(FlagPrescan) : 0u);
        FChan = createFileStream(FFN.toStdString(), flags);
        if (!FChan) return false;
    } else if (!FChan) {
        return false;
    }
    FLen = getLength(FChan);
    FScanData.length_bytes = FLen;
    FScanData.length_sec = bytesToSeconds(FChan, FLen);
    if (prescanned) FScanData.PrescannedLength = FLen;
    return true;
}

// A borrowed handle is neither freed nor cleared, so a later Scan can use it again.
void TTrackScanner::CloseChan() {
    if (FChan && !FSkipDeinit) freeChannel(FChan);
    if (!FSkipDeinit) FChan = 0;
}

// Scales the whole buffer, including values a short read did not overwrite, so callers may look
// only at the first got / 4 values.
void TTrackScanner::ApplyAmp() {
    const float amp = static_cast<float>(FAmp);
    for (float& v : FBuffer) v *= amp;
}

std::int64_t TTrackScanner::ReadBlock(std::int64_t bytes) {
    const std::int64_t got = getData(FChan, FBuffer.data(), static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, 0, kBlockBytes)));
    ApplyAmp();
    return got;
}

TTrackScanData TTrackScanner::Scan(const QString& FN, TTrackScanType ScanType) {
    FFN = FN;
    FScanData = TTrackScanData{};
    FScanData.PrescannedLength = -1;
    FScanData.DetectedMixPoint = -1;
    FScanData.start_sec = FStartSec;
    if (FStartSec >= 0) FScanData.start_bytes = -1;
    FScanData.end_sec = FEndSec;
    if (FEndSec >= 0) FScanData.end_bytes = -1;

    const bool opened = Open();
    // Turns a given end from a position into a distance from the end: 180 s in a 200 s item
    // becomes 20. It runs after ScanSilence, which leaves a given end alone, and before
    // ScanMixPoint, which expects a distance.
    auto convertGivenEnd = [&] {
        if (FScanData.end_bytes == -1 && FScanData.end_sec >= 0)
            FScanData.end_sec = FScanData.length_sec - FScanData.end_sec;
    };
    if (opened) {
        if (ScanType.contains(stSilence)) ScanSilence();
        convertGivenEnd();
        if (ScanType.contains(stMix)) ScanMixPoint();
        if (ScanType.contains(stMixStart)) ScanMixStart();
        CloseChan();
    }
    // Without a length the given end cannot become a distance from the end: it is kept.

    if (FScanData.start_sec == -1) FScanData.start_sec = 0;
    if (FScanData.end_sec == -1) FScanData.end_sec = 0;
    return FScanData;
}

std::int64_t TTrackScanner::WalkBack(std::int64_t from, std::int64_t lowest, double threshold, std::int64_t notFound,
                                     bool withinLowest) {
    std::int64_t blockStart = from;
    while (blockStart > lowest) {
        const std::int64_t blockEnd = blockStart;
        blockStart = std::max<std::int64_t>(blockStart - kBlockBytes, withinLowest ? lowest : 0);
        const std::int64_t want = withinLowest ? blockEnd - blockStart : kBlockBytes;
        // Returning FLen on failure means sound up to the very end, so the silence scan cuts
        // nothing.
        if (!setPosition(FChan, blockStart)) return FLen;
        const std::int64_t got = ReadBlock(want);
        if (got < 0) return FLen;
        std::int64_t n = got / 4;
        while (n > 0 && std::fabs(FBuffer[static_cast<std::size_t>(n - 1)]) <= threshold) --n;
        // n counts the values up to and including the last loud one: a block at 262144 with n =
        // 1000 gives 266144. A read of less than one value counts as loud to the block's end,
        // which stops the walk there.
        if (n > 0 || got < 4) return blockStart + 4 * n + (got < 4 ? want : 0);
    }
    return notFound;
}

void TTrackScanner::ScanSilence() {
    std::int64_t soundStart = 0;
    const std::int64_t limit = secondsToBytes(FChan, kSilenceScanSeconds);
    if (FScanData.start_sec < 0) {
        std::int64_t position = 0;
        bool found = false;
        while (position < limit && isActive(FChan) != ActiveState::Stopped) {
            const std::int64_t got = ReadBlock();
            if (got < 0) break;
            const int n = static_cast<int>(got / 4);
            int i = 0;
            while (i < n && !(std::fabs(FBuffer[static_cast<std::size_t>(i)]) > FSilenceThresholdStart)) ++i;
            position += 4 * std::int64_t(i);
            if (i < n) {
                // Take in the rise just before the first loud value.
                while (i > 0 && std::fabs(FBuffer[static_cast<std::size_t>(i)]) > FSilenceThresholdStart * 0.25) {
                    --i;
                    position -= 4;
                }
                found = true;
                break;
            }
        }
        // No sound in the first minutes of a longer item: its start is not cut.
        if (!found && position >= limit) position = 0;
        soundStart = position;
        // Starts up to 25 ms early to keep the attack, but goes back at most half way when the
        // sound begins sooner than that: if 25 ms are 8820 bytes, sound at 4000 gives a start of
        // 2000.
        const std::int64_t backOff = secondsToBytes(FChan, 0.025);
        FScanData.start_bytes = position - (position < backOff ? position / 2 : backOff);
        FScanData.start_sec = bytesToSeconds(FChan, FScanData.start_bytes);
    }
    if (FScanData.end_sec < 0) {
        // The walk back never starts a block once it has reached the sound's start. In a short,
        // wholly silent item that start is the end of the data, so no trailing silence is reported
        // as well.
        const std::int64_t lowest = std::max(soundStart, FLen - limit);
        const std::int64_t position = WalkBack(FLen, lowest, FSilenceThresholdEnd, FLen, false);
        // A stream shorter than one block is read from 0 with a full block's request and may yield
        // more than its reported length. Raising FLen keeps end_bytes from going negative.
        if (position > FLen) FLen = position;
        FScanData.end_bytes = FLen - position;
        FScanData.end_sec = bytesToSeconds(FChan, FScanData.end_bytes);
    }
}

void TTrackScanner::ScanMixPoint() {
    const std::int64_t endPoint =
        FScanData.end_sec > 0 ? FLen - secondsToBytes(FChan, FScanData.end_sec) : FLen;
    const std::int64_t windowStart = std::max<std::int64_t>(endPoint - secondsToBytes(FChan, kMixWindowSeconds), 0);
    // Nothing above the threshold in the window: the item plays to its end point, whatever
    // lies before the window (nothing there is read).
    const std::int64_t found = WalkBack(endPoint, windowStart, FMixThreshold, endPoint, true);
    // Measured from the stream's end, not from the end point: in a 10 s item ending at 8 s with
    // its last loud value at 7 s, this gives 3000.
    FScanData.DetectedMixPoint = static_cast<std::int64_t>(std::trunc(bytesToSeconds(FChan, FLen - found) * 1000.0));
}

void TTrackScanner::ScanMixStart() {
    std::int64_t quietBytes = 0;
    const std::int64_t limit = secondsToBytes(FChan, kMixWindowSeconds);
    while (quietBytes < limit && isActive(FChan) != ActiveState::Stopped) {
        const std::int64_t got = ReadBlock();
        if (got < 0) break;
        const int n = static_cast<int>(got / 4);
        int i = 0;
        while (i < n && std::fabs(FBuffer[static_cast<std::size_t>(i)]) <= FMixStartThreshold) ++i;
        quietBytes += 4 * std::int64_t(i);
        if (i < n) break;
    }
    const double ms = std::trunc(bytesToSeconds(FChan, quietBytes) * 1000.0);
    // Whole blocks are counted, so the quiet total can pass the limit by part of a block; the
    // clamp brings it back to one minute.
    FScanData.DetectedMixStartPoint = static_cast<std::int64_t>(std::clamp(ms, 0.0, 60000.0));
}
