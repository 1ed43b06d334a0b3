// Shared pieces of the live-source tests: the report lines of the playback report window and
// of the event log, the program's settings, audio fixtures, and line inputs on generated
// inputs fed from WAV files.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "HvInput.h"
#include "clock.h"
#include "mainthread.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "devices/devices.h"
#include "dm_services.h"
#include "fixtures.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "sound.h"

// Runs the main thread's work (posted window messages, handed-over calls) on the real clock
// until done() or ms pass; the result of done().
inline bool Pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        platform::SimulatedClock::deliverPosted();
        QCoreApplication::processEvents();
        platform::serveMainThreadCalls();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Playback report lines (errors and warnings) and event-log entries ("kind:text").
struct LiveReports {
    QStringList lines;
    QStringList events;
    platform::MessageWindow wnd{[this](quint32 m, quintptr, qintptr l) -> qintptr {
        if (m == platform::msg::WM_REPORT_PLAYBACK) lines << *reinterpret_cast<const QString*>(l);
        return 0;
    }};
    LiveReports() {
        cv_utils::SetReportWindow(wnd.handle());
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            events << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
    }
    ~LiveReports() {
        cv_utils::SetReportWindow({});
        cv_report::SetReportHandler(nullptr);
    }
};

struct LiveTest : ::testing::Test {
    soundtest::Fixtures fx;
    std::unique_ptr<LiveReports> repPtr = std::make_unique<LiveReports>();
    LiveReports& rep = *repPtr;
    TSystemIni sys;
    std::vector<std::unique_ptr<THvInput>> inputs;

    void SetUp() override {
        com_settings::CreateGlobalSettings();
        dm_services::ResetServices();
        THvInput::SetSettings(&sys);
    }
    void TearDown() override {
        inputs.clear();
        THvInput::SetSettings(nullptr);
    }
    // Input slot ASlot on a generated input that plays the WAV file once.
    bool GeneratedSlot(int ASlot, const QString& AWav) {
        namespace snd = platform::sound;
        static std::atomic<int> serial{0};
        const snd::Handle file = snd::createFileStream(AWav.toStdString(), snd::FlagDecode | snd::FlagFloat);
        if (!file) return false;
        const std::string name = "livewav" + std::to_string(serial++);
        if (snd::addGeneratedInput(name, snd::frameSource(file)) < 0) return false;
        TInputDevice* d = sys.Inputs()->Items(ASlot);
        d->Method = 0;
        d->DeviceID = QString::fromStdString("generated:" + name);
        d->DeviceName2 = QString::fromStdString(name);
        d->Stereo = true;
        d->KeepAlive = false;
        return true;
    }
    // A consumer of slot ASlot fed from the WAV file.
    THvInput* GeneratedLine(int ASlot, const QString& AWav) {
        if (!GeneratedSlot(ASlot, AWav)) return nullptr;
        inputs.push_back(std::make_unique<THvInput>());
        inputs.back()->SetInputIdx(ASlot);
        return inputs.back().get();
    }
};
