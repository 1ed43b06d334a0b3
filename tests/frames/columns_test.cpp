// The column set and its layout: defaults, the column chooser (rights, OK, Cancel), the
// layout notifications of resizes and drags made on the real header, and the profile's
// Col_Master column store.
#include "frames_fixture.h"

#include "HvVirtualTrees.h"
#include "frm_playlistcolumns.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

using namespace frametest;
using namespace testkit;

namespace {

class Columns : public FrameTest {
protected:
    Columns() {
        Frame->OnColumnsChange = [this](IPlaylistFrame* ASender) {
            EXPECT_EQ(ASender, Frame.get());
            ++Changes;
        };
        Frame->resize(1400, 300);
    }
    QHeaderView* Header() const { return Frame->FLV->header(); }
    QList<int> VisibleInOrder() const {
        QList<int> cols;
        for (int v = 0; v < Header()->count(); ++v)
            if (!Header()->isSectionHidden(Header()->logicalIndex(v))) cols << Header()->logicalIndex(v);
        return cols;
    }
    // Runs AStep on the column chooser once it shows modally.
    void WhenChooserShows(std::function<void(TPlaylistColumnsFrm*)> AStep) {
        QMetaObject::invokeMethod(
            qApp,
            [AStep] {
                auto* dlg = qobject_cast<TPlaylistColumnsFrm*>(QApplication::activeModalWidget());
                ASSERT_NE(dlg, nullptr);
                AStep(dlg);
            },
            Qt::QueuedConnection);
    }
    int Changes = 0;
};

TEST_F(Columns, DefaultsByIndex) {
    EXPECT_EQ(Frame->Model()->columnCount(), 38);
    // Shown by default, in display order.
    EXPECT_EQ(VisibleInOrder(), QList<int>({0, 10, 1, 2, 15, 19, 17, 11, 12, 14, 16, 21, 27}));
    // Widths (hidden columns keep theirs), read through the column store.
    TMyColumns layout;
    com_settings::SaveTreeColumns(Frame->FLV, &layout);
    ASSERT_EQ(layout.Count(), 38);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colTrackTitle)->Width, 220);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colRating)->Width, 82);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colArtist)->Width, 100);
    EXPECT_FALSE(layout.GetItem(TPlaylistFr::colArtist)->Visible);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colLyrics)->Width, 50);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colLyrics)->Pos, 37);
    EXPECT_EQ(layout.GetItem(TPlaylistFr::colBroadcastTitle)->Pos, 22);
    // A column shown again has its width.
    Header()->setSectionHidden(TPlaylistFr::colArtist, false);
    EXPECT_EQ(Header()->sectionSize(TPlaylistFr::colArtist), 100);
    EXPECT_EQ(Header()->height(), 27);
    EXPECT_EQ(Frame->MainColumn(), 0);
    EXPECT_EQ(Frame->FLV->accessibleName(), QStringLiteral("Playlist"));
    EXPECT_EQ(Frame->Model()->headerData(TPlaylistFr::colBroadcastTitle, Qt::Horizontal).toString(),
              QStringLiteral("Broadcast title"));
}

TEST_F(Columns, ChooserNeedsTheLayoutRight) {
    UAC::Users()->GetItem(0)->Permissions &= ~(TUACPerms(ucPlaylistLayout) | ucAdmin);
    Frame->Columns1->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages().front().text, QStringLiteral("You do not have permission to perform this action."));
    EXPECT_EQ(Changes, 0);
}

TEST_F(Columns, ChooserOkAppliesTheTicksAndCancelNothing) {
    Show();
    QStringList rows;
    // Cancel: nothing changes, no notification.
    WhenChooserShows([&](TPlaylistColumnsFrm* D) {
        for (int i = 0; i < D->ListView1->count(); ++i) rows << D->ListView1->item(i)->text();
        D->ListView1->item(0)->setCheckState(Qt::Unchecked);
        D->Button2->click();
    });
    Frame->ShowColumnEditor();
    ASSERT_EQ(rows.size(), 38);
    EXPECT_EQ(rows.at(2), QStringLiteral("Duration"));
    EXPECT_EQ(rows.at(37), QStringLiteral("Lyrics"));
    EXPECT_FALSE(Header()->isSectionHidden(0));
    EXPECT_EQ(Changes, 0);

    // OK: "#" hidden, "Artist" shown; the first visible column ("Start time") becomes the
    // main one.
    QList<bool> ticked;
    WhenChooserShows([&](TPlaylistColumnsFrm* D) {
        for (int i = 0; i < D->ListView1->count(); ++i) ticked << (D->ListView1->item(i)->checkState() == Qt::Checked);
        D->ListView1->item(0)->setCheckState(Qt::Unchecked);
        D->ListView1->item(TPlaylistFr::colArtist)->setCheckState(Qt::Checked);
        D->Button1->click();
    });
    Frame->Columns1->trigger();
    EXPECT_TRUE(ticked.value(0));
    EXPECT_FALSE(ticked.value(TPlaylistFr::colArtist));
    EXPECT_TRUE(Header()->isSectionHidden(0));
    EXPECT_FALSE(Header()->isSectionHidden(TPlaylistFr::colArtist));
    EXPECT_EQ(Frame->MainColumn(), TPlaylistFr::colStartTime);
    EXPECT_EQ(Frame->FLV->treePosition(), TPlaylistFr::colStartTime);
    EXPECT_EQ(Changes, 1);
    // The status icon moved with the main column.
    Add(QStringLiteral("/music/a.mp3"));
    EXPECT_EQ(Frame->FLVGetImageIndex(0, TPlaylistFr::colStartTime), TPlaylistFr::icoTrack);
    EXPECT_EQ(Frame->FLVGetImageIndex(0, TPlaylistFr::colNumber), -1);
}

