// The keyboard in the main window: after the start the focus is in the shown playlist's list,
// and a one-row list entered by Tab (the FX chain holding only "Gain") lets Down, Home or End
// select its row.
#include "window_fixture.h"

#include "cv_dspmanager.h"
#include "fr_dspmanager.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"

#include <QAbstractItemView>
#include <QLayout>
#include <QTest>
#include <QTreeWidget>

namespace {
class FocusWindowTest : public windowtest::WindowTest {};
} // namespace

TEST_F(FocusWindowTest, KeyboardStartsInThePlaylistAndPicksALoneRow) {
    // The playlist tabs hold their frames, as in the program.
    struct RestorePages {
        ~RestorePages() { plmain::SetPlaylistFrameFactory({}); }
    } restore;
    plmain::InstallPlaylistFramePages();
    Start();
    // The shown playlist tab's list has the focus, not the event log.
    auto* frame = dynamic_cast<QWidget*>(form->PageFrame(form->ActivePageIndex()));
    ASSERT_NE(frame, nullptr);
    auto* list = frame->findChild<QAbstractItemView*>(QStringLiteral("FLV"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(form->focusWidget(), list);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), list);

    // The FX chain on its page with one effect.
    QWidget* fx = form->findChild<QWidget*>(QStringLiteral("tsFX"));
    ASSERT_NE(fx, nullptr);
    TDSPItemsC items;
    items.AddIntegrated(TDSPItemC::dspGain);
    TDSPManager chain(QStringLiteral("Main"));
    chain.SetDSPList(&items);
    auto* chainFrame = new TDSPManagerFr(fx);
    if (fx->layout()) fx->layout()->addWidget(chainFrame);
    chainFrame->SetDSPManager(&chain);
    form->FileExplorer1Click(3);
    QTreeWidget* rows = chainFrame->lDSP;
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Home, Qt::Key_End}) {
        SCOPED_TRACE(key);
        // The list as the chain fills it, entered from the playlist.
        rows->setCurrentItem(nullptr);
        chainFrame->UpdateDSPListView();
        list->setFocus(Qt::OtherFocusReason);
        rows->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(rows->hasFocus());
        // Entered by Tab: the row is current, not selected.
        EXPECT_EQ(rows->currentItem(), rows->topLevelItem(0));
        EXPECT_TRUE(rows->selectedItems().isEmpty());
        QTest::keyClick(rows, key);
        EXPECT_EQ(rows->selectedItems(), QList<QTreeWidgetItem*>{rows->topLevelItem(0)});
        // The effect stays as it was (unticked).
        EXPECT_EQ(rows->topLevelItem(0)->checkState(0), Qt::Unchecked);
    }
    chainFrame->SetDSPManager(nullptr);
}
