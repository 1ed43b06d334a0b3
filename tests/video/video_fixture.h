// Test videos made by ffmpeg (once per test program), and a main player under transport
// control that is pulled in real time (libVLC plays in real time): each step sleeps a few
// milliseconds and renders the frames the wall clock has moved on, advancing the simulated
// clock by as much. The player's output is kept for tone checks.
#pragma once
#include <QElapsedTimer>
#include <QThread>
#include <cmath>

#include "cv_engine_video.h"
#include "libvlc.h"
#include "special_fixture.h"
#include "test_util.h"

namespace videotest {

struct Media {
    QString dir;
    QString mkv;        // 4 s test pattern, 1 kHz tone, PCM sound
    QString mp4;        // the same with AAC sound
    QString noSound;    // 2 s picture only
    QString soundOnly;  // 2 s tone only, .mp4
    QString soundOnlyPcm; // 2 s tone only, PCM sound, .mkv
    QString text;       // a text file named .mp4
    QString empty;      // zero bytes, .mp4
    QString truncated;  // the first 4 KiB of the .mp4
    QString oddName;    // spaces and non-ASCII letters
};

// Made on first use; the folder lives as long as the program.
const Media& media();
// The instance arguments every test uses (no display needed).
void useDummyOutput();
// Length in ms that ffprobe reads from the container.
qint64 ffprobeMs(const QString& file);
// Goertzel amplitude of `hz` in the left channel of interleaved stereo frames [from, to).
double toneLevel(const std::vector<float>& out, int rate, double hz, std::int64_t from, std::int64_t to);

} // namespace videotest

struct VideoPlayerTest : SpecialTest {
    void SetUp() override {
        videotest::useDummyOutput();
        SpecialTest::SetUp();
        com_settings::SetUserDir(fx.dir() + "/");
        com_settings::SystemIni()->EnableVideo = true;
        settings()->bShowVideoWindow = false;
    }
    void TearDown() override {
        cv_engine_video::CloseVideoLog();
        SpecialTest::TearDown();
    }
    // Pulls the player in real time until `done` or `maxSeconds` of wall time.
    bool runRealTime(const std::function<bool()>& done, double maxSeconds) {
        QElapsedTimer t;
        t.start();
        const std::int64_t base = render->renderedFrames();
        while (!done()) {
            if (t.elapsed() > qint64(maxSeconds * 1000)) return false;
            QThread::msleep(5);
            const std::int64_t need = base + t.elapsed() * kRate / 1000 - render->renderedFrames();
            if (need > 0) render->render(need);
        }
        return true;
    }
    double level(double hz, double from, double to) const {
        return videotest::toneLevel(render->output(), kRate, hz, std::int64_t(from * kRate), std::int64_t(to * kRate));
    }
};
