// Track scanner: decodes an audio file as float samples and finds where its sound starts and
// ends, where the last loud passage before the end lies (mix point) and how long the quiet
// lead-in lasts (mix start). End and mix scans seek backwards from the end block by block.
// Every scan reads a bounded part of the file, whatever its length: the start and end scans
// at most five minutes each, the mix-point scan the minute before the end point, the
// mix-start scan the first minute.
#pragma once
#include <QString>
#include <cstdint>
#include <vector>

#include "BaseType.h"
#include "sound.h"

enum TTrackScanTypeItem { stMix, stSilence, stMixStart };
using TTrackScanType = TEnumSet<TTrackScanTypeItem>; // bits 1, 2, 4

// Result of a scan. Seconds and bytes of the decoded float stream.
struct TTrackScanData {
    double start_sec = 0;              // leading silence, or the given start
    double end_sec = 0;                // trailing silence, as a distance from the end
    std::int64_t start_bytes = 0;      // -1 when the start was given
    std::int64_t end_bytes = 0;        // -1 when the end was given
    std::int64_t length_bytes = 0;     // length reported at opening
    double length_sec = 0;
    std::int64_t PrescannedLength = 0; // length_bytes when opened with a full prescan, else -1
    std::int64_t DetectedMixPoint = 0; // ms from the end back to the last loud sample; -1 not scanned
    std::int64_t DetectedMixStartPoint = 0; // ms of quiet lead-in, 0..60000

    void SetEndSec(double Value) {
        end_sec = Value;
        end_bytes = -1;
    }
};

class TTrackScanner {
public:
    // Thresholds are linear amplitudes (1 = full scale); ReplayGain and playback level in dB
    // give the factor applied to every sample before comparing.
    TTrackScanner(double ASilenceThresholdStart, double ASilenceThresholdEnd, double AReplayGain,
                  double AMixThreshold, bool APrescan, double APlaybackLevel, double AMixStartThreshold);
    ~TTrackScanner();
    TTrackScanner(const TTrackScanner&) = delete;
    TTrackScanner& operator=(const TTrackScanner&) = delete;

    // A known start and end (seconds from the beginning) that the scan does not search for;
    // -1 = not given.
    double StartSec() const { return FStartSec; }
    void SetStartSec(double Value) { FStartSec = Value; }
    double EndSec() const { return FEndSec; }
    void SetEndSec(double Value) { FEndSec = Value; }
    // Further level in dB applied before comparing.
    void SetLevel(double dB);

    // Scans an existing decoding stream (float samples) instead of opening the file; the
    // stream is left open.
    void SetChannel(platform::sound::Handle AChan);

    TTrackScanData Scan(const QString& FN, TTrackScanType ScanType);

    static constexpr std::int64_t kBlockBytes = 262144;
    static constexpr int kBlockValues = int(kBlockBytes / 4);

private:
    bool Open();
    void CloseChan();
    // Reads up to `bytes` (at most one block) at the current position with the factor
    // applied; bytes or -1.
    std::int64_t ReadBlock(std::int64_t bytes = kBlockBytes);
    void ApplyAmp();
    // Walks blocks backwards from `from` while the block start is above `lowest`, passing
    // values at or below `threshold` from each block's end. Returns the byte position after
    // the last louder value, `notFound` when none was met, or FLen on a seek or read error.
    // With `withinLowest` nothing before `lowest` is read (the last block is shorter).
    std::int64_t WalkBack(std::int64_t from, std::int64_t lowest, double threshold, std::int64_t notFound,
                          bool withinLowest);
    void ScanSilence();
    void ScanMixPoint();
    void ScanMixStart();

    platform::sound::Handle FChan = 0;
    QString FFN;
    std::int64_t FLen = 0;
    TTrackScanData FScanData;
    double FMixThreshold;
    double FMixStartThreshold;
    double FSilenceThresholdStart;
    double FSilenceThresholdEnd;
    double FAmp;
    double FStartSec = -1;
    double FEndSec = -1;
    bool FSkipDeinit = false;
    bool FPrescan;
    std::vector<float> FBuffer;
};
