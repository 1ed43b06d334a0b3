// Tone files for the work-area tests: stereo 48 kHz sines made by sox.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "test_util.h"

namespace worktest {

// The main playlist's tone, and the level of the tones made below (-6 dB).
constexpr double kMainHz = 1000;
inline const double kToneLevel = std::pow(10.0, -6.0 / 20);

// A sine of `sec` seconds at `hz` in `fn`. A file already made is kept: a player may be
// reading it.
inline QString ToneFile(const QString& fn, double sec, double hz = 1000) {
    if (QFileInfo::exists(fn)) return fn;
    EXPECT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", fn, "synth", QString::number(sec),
                                          "sine", QString::number(hz), "gain", "-6"}))
        << "sox must be installed (scripts/install-deps.sh)";
    return fn;
}

inline QString Tone(const QTemporaryDir& dir, const QString& name, double sec, double hz = 1000) {
    return ToneFile(dir.filePath(name), sec, hz);
}

} // namespace worktest
