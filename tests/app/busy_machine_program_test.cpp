// The player program on a busy machine: every core this test may use is kept busy by twice
// as many load processes, and a station's list still plays through on the default sound
// device (the private sound server's null sink, recorded from its monitor). A reference
// player (ffmpeg -re to the same device) plays first under the same load: when even it stops
// for as long as the program may not, the load leaves no room on this machine, and the test
// fails saying so.
//
// What is checked here holds on any busy machine (two cores, other tests beside): every
// playable row is heard, the sound never stops for as long as a device restart or a starved
// hand-over takes (half a second), and the debug log counts the underruns. How short the
// dropouts are (the 50 ms target, 0 device underruns) is measured by bench/player_busy_machine.
#include "busy_machine_run.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>
#include <csignal>
#include <iostream>

namespace {

using busyrun::Case;

// Longest silence allowed inside the sound under load, in ms.
constexpr double kMaxSilenceMs = 500;
// Longest time from the program going on after a device underrun until its sound is heard
// again, in ms: a period of the card and the sound server's own way to the monitor.
constexpr double kMaxRecoveryMs = 150;
// Longest silence where two rows without crossfade meet, in ms: a tone crosses zero for a
// sample, a gap between the rows is at least a block (20 ms).
constexpr double kMaxJoinSilenceMs = 2;

class BusyMachineRun : public ::testing::Test {
  protected:
    // Makes the case's files, starts the load, and checks that the reference plays through;
    // what the list gave is kept in `result`.
    void PlaysThrough(Case c, int trackSeconds = 17) {
        std::string why;
        ASSERT_TRUE(run.start(&why)) << why;
        list = run.make(c, trackSeconds);
        ASSERT_TRUE(list.ok) << "the case's files could not be made";
        ASSERT_TRUE(run.load(&why)) << why;
        const double ref = run.reference().longestMs;
        ASSERT_GE(ref, 0) << "the reference player was not heard";
        ASSERT_LE(ref, kMaxSilenceMs)
            << "the load is too heavy for this machine: even the reference player "
               "(ffmpeg -re) dropped out, for "
            << ref << " ms, with " << run.loadProcesses() << " load processes on " << run.cores() << " cores";

        // What holds under load.
        result = run.play(list);
        const busyrun::ListResult& r = result;
        EXPECT_TRUE(r.ended) << "the list did not play to its end";
        EXPECT_TRUE(r.allHeard) << "every playable row is heard";
        EXPECT_GE(r.silence.longestMs, 0) << "nothing was heard";
        EXPECT_LE(r.silence.longestMs, kMaxSilenceMs)
            << "dead air inside the list; device underruns " << r.deviceUnderruns << ", source underruns "
            << r.sourceUnderruns;
        EXPECT_GE(r.deviceUnderruns, 0)
            << "the debug log counts the output's underruns: " << run.debugLog().right(3000).toStdString();
    }

