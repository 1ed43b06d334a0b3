// The source tap's own figures: every block it sees is counted once, and the percentiles of
// its snapshot wait and block time are ordered and bounded by the worst time.
#include "stream_fixture.h"
#include "loopback_port.h"

using namespace bctest;

namespace {

class Tap : public StreamFixture {};

TEST_F(Tap, FiguresCountEveryBlockWithAndWithoutOutputs)
{
    const auto ordered = [](const broadcast_main::TTapWaitFigures& f) {
        return f.P50Us <= f.P99Us && f.P99Us <= f.P9999Us && f.P9999Us <= f.MaxUs;
    };
    broadcast_main::ResetTapFigures();
    m_tone.pullNow(1.0); // 50 blocks, nothing connected
    auto w = broadcast_main::TapSnapshotWait(), t = broadcast_main::TapBlockTime();
    EXPECT_EQ(w.Count, 50u);
    EXPECT_EQ(t.Count, 50u);
    EXPECT_TRUE(ordered(w));
    EXPECT_TRUE(ordered(t));

    // A connected output: the tap pushes to it; the blocks are still counted once each.
    addOutput(QStringLiteral("[IL]:%1").arg(testutil::freeLoopbackPort()));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    m_tone.stop();
    broadcast_main::ResetTapFigures();
    m_tone.pullNow(2.0);
    w = broadcast_main::TapSnapshotWait();
    t = broadcast_main::TapBlockTime();
    EXPECT_EQ(w.Count, 100u);
    EXPECT_EQ(t.Count, 100u);
    EXPECT_TRUE(ordered(w));
    EXPECT_TRUE(ordered(t));
    EXPECT_GT(t.MaxUs, 0.0);
    EXPECT_GE(t.MaxUs, w.MaxUs);

    broadcast_main::ResetTapFigures();
    EXPECT_EQ(broadcast_main::TapSnapshotWait().Count, 0u);
    EXPECT_EQ(broadcast_main::TapSnapshotWait().MaxUs, 0.0);
}

} // namespace
