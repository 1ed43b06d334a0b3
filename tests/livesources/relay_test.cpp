// The relay on a generated line input and on an MP3 stream from the loopback server, with the
// music mixer pulled in real time, the overlay manager and a main player.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "audio_main.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "cv_overlay.h"
#include "cv_relay.h"
#include "live_fixture.h"
#include "sound.h"
#include "stream_server.h"
#include "test_util.h"

namespace snd = platform::sound;

namespace {

// Runs cv_relay against a TAudio whose main mixer the test itself pulls: Run reads the frames that
// real time has made due and serves main-thread work in between. A test prepares its input slot or
// log files, calls Open to build the audio and fill the relay hooks, and then starts the relay on
// a line channel or on a URL. State changes are collected as numbers: 0 for each start, 2 on air,
// 3 off air and 1 after StopRelay(true).
struct RelayTest : LiveTest {
    std::unique_ptr<TAudio> audio;
    std::unique_ptr<TOverlayManager> overlays;
    // Null except in the stream test. The MainPlayback hook reads it at each call, so it may be
    // created after Open.
    std::unique_ptr<TPlayback> player;
    QList<qint32> states;
    QStringList titles;
    QString oldUserDir;
    QElapsedTimer clock;
    // Frames pulled since Open started the clock, whether or not the mixer filled them all.
    qint64 pulled = 0;
    std::vector<float> buf;
    TPlayerIni saved;

