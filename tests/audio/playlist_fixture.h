// Shared pieces of the playlist tests: a scripted player, a capturing debug log and a
// simulated clock installed for the test's lifetime.
#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "audio_playback.h"
#include "clock.h"
#include "playlist_services.h"
#include "thrd_trackinfoload.h"

class FakePlayer : public IPlaylistPlayer {
public:
    // Like the real player, a fake one going away detaches the list it plays.
    ~FakePlayer() override {
        if (Current && Current->Playback() == this) Current->SetPlayback(nullptr);
    }
    TPlaylist* CurrentPlaylist() override { return Current; }
    qint32 LastStartedIndex() override { return LastIdx; }
    void SetLastStartedIndex(qint32 AIndex) override { LastIdx = AIndex; }
    TPlaylistItem* LastStartedItem() override { return LastItem; }
    void SetLastStartedItem(TPlaylistItem* AItem) override { LastItem = AItem; }
    TPlaylistItem* NextTrackItem() override { return Next; }
    bool IsQueued(TPlaylistItem* AItem) override { return Queued.contains(AItem); }
    bool RepeatList() override { return Repeat; }
    void PlaylistChanged(TPlaylist*) override { ++Changes; }
    void QueueRemoveMissing() override {}
    TTrackListBase* TrackList() override { return TL; }
    void NextTrackInfoUpdated(TPlaylist*, qint32) override { ++NextInfoUpdates; }

    TPlaylist* Current = nullptr;
    qint32 LastIdx = -1;
    TPlaylistItem* LastItem = nullptr;
    TPlaylistItem* Next = nullptr;
    QList<TPlaylistItem*> Queued;
    bool Repeat = false;
    int Changes = 0;
    int NextInfoUpdates = 0;
    TTrackListBase* TL = nullptr;
};

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        playlist_services::ResetServices();
        playlist_services::Services().PlaybackDebugLog = [this](const QString& s) { log << s; };
    }
    void TearDown() override {
        pl.reset();
        // Stopped loaders end on their own; none may outlive the test's services and clock.
        EXPECT_TRUE(TTrackInfoLoader::WaitOrLeaveBehind(30000)) << "a loader did not end";
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    // Appends rows named by `names`.
    void fill(const QStringList& names) {
        TPlaylistAddParams p;
        for (const QString& n : names) pl->AddTrack(n, p);
    }
    QStringList names() const {
        QStringList r;
        for (qint32 i = 0; i < pl->Count(); ++i) r << pl->Items(i)->FN;
        return r;
    }

    platform::SimulatedClock clock;
    QStringList log;
    std::unique_ptr<TPlaylist> pl = std::make_unique<TPlaylist>();
};
