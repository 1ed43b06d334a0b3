// Tempo of an audio file by SoundTouch's BPM detector. A track shorter than 240 s is analysed
// from its start, a longer one from 30 s; reading stops at 240 s. Files shorter than 60 s get
// no tempo. Nothing is kept between calls.
#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>

namespace cv_bpm {

// Asked after every block read; true stops the detection (the result is then false).
// An empty function never stops it.
using TAbortTest = std::function<bool()>;

// BPM is written only on success: the detected tempo rounded to the nearest integer, halves
// to the even neighbour. False for a file that cannot be decoded, is shorter than 60 s, has
// no detectable tempo, or when aborted.
bool DetectBPM(const QString& FN, qint32& BPM, const TAbortTest& Abort);

// The rounding DetectBPM applies: nearest integer, halves to the even neighbour.
qint32 RoundBPM(double Value);

} // namespace cv_bpm