TEST_F(Columns, ResizeAndDragEachNotifyOnce) {
    Show();
    QWidget* vp = Header()->viewport();
    const int y = Header()->height() / 2;
    // A resize by the border of "Track Title": several moves, one notification.
    const int border = Header()->sectionViewportPosition(TPlaylistFr::colTrackTitle) +
                       Header()->sectionSize(TPlaylistFr::colTrackTitle) - 1;
    Press(vp, QPoint(border, y));
    for (int dx = 5; dx <= 40; dx += 5) Move(vp, QPoint(border + dx, y), Qt::LeftButton);
    Release(vp, QPoint(border + 40, y));
    EXPECT_EQ(Header()->sectionSize(TPlaylistFr::colTrackTitle), 260);
    EXPECT_EQ(Changes, 1);

    // A drag of "Duration" to the front: one notification, the main column follows.
    const int from = Header()->sectionViewportPosition(TPlaylistFr::colDuration) + 20;
    Press(vp, QPoint(from, y));
    for (int x = from - 10; x >= 5; x -= 10) Move(vp, QPoint(x, y), Qt::LeftButton);
    Release(vp, QPoint(5, y));
    EXPECT_EQ(Header()->visualIndex(TPlaylistFr::colDuration), 0);
    EXPECT_EQ(Frame->MainColumn(), TPlaylistFr::colDuration);
    EXPECT_EQ(Frame->FLV->treePosition(), TPlaylistFr::colDuration);
    EXPECT_EQ(Changes, 2);

    // Changes made by code are not reported.
    Header()->resizeSection(TPlaylistFr::colRating, 120);
    Header()->moveSection(3, 8);
    EXPECT_EQ(Changes, 2);
    // A layout that may not be changed: no resize, no drag.
    Frame->SetAllowLayoutModify(false);
    EXPECT_FALSE(Header()->sectionsMovable());
    EXPECT_EQ(Header()->sectionResizeMode(TPlaylistFr::colTrackTitle), QHeaderView::Fixed);
}

TEST_F(Columns, ColMasterRoundTrips) {
    TMyColumns* store = Profile.Col_Master();
    Header()->resizeSection(TPlaylistFr::colAlbum, 133);
    Header()->setSectionHidden(TPlaylistFr::colAlbum, false);
    Header()->moveSection(Header()->visualIndex(TPlaylistFr::colAlbum), 1);
    com_settings::SaveTreeColumns(Frame->FLV, store);
    ASSERT_EQ(store->Count(), 38);

    TPlaylistFr other;
    com_settings::LoadTreeColumns(other.FLV, store);
    TMyColumns back;
    com_settings::SaveTreeColumns(other.FLV, &back);
    for (int i = 0; i < 38; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.GetItem(i)->Width, store->GetItem(i)->Width);
        EXPECT_EQ(back.GetItem(i)->Pos, store->GetItem(i)->Pos);
        EXPECT_EQ(back.GetItem(i)->Visible, store->GetItem(i)->Visible);
    }
    EXPECT_EQ(other.FLV->header()->sectionSize(TPlaylistFr::colAlbum), 133);
    EXPECT_EQ(other.MainColumn(), 0);

    // Another column count, or positions that are no permutation: ignored.
    TPlaylistFr third;
    TMyColumns shorter;
    com_settings::SaveTreeColumns(Frame->FLV, &shorter);
    shorter.Delete(37);
    ASSERT_EQ(shorter.Count(), 37);
    com_settings::LoadTreeColumns(third.FLV, &shorter);
    EXPECT_TRUE(third.FLV->header()->isSectionHidden(TPlaylistFr::colAlbum));
    store->GetItem(5)->Pos = store->GetItem(6)->Pos;
    com_settings::LoadTreeColumns(third.FLV, store);
    EXPECT_TRUE(third.FLV->header()->isSectionHidden(TPlaylistFr::colAlbum));
    EXPECT_EQ(third.FLV->header()->visualIndex(TPlaylistFr::colAlbum), 9);
}

} // namespace
