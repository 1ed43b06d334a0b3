// Owner-drawn buttons: event order, the user-click guard, picture choice and the looks.
#include "HvButton.h"
#include "widget_kit.h"

#include <QAction>
#include <QImage>
#include <QStringList>

using namespace testkit;

namespace {

class Buttons : public WidgetTest {
protected:
    // A button that logs its events; OnClick notes the Down it saw.
    THvButton* MakeLogged(QWidget* AParent) {
        auto* b = new THvButton(AParent);
        b->resize(40, 57);
        b->OnMouseDown = [this](QObject*, TMouseButton, TShiftState, int, int) { Log << QStringLiteral("MouseDown"); };
        b->OnMouseUp = [this](QObject*, TMouseButton, TShiftState, int, int) { Log << QStringLiteral("MouseUp"); };
        b->OnDownChange = [this](QObject*) { Log << QStringLiteral("DownChange"); };
        b->OnClick = [this, b](QObject*) { Log << (b->Down() ? QStringLiteral("Click(down)") : QStringLiteral("Click(up)")); };
        return b;
    }
    QStringList Log;
};

QImage Solid(TColor c, int w = 8, int h = 8) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(hv_controls::RawToQColor(c));
    return img;
}

TEST_F(Buttons, EventOrderOfMouseAndSpaceBar) {
    QWidget form;
    struct Case {
        const char* name;
        bool allow;
        bool keyboard;
        QStringList log;
        bool downAfter;
    };
    const Case cases[] = {
        {"mouse", true, false, {"MouseDown", "Click(up)", "DownChange", "MouseUp"}, true},
        {"space bar", true, true, {"MouseDown", "DownChange", "MouseUp", "Click(down)"}, true},
        {"mouse, user clicks off", false, false, {}, false},
        {"space bar, user clicks off", false, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THvButton* b = MakeLogged(&form);
        b->CheckButton = true;
        b->AllowUserClick = c.allow;
        Log.clear();
        bool pressedLook = false;
        if (c.keyboard) {
            KeyDown(b, Qt::Key_Space);
            pressedLook = b->Pressed();
            KeyUp(b, Qt::Key_Space);
        } else {
            Press(b, QPoint(10, 10));
            pressedLook = b->Pressed();
            Release(b, QPoint(10, 10));
        }
        EXPECT_EQ(Log, c.log);
        EXPECT_EQ(b->Down(), c.downAfter);
        EXPECT_EQ(pressedLook, c.allow);
        EXPECT_FALSE(b->Pressed());
        delete b;
    }
}

TEST_F(Buttons, ProgrammaticClickAndSetDown) {
    QWidget form;
    form.resize(100, 100);
    THvButton* b = MakeLogged(&form);
    b->AllowUserClick = false;
    b->Click();
    EXPECT_EQ(Log, QStringList{"Click(up)"});

    // A release outside the button is no click, but a check button still toggles.
    b->AllowUserClick = true;
    b->CheckButton = true;
    Log.clear();
    Press(b, QPoint(5, 5));
    Release(b, QPoint(200, 5));
    EXPECT_EQ(Log, (QStringList{"MouseDown", "DownChange", "MouseUp"}));

    // SetDown with the value it has: the event again, no repaint.
    form.show();
    ProcessPaints();
    PaintCounter paints(b);
    Log.clear();
    b->SetDown(b->Down());
    ProcessPaints();
    EXPECT_EQ(Log, QStringList{"DownChange"});
    EXPECT_EQ(paints.Count(), 0);
    b->SetDown(!b->Down());
    ProcessPaints();
    EXPECT_GT(paints.Count(), 0);

    // While loading, SetDown is silent.
    Log.clear();
    b->BeginLoad();
    b->SetDown(true);
    b->Loaded();
    EXPECT_TRUE(Log.isEmpty());
}

TEST_F(Buttons, HoverRules) {
    QWidget form;
    auto* b = new THvButton(&form);
    b->resize(40, 40);
    b->SetDown(true);
    Move(b, QPoint(5, 5));
    EXPECT_FALSE(b->Hovered()); // a Down button takes no hover from moves
    Enter(b);
    EXPECT_TRUE(b->Hovered());
    Leave(b);
    EXPECT_FALSE(b->Hovered());
    b->SetDown(false);
    Move(b, QPoint(5, 40)); // the bottom row counts as inside
    EXPECT_TRUE(b->Hovered());
    Leave(b);

    QPoint cursor(-100, -100);
    THvButton::SetCursorProvider([&cursor] { return cursor; });
    b->SetDown(true);
    cursor = b->mapToGlobal(QPoint(20, 20));
    b->UpdateState();
    EXPECT_TRUE(b->Hovered());
    cursor = b->mapToGlobal(QPoint(40, 20));
    b->UpdateState();
    EXPECT_FALSE(b->Hovered());
    THvButton::SetCursorProvider(nullptr);
}

TEST_F(Buttons, PictureChoice) {
    struct Case {
        const char* name;
        bool normal, over, down, downOver;
        bool isDown, hover;
        TColor expect; // kBackground: nothing drawn
    };
    const TColor N = clRed, O = clLime, D = clBlue, DO = clYellow;
    const Case cases[] = {
        {"up", true, true, true, true, false, false, N},
        {"up, hovered", true, true, true, true, false, true, O},
        {"down", true, true, true, true, true, false, D},
        {"down, hovered", true, true, true, true, true, true, DO},
        {"down, hovered, no DownAndOver", true, true, true, false, true, true, D},
        {"down, hovered, only Over", true, true, false, false, true, true, O},
        {"down, not hovered, no Down", true, true, false, true, true, false, kBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THvButton b;
        b.resize(40, 57);
        if (c.normal) b.Img_Normal = Solid(N);
        if (c.over) b.Img_Over = Solid(O);
        if (c.down) b.Img_Down = Solid(D);
        if (c.downOver) b.Img_DownAndOver = Solid(DO);
        b.SetDown(c.isDown);
        if (c.hover) Enter(&b);
        const QImage img = Render(&b);
        EXPECT_TRUE(RegionIs(img, QRect(0, 0, 40, 57), c.expect));
    }
}

TEST_F(Buttons, CaptionAndGlyphPlacement) {
    THvButton b;
    b.resize(40, 57);
    b.Img_Normal = Solid(clWhite);
    b.Img_Down = Solid(clWhite);
    b.Image = Solid(clRed, 10, 12);
    // Glyph: x = trunc(20 - 5) = 15, y = trunc(28.5 - 6) - 1 = 21; one pixel further when down.
    EXPECT_EQ(BoundsOf(Render(&b), clRed), QRect(15, 21, 10, 12));
    b.SetDown(true);
    EXPECT_EQ(BoundsOf(Render(&b), clRed), QRect(16, 22, 10, 12));
    // A captioned button never draws its glyph; its text sits right-aligned.
    b.SetCaption(QStringLiteral("II"));
    QImage img = Render(&b);
    EXPECT_EQ(CountColor(img, clRed), 0);
    EXPECT_TRUE(RegionIs(img, QRect(0, 0, 15, 57), clWhite));
    EXPECT_LT(CountColor(img, clWhite), 40 * 57);
}

TEST_F(Buttons, Button2FillsEachStateInsideItsFrame) {
    THvButton2 b;
    b.resize(60, 30);
    b.ColorNormal = TColor(0xF7F7F7);
    b.ColorHover = TColor(0xE6E6E6);
    b.ColorDown = TColor(0x3535FF);
    b.ColorHoverDown = TColor(0x4F4FFF);
    b.FrameColor = clGray;
    struct Case {
        bool hover, down;
        TColor fill;
    };
    for (const Case& c : {Case{false, false, TColor(0xF7F7F7)}, Case{true, false, TColor(0xE6E6E6)},
                          Case{false, true, TColor(0x3535FF)}, Case{true, true, TColor(0x4F4FFF)}}) {
        c.hover ? Enter(&b) : Leave(&b);
        b.SetDown(c.down);
        const QImage img = Render(&b);
        EXPECT_TRUE(RegionIs(img, QRect(1, 1, 58, 28), c.fill)) << c.hover << c.down;
        EXPECT_EQ(CountColor(img, clGray), 2 * 60 + 2 * 28);
    }
    // Never toggles itself.
    int clicks = 0;
    b.OnClick = [&clicks](QObject*) { ++clicks; };
    Click(&b, QPoint(5, 5));
    KeyTap(&b, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(b.Down());
    // The picture sits in a box S(4) from the left, vertically centred.
    b.Image = Solid(clRed, 10, 10);
    EXPECT_EQ(BoundsOf(Render(&b), clRed), QRect(4, 10, 10, 10));
}

TEST_F(Buttons, SpeedButtonMirrorsItsAction) {
    QWidget form;
    auto* action = new QAction(QStringLiteral("Cut"), &form);
    action->setToolTip(QStringLiteral("Cut the selection"));
    int executed = 0;
    QObject::connect(action, &QAction::triggered, [&executed] { ++executed; });
    auto* sb = new THvSpeedButton(&form);
    sb->UpdateBaseActionValues(); // no action: nothing
    sb->UpdateState();
    EXPECT_TRUE(sb->toolTip().isEmpty());
    sb->BaseAction = action;
    sb->UpdateBaseActionValues();
    EXPECT_EQ(sb->toolTip(), QStringLiteral("Cut the selection"));
    sb->click();
    EXPECT_EQ(executed, 1);
    action->setEnabled(false);
    sb->UpdateState();
    EXPECT_FALSE(sb->isEnabled());
}

} // namespace
