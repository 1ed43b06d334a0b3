// The fixture the player tests share: a player rendered offline on the simulated clock, the
// profile's "General" type mixing 1 s before the end with no fades, commands, reports, stops
// and engine starts (file name and rendered frame) collected for the checks.
#pragma once
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "fixtures.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"

struct OfflinePlayerTest : ::testing::Test {
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 480;

    void SetUp() override {
        clock.install();
        playlist_services::ResetServices();
        com_settings::SetCurrentProfile(&profile);
        general()->IsFadeIn = general()->IsFadeOut = false;
        general()->IsMix = true;
        general()->Mix = 1.0f; // the next row starts 1 s before the end
        settings.PreloadTime = 0;
        settings.SmoothSeek = false;
        CreateOfflinePlayer(mix, render, player, profile, &settings, &tracks, kRate, kBlock);
        player->ExternalProcs.Init(
            [this](const QString& cmd, qint32) {
                commands << cmd;
                return TScheduleCmdRes();
            },
            nullptr);
        player->OnReportEvent = [this](const QString& msg, qint32 type) { reports << QString("%1:%2").arg(type).arg(msg); };
        player->OnStop = [this](TPlayback*, bool brk) { events << (brk ? "break" : "stop"); };
        player->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* e) {
            starts.push_back({e->FN(), render->renderedFrames()});
        };
        pl.SetPlayback(player.get());
    }
    void TearDown() override {
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    TPlFileType* general() { return profile.FileTypes()->GetItem(1); }
    TPlaylistItem* add(const QString& fn) {
        TPlaylistItem* it = pl.AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    void start(qint32 index = 0) {
        player->SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.Items(index));
        player->Play(-1, false);
    }
    // File names of the engines started, in order.
    QStringList startedNames() const {
        QStringList r;
        for (const auto& s : starts) r << QFileInfo(s.first).fileName();
        return r;
    }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TProfile profile;
    TPlayerSettings settings;
    ScriptedTrackList tracks;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    QStringList reports, commands, events;
    std::vector<std::pair<QString, std::int64_t>> starts;
};