    void SetUp() override {
        LiveTest::SetUp();
        oldUserDir = com_settings::UserDir();
        // The relay log then lands in the fixture's own folder. The slash is added because the
        // user folder is set with its separator.
        com_settings::SetUserDir(fx.dir() + QLatin1Char('/'));
        TPlayerIni* p = com_settings::PlayerIni();
        saved.RelaySilenceDuration = p->RelaySilenceDuration;
        saved.RelaySilenceThreshold = p->RelaySilenceThreshold;
        saved.RelayPlaylistVolume = p->RelayPlaylistVolume;
        saved.RelayStreamCheckSilence = p->RelayStreamCheckSilence;
        // Has to run out within the 4 s gap of the line test, or the relay would not go off air
        // before the tone returns.
        p->RelaySilenceDuration = 1500;
        p->RelaySilenceThreshold = -40;
        p->RelayPlaylistVolume = 30;
        p->RelayPlaylistFadeout = 0;
        p->RelayPlaylistFadeIn = 0;
        p->RelayStreamCheckSilence = false;
        saved.NetBuffer = p->NetBuffer;
        p->NetBuffer = 1000;
    }
    // Not part of SetUp, because the tests change input slots or create log files first.
    void Open() {
        audio = std::make_unique<TAudio>(&sys, [this](const QString& S) { rep.lines << S; });
        audio->InitInputs();
        audio->InitMixer();
        // No pages and no tabs: the relay registers a custom entry, which needs neither.
        overlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        cv_overlay::SetOverlayManager(overlays.get());
        cv_relay::Hooks().Audio = [this] { return audio.get(); };
        cv_relay::Hooks().MainPlayback = [this] { return player.get(); };
        cv_relay::SetRelayStateCallback([this](qint32 k) { states << k; });
        cv_relay::SetRelayTitleCallback([this](const QString& t) { titles << t; });
        // Started last, so that the time spent on setting up does not count as audio due.
        clock.start();
    }
    // The relay stops first, while the audio, overlays and player behind its hooks still exist.
    // The hooks and callbacks capture this fixture and are cleared before those objects go, and
    // the player goes before the audio whose mixers it was given.
    void TearDown() override {
        cv_relay::StopRelay(false);
        cv_relay::CloseRelayLog();
        cv_relay::Hooks() = {};
        cv_relay::SetRelayStateCallback(nullptr);
        cv_relay::SetRelayTitleCallback(nullptr);
        cv_overlay::SetOverlayManager(nullptr);
        player.reset();
        overlays.reset();
        audio.reset();
        TPlayerIni* p = com_settings::PlayerIni();
        p->RelaySilenceDuration = saved.RelaySilenceDuration;
        p->RelaySilenceThreshold = saved.RelaySilenceThreshold;
        p->RelayPlaylistVolume = saved.RelayPlaylistVolume;
        p->RelayStreamCheckSilence = saved.RelayStreamCheckSilence;
        p->NetBuffer = saved.NetBuffer;
        com_settings::SetUserDir(oldUserDir);
        LiveTest::TearDown();
    }
    // Pulls the main mixer as a sound card would, while the main thread serves its work.
    bool Run(const std::function<bool()>& done, int ms) {
        return Pump(
            [&] {
                const int rate = sys.MixerFreq;
                // Computed from the whole elapsed time, so rounding does not add up and a late
                // round catches up. At 48000 Hz, 10 ms make 480 frames due; with 384 already
                // pulled, 96 remain, which is 192 floats or 768 bytes.
                const qint64 due = clock.elapsed() * rate / 1000;
                if (due > pulled) {
                    buf.resize(size_t(due - pulled) * 2);
                    snd::getData(audio->MainMixer(), buf.data(), std::uint32_t(buf.size() * 4));
                    pulled = due;
                }
                // Asked after the pull, so it sees the state that this round's audio led to.
                return done();
            },
            ms);
    }
};

TEST_F(RelayTest, LineInputFollowsSilenceAndSound) {
    // Line input 2: 2 s of tone, 4 s of silence, then tone again.
    const QString wav = fx.dir() + QStringLiteral("/relayline.wav");
    // The colon starts a second effects chain whose output follows the first, which makes 2 + 4 +
    // 6 = 12 s. A level of 0.4 is about -8 dB, far above the threshold of -40.
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "500",
                                          "vol", "0.4", "pad", "0", "4", ":", "synth", "6", "sine", "500", "vol", "0.4"}));
    ASSERT_TRUE(GeneratedSlot(2, wav));
    Open();
    THvInput* in = audio->GetLine(1);
    const quint32 chan = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
    ASSERT_NE(chan, 0u);
    cv_relay::StartRelay(chan, QString(), in);
    // Reported from within StartRelay, before any audio is pulled.
    EXPECT_EQ(states, QList<qint32>{0});
    // Waits for the callback too, so that the exact list can be compared next. The limit of 1 s
    // lies inside the first 2 s of tone.
    EXPECT_TRUE(Run([&] { return cv_relay::IsRelayActive() && states.size() >= 2; }, 1000)) << "on air at once";
    EXPECT_EQ(states, (QList<qint32>{0, 2}));
    // The setting decides which mixer carries the relay, so the test follows it instead of fixing
    // one.
    EXPECT_EQ(snd::mixerOf(chan), sys.SeparateMicAndMusicDSP ? audio->MainMixer() : audio->MusicMixer());
    ASSERT_EQ(overlays->Count(), 1);
    EXPECT_TRUE(overlays->Items(0)->IsCustomItem);
    EXPECT_EQ(overlays->GetPlaylistVolume(), 30);
    EXPECT_EQ(cv_relay::GetRelayStatusText(), QStringLiteral("Relaying - active"));
    EXPECT_TRUE(Run([&] { return !cv_relay::IsRelayActive() && states.size() >= 3; }, 6000)) << "off air after the silence";
    EXPECT_EQ(states, (QList<qint32>{0, 2, 3}));
    EXPECT_TRUE(rep.events.contains(QStringLiteral("1:Relay: silence detected"))) << rep.events.join('\n').toStdString();
    // The entry exists only while on air; without it the relay no longer holds the playlist at 30.
    EXPECT_EQ(overlays->Count(), 0);
    EXPECT_TRUE(Run([&] { return cv_relay::IsRelayActive() && states.size() >= 4; }, 6000)) << "on air when sound returns";
    EXPECT_EQ(states, (QList<qint32>{0, 2, 3, 2}));
    cv_relay::StopRelay(true);
    EXPECT_EQ(states, (QList<qint32>{0, 2, 3, 2, 1}));
    EXPECT_FALSE(cv_relay::IsRelayCreated());
    // Stopping takes the line's channel out of the mixer; 0 means it is in none.
    EXPECT_EQ(snd::mixerOf(chan), 0u);
}

