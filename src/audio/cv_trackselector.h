// Chooses one index out of N candidates: purely at random, by a weighted roulette that makes
// recently chosen candidates much less likely, or by exclusion (every allowed candidate once
// before any comes again). Random numbers come from the shared MT19937 generator.
// A selector is used by one thread at a time; its owner serialises access.
#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>

#include "clock.h"

enum TTrackSelectorAlgo { stRandom = 0, stWeighted = 1, stExclude = 2 };

// Raised for a selector used without a count, with an empty allowed set, or on an
// inconsistent weight walk.
class ETrackSelector : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTrackSelector {
public:
    struct TTrack {
        qint32 Weight = 0;     // roulette weight
        bool UseTrack = false; // allowed in the current selection
        qint32 N = 0;          // times chosen, relative to the least chosen candidate
    };
    using TTrackArray = QList<TTrack>;

    // The filter; AResult arrives true.
    using TCheckTrackCallback = std::function<void(TTrackSelector* ASender, qint32 AIndex, bool& AResult)>;
    using TTrackSelectorNotify = std::function<void(TTrackSelector* ASender, const QString& AMessage)>;
    // Asked after each filtered candidate; setting ATerminate stops the filtering.
    using TTrackSelectorCheckTerminate = std::function<void(TTrackSelector* ASender, bool& ATerminate)>;

    explicit TTrackSelector(TTrackSelectorAlgo AAlgo);

    // Starts a new history of N candidates (weight 0, not allowed, N 0).
    void SetTrackCount(qint32 ACount);
    qint32 TrackCount() const { return FTrackCount; }

    // The chosen index; -1 with no candidates. Raises ETrackSelector (see the .cpp).
    qint32 SelectTrack(platform::TDateTime ATimestamp);
    void ResetSelected();
    // Copies the selection history (not the algorithm, events or user data) to ATarget.
    void CloneTo(TTrackSelector& ATarget) const;

    platform::TDateTime Timestamp() const { return FTimestamp; }
    qint32 LastSelected() const { return FLastSelected; }
    const QString& LastSelectedWarning() const { return FLastSelectedWarning; }
    bool Aborted() const { return FAborted; }
    TTrackSelectorAlgo SelectionAlgo() const { return FSelectionAlgo; }
    qint64 WeightSum() const { return FWeightSum; }
    qint32 BaseWeight() const { return FBaseWeight; }
    const TTrackArray& Tracks() const { return FTracks; }

    TCheckTrackCallback OnCheckTrack;
    TTrackSelectorNotify OnWarning;
    TTrackSelectorCheckTerminate OnCheckTerminate;
    void* UserData = nullptr; // for the owner's use, not owned

private:
    qint32 RandomSelection();
    void RecordChoice(qint32 AIndex);
    void RecomputeWeights();
    qint64 SumAllowedWeights() const;
    bool CheckTrack(qint32 AIndex);
    void Warning(const QString& AMessage);

    qint32 FBaseWeight = 0;
    platform::TDateTime FTimestamp = 0;
    // Sum and draw are 64-bit: the weights of a few tens of thousands of candidates
    // already overflow 32 bits.
    qint64 FWeightSum = 0;
    TTrackArray FTracks;
    qint32 FTrackCount = -1;
    qint32 FLastSelected = -1;
    QString FLastSelectedWarning;
    bool FIsFirst = false;
    TTrackSelectorAlgo FSelectionAlgo;
    bool FAborted = false;
    qint32 FZeroCount = -1; // candidates whose N is 0; -1 = not counted
};
