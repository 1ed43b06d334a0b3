// Engines that play one playlist item as a sequence: a "container=" item through a private
// player and playlist on a mixer of its own, and an audio file with a cue sheet beside it,
// whose artist and title follow the sheet's tracks as it plays.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "cv_cuesheet.h"
#include "cv_engines.h"

class TPlayback;
class TPlaylist;

namespace cv_engines {
// The cue sheet that belongs to a file: the same path with the extension ".cue".
QString CueSheetFile(const QString& AFN);
} // namespace cv_engines

// A "container=" item: its files play one after another through an inner player on the
// container's own mixer. The length is known once the files' information is loaded and
// follows every inner start; the last file's fade-out and mix become the container's, so the
// outer player mixes into the next item there. A container cannot be sought.
class TPlaybackEngineContainer : public TPlaybackEngineBass {
public:
    // Containers nest at most this deep; a deeper one is reported and skipped.
    static constexpr qint32 kMaxContainerDepth = 8;

    TPlaybackEngineContainer(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineContainer() override;
    void Play() override;
    void SetPlaybackPos(qint32) override {}

    TPlayback* InnerPlayer() const { return FInner.get(); }
    TPlaylist* InnerPlaylist() const { return FInnerList.get(); }
    bool InfoLoaded() const { return FInfoLoaded; }

protected:
    void CreateStream() override;
    void DoStop() override;
    bool WatchdogApplies() const override { return false; }

private:
    void UpdateLength(qint32 AFrom, bool ASilent);
    void InnerInfoLoaded();
    void InnerPlayerCreated(TPlaybackEngine* AEngine);
    void InnerTrackEnd(TPlaybackEngine* AEngine);
    void InnerStopped();
    // An inner engine other than AExcept still plays or is paused.
    bool InnerSounding(const TPlaybackEngine* AExcept) const;
    void InnerReport(const QString& AText, qint32 AType);
    void InnerBeforePlay();
    void InnerTitleUpdate();

    std::unique_ptr<TPlayback> FInner;
    std::unique_ptr<TPlaylist> FInnerList;
    bool FInfoLoaded = false;
    bool FStopping = false;
    bool FInnerDone = false; // the inner player found nothing more to play
};

// An audio file with a cue sheet: every 100 ms the playing row's artist and title are set
// from the sheet's track at the play position.
class TPlaybackEngineCue : public TPlaybackEngineFile {
public:
    using TCueData = cv_cuesheet::TCueData;

    TPlaybackEngineCue(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineCue() override;

    const std::vector<TCueData>& List() const { return FList; }
    qint32 CueIndex() const { return FIdx; }
    // Its rows follow the play position from the start on: no early set-up.
    bool PlayAt(qint64) override { return false; }

protected:
    void CreateStream() override;

private:
    void LoadCueSheet();
    void CueCheck();

    std::unique_ptr<platform::Timer> FTimer;
    std::vector<TCueData> FList;
    qint32 FIdx = -1;
};
