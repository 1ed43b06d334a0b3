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

namespace {

using busyrun::Case;

// Longest silence allowed inside the sound under load, in ms.
constexpr double kMaxSilenceMs = 500;

class BusyMachineRun : public ::testing::Test {
  protected:
    // Makes the case's files, starts the load, and checks that the reference plays through.
    void PlaysThrough(Case c, int trackSeconds = 17) {
        std::string why;
        ASSERT_TRUE(run.start(&why)) << why;
        const busyrun::StationList list = run.make(c, trackSeconds);
        ASSERT_TRUE(list.ok) << "the case's files could not be made";
        ASSERT_TRUE(run.load(&why)) << why;
        const double ref = run.reference().longestMs;
        ASSERT_GE(ref, 0) << "the reference player was not heard";
        ASSERT_LE(ref, kMaxSilenceMs)
            << "the load is too heavy for this machine: even the reference player "
               "(ffmpeg -re) dropped out, for "
            << ref << " ms, with " << run.loadProcesses() << " load processes on " << run.cores() << " cores";

        // What holds under load.
        const busyrun::ListResult r = run.play(list);
        EXPECT_TRUE(r.ended) << "the list did not play to its end";
        EXPECT_TRUE(r.allHeard) << "every playable row is heard";
        EXPECT_GE(r.silence.longestMs, 0) << "nothing was heard";
        EXPECT_LE(r.silence.longestMs, kMaxSilenceMs)
            << "dead air inside the list; device underruns " << r.deviceUnderruns << ", source underruns "
            << r.sourceUnderruns;
        EXPECT_GE(r.deviceUnderruns, 0)
            << "the debug log counts the output's underruns: " << run.debugLog().right(3000).toStdString();
    }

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

} // namespace
