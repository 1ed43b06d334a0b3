// The pace of each stream at the server across the hand-overs of a station's mix: when its
// last track ends and the mix stops, and when a track starts again.
#include <random>

#include "stream_fixture.h"
#include "timed_relay.h"

using testutil::TimedRelay;

using namespace bctest;

namespace {

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The station's mix as a sound card pulls it: a mixer that gives nothing while no track plays,
// pulled in 20 ms blocks at the clock's pace. A track is a tone with noise, which every encoder
// turns into a steady stream (a bare tone costs Ogg Vorbis so little that a page takes a second
// and a half to fill).
class StationMix {
public:
    StationMix() : m_mix(snd::createMixer(44100, 2, snd::FlagDecode | snd::FlagFloat)) {}
    ~StationMix()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        snd::freeChannel(m_mix);
    }
    snd::Handle channel() const { return m_mix; }
    void start()
    {
        m_thread = std::thread([this] { pullAtCardPace(m_mix, 44100, m_stop); });
    }
    // Plays a track `seconds` long; ended() says when the mix pulled its last frame.
    void play(double seconds)
    {
        m_ended = 0;
        auto left = std::make_shared<std::int64_t>(std::int64_t(seconds * 44100));
        auto phase = std::make_shared<double>(0.0);
        auto noise = std::make_shared<std::minstd_rand>(7);
        const snd::Handle track =
            snd::createProcStream(44100, 2, snd::FlagFloat, [this, left, phase, noise](void* b, std::uint32_t bytes) {
                auto* f = static_cast<float*>(b);
                const std::int64_t n = std::min<std::int64_t>(*left, bytes / 8);
                std::uniform_real_distribution<float> d(-0.1f, 0.1f);
                for (std::int64_t i = 0; i < n; ++i) {
                    const float v = float(0.3 * std::sin(*phase));
                    *phase += 2 * M_PI * 440 / 44100;
                    f[2 * i] = v + d(*noise);
                    f[2 * i + 1] = v + d(*noise);
                }
                *left -= n;
                if (*left > 0) return std::uint32_t(n * 8);
                m_ended = SteadyNs();
                return std::uint32_t(n * 8) | snd::kStreamProcEnd;
            });
        snd::mixerAddChannel(m_mix, track, snd::FlagAutoFree);
    }
    std::int64_t ended() const { return m_ended; }

private:
    snd::Handle m_mix;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_ended{0};
};

class StreamPace : public StreamFixture {};

// Every format (MP3, Ogg Vorbis, Opus, AAC, FLAC in Ogg) streams through a relay that times
// what arrives from each source. The mix plays a track of 4 s, stops when it ends, and plays
// again 3 s later, three times over. Each stream goes on at its own pace (the encoder's: Opus
// pages come once a second, Ogg pages of this track twice, MP3 and AAC four times) across
// every stop and start: the longest wait for the next delivery around a hand-over is at most
// 0.35 s above the longest one in the middle of a track. Before, the silence after a stop
// waited for a second of no audio, and each stream paused 0.75 to 1.8 s at every stop.
TEST_F(StreamPace, NoStreamPausesWhenTheMixStopsOrStartsAgain)
{
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    TimedRelay relay;
    ASSERT_TRUE(relay.start(ice->port()));
    struct Row {
        const char* mount;
        int format;
        int rate;
    } rows[] = {{"/pace.mp3", 0, 44100}, {"/pace.ogg", 1, 44100}, {"/pace.opus", 5, 48000}, {"/pace.aac", 2, 44100},
                {"/pace.flac", 4, 44100}};
    const int count = int(std::size(rows));
    for (const Row& r : rows) {
        auto* o = addOutput(QStringLiteral("127.0.0.1:%1%2").arg(relay.port()).arg(QLatin1String(r.mount)), r.format,
                            QString::fromStdString(ice->sourcePassword()));
        o->iSampleRate = r.rate;
        o->bDoNotSendMetadata = true;
    }
    StationMix mix;
    broadcast_main::SetSourceChannel(mix.channel(), 0);
    mix.start();
    for (int i = 0; i < count; ++i) broadcast_main::StartOutput(i);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(waitConnected(i)) << rows[i].mount << reports().join('\n').toStdString();
    // Every stream flowing (an encoder that starts late on a busy machine catches up first).
    ASSERT_TRUE(waitUntil([&] {
        for (const Row& r : rows) {
            const std::vector<TimedRelay::Arrival> a = relay.arrivals(r.mount);
            if (a.empty() || a.back().Ns - a.front().Ns < 3000000000LL) return false;
        }
        return true;
    }, 30000));
    struct Track {
        std::int64_t start, stop;
    };
    std::vector<Track> tracks;
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::int64_t start = SteadyNs();
        mix.play(4.0);
        ASSERT_TRUE(waitUntil([&] { return mix.ended() != 0; }, 15000));
        tracks.push_back({start, mix.ended()});
        waitUntil([] { return false; }, 3000);
    }
    constexpr std::int64_t kSecond = 1000000000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mount);
        const std::vector<TimedRelay::Arrival> a = relay.arrivals(r.mount);
        const auto longestWait = [&](std::int64_t from, std::int64_t until) { return TimedRelay::longestWait(a, from, until); };
        // The stream's own pace: in the middle of each track (the median of the three).
        std::vector<double> steady;
        for (const Track& t : tracks) steady.push_back(longestWait(t.start + kSecond, t.stop - kSecond / 4));
        std::sort(steady.begin(), steady.end());
        const double pace = steady[1];
        EXPECT_GT(pace, 0.1);
        EXPECT_LT(pace, 1.5);
        for (size_t k = 0; k < tracks.size(); ++k) {
            EXPECT_LE(longestWait(tracks[k].start - kSecond / 4, tracks[k].start + 2 * kSecond), pace + 0.35)
                << "start " << k + 1 << " (the stream's pace " << pace << " s)";
            EXPECT_LE(longestWait(tracks[k].stop - kSecond / 4, tracks[k].stop + 2 * kSecond), pace + 0.35)
                << "stop " << k + 1 << " (the stream's pace " << pace << " s)";
        }
    }
    EXPECT_TRUE(reports().isEmpty()) << reports().join('\n').toStdString();
}

} // namespace
