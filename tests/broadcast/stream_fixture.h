// Shared pieces of the streaming tests: a generated tone as the broadcast source pulled at
// about real-time pace, the broadcasting unit set up on temporary folders, the private
// icecast2, and listeners (ffmpeg, curl) with a tone check.
#pragma once
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "broadcast_main.h"
#include "broadcast_stats.h"
#include "broadcast_title.h"
#include "tone_level.h"
#include "com_settings_types.h"
#include "dm_player.h"
#include "dm_services.h"
#include "icecast_server.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "sound.h"

namespace bctest {

namespace snd = platform::sound;

// Pulls a stereo channel in 20 ms blocks at a sound card's pace until `stop`, as a device pulls
// the mix: that runs the DSPs on it (the broadcast tap).
inline void pullAtCardPace(snd::Handle channel, int rate, const std::atomic<bool>& stop)
{
    std::vector<float> buf(size_t(rate / 50) * 2);
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        snd::getData(channel, buf.data(), std::uint32_t(buf.size() * 4));
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
}

// A sine tone (stereo float) whose frequency can change; a thread pulls it in 20 ms blocks,
// which runs the DSPs on it (the broadcast tap).
class ToneSource {
public:
    explicit ToneSource(double freq = 440.0, int rate = 44100) : m_rate(rate)
    {
        m_freq = freq;
        m_chan = snd::createProcStream(rate, 2, snd::FlagFloat, [this](void* buf, std::uint32_t bytes) {
            auto* f = static_cast<float*>(buf);
            const std::uint32_t frames = bytes / 8;
            const double step = 2.0 * M_PI * m_freq.load() / m_rate;
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float v = float(0.5 * std::sin(m_phase));
                m_phase += step;
                if (m_phase > 2.0 * M_PI) m_phase -= 2.0 * M_PI;
                f[2 * i] = v;
                f[2 * i + 1] = v;
            }
            return bytes;
        });
    }
    ~ToneSource()
    {
        stop();
        snd::freeChannel(m_chan);
    }
    snd::Handle channel() const { return m_chan; }
    void setFrequency(double f) { m_freq = f; }
    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { pullAtCardPace(m_chan, m_rate, m_stop); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Pulls `seconds` of audio at once (faster than real time).
    void pullNow(double seconds)
    {
        std::vector<float> buf(size_t(m_rate / 50) * 2);
        for (int i = 0; i < int(seconds * 50); ++i) snd::getData(m_chan, buf.data(), std::uint32_t(buf.size() * 4));
    }

private:
    int m_rate;
    std::atomic<double> m_freq{440.0};
    double m_phase = 0;
    snd::Handle m_chan = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Runs queued main-thread calls and Qt events until `done` or the time-out.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        platform::serveMainThreadCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::serveMainThreadCalls();
    QCoreApplication::processEvents();
    return done();
}

// Power share of `freq` in mono 16-bit samples (Goertzel over the block / total power).
inline double toneShare(const std::int16_t* s, size_t n, double freq, int rate)
{
    if (n == 0) return 0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += (s[i] / 32768.0) * (s[i] / 32768.0);
    if (total <= 1e-9) return 0;
    // The tone's power is (amplitude * n / 2)^2 in the filter's scale.
    const double amp = testutil::toneAmplitude(s, n, freq, rate) / 32768.0;
    return amp * amp * double(n) / (2 * total);
}

// Decoded mono 16-bit samples at 44100 Hz of `seconds` of a stream or file.
inline std::vector<std::int16_t> decodeWithFfmpeg(const QString& input, double seconds, const QStringList& pre = {})
{
    QProcess p;
    QStringList args = pre;
    // `seconds` 0: the whole file (a recording that joined a stream mid-way starts at a later
    // time stamp, so a time limit would cut it)
    args << QStringLiteral("-v") << QStringLiteral("error");
    if (seconds > 0) args << QStringLiteral("-t") << QString::number(seconds);
    args << QStringLiteral("-i") << input << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("-ac")
         << QStringLiteral("1") << QStringLiteral("-ar") << QStringLiteral("44100") << QStringLiteral("-");
    p.start(QStringLiteral("ffmpeg"), args);
    p.waitForFinished(int(seconds * 1000) + 20000);
    const QByteArray out = p.readAllStandardOutput();
    std::vector<std::int16_t> s(size_t(out.size()) / 2);
    memcpy(s.data(), out.constData(), s.size() * 2);
    return s;
}

// Share of 100 ms windows (after the first `skip` windows) in which the tone dominates.
inline double toneWindows(const std::vector<std::int16_t>& s, double freq, int skip = 2)
{
    const size_t win = 4410;
    int good = 0, all = 0;
    for (size_t at = win * size_t(skip); at + win <= s.size(); at += win, ++all) {
        double rms = 0;
        for (size_t i = at; i < at + win; ++i) rms += double(s[i]) * s[i];
        rms = std::sqrt(rms / win) / 32768.0;
        if (rms > 0.05 && toneShare(s.data() + at, win, freq, 44100) > 0.8) ++good;
    }
    return all ? double(good) / all : 0.0;
}

// The unit on temporary folders, with report lines and connection results collected.
class StreamFixture : public ::testing::Test {
protected:
    static testutil::IcecastServer* Ice()
    {
        std::string why;
        testutil::IcecastServer* ice = testutil::sharedIcecastServer(&why);
        EXPECT_TRUE(ice) << "icecast2 could not start: " << why;
        if (ice && !ice->alive(&why)) {
            ADD_FAILURE() << why;
            if (!ice->restart(&why)) ADD_FAILURE() << why;
        }
        return ice;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_window = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr w, qintptr l) -> qintptr {
            if (msg == broadcast_main::WM_OUTPUT_CONNECT_RESULT) {
                {
                    std::lock_guard lock(m_lock);
                    m_results.push_back({int(w), int(l)});
                }
                if (m_moduleHandler) dm_player::OutputConnectResult(qint32(w), qint32(l));
            }
            return 0;
        });
        broadcast_main::InitBroadcast(
            &m_settings,
            [this](const QString& s) {
                std::lock_guard lock(m_lock);
                m_reports << s;
                m_reportTimes.push_back(std::chrono::steady_clock::now());
            },
            m_dir.path(), m_dir.path(), [] { return false; }, m_window->handle());
        m_settings.bEnableBroadcast = true;
        broadcast_main::SetSourceChannel(m_tone.channel(), 0);
    }

    void TearDown() override
    {
        if (m_moduleHandler) dm_services::Services().Broadcast.StopOutput = nullptr;
        m_tone.stop();
        broadcast_main::FinalizeBroadcast();
        waitUntil([] { return false; }, 50);
    }

    TBroadcastOutput* addOutput(const QString& server, int format = 0, const QString& password = QString())
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = m_settings.BOutputs()->Add();
        o->bEnabled = true;
        o->sServer = server;
        o->iFormat = format;
        o->sPassword = password;
        o->ReconnectMS = 1500;
        return o;
    }
    TBroadcastOutput* addIcecast(const QString& mount, int format = 0)
    {
        auto* ice = Ice();
        return addOutput(QStringLiteral("127.0.0.1:%1%2").arg(ice ? ice->port() : 1).arg(mount), format,
                         QString::fromStdString(ice ? ice->sourcePassword() : ""));
    }
    bool connected(int i)
    {
        TBroadcastLock lock;
        return i < m_settings.BOutputs()->Count() && m_settings.BOutputs()->GetItem(i)->ReaderThrd != nullptr;
    }
    bool waitConnected(int i, int ms = 15000) { return waitUntil([&] { return connected(i); }, ms); }
    QStringList reports()
    {
        std::lock_guard lock(m_lock);
        return m_reports;
    }
    // When each report holding `text` came.
    std::vector<std::chrono::steady_clock::time_point> reportTimes(const QString& text)
    {
        std::lock_guard lock(m_lock);
        std::vector<std::chrono::steady_clock::time_point> out;
        for (qsizetype i = 0; i < m_reports.size(); ++i)
            if (m_reports[i].contains(text)) out.push_back(m_reportTimes[size_t(i)]);
        return out;
    }
    // Connection results go to the player module's handler, as in the program: it stops an
    // output whose connection failed.
    void useModuleHandler()
    {
        dm_services::Services().Broadcast.StopOutput = [](qint32 i) { broadcast_main::StopOutput(i); };
        m_moduleHandler = true;
    }
    bool waitReport(const QString& text, int ms)
    {
        return waitUntil([&] { return reports().filter(text).size() > 0; }, ms);
    }
    std::vector<std::pair<int, int>> results()
    {
        std::lock_guard lock(m_lock);
        return m_results;
    }
    void setTitle(const QString& t)
    {
        {
            TBroadcastLock lock;
            for (int i = 0; i < m_settings.BOutputs()->Count(); ++i) m_settings.BOutputs()->GetItem(i)->NewTitle = t;
        }
        broadcast_main::SetCastTitle(t);
    }

    QTemporaryDir m_dir;
    TBroadcastSettings m_settings;
    ToneSource m_tone;
    std::unique_ptr<platform::MessageWindow> m_window;
    std::mutex m_lock;
    QStringList m_reports;
    std::vector<std::chrono::steady_clock::time_point> m_reportTimes;
    std::vector<std::pair<int, int>> m_results;
    std::atomic<bool> m_moduleHandler{false};
};

} // namespace bctest
