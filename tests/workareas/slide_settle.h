// The main player's stream-volume slide steps on its own thread and hands each step to the main
// thread: offline tests render on, serving the main thread, until it is over.
#pragma once
#include "audio_levels.h"
#include "audio_playback_player.h"
#include "mainthread.h"
#include "offlinerenderer.h"

namespace workareastest {

// Renders 10 ms at a time (48 kHz) until the slide is over, at most 5 s of sound; true when it is.
inline bool RenderUntilSlideEnds(TPlayback& APlayer, platform::sound::OfflineRenderer& ARender) {
    const auto rendered = [&] { return qint64(ARender.output().size() / 2); };
    const qint64 until = rendered() + 48LL * 5000;
    while (APlayer.VolSliderStream()->GetActive() && rendered() < until) {
        platform::waitServingMainThread([] { return false; }, 5);
        ARender.render(480);
    }
    return !APlayer.VolSliderStream()->GetActive();
}

} // namespace workareastest
