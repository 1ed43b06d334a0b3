// A player as the silence detector sees it, its answers set by the test.
#pragma once

#include <QString>

#include "cv_silencedetector.h"

namespace silencetest {

class FakeSilencePlayer : public ISilenceDetectorPlayer {
public:
    bool ExpectedPlaying() override { return Expected; }
    bool BreakOption() override { return Break; }
    QString CurrentItemString() override { return Item; }
    bool StatePlaying() override { return Playing; }
    bool Expected = true, Break = false, Playing = true;
    QString Item = "/music/a.mp3";
};

} // namespace silencetest