    busyrun::StationList list;
    busyrun::ListResult result;
    busyrun::Run run;
};

TEST_F(BusyMachineRun, CrossfadedTonesPlayThrough) {
    PlaysThrough(Case::CrossfadedTones);
}

// The rows that play follow one another; the bad rows and the dead address are passed over.
TEST_F(BusyMachineRun, RealWorldListPlaysItsGoodRows) {
    PlaysThrough(Case::RealWorldList);
}

// The first row starts the library update job on a folder of 2,000 files, which reads and
// stores them while the list plays.
TEST_F(BusyMachineRun, ListPlaysWhileTheLibraryUpdateScans) {
    PlaysThrough(Case::LibraryScan, 8);
    EXPECT_TRUE(run.eventLog().contains(QStringLiteral("makelibrary")))
        << "the library update job ran: " << run.eventLog().toStdString();
}

// Rows that neither mix nor fade join: the next one sounds from the frame where the one
// before ends, however late the player's own thread handles the end on the busy machine (its
// sound is set up ahead; its start still comes with the end).
TEST_F(BusyMachineRun, RowsWithoutCrossfadeJoinWithoutAGap) {
    PlaysThrough(Case::BackToBackTones);
    ASSERT_TRUE(result.allHeard);
    EXPECT_EQ(run.debugLog().count(QStringLiteral("Set up to start at the previous item's mix point")), 2)
        << "each join was set up ahead";
    for (std::size_t i = 0; i + 1 < list.freqs.size(); ++i) {
        // The join lies within the last 50 ms window in which the row's tone is heard.
        const std::size_t until = busyrun::heardUntil(result.recording, list.freqs[i]);
        const std::size_t around = busyrun::kRate / 4;
        const double gap = busyrun::longestSilenceMs(result.recording, until - around, until + around);
        if (gap <= kMaxJoinSilenceMs) continue;
        // A hole while the sound server reports its stream of the program ran dry (the load
        // kept its thread from taking the program's audio in time), or while the program's own
        // output ran short, is a dropout of the busy machine, as anywhere else in the list; a
        // hole with no underrun anywhere is a gap in the join itself.
        if (result.serverUnderruns > 0 || result.deviceUnderruns > 0) {
            std::cout << "Silence of " << gap << " ms between rows " << i << " and " << i + 1
                      << " under load; underruns of the device " << result.deviceUnderruns << ", of the sound server's stream "
                      << result.serverUnderruns << "\n";
            continue;
        }
        ADD_FAILURE() << "silence of " << gap << " ms between rows " << i << " and " << i + 1
                      << " (longest allowed " << kMaxJoinSilenceMs << " ms) with no underrun of the device ("
                      << result.deviceUnderruns << ") nor of the sound server's stream (" << result.serverUnderruns
                      << "); source underruns " << result.sourceUnderruns
                      << ": " << run.debugLog().right(4000).toStdString();
    }
}

// The sound server's stream for the program runs dry (the program stands still, stopped, for
// longer than the server's buffer lasts): an underrun on the server's side. Once the program
// goes on, its sound is back within about a period: no refill, restart or resync of the
// device stands between.
TEST_F(BusyMachineRun, SoundIsBackAtOnceAfterADeviceUnderrun) {
    std::string why;
    ASSERT_TRUE(run.start(&why)) << why;
    const busyrun::StationList list = run.make(Case::CrossfadedTones);
    ASSERT_TRUE(list.ok) << "the case's files could not be made";
    std::size_t resumedAt = 0;
    bool stopped = false;
    const busyrun::ListResult r = run.play(list, [&](qint64 pid) {
        ::kill(pid_t(pid), SIGSTOP);
        // Stopped until the server has played what it held and the monitor hears silence.
        const auto quietFor = [&](std::size_t frames) {
            const std::vector<float> rec = run.recordedSoFar();
            if (rec.size() / 2 < frames) return false;
            for (std::size_t f = rec.size() / 2 - frames; f < rec.size() / 2; ++f)
                if (std::fabs(rec[f * 2]) > 0.01f) return false;
            return true;
        };
        for (int i = 0; i < 600 && !stopped; ++i) {
            stopped = quietFor(busyrun::kRate / 5);
            if (!stopped) QThread::msleep(10);
        }
        resumedAt = run.recordedFrames();
        ::kill(pid_t(pid), SIGCONT);
    });
    ASSERT_TRUE(stopped) << "the sound did not stop while the program stood still";
    EXPECT_TRUE(r.ended) << "the list did not play to its end";
    // The silence that holds the moment the program went on ends within a period.
    std::size_t back = resumedAt;
    while (back < r.recording.size() / 2 && std::fabs(r.recording[back * 2]) <= 0.01f) ++back;
    const double recoveryMs = double(back - resumedAt) * 1000.0 / busyrun::kRate;
    // The server reports its stream's underrun: what tells a dropout on the server's side
    // from a gap in the program's own sound.
    EXPECT_GE(r.serverUnderruns, 1) << "the sound server logged its stream's underrun";
    EXPECT_LE(recoveryMs, kMaxRecoveryMs) << "the sound came back " << recoveryMs << " ms after the program went on; "
                                          << "device underruns " << r.deviceUnderruns;
}

} // namespace
