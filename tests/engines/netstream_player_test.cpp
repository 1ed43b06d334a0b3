// Network streams through the whole player (rendered offline on the simulated clock, the
// stream server on loopback in real time): a refused stream's report, and the title a
// preloaded stream learns before it starts.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "audio_netstream.h"
#include "com_settings.h"
#include "cv_engines_url.h"
#include "player_fixture.h"
#include "stream_server.h"

using soundtest::StreamServer;

namespace {

struct NetPlayerTest : OfflinePlayerTest {
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        general()->IsMix = false;
        settings.NetBuffer = 1000;
        settings.NetReadTimeout = 0;
        settings.StreamRestartAttempts = 1;
        settings.StreamRestartTimeoutMS = 0;
    }
    // Renders in steps of 10 ms of audio, leaving the stream's threads a little real time
    // after each, until `done` or `maxSeconds` of audio.
    bool renderFor(const std::function<bool()>& done, double maxSeconds) {
        const std::int64_t end = render->renderedFrames() + std::int64_t(maxSeconds * kRate);
        while (render->renderedFrames() < end) {
            if (done()) return true;
            render->render(kRate / 100);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

} // namespace

TEST_F(NetPlayerTest, RefusedStreamIsReportedAndThePlaylistGoesOn) {
    add(QStringLiteral("http://127.0.0.1:%1/").arg(StreamServer::deadPort()));
    const QString after = fx.tone("after.wav", 440, 2.0);
    add(after);
    start(0);
    const QString line = "0:Unable to play! Error code 2 (unable to open the file/invalid server address).";
    ASSERT_TRUE(renderFor([&] { return startedNames().size() >= 2; }, 30)) << reports.join('|').toStdString();
    EXPECT_EQ(reports.count(line), 1) << reports.join('|').toStdString();
    EXPECT_EQ(startedNames().last(), "after.wav");
}

TEST_F(NetPlayerTest, PreloadedStreamShowsItsEarlyTitleAtItsStart) {
    StreamServer server;
    settings.Preload = true;
    settings.PreloadTime = 3000;
    add(fx.tone("first.wav", 440, 10.0));
    TPlaylistItem* stream = add(server.url("/stream?metaint=4000&titles=Early%20Title&bps=16000&burst=16000") + " #20");
    const qint32 streamId = stream->ItemId;
    int titleUpdates = 0;
    QString titleAtUpdate;
    player->OnPlayingTitleUpdate = [&](TPlayback*) {
        ++titleUpdates;
        if (TPlaylistItem* it = pl.GetItemById(streamId)) titleAtUpdate = it->TrackTitle;
    };
    start(0);
    // The stream is preloaded 3 s before the file ends and learns its title while the file
    // still plays.
    ASSERT_TRUE(renderFor([&] { return stream->TrackTitle == "Early Title"; }, 9.5)) << stream->TrackTitle.toStdString();
    ASSERT_EQ(startedNames().size(), 1);
    EXPECT_EQ(titleUpdates, 0) << "the title of a stream not yet playing is not the playing title";
    // At its start the early title becomes the playing title.
    ASSERT_TRUE(renderFor([&] { return startedNames().size() >= 2; }, 3));
    auto* url = dynamic_cast<TPlaybackEngineURL*>(player->GetMainStream());
    ASSERT_NE(url, nullptr);
    EXPECT_GE(titleUpdates, 1);
    EXPECT_EQ(titleAtUpdate, "Early Title");
    EXPECT_EQ(pl.GetItemById(streamId)->TrackTitle, "Early Title");
}
