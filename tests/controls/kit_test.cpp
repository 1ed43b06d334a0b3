// The widget test kit itself: resolution scope, drops of URLs, probes.
#include "HvButton.h"
#include "HvTrack.h"
#include "widget_kit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

using namespace testkit;

namespace {

class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    QList<QUrl> Dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        // Only a drag that carries URLs is accepted on entry; the later move and drop events are
        // accepted without another check.
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        Dropped = e->mimeData()->urls();
        e->acceptProposedAction();
    }
};

TEST(WidgetKit, DropsCarryUrls) {
    DropTarget t;
    t.resize(50, 50);
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/music/a b.mp3")), QUrl(QStringLiteral("http://127.0.0.1/x"))};
    EXPECT_TRUE(DropUrls(&t, QPoint(10, 10), urls));
    // Both kinds must arrive unchanged and in order: a local path with a space and a web address.
    EXPECT_EQ(t.Dropped, urls);
    QWidget refuses;
    EXPECT_FALSE(DropUrls(&refuses, QPoint(1, 1), urls));
}

TEST(WidgetKit, ResolutionScopeScalesNewControls) {
    {
        // 144 / 96 = 1.5, so the 100 x 16 track is created as 150 x 24. The block ends this scope
        // before the default one below begins.
        DpiScope dpi(144);
        THvTrack t;
        EXPECT_EQ(t.size(), QSize(150, 24));
    }
    DpiScope dpi;
    THvTrack t;
    EXPECT_EQ(t.size(), QSize(100, 16));
}

TEST(WidgetKit, ProbesSeeWhatWasNotPainted) {
    THvButton empty; // no pictures, no caption: nothing painted
    empty.resize(20, 10);
    const QImage img = Render(&empty);
    EXPECT_TRUE(IsSingleColor(img));
    EXPECT_EQ(ColorAt(img, 5, 5), kBackground);
    // All 20 x 10 = 200 pixels still hold the kit's background colour, so the button painted none
    // of them in another colour.
    EXPECT_EQ(CountColor(img, kBackground), 200);
    EXPECT_TRUE(BoundsOf(img, clRed).isEmpty());
    EXPECT_EQ(ColorAt(img, 50, 50), clNone); // outside
}

} // namespace
