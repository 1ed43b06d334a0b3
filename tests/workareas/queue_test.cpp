// The playback-queue frames over a real player's queue: times, the total, moves seen by two
// frames, Ctrl+Down at the end, delete with the clean-up, pause; a frame that goes leaves the
// others listening.
#include "frames_fixture.h"

#include "audio_playback_queue.h"
#include "fr_playbackqueue.h"
#include "hv_utils_dpi.h"

#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

namespace {

using namespace frametest;

TEST(QueueTime, Formats) {
    EXPECT_EQ(fr_playbackqueue::QueueTime(0), QStringLiteral("\u2013\u2013:\u2013\u2013"));
    EXPECT_EQ(fr_playbackqueue::QueueTime(-5), QStringLiteral("\u2013\u2013:\u2013\u2013"));
    EXPECT_EQ(fr_playbackqueue::QueueTime(65999), QStringLiteral("01:05"));
    EXPECT_EQ(fr_playbackqueue::QueueTime(3725000), QStringLiteral("1:02:05"));
}

class QueueFrames : public FrameTest {
protected:
    QueueFrames() {
        fr_playbackqueue::SetQueuePlayer([this] { return Player.get(); });
        for (int i = 0; i < 40; ++i) {
            TPlaylistItem* it = Add(QStringLiteral("/m/t%1.mp3").arg(i));
            it->TrackTitle = QStringLiteral("Track %1").arg(i);
            it->T.Duration = i == 3 ? 0 : 1000 * (i + 1);
        }
        A = std::make_unique<TPlaybackQueueFr>();
        B = std::make_unique<TPlaybackQueueFr>();
        for (auto* f : {A.get(), B.get()}) {
            f->resize(300, 200);
            f->Init();
            f->show();
        }
    }
    ~QueueFrames() override {
        A.reset();
        B.reset();
        fr_playbackqueue::SetQueuePlayer({});
    }
    TPlaybackQueue& Q() { return *Player->PlaybackQueue(); }
    QString Cell(TPlaybackQueueFr& F, int R, int C) { return F.Model()->index(R, C).data().toString(); }
    std::unique_ptr<TPlaybackQueueFr> A, B;
};

// Rows, the total (an unknown length adds nothing), a move seen in both frames with their scroll
// offsets kept, Ctrl+Down at the last row, Delete with the clean-up, pause.
TEST_F(QueueFrames, RowsTotalMovesDeleteAndPause) {
    Q().Add(&List(), List().Items(3));
    Q().Add(&List(), List().Items(0));
    EXPECT_EQ(Cell(*A, 0, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(*A, 0, 1), QStringLiteral("Track 3"));
    EXPECT_EQ(Cell(*A, 0, 2), QStringLiteral("\u2013\u2013:\u2013\u2013"));
    EXPECT_EQ(A->lbTotalDuration->text(), QStringLiteral("00:01"));
    Q().Clear();
    for (int i = 0; i < 30; ++i) Q().Add(&List(), List().Items(i));
    ASSERT_EQ(B->Model()->rowCount(), 30);
    A->SelectRow(6);
    A->ListView1->verticalScrollBar()->setValue(5);
    B->ListView1->verticalScrollBar()->setValue(3);
    A->ListView1->setFocus();
    QTest::keyClick(A->ListView1, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(A->SelectedRow(), 7);
    for (auto* f : {A.get(), B.get()}) {
        EXPECT_EQ(Cell(*f, 6, 1), QStringLiteral("Track 7"));
        EXPECT_EQ(Cell(*f, 7, 1), QStringLiteral("Track 6"));
    }
    EXPECT_EQ(A->ListView1->verticalScrollBar()->value(), 5);
    EXPECT_EQ(B->ListView1->verticalScrollBar()->value(), 3);

    A->SelectRow(29);
    QTest::keyClick(A->ListView1, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Cell(*A, 29, 1), QStringLiteral("Track 29")) << "nothing moves past the end";
    EXPECT_EQ(A->SelectedRow(), 29);

    // An entry whose row left its playlist goes with the next delete.
    Q().OnGetPlaylistList = [this](QList<TPlaylist*>& L) { L << &List(); };
    List().DelTrack(10);
    A->SelectRow(0);
    QTest::keyClick(A->ListView1, Qt::Key_Delete);
    EXPECT_EQ(Q().Count(), 28);
    EXPECT_EQ(B->Model()->rowCount(), 28);

    B->chPauseQueue->click();
    EXPECT_TRUE(Q().Pause());
    EXPECT_TRUE(A->chPauseQueue->isChecked());

    Service.answerMessage(ui::IDYES);
    A->ClearClick();
    EXPECT_EQ(Q().Count(), 0);
    EXPECT_EQ(B->Model()->rowCount(), 0);
    EXPECT_EQ(B->lbTotalDuration->text(), QStringLiteral("\u2013\u2013:\u2013\u2013"));
}

// A frame that goes (a closed queue window) stops only its own updates; a frame initialised
// again listens once, not twice.
TEST_F(QueueFrames, AFrameThatGoesLeavesTheOthersListening) {
    EXPECT_EQ(Player->OnPlaybackQueueChange.Count(), 2u);
    A->Init();
    EXPECT_EQ(Player->OnPlaybackQueueChange.Count(), 2u);
    Q().Add(&List(), List().Items(1));
    A.reset();
    EXPECT_EQ(Player->OnPlaybackQueueChange.Count(), 1u);
    Q().Add(&List(), List().Items(2));
    ASSERT_EQ(B->Model()->rowCount(), 2);
    EXPECT_EQ(Cell(*B, 1, 1), QStringLiteral("Track 2"));
    EXPECT_EQ(B->lbTotalDuration->text(), QStringLiteral("00:05"));
}

// Pictures for review at 96 and 192 DPI: a queue of eight entries (one of unknown length)
// with its total.
TEST_F(QueueFrames, Gallery) {
    for (int i = 0; i < 8; ++i) {
        List().Items(i)->TrackTitle = QStringLiteral("Artist %1 - A Song Title Number %1").arg(i);
        Q().Add(&List(), List().Items(i));
    }
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TPlaybackQueueFr f;
        f.resize(hv_utils::ScaleDPI(360), hv_utils::ScaleDPI(260));
        f.Init();
        f.show();
        f.SelectRow(2);
        ASSERT_EQ(f.Model()->rowCount(), 8);
        EXPECT_TRUE(testkit::Render(&f, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/queue_%1dpi.png").arg(dpi)));
    }
}

} // namespace
