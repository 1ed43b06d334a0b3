// A main player under transport control, rendered offline on the simulated clock, with the
// engine-class hook installed by transport control; reports of the player and of the event
// log collected for the checks.
#pragma once
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "fixtures.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"
#include "service_hooks.h"

// Gives each test a complete player that renders without a sound device and on a clock the test
// sets. SetUp installs the clock and settings before it creates the player, then ties transport
// control and the playlist to it; TearDown undoes this while the fixture's members still exist.
// Tests add rows, call start() and render forward, and the callbacks gather reports, log lines and
// engine starts for the checks.
struct SpecialTest : ::testing::Test {
    static constexpr int kRate = 48000;
    // 480 frames are 10 ms at 48 kHz.
    static constexpr int kBlock = 480;

    void SetUp() override {
        clock.setLocalNow(QDateTime(QDate(2024, 3, 5), QTime(14, 5, 0)));
        clock.install();
        playlist_services::ResetServices();
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        // Fades and mixing are off here, so a test that needs them must switch them on after this
        // set-up.
        general()->IsFadeIn = general()->IsFadeOut = false;
        general()->IsMix = false;
        settings()->PreloadTime = 0;
        settings()->SmoothSeek = false;
        CreateOfflinePlayer(mix, render, player, profile, settings(), &tracks, kRate, kBlock);
        control = std::make_unique<TPlaybackControl>();
        control->SetMainPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        pl.SetPlayback(player.get());
        // Stored as "type:message", for example "0:Unable to play!", so checks can compare both at
        // once.
        player->OnReportEvent = [this](const QString& msg, qint32 type) { reports << QString("%1:%2").arg(type).arg(msg); };
        // Notes the frame count at which each engine is made; divided by kRate it is the start
        // time in seconds.
        player->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* e) { starts.push_back({e->FN(), render->renderedFrames()}); };
        cv_report::SetReportHandler(
            [this](const QString& t, TReportType, const QString&, const TPlaylistEntry*, qint32) { logLines << t; });
    }
    void TearDown() override {
        // The handler captures this fixture, so it has to go before the fixture does.
        cv_report::SetReportHandler(nullptr);
        // Transport control was given the player as a raw pointer and therefore goes first.
        control.reset();
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        playlist_services::ResetServices();
        // The installed clock is a member, and the global pointer must not outlive it.
        platform::Clock::setInstance(nullptr);
    }
    TPlayerIni* settings() { return com_settings::PlayerIni(); }
    TPlFileType* general() { return profile.FileTypes()->GetItem(1); }
    TPlaylistItem* add(const QString& fn) {
        TPlaylistItem* it = pl.AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    void start(qint32 index = 0) {
        pl.SetCurrentTrack(pl.Items(index));
        player->Play(-1, false);
    }
    TPlaybackEngineClass classOf(const QString& fn) { return player->StreamManager()->GetEngineClass(fn); }
    // Renders until `done` or `maxSeconds`.
    void renderUntil(const std::function<bool()>& done, double maxSeconds) {
        render->renderUntil(done, std::int64_t(maxSeconds * kRate));
    }
    double seconds() const { return double(render->renderedFrames()) / kRate; }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TProfile profile;
    ScriptedTrackList tracks;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    std::unique_ptr<TPlaybackControl> control;
    TPlaylist pl;
    QStringList reports, logLines;
    std::vector<std::pair<QString, std::int64_t>> starts;
};
