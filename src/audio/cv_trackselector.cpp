/*
 * Picks one track index per call and keeps a history that shapes later picks. SelectTrack filters
 * the candidates through OnCheckTrack, sums the weights of the allowed ones, draws a number below
 * that sum and walks the weights to the index it falls on; the chosen weight then shrinks. The
 * first pick after SetTrackCount, the random mode and an interrupted filter pass use plain draws
 * instead. SetTrackCount has to come before SelectTrack.
 */
#include "cv_trackselector.h"

#include <algorithm>
#include <cmath>

#include "MT19937.h"
#include "hv_utils_system.h"

TTrackSelector::TTrackSelector(TTrackSelectorAlgo AAlgo) : FSelectionAlgo(AAlgo) {}

void TTrackSelector::SetTrackCount(qint32 ACount) {
    FTrackCount = ACount;
    FWeightSum = 0;
    FBaseWeight = 0;
    FIsFirst = true;
    FTracks = TTrackArray(std::max(ACount, 0));
    FZeroCount = qint32(FTracks.size());
}

void TTrackSelector::ResetSelected() {
    FLastSelected = -1;
    FLastSelectedWarning.clear();
}

void TTrackSelector::CloneTo(TTrackSelector& ATarget) const {
    ATarget.FBaseWeight = FBaseWeight;
    ATarget.FTimestamp = FTimestamp;
    ATarget.FWeightSum = FWeightSum;
    ATarget.FTracks = FTracks;
    ATarget.FTrackCount = FTrackCount;
    ATarget.FLastSelected = FLastSelected;
    ATarget.FLastSelectedWarning = FLastSelectedWarning;
    ATarget.FIsFirst = FIsFirst;
    ATarget.FZeroCount = FZeroCount;
}

void TTrackSelector::Warning(const QString& AMessage) {
    FLastSelectedWarning = AMessage;
    if (OnWarning) OnWarning(this, AMessage);
}

bool TTrackSelector::CheckTrack(qint32 AIndex) {
    bool res = true;
    if (OnCheckTrack) OnCheckTrack(this, AIndex, res);
    return res;
}

qint64 TTrackSelector::SumAllowedWeights() const {
    qint64 sum = 0;
    for (const TTrack& t : FTracks)
        if (t.UseTrack) sum += t.Weight;
    return sum;
}

void TTrackSelector::RecordChoice(qint32 AIndex) {
    FLastSelected = AIndex;
    // The counts stay normalised (the least is 0), so only choosing the last candidate at 0
    // moves the minimum; FZeroCount spares a walk over every candidate per choice.
    if (FZeroCount < 0) {
        qint32 least = FTracks[0].N;
        for (const TTrack& t : FTracks) least = std::min(least, t.N);
        FZeroCount = 0;
        for (TTrack& t : FTracks) {
            t.N -= least;
            if (t.N == 0) ++FZeroCount;
        }
    }
    // When the last zero count rises, every count is at least 1, so one is taken from each. Counts
    // 0, 1, 1 with the first chosen become 1, 1, 1, then 0, 0, 0, and FZeroCount is 3 again.
    if (FTracks[AIndex].N++ == 0 && --FZeroCount == 0) {
        for (TTrack& t : FTracks) {
            t.N -= 1;
            if (t.N == 0) ++FZeroCount;
        }
    }
}

void TTrackSelector::RecomputeWeights() {
    if (FBaseWeight == 0) FBaseWeight = std::max(4 * FTrackCount, 1000);
    for (TTrack& t : FTracks) {
        if (FSelectionAlgo == stExclude) {
            t.Weight = 1;
            continue;
        }
        // With a base of 1000 an N of 0 weighs 1000, an N of 1 weighs 5, and an N of 2 gives 0.5,
        // cut to 0 and raised to 1 below.
        if (t.N < 1)
            t.Weight = FBaseWeight;
        else
            t.Weight = qint32(std::trunc(float(FBaseWeight / 200) / std::pow(10.0f, float(t.N - 1))));
        if (t.Weight == 0) t.Weight = 1;
    }
    FWeightSum = SumAllowedWeights();
}

qint32 TTrackSelector::RandomSelection() {
    const qint64 started = hv_utils::TickCount64();
    const qint32 attempts = std::max(500, FTrackCount);
    qint32 idx = 0;
    for (qint32 i = 0; i < attempts; ++i) {
        idx = qint32(MT19937::RandomInt(FTrackCount));
        if (CheckTrack(idx)) {
            RecordChoice(idx);
            return idx;
        }
        // A slow filter ends the search after a second; idx then holds the last rejected draw,
        // which is returned with a warning.
        if (hv_utils::TickCount64() - started > 1000) break;
    }
    Warning(QStringLiteral("Unable to find suitable track [fts]; selecting a random track"));
    RecordChoice(idx);
    return idx;
}

qint32 TTrackSelector::SelectTrack(platform::TDateTime ATimestamp) {
    if (FTrackCount == -1) throw ETrackSelector("Track count is not initialized.");
    if (FTrackCount <= 0) return -1;
    FTimestamp = ATimestamp;
    FLastSelectedWarning.clear();
    if (FIsFirst || FSelectionAlgo == stRandom) {
        FIsFirst = false;
        return RandomSelection();
    }

    FAborted = false;
    for (qint32 i = 0; i < FTrackCount; ++i) {
        FTracks[i].UseTrack = CheckTrack(i);
        bool stop = false;
        if (OnCheckTerminate) OnCheckTerminate(this, stop);
        if (stop) {
            FAborted = true;
            break;
        }
    }
    // After a stop the later entries still hold UseTrack from an earlier pass, so the roulette
    // cannot run on them.
    if (FAborted) return RandomSelection();

    FWeightSum = SumAllowedWeights();
    // Zero means that nothing is allowed or that the allowed weights are used up; the refill
    // covers all candidates, allowed or not.
    if (FWeightSum == 0) RecomputeWeights();
    // Refilled weights are at least 1, so a sum still at zero means the filter allowed nothing.
    if (FWeightSum == 0) {
        Warning(QStringLiteral("Unable to find suitable track; selecting a random track"));
        for (TTrack& t : FTracks) t.UseTrack = true;
        FWeightSum = SumAllowedWeights();
    }
    if (FWeightSum == 0) throw ETrackSelector("Total count is not valid (0).");

    // Weights 5, 1000, 5 and a draw of 7: 7 - 5 = 2, then 2 - 1000 is negative, so index 1 is
    // chosen.
    const qint64 a = MT19937::RandomInt(FWeightSum);
    qint64 rest = a;
    qint32 chosen = -1;
    qint32 i = 0;
    for (; i < FTrackCount; ++i) {
        if (!FTracks[i].UseTrack) continue;
        rest -= FTracks[i].Weight;
        if (rest < 0) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0)
        throw ETrackSelector(QString::asprintf("Incorrect index in the tracks list [%d/%d ws: %lld a: %lld a2: %lld].",
                                               i, FTrackCount, qlonglong(FWeightSum), qlonglong(rest), qlonglong(a))
                                 .toStdString());

    RecordChoice(chosen);
    TTrack& t = FTracks[chosen];
    // With a base of 1000 a chosen 1000 drops to 5, and a chosen 5 to 0, which keeps it out until
    // the next refill.
    if (FSelectionAlgo == stWeighted)
        t.Weight = t.Weight < FBaseWeight / 2 ? t.Weight / 10 : t.Weight / 200;
    else
        t.Weight = 0;
    return chosen;
}