TEST_F(RelayTest, SecondStartLogsAndNotifiesActivatedOnce) {
    // An empty file is enough: only its name and place matter.
    QFile marker(fx.dir() + QStringLiteral("/relaylog"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QDir().mkpath(fx.dir() + QStringLiteral("/Log"));
    Open();
    // Nothing answers on this port, so the relay never gets on air and no state 2 can mix into the
    // list.
    const QString url = QStringLiteral("http://127.0.0.1:%1/live").arg(soundtest::StreamServer::deadPort());
    cv_relay::StartRelay(0, url);
    cv_relay::StartRelay(0, url);
    EXPECT_EQ(states, (QList<qint32>{0, 0})) << "activated per start, never deactivated";
    cv_relay::StopRelay(false);
    EXPECT_EQ(states, (QList<qint32>{0, 0}));
    cv_relay::SetRelayMute(true); // no relay: only its line
    // Closed before the file is read below.
    cv_relay::CloseRelayLog();
    QFile log(fx.dir() + QStringLiteral("/Log/relay.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    // Keeps what follows the first "] ", so a prefixed "...] Start 1" becomes "Start 1".
    for (const QByteArray& l : log.readAll().split('\n'))
        if (!l.isEmpty()) lines << QString::fromUtf8(l).section(QLatin1String("] "), 1).trimmed();
    // The reader's own lines may fall in between; the order of these is fixed.
    const qsizetype second = lines.lastIndexOf(QStringLiteral("Start 1"));
    // An index above 0 proves two "Start 1" lines, as the first one opens the log. The last
    // belongs to the second call.
    ASSERT_GT(second, 0) << lines.join('|').toStdString();
    const qsizetype stop = lines.indexOf(QStringLiteral("Stop"), second);
    const qsizetype destroy = lines.indexOf(QStringLiteral("Destroy"), second);
    const qsizetype start2 = lines.indexOf(QStringLiteral("Start 2"), second);
    // The second start logs "Start 1", takes down the old relay and only then goes on to "Start
    // 2". A missing line gives index -1 and breaks the chain.
    EXPECT_TRUE(second < stop && stop < destroy && destroy < start2) << lines.join('|').toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Start 1"));
    // The log writes a true flag as -1.
    EXPECT_EQ(lines.last(), QStringLiteral("Mute: -1"));
}

TEST_F(RelayTest, StreamGoesOnAirDucksPassesTitlesAndRetries) {
    auto server = std::make_unique<soundtest::StreamServer>();
    QFile marker(fx.dir() + QStringLiteral("/relaylog"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QDir().mkpath(fx.dir() + QStringLiteral("/Log"));
    Open();
    // Plays no file; it is there so that the relay has a main player whose volume can be watched.
    player = std::make_unique<TPlayback>(audio->MusicMixer(), audio->MainMixer(), nullptr,
                                         [] { return platform::Clock::instance().now(); });
    player->PlayerSettings = com_settings::PlayerIni();
    const QString url = server->url(QStringLiteral("/stream?metaint=8000&titles=Live%20One&burst=32000&bps=16000"));
    // While connecting the login is not shown.
    QString withLogin = url;
    withLogin.replace(QLatin1String("http://"), QLatin1String("http://user:secret@"));
    cv_relay::StartRelay(0, withLogin);
    // Read straight after the start, before Run serves any work, so the text is still the
    // connecting one.
    const QString connecting = cv_relay::GetRelayStatusText();
    EXPECT_FALSE(connecting.contains(QLatin1String("secret"))) << connecting.toStdString();
    EXPECT_FALSE(connecting.contains(QLatin1String("user"))) << connecting.toStdString();
    EXPECT_TRUE(connecting.startsWith(QStringLiteral("Relaying http://127.0.0.1:"))) << connecting.toStdString();
    EXPECT_TRUE(Run([&] { return cv_relay::IsRelayActive() && states.size() >= 2; }, 15000))
        << rep.lines.join('\n').toStdString();
    EXPECT_EQ(states, (QList<qint32>{0, 2}));
    // 30 is the RelayPlaylistVolume from SetUp. The margin of 0.5 allows for a volume held as a
    // fraction.
    EXPECT_TRUE(Run([&] { return std::abs(player->GetStreamVolume() - 30) < 0.5; }, 3000))
        << "ducked to RelayPlaylistVolume: " << player->GetStreamVolume();
    EXPECT_TRUE(Run([&] { return titles.contains(QStringLiteral("Live One")); }, 8000)) << titles.join('|').toStdString();
    // A stopped server takes it off air, and it tries again.
    server.reset();
    // The limit is long because data already buffered can play on after the server is gone.
    EXPECT_TRUE(Run([&] { return !cv_relay::IsRelayActive() && states.size() >= 3; }, 25000));
    EXPECT_EQ(states, (QList<qint32>{0, 2, 3}));
    EXPECT_TRUE(Run([&] { return std::abs(player->GetStreamVolume() - 100) < 0.5; }, 3000)) << "the playlist comes back";
    // The condition is never true, so this runs the full 2.5 s and gives the retries time to reach
    // the log.
    Run([] { return false; }, 2500); // at least two more connection attempts
    cv_relay::StopRelay(true);
    EXPECT_EQ(states.last(), 1);
    cv_relay::CloseRelayLog();
    QFile log(fx.dir() + QStringLiteral("/Log/relay.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray all = log.readAll();
    EXPECT_GE(all.count("ES = False"), 2) << all.toStdString();
    // The login must stay out of the log as well as the status text, across the first connection
    // and the retries.
    EXPECT_FALSE(all.contains("secret"));
}

} // namespace
