// Dragging event rows within one scheduler tree: drops of QMimeData on the view move the events
// in the engine's list and into the target's group; the trees are rebuilt afterwards. Drops
// from other trees or programs, and drops of too many rows, change nothing. Events dropped on a
// playlist give their action lines.
#include "scheduler_frame_fixture.h"

#include "audio_playback.h"
#include "fr_playlist.h"
#include "fr_playlist_model.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

using namespace schedframetest;

namespace {

class SchedulerDrag : public SchedulerFrameTest {
protected:
    // Drops the rows selected in ASource's tree (a drag started there) onto ATarget's row of F;
    // true when the view took the drag. The queued rebuild runs before this returns.
    bool Drop(TSchedulerFr* F, const QString& ATarget, TSchedulerFr* ASource = nullptr, QMimeData* AData = nullptr) {
        std::unique_ptr<QMimeData> own(AData ? AData : (ASource ? ASource : F)->Model()->mimeData({}));
        EXPECT_NE(own.get(), nullptr);
        if (!own) return false;
        auto* target = NodeOf(F, ATarget);
        EXPECT_NE(target, nullptr) << ATarget.toStdString();
        const QPoint p = F->EventList()->visualRect(F->Model()->IndexOf(target)).center();
        QWidget* vp = F->EventList()->viewport();
        QDragEnterEvent enter(p, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(p, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        const bool accepted = enter.isAccepted() && move.isAccepted();
        // As the drag manager does: the drop goes only to a view that took the drag.
        if (accepted) {
            QDropEvent drop(QPointF(p), Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &drop);
            EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction); // the tree never moves rows itself
        }
        QCoreApplication::sendPostedEvents(F);
        return accepted;
    }
    TSchedulerFr* Shown() {
        TSchedulerFr* F = NewFrame();
        F->show();
        QCoreApplication::processEvents();
        return F;
    }
    static QStringList Groups() {
        QStringList r;
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) r << Event(i)->GroupName;
        return r;
    }
};

std::vector<TEv> Plain() {
    return {{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}, {QStringLiteral("D"), {}}, {QStringLiteral("E"), {}}};
}
std::vector<TEv> Grouped() {
    return {{QStringLiteral("A"), {QStringLiteral("GroupName=News")}},
            {QStringLiteral("B"), {QStringLiteral("GroupName=News")}},
            {QStringLiteral("C"), {}},
            {QStringLiteral("D"), {QStringLiteral("GroupName=Ads[#Red]")}},
            {QStringLiteral("E"), {}}};
}

} // namespace

TEST_F(SchedulerDrag, DropsMoveAndRegroup) {
    struct TCase {
        const char* Name;
        bool Grouped;
        QStringList Dragged;
        QString Target;
        QString Order;  // the list afterwards, by task name
        QString Groups; // the group names afterwards, "|"-joined in list order
    } cases[] = {
        {"from above onto E", false, {"B", "D"}, "E", "ACEBD", "||||"},
        {"upward onto A", false, {"B", "D"}, "A", "DBACE", "||||"},
        {"onto a group row", true, {"C"}, "News", "ABCDE", "News|News|News|Ads[#Red]|"},
        {"onto an ungrouped event", true, {"A", "B"}, "C", "CABDE", "|||Ads[#Red]|"},
        {"onto an event of a group", true, {"C"}, "D", "ABDCE", "News|News|Ads[#Red]|Ads[#Red]|"},
        {"group rows in the selection", true, {"News", "C"}, "E", "ABDEC", "News|News|Ads[#Red]||"},
    };
    TSchedulerFr* F = Shown();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(c.Grouped ? Grouped() : Plain());
        Select(F, c.Dragged);
        EXPECT_TRUE(Drop(F, c.Target));
        EXPECT_EQ(ListOrder().join(QString()), c.Order);
        EXPECT_EQ(Groups().join(QLatin1Char('|')), c.Groups);
        // The tree follows the list (rebuilt).
        QStringList shown;
        for (const auto* n : F->Model()->AllNodes())
            if (n->Data.Event) shown << n->Data.Event->TaskName;
        QStringList expected;
        for (QChar ch : c.Order) expected << QString(ch);
        if (!c.Grouped) EXPECT_EQ(shown, expected);
    }

    // Groups hidden: every event is at the top, so a drop ungroups.
    Load(Grouped());
    F->Showgroups1->trigger();
    Select(F, {QStringLiteral("A")});
    EXPECT_TRUE(Drop(F, QStringLiteral("B")));
    EXPECT_EQ(ListOrder().join(QString()), QStringLiteral("BACDE"));
    EXPECT_EQ(Groups().join(QLatin1Char('|')), QStringLiteral("News|||Ads[#Red]|"));
    F->Showgroups1->trigger();

    // In a sorted tree the list still changes, but the rows keep their sorted order.
    Load(Plain());
    F->EventList()->header()->sectionClicked(TSchedulerFr::colName);
    F->EventList()->header()->sectionClicked(TSchedulerFr::colName);
    const QStringList sorted = Rows(F);
    EXPECT_EQ(sorted.front(), QStringLiteral("E"));
    Select(F, {QStringLiteral("B"), QStringLiteral("D")});
    EXPECT_TRUE(Drop(F, QStringLiteral("A")));
    EXPECT_EQ(ListOrder().join(QString()), QStringLiteral("BDACE")); // tree order: D before B
    EXPECT_EQ(Rows(F), sorted);
}

