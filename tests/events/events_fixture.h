// The event-start tests share: a real playlist on a player rendered offline on the simulated
// clock, the transport control over it, a data folder in a temporary folder, a recorder for
// the executor's commands, the overlay manager and the event log.
#pragma once
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"
#include "cv_songrequest.h"
#include "cv_utils_commands.h"
#include "dm_services.h"
#include "fixtures.h"
#include "hv_utils_text.h"
#include "messagewindow.h"
#include "cv_utils_state.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "ui_service.h"

inline platform::TDateTime schedDT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return hv_utils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

struct EventStartTest : ::testing::Test {
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 480;

    void SetUp() override {
        clock = std::make_unique<platform::SimulatedClock>(QDateTime(QDate(2025, 6, 2), QTime(12, 0)));
        clock->install();
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        uiScope = std::make_unique<ui::ScopedService>(ui);
        playlist_services::ResetServices();
        dm_services::ResetServices();
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        reportWnd = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr l) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) errors << *reinterpret_cast<const QString*>(l);
            return 0;
        });
        cv_utils::SetReportWindow(reportWnd->handle());
        TPlFileType* g = profile.FileTypes()->GetItem(1);
        g->IsFadeIn = g->IsFadeOut = false;
        g->IsMix = false;
        settings.PreloadTime = 0;
        CreateOfflinePlayer(mix, render, player, profile, &settings, nullptr, kRate, kBlock);
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        control = std::make_unique<TPlaybackControl>();
        control->SetMainPlayback(player.get());
        cv_scheduler::SetSchedulerState(&state);
        cv_scheduler::ResetEventStart();
        cv_scheduler::ResetSchedulerCommands();
        cv_scheduler::ResetRunningEvents();
        auto& s = cv_scheduler::StartServices();
        s.MainPlayback = [this] { return player.get(); };
        s.Control = [this] { return control.get(); };
        s.ExecCmd = [this](const QString& cmd, qint32 idx) {
            commands << QStringLiteral("%1|%2").arg(cmd).arg(idx);
            TScheduleCmdRes r;
            r.Code = cv_utils::ParseCommand(cmd);
            if (r.Code == 13 || r.Code == 29 || r.Code == 30) r.StrRes = cmdResult;
            return r;
        };
        s.MicOn = [this] { return micOn; };
        s.NewPlaybackWnd = [this](const cv_scheduler::TOverlayRequest& r) { overlays.push_back(r); };
        cv_scheduler::InstallEventStart();
    }
    void TearDown() override {
        cv_scheduler::Finalize();
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        cv_scheduler::ResetEventStart();
        cv_scheduler::ResetSchedulerCommands();
        cv_scheduler::SetSchedulerState(nullptr);
        cv_songrequest::Finalize();
        control.reset();
        FreeOfflinePlayer(mix, render, player);
        dm_services::ResetServices();
        playlist_services::ResetServices();
        cv_report::SetReportHandler(nullptr);
        cv_utils::SetReportWindow({});
        reportWnd.reset();
        uiScope.reset();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        clock.reset();
    }

    // A 10 s tone file of the fixture folder.
    QString file(const QString& name, double seconds = 10) { return fx.tone(name, 440, seconds); }
    TPlaylistItem* add(const QString& fn, bool scheduled = false) {
        TPlaylistAddParams p;
        p.Scheduled = scheduled;
        TPlaylistItem* it = pl.AddTrack(fn, p);
        it->InfoLoaded = true;
        return it;
    }
    void play(qint32 index) {
        pl.SetCurrentTrack(pl.Items(index));
        player->Play(-1, false);
        render->render(kBlock * 10);
    }
    TSchedule* event(const QString& fileName, std::function<void(TSchedule&)> init = nullptr) {
        auto q = std::make_unique<TSchedule>();
        q->FileName = fileName;
        q->Enqueue = false;
        q->TaskName = QStringLiteral("E%1").arg(cv_scheduler::Events().Count());
        if (init) init(*q);
        TSchedule* p = q.get();
        cv_scheduler::Events().Add(std::move(q));
        return p;
    }
    int start(TSchedule* q, bool manual = false) {
        return cv_scheduler::StartEvent(cv_scheduler::Events().IndexOf(q), manual);
    }
    QStringList names() const {
        QStringList r;
        for (qint32 i = 0; i < pl.Count(); ++i) r << QFileInfo(pl.Items(i)->FN).fileName();
        return r;
    }
    QString current() const { return pl.CurrentTrack() ? QFileInfo(pl.CurrentTrack()->FN).fileName() : QString(); }
    bool playing() const { return player->GetPlaybackState() == psPlay; }
    bool logged(const QString& line) const { return reports.contains(line); }

    QTemporaryDir data;
    std::unique_ptr<platform::SimulatedClock> clock;
    soundtest::Fixtures fx;
    ui::ScriptedService ui;
    std::unique_ptr<ui::ScopedService> uiScope;
    TProfile profile;
    TPlayerSettings settings;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    std::unique_ptr<TPlaybackControl> control;
    TPlaylist pl;
    cv_scheduler::TPlainSchedulerState state;
    std::unique_ptr<platform::MessageWindow> reportWnd;
    QStringList reports, commands, errors; // event log "kind:text", executor calls, playback error lines
    QString cmdResult;
    bool micOn = false;
    std::vector<cv_scheduler::TOverlayRequest> overlays;
};
