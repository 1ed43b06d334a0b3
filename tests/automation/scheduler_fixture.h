// The scheduler unit on a simulated clock: fresh player settings, a scripted dialog service,
// recorders for the event log and for every service hook of later subsystems.
#pragma once
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "hv_utils_text.h"
#include "service_hooks.h"
#include "test_util.h"
#include "ui_service.h"

namespace schedtest {

// Lets tests drive the scheduler without waiting for real time or starting playback. SetUp puts a
// simulated clock at 2 June 2025, 08:00, and connects the scheduler's hooks, state and report
// handler to members of the fixture. A test then adds events, moves the clock, and compares the
// collected starts, reports and counters with what it expects. The event list, hooks and state are
// reached through global functions, so SetUp and TearDown bring them back to a known condition
// around the test body.
struct TReportLine {
    QString Text;
    TReportType Kind;
};

inline platform::TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return hv_utils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Runs the current test in a child process with TZ set; false when this process already has
// that zone (the caller then runs the test itself).
inline bool RerunInZone(const char* zone) { return testutil::rerunWithEnv("TZ", zone); }

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        com_settings::CreateGlobalSettings();
        FClock = std::make_unique<platform::SimulatedClock>(QDateTime(QDate(2025, 6, 2), QTime(8, 0)));
        FClock->install();
        platform::Clock::setStationOffset(0);
        FService = std::make_unique<ui::ScriptedService>();
        FScoped = std::make_unique<ui::ScopedService>(*FService);
        cv_report::SetReportHandler([this](const QString& Text, TReportType Kind, const QString&,
                                           const TPlaylistEntry*, qint32) { Reports.push_back({Text, Kind}); });
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        cv_scheduler::DurationProbe() = cv_scheduler::TDurationProbe{};
        // In manual mode a test decides when track durations are read, by calling RunCycle() on
        // the duration thread itself.
        cv_scheduler::SetDurationThreadManual(true);
        cv_scheduler::SetSchedulerState(&State);
        auto& h = cv_scheduler::Hooks();
        h.StartEvent = [this](int Index, bool Manual) {
            // The name is copied into the record because expiry may delete the event before the
            // test looks at Starts.
            Starts.push_back({cv_scheduler::Events()[Index]->TaskName, cv_scheduler::SchedulerNow(), Manual});
            return StartResult;
        };
        h.UpdateScheduleLists = [this](bool) { ++ListRebuilds; };
        h.ClearScheduleTrees = [this] { ++TreeClears; };
        h.MainPlayerExists = [] { return true; };
    }
    void TearDown() override {
        // Finalize comes first, while the hooks, the state and the clock it may still use exist.
        // The state pointer and the report handler are then cleared because both refer to this
        // fixture object, which is destroyed after the test. FScoped goes before FService, which
        // it was built on.
        cv_scheduler::Finalize();
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        cv_scheduler::SetSchedulerState(nullptr);
        cv_report::SetReportHandler({});
        com_settings::SetCurrentProfile(nullptr);
        FScoped.reset();
        FClock.reset();
        com_settings::FreeGlobalSettings();
    }

    void SetNow(const QDateTime& local) { FClock->setLocalNow(local); }
    void SetNow(platform::TDateTime t) { FClock->setLocalNow(platform::fromTDateTime(t)); }
    platform::SimulatedClock& Clock() { return *FClock; }
    TPlayerIni& Player() { return *com_settings::PlayerIni(); }
    ui::ScriptedService& Service() { return *FService; }

    TSchedule* Add(std::function<void(TSchedule&)> init) {
        auto q = std::make_unique<TSchedule>();
        q->Hours = QStringLiteral("000000000000000000000000");
        q->Minutes = QStringLiteral("0");
        q->Seconds = QStringLiteral("0");
        q->Enqueue = false;
        q->IntTimeToStart = cv_scheduler::kNoStart;
        init(*q);
        // The raw pointer is taken before the move empties q. The list owns the event from then
        // on, so the returned pointer is valid only until the event is deleted from it, for
        // example by expiry.
        TSchedule* p = q.get();
        cv_scheduler::Events().Add(std::move(q));
        return p;
    }
    int CountReports(const QString& prefix) const {
        int n = 0;
        for (const auto& r : Reports)
            if (r.Text.startsWith(prefix)) ++n;
        return n;
    }

    struct TStart {
        QString Task;
        platform::TDateTime At;
        bool Manual;
    };
    std::vector<TStart> Starts;
    std::vector<TReportLine> Reports;
    int StartResult = 0;
    int ListRebuilds = 0;
    int TreeClears = 0;
    cv_scheduler::TPlainSchedulerState State;

private:
    std::unique_ptr<platform::SimulatedClock> FClock;
    std::unique_ptr<ui::ScriptedService> FService;
    std::unique_ptr<ui::ScopedService> FScoped;
};

} // namespace schedtest