TEST_F(SchedulerDrag, RefusedAndStaleDrops) {
    std::vector<TEv> many;
    for (int i = 0; i < 501; ++i) many.push_back({QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')), {}});
    Load(many);
    TSchedulerFr* F = Shown();
    TSchedulerFr* other = Shown();
    const QStringList order = ListOrder();
    // More than 500 rows: ignored.
    F->EventList()->selectAll();
    EXPECT_TRUE(Drop(F, QStringLiteral("E000")));
    EXPECT_EQ(ListOrder(), order);
    // From another tree, or another program's data: not taken.
    Select(other, {QStringLiteral("E005")});
    Select(F, {QStringLiteral("E005")});
    EXPECT_FALSE(Drop(F, QStringLiteral("E000"), other));
    EXPECT_EQ(ListOrder(), order);
    auto* text = new QMimeData;
    text->setText(QStringLiteral("E005"));
    EXPECT_FALSE(Drop(F, QStringLiteral("E000"), nullptr, text));
    EXPECT_EQ(ListOrder(), order);

    // An event that left the list before the drop is skipped and logged; the others move and
    // the trees are rebuilt.
    Load(Plain());
    Select(F, {QStringLiteral("B"), QStringLiteral("D")});
    cv_scheduler::Events().Delete(3); // D, behind the trees' back
    EXPECT_TRUE(Drop(F, QStringLiteral("E")));
    EXPECT_EQ(ListOrder().join(QString()), QStringLiteral("ACEB"));
    EXPECT_EQ(CountReports(QStringLiteral("Event does not exist in the list.")), 1);
    EXPECT_EQ(Rows(F), ListOrder());
    EXPECT_EQ(Rows(other), ListOrder());
}

namespace {

// Selected events dropped on a playlist: each one's action text line by line (trimmed; a
// command word becomes its command item), events in tree order, inserted at the drop row as
// one undo step; the events stay as they were.
TEST_F(SchedulerDrag, EventsDroppedOnAPlaylistGiveTheirActionLines) {
    Load(Plain());
    EventNamed(QStringLiteral("A"))->FileName = QStringLiteral("a.mp3\nnext");
    EventNamed(QStringLiteral("C"))->FileName = QStringLiteral("  /audio/c.mp3 \r");
    TSchedulerFr* F = Shown();
    Select(F, {QStringLiteral("C"), QStringLiteral("A")});

    TPlaylistFr list;
    list.Playlist()->AddTrack(QStringLiteral("first.mp3"), TPlaylistAddParams());
    list.UpdateTree(true);
    list.resize(400, 300);
    list.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.FLVDragOver(F->EventList(), nullptr));
    list.FLVDragDrop(F->EventList(), nullptr, list.FLV->visualRect(list.Model()->index(0, TPlaylistFr::colTrackTitle)).center());

    QStringList names;
    for (qint32 i = 0; i < list.Playlist()->Count(); ++i) names << list.Playlist()->Items(i)->FN;
    EXPECT_EQ(names, QStringList({"a.mp3", "next.command", "/audio/c.mp3", "first.mp3"}));
    EXPECT_EQ(list.Playlist()->UndoCount(), 1);
    EXPECT_EQ(ListOrder().join(QString()), QStringLiteral("ABCDE"));
    EXPECT_EQ(EventNamed(QStringLiteral("A"))->FileName, QStringLiteral("a.mp3\nnext"));
}

} // namespace
