// The played-tracks history: cap and trim, last played, recent text, the file and its
// 14-day filter, a failed save.
#include "broadcast_fixture.h"
#include "cv_playedhistory.h"
#include "cv_report.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the played-tracks history through its add, query, save and load calls, and checks the
// list, the texts built from it and the file on disk. The history and its player-state function
// outlive a single test, so the fixture empties the list before and after each one and takes the
// function out at the end. Entries go in through one helper that derives distinct texts from one
// title, so a check can tell which field it sees. The list runs from the newest entry to the
// oldest.
class Played : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        cv_playedhistory::Clear();
    }
    void TearDown() override {
        cv_playedhistory::Clear();
        // The function may refer to a local of the test that set it, so it must not stay installed
        // for the next test.
        cv_playedhistory::SetMainPlayerActiveFunc(nullptr);
        BroadcastFixture::TearDown();
    }
    // Only a null playlistTitle gets the "PL " default; a blank one, such as two spaces, is stored
    // as given. Returns the artwork ID that the history gave the entry.
    static qint32 Add(const QString& title, double ts = 0, const QString& playlistTitle = QString()) {
        auto t = std::make_unique<TPlayedTrack>();
        t->T.Reset();
        t->T.Title = title;
        t->T.Artist = "Art " + title;
        t->T.Duration = 1000;
        t->Title = "Cast " + title;
        t->PlaylistTitle = playlistTitle.isNull() ? "PL " + title : playlistTitle;
        t->TS = ts;
        return cv_playedhistory::AddPlayedTrack(std::move(t));
    }
    static size_t Size() { return cv_playedhistory::PlayedTracks().size(); }
};

// The 10001st entry passes the cap and 50 go from the old end: 10001 - 50 = 9951, so titles 0 to
// 49 are gone and "50" is the oldest left. The IDs count on regardless of the trim.
TEST_F(Played, CapTrimsFiftyOldest) {
    for (int i = 0; i < 10000; ++i) Add(QString::number(i));
    EXPECT_EQ(Size(), 10000u);
    EXPECT_EQ(Add("new"), 10001);
    EXPECT_EQ(Size(), 9951u);
    EXPECT_EQ(cv_playedhistory::PlayedTracks().front()->T.Title, "new");
    EXPECT_EQ(cv_playedhistory::PlayedTracks().back()->T.Title, "50");
    EXPECT_EQ(cv_playedhistory::GetLastArtworkID(), 10001);
}

// While the player plays or pauses, the newest entry is the current track, so the last played one
// is the entry before it, unless includeCurrent is set. A single entry while playing therefore
// gives an empty title.
TEST_F(Played, LastPlayedByPlayerState) {
    enum TState { psNone, psPlay, psPause } state = psPlay;
    cv_playedhistory::SetMainPlayerActiveFunc([&] { return state == psPlay || state == psPause; });
    const struct {
        int entries;
        TState st;
        bool includeCurrent;
        QString expected; // empty: none
    } cases[] = {
        {2, psPlay, false, "PL 0"}, {2, psPause, false, "PL 0"}, {2, psNone, false, "PL 1"},
        {2, psPlay, true, "PL 1"},  {1, psPlay, false, ""},      {0, psNone, false, ""},
    };
    for (const auto& c : cases) {
        cv_playedhistory::Clear();
        for (int i = 0; i < c.entries; ++i) Add(QString::number(i));
        state = c.st;
        EXPECT_EQ(cv_playedhistory::GetLastPlayedTitle(c.includeCurrent), c.expected) << c.entries << " " << c.st;
    }
}

TEST_F(Played, RecentTracksText) {
    const double ts = com_settings::NowTZ();
    Add("a", ts);
    // A playlist title of spaces counts as blank and keeps the track out of the text.
    Add("blank", ts, "  ");
    Add("c", ts);
    const QString text = cv_playedhistory::GetRecentTracksText(4);
    const QString time = cv_report::LongTimeText(QTime(14, 3, 22));
    EXPECT_EQ(text, QString("(%1) Cast c\r\n(%1) Cast a\r\n").arg(time));
}

