// The main window's on-air tests: a data module with its main output on the memory device,
// the simulated clock, the window (or the headless form) through its show and deferred
// stages, and tone tracks made by sox.
#pragma once
#include "audio_playback.h"
#include "cv_export.h"
#include "window_fixture.h"
#include "broadcast_stats.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "cv_mainplayer.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_report.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "plmain.h"
#include "plmain_core.h"
#include "plmain_heartbeat.h"
#include "plmain_onair.h"
#include "sound.h"
#include "widget_kit.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace onairtest {

namespace snd = platform::sound;

class OnAirTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        clock.install();
        com_settings::SetProgramDir(path(QString()));
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        mem = snd::findDevice(snd::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        windowtest::UseMemoryDeviceOutputs();
        plmain::SetNiceSetter([](int) { return true; });
    }
    void TearDown() override {
        // The deferred stage started the listener statistics; they read the outputs of the
        // settings that end here (a shutdown step stops them in the program).
        broadcast_stats::StopStatsReader();
        plmain::TMainFormCore* f = core();
        if (f && !f->DeinitDone()) dm->Deinit();
        dm_player::SetMainForm(nullptr);
        form.reset();
        headless.reset();
        if (dm) {
            dm->Destroy();
            dm.reset();
        }
        plmain::SetNiceSetter(nullptr);
        cv_report::SetReportHandler({});
        windowtest::EndRunSettings();
    }

    // Creation, show stage and deferred stage: the window, or the form without one.
    void Start(bool AWindow = true) {
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        if (AWindow) {
            form = std::make_unique<TForm1>();
            dm_player::SetMainForm(form.get());
        } else {
            headless = std::make_unique<plmain::TMainFormCore>();
        }
        core()->SetShutdownStep(QStringLiteral("Exit watchdog"), [] {});
        if (form) form->resize(1000, 700);
        core()->FormCreate();
        if (form) form->show();
        core()->Show();
        clock.advance(1);
        // As the program does once the form is shown.
        core()->Heartbeat()->SetEnabled(true);
    }
    plmain::TMainFormCore* core() const {
        return form ? static_cast<plmain::TMainFormCore*>(form.get()) : headless.get();
    }
    plmain::TOnAir* onAir() const { return form->OnAir(); }
    template <class T>
    T* child(const char* AName) const {
        return form->findChild<T*>(QLatin1String(AName));
    }
    QString path(const QString& AName) const { return m_dir.filePath(AName); }
    QStringList texts() const {
        QStringList out;
        for (const QString& r : reports) out << r.section(QLatin1Char(':'), 1);
        return out;
    }
    // A sine of the length made by sox (16 bit).
    QString soxTone(const QString& AName, double ASeconds, int AHz = 440, int ARate = 48000, int AChannels = 2) {
        const QString fn = path(AName);
        QProcess p;
        p.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(ARate), QStringLiteral("-c"),
                                        QString::number(AChannels), QStringLiteral("-b"), QStringLiteral("16"), fn, QStringLiteral("synth"),
                                        QString::number(ASeconds), QStringLiteral("sine"), QString::number(AHz), QStringLiteral("vol"),
                                        QStringLiteral("0.5")});
        EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << "sox: " << p.readAllStandardError().toStdString();
        return fn;
    }
    // Pulls the memory device by AMs of audio, then lets the clock follow (the player's
    // position and the window's timers move together).
    void play(int AMs) {
        const int step = 100;
        std::vector<float> buf(size_t(48 * step) * 2);
        for (int t = 0; t < AMs; t += step) {
            ASSERT_TRUE(snd::renderDevice(mem, 48 * step, buf.data())) << snd::lastError();
            clock.advance(step);
        }
    }
    // Pulls the device until the condition holds (at most ALimitMs of audio); true when it does.
    template <class F>
    bool playUntil(F ACond, int ALimitMs = 60000) {
        for (int t = 0; t < ALimitMs && !ACond(); t += 100) play(100);
        return ACond();
    }

    // The first page's list with the tone files as its rows, played by the main player from
    // the first row; returns when the after-play reaction ran.
    TPlaylist* startPlaying(const QStringList& AFiles) {
        TPlaylist* list = form->PageFrame(0)->Playlist();
        for (const QString& f : AFiles) list->AddTrack(f, TPlaylistAddParams())->InfoLoaded = true;
        list->SetCurrentTrack(list->Items(0));
        TPlaybackControl* c = dm_player::PlaybackControl();
        c->SetCurPlaylistIdx(0);
        c->DoPlay();
        EXPECT_TRUE(playUntil([] { return dm_player::MainPlayback()->GetPlaybackState() == psPlay; }, 5000));
        play(200);
        return list;
    }

    // An event that comes due ASeconds from now (every day) and is announced all that while
    // (the profile's announce time covers it): the scheduler's pass and the window's clock
    // refresh give it its run-in text and its flashing, as in the program.
    TSchedule* UpcomingEvent(const QString& AName, int ASeconds) {
        if (TProfile* p = core()->Profile()) p->ScheduleAnnounceTime = std::max(p->ScheduleAnnounceTime, ASeconds + 60);
        auto* e = new TSchedule;
        e->TaskName = AName;
        e->FileName = path(AName + QStringLiteral(".mp3"));
        const double now = com_settings::NowTZ();
        e->Time = now - std::floor(now) + ASeconds / 86400.0;
        cv_scheduler::Events().Add(e);
        return e;
    }

    QTemporaryDir m_dir;
    platform::SimulatedClock clock;
    int mem = -1;
    QStringList reports;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<plmain::TMainFormCore> headless;
};

} // namespace onairtest
