// The set-up the player tests share: a player on its own float mixer, rendered offline in fixed
// blocks, driven by the profile's file types and the given settings; and its release.
#pragma once
#include <memory>

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings_profile.h"
#include "offlinerenderer.h"

inline void CreateOfflinePlayer(platform::sound::Handle& AMix, std::unique_ptr<platform::sound::OfflineRenderer>& ARender,
                                std::unique_ptr<TPlayback>& APlayer, TProfile& AProfile, TPlayerSettings* ASettings,
                                TTrackListBase* ATracks = nullptr, int ARate = 48000, int ABlock = 480) {
    namespace snd = platform::sound;
    AMix = snd::createMixer(ARate, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    ARender = std::make_unique<snd::OfflineRenderer>(AMix, ABlock);
    APlayer = std::make_unique<TPlayback>(AMix, 0, ATracks, [] { return platform::Clock::instance().now(); });
    APlayer->FileTypes = AProfile.FileTypes();
    APlayer->PlayerSettings = ASettings;
    APlayer->ProfileSettings = &AProfile;
}

// Frees the player, its renderer and its mixer, then delivers what the player still posted.
inline void FreeOfflinePlayer(platform::sound::Handle& AMix, std::unique_ptr<platform::sound::OfflineRenderer>& ARender,
                              std::unique_ptr<TPlayback>& APlayer) {
    APlayer.reset();
    ARender.reset();
    if (AMix) platform::sound::freeChannel(AMix);
    AMix = 0;
    platform::SimulatedClock::deliverPosted();
}
