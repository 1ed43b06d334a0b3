// Gain measurement of a whole audio file: the level change in dB that brings the track to a
// target, by EBU R128 integrated loudness (libebur128) or by sample peak. The file is decoded
// through the sound layer as float samples in blocks of 131,072 bytes; the abort test is
// asked after every block. Nothing is kept between calls: several threads may measure
// different files at once.
#pragma once
#include <QString>
#include <functional>

namespace cv_normalize {

// Asked after every block read; true stops the measurement (the result is then false).
// An empty function never stops it.
using TAbortTest = std::function<bool()>;

// Values of the system setting NormalizeType.
enum : int { ntLoudness = 0, ntPeak = 1 };

// Type 0 MeasureLoudness, type 1 MeasurePeak, any other type false. Gain is written only on
// success.
bool MeasureGain(const QString& FN, double Target, int NormalizeType, double& Gain, const TAbortTest& Abort);

// Gain = Target - integrated loudness (LUFS). False for a file that cannot be decoded, a
// libebur128 error, an abort, or audio that never rises above the absolute gate (silence).
bool MeasureLoudness(const QString& FN, double Target, double& Gain, const TAbortTest& Abort);

// Gain = Target - sample peak (dBFS). False for a file that cannot be decoded, an abort, or
// samples that are all 0.
bool MeasurePeak(const QString& FN, double Target, double& Gain, const TAbortTest& Abort);

} // namespace cv_normalize