TEST_F(Played, SaveListsNewestFirstAndLoadKeepsFourteenDays) {
    const double now = com_settings::NowTZ();
    // TS counts days, so this entry is 20 days old: it is still saved, and only loading drops it.
    Add("old", now - 20);
    Add("yesterday", now - 1);
    Add("future", now + 1);
    cv_playedhistory::SavePlayedTracks();
    const QString text = QString::fromUtf8(testutil::readFile(cv_playedhistory::PlayedTracksFileName()));
    const qsizetype f = text.indexOf("Title = 'future'"), y = text.indexOf("Title = 'yesterday'"),
                    o = text.indexOf("Title = 'old'");
    ASSERT_GE(f, 0) << text.toStdString();
    EXPECT_LT(f, y);
    EXPECT_LT(y, o);
    const QStringList order{"Artist = ", "Title = ", "Album = ", "CastTitle = ", "Filename = ", "TitleSent = ", "TS = ", "Duration = "};
    qsizetype pos = text.indexOf("item");
    for (const QString& p : order) {
        if (p == "Album = " || p == "Filename = " || p == "TitleSent = ") continue; // empty or default: left out
        // Each search starts at the previous hit, so a property that is missing (-1) or out of
        // order fails the check below.
        const qsizetype at = text.indexOf(p, pos);
        ASSERT_GT(at, pos) << p.toStdString() << "\n" << text.toStdString();
        pos = at;
    }

    cv_playedhistory::Clear();
    cv_report::ResetStartupLog();
    cv_playedhistory::LoadPlayedTracks();
    cv_report::StartupLogDone();
    ASSERT_EQ(Size(), 2u);
    const auto& l = cv_playedhistory::PlayedTracks();
    EXPECT_EQ(l[0]->T.Title, "future");
    EXPECT_EQ(l[1]->T.Title, "yesterday");
    EXPECT_EQ(l[1]->Title, "Cast yesterday");
    EXPECT_EQ(l[1]->T.Artist, "Art yesterday");
    EXPECT_EQ(l[1]->T.Duration, 1000);
    // The playlist title and the artwork ID do not survive the file, which is why loaded tracks
    // give no recent text.
    EXPECT_TRUE(l[1]->PlaylistTitle.isEmpty());
    EXPECT_EQ(l[1]->ArtworkID, 0);
    EXPECT_EQ(cv_playedhistory::GetRecentTracksText(4), "");
    const QString slog = QString::fromUtf8(testutil::readFile(data + "startuplog.txt"));
    EXPECT_TRUE(slog.contains("] PlayedLst\r\n"));
    EXPECT_TRUE(slog.contains("] PlayedLst - 2\r\n"));
    cv_report::ResetStartupLog();
}

TEST_F(Played, FailedSaveKeepsPreviousFileMalformedGivesEmpty) {
    Add("kept", com_settings::NowTZ());
    cv_playedhistory::SavePlayedTracks();
    const QByteArray before = testutil::readFile(cv_playedhistory::PlayedTracksFileName());
    ASSERT_FALSE(before.isEmpty());
    Add("lost", com_settings::NowTZ());
    const QString temp = data + "Temp";
    // A read-only Temp folder makes the save fail before it can touch the previous file.
    ASSERT_EQ(chmod(temp.toLocal8Bit().constData(), 0555), 0);
    cv_playedhistory::SavePlayedTracks();
    chmod(temp.toLocal8Bit().constData(), 0755);
    // Root may write despite the folder's mode, so the save succeeds there and the comparison
    // would not hold.
    if (geteuid() != 0) {
        EXPECT_EQ(testutil::readFile(cv_playedhistory::PlayedTracksFileName()), before);
    }
    EXPECT_EQ(Size(), 2u);

    // Text cut off inside a string, binary data and an empty file. The second needs its length
    // given, because it starts with a zero byte.
    for (const QByteArray& bad : {QByteArray("object X: TPlayedTracksStorage\n  C = <\n    item\n      Title = 'x"),
                                  QByteArray("\x00\x01garbage", 9), QByteArray()}) {
        testutil::writeFile(cv_playedhistory::PlayedTracksFileName(), bad);
        cv_playedhistory::Clear();
        cv_playedhistory::LoadPlayedTracks();
        EXPECT_EQ(Size(), 0u);
    }
}

} // namespace
