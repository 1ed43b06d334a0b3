/*
 * Checks the random generator against known outputs and the track selector in its weighted,
 * exclude and random modes, first on small lists and then by statistics over 100000 candidates.
 * The generator's state is static and shared by all tests, so those that depend on particular
 * draws seed it first. Filters, warnings and termination reach the selector through callbacks set
 * on the object. A weighted or exclude selector makes its first choice at random, so these tests
 * spend one SelectTrack call before they examine the mode itself.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <cmath>
#include <limits>
#include <vector>

#include "MT19937.h"
#include "cv_trackselector.h"

namespace {

// Pearson's chi-square of observed counts against equal expectations.
double chiSquareUniform(const std::vector<qint64>& counts) {
    qint64 total = 0;
    for (qint64 c : counts) total += c;
    // Needs at least one counted draw, since expected is a divisor. Counts of 12 and 8 give
    // expected 10 and a result of 0.4 + 0.4 = 0.8; larger results mean a less even spread.
    const double expected = double(total) / double(counts.size());
    double chi = 0;
    for (qint64 c : counts) chi += (double(c) - expected) * (double(c) - expected) / expected;
    return chi;
}

TEST(MT19937, StandardSequenceForSeed5489) {
    MT19937::Seed(5489);
    // First outputs of the reference implementation for its default seed, and the 10000th.
    EXPECT_EQ(MT19937::NextUInt32(), 3499211612u);
    EXPECT_EQ(MT19937::NextUInt32(), 581869302u);
    EXPECT_EQ(MT19937::NextUInt32(), 3890346734u);
    // Three outputs are already taken and the loop discards 9996 more, so the next one is the
    // 10000th.
    for (int i = 3; i < 9999; ++i) MT19937::NextUInt32();
    EXPECT_EQ(MT19937::NextUInt32(), 4123659995u);
    for (int i = 0; i < 1000; ++i) {
        const double f = MT19937::RandomFraction();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        ASSERT_LT(MT19937::RandomInt(7), 7);
    }
    // An empty range yields 0 and not an error.
    EXPECT_EQ(MT19937::RandomInt(0), 0);
}

TEST(TrackSelector, CountErrorsAndEmptyList) {
    TTrackSelector s(stWeighted);
    // Caught by hand because the message is checked as well as the type. A count that was never
    // set is an error, while a count of zero is a valid empty list and gives -1.
    try {
        s.SelectTrack(0);
        FAIL() << "no error";
    } catch (const ETrackSelector& e) {
        EXPECT_STREQ(e.what(), "Track count is not initialized.");
    }
    s.SetTrackCount(0);
    EXPECT_EQ(s.SelectTrack(0), -1);
}

TEST(TrackSelector, BaseWeightAndWeightDecay) {
    MT19937::Seed(11);
    for (auto [count, base] : {std::pair{10, 1000}, std::pair{400, 1600}}) {
        TTrackSelector s(stWeighted);
        s.SetTrackCount(count);
        const qint32 first = s.SelectTrack(0);
        EXPECT_EQ(s.BaseWeight(), 0) << "the first selection is random: no weights yet";
        qint32 second = s.SelectTrack(0);
        EXPECT_EQ(s.BaseWeight(), base);
        if (second == first) continue; // the rare repeat says nothing about the decay
        // That is 5 for a base of 1000 and 8 for 1600.
        EXPECT_EQ(s.Tracks()[second].Weight, base / 200) << "chosen at full weight: divided by 200";
        // Only `second` allowed: chosen again, its weight (below half the base) is divided by 10.
        s.OnCheckTrack = [second](TTrackSelector*, qint32 i, bool& r) { r = i == second; };
        EXPECT_EQ(s.SelectTrack(0), second);
        // Integer division makes this 0 in both rounds, matching 5 / 10 and 8 / 10.
        EXPECT_EQ(s.Tracks()[second].Weight, base / 2000);
    }
}

TEST(TrackSelector, ExcludeGivesEveryAllowedCandidateOnce) {
    MT19937::Seed(3);
    TTrackSelector s(stExclude);
    s.SetTrackCount(8);
    s.OnCheckTrack = [](TTrackSelector*, qint32 i, bool& r) { r = i < 5; };
    // This opening pick does not use up its candidate: the five draws that follow still have to
    // cover all five allowed ones.
    s.SelectTrack(0);
    QSet<qint32> seen;
    for (int k = 0; k < 5; ++k) {
        const qint32 i = s.SelectTrack(0);
        EXPECT_LT(i, 5);
        seen.insert(i);
    }
    EXPECT_EQ(seen.size(), 5);
}

TEST(TrackSelector, RefusingFilterWarnsAndStillChooses) {
    TTrackSelector s(stRandom);
    s.SetTrackCount(20);
    QString warned;
    s.OnWarning = [&](TTrackSelector*, const QString& m) { warned = m; };
    s.OnCheckTrack = [](TTrackSelector*, qint32, bool& r) { r = false; };
    const qint32 i = s.SelectTrack(0);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, 20);
    EXPECT_EQ(warned, "Unable to find suitable track [fts]; selecting a random track");
    EXPECT_EQ(s.LastSelectedWarning(), warned);

    // Weighted: nothing allowed -> warning, then everything allowed.
    TTrackSelector w(stWeighted);
    w.SetTrackCount(4);
    // Made before the refusing filter is installed, so that the next call takes the weighted path
    // with its own warning text, which lacks the [fts] mark.
    w.SelectTrack(0);
    w.OnWarning = [&](TTrackSelector*, const QString& m) { warned = m; };
    w.OnCheckTrack = [](TTrackSelector*, qint32, bool& r) { r = false; };
    EXPECT_GE(w.SelectTrack(0), 0);
    EXPECT_EQ(warned, "Unable to find suitable track; selecting a random track");
}

TEST(TrackSelector, TerminateCheckFallsBackToRandom) {
    TTrackSelector s(stWeighted);
    s.SetTrackCount(50);
    s.SelectTrack(0);
    int asked = 0;
    // Asks to stop at the third query. The final count of 3 shows that the selector does not ask
    // again while it falls back to a random track.
    s.OnCheckTerminate = [&](TTrackSelector*, bool& t) { t = ++asked == 3; };
    EXPECT_GE(s.SelectTrack(0), 0);
    EXPECT_TRUE(s.Aborted());
    EXPECT_EQ(asked, 3);
}

constexpr qint32 kCandidates = 100000;
constexpr double kChi19 = 43.82;  // chi-square, 19 degrees of freedom, p = 0.001
constexpr double kChi99 = 148.23; // 99 degrees of freedom, p = 0.001

TEST(TrackSelectorDistribution, RandomIsUniformOverAllowedCandidates) {
    MT19937::Seed(20240101);
    TTrackSelector s(stRandom);
    s.SetTrackCount(kCandidates);
    s.OnCheckTrack = [](TTrackSelector*, qint32 i, bool& r) { r = i % 2 == 0; };
    std::vector<qint64> bins(100);
    for (int k = 0; k < 1000000; ++k) {
        const qint32 i = s.SelectTrack(0);
        ASSERT_EQ(i % 2, 0);
        // Each bin spans 1000 consecutive indices, 500 of them even, so all bins expect the same
        // 10000 draws.
        bins[i / (kCandidates / 100)]++;
    }
    EXPECT_LT(chiSquareUniform(bins), kChi99);
}

TEST(TrackSelectorDistribution, WeightedSumsPastThirtyTwoBitsAndProtectsRepeats) {
    MT19937::Seed(77);
    TTrackSelector s(stWeighted);
    s.SetTrackCount(kCandidates);
    s.OnCheckTrack = [](TTrackSelector*, qint32 i, bool& r) { r = i % 3 != 0; };
    s.SelectTrack(0);
    std::vector<qint64> bins(20);
    QSet<qint32> chosen;
    int repeats = 0;
    const int draws = 2000;
    for (int k = 0; k < draws; ++k) {
        const qint32 i = s.SelectTrack(0);
        if (k == 0) {
            // Looked at on the first weighted draw, before the chosen weights shrink. A sum held
            // in 32 bits would overflow here.
            EXPECT_GT(s.WeightSum(), qint64(std::numeric_limits<qint32>::max()));
        }
        ASSERT_NE(i % 3, 0);
        if (chosen.contains(i)) ++repeats;
        chosen.insert(i);
        // Bins of 5000 indices hold 3333 or 3334 allowed candidates, near enough to equal for the
        // uniform test with about 100 draws each.
        bins[i / (kCandidates / 20)]++;
    }
    EXPECT_LT(chiSquareUniform(bins), kChi19);
    // A chosen candidate keeps 1/200 of its weight: with 2000 of 66667 chosen a repeat has
    // odds far below one in a thousand per draw.
    EXPECT_LE(repeats, 3);
}

TEST(TrackSelectorDistribution, ExcludeNeverRepeatsBeforeExhaustion) {
    MT19937::Seed(99);
    TTrackSelector s(stExclude);
    s.SetTrackCount(kCandidates);
    s.SelectTrack(0);
    std::vector<qint64> bins(20);
    QSet<qint32> chosen;
    // 2000 draws stay far below the 100000 candidates, so the list cannot run out and a repeat has
    // no excuse. The opening pick is not recorded, as it may come up again.
    for (int k = 0; k < 2000; ++k) {
        const qint32 i = s.SelectTrack(0);
        ASSERT_FALSE(chosen.contains(i)) << "draw " << k;
        chosen.insert(i);
        bins[i / (kCandidates / 20)]++;
    }
    EXPECT_LT(chiSquareUniform(bins), kChi19);
}

} // namespace
