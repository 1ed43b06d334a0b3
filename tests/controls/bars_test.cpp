// Value bars: TLBar's value, label and events; TTBar's own mouse events; THvTrack's
// position, mouse input and painting.
#include "HvTrack.h"
#include "TBar.h"
#include "widget_kit.h"

#include <cmath>
#include <limits>

using namespace testkit;

namespace {

class Bars : public WidgetTest {};

TEST_F(Bars, LBarValueLabelAndEvents) {
    struct Case {
        const char* name;
        int prec;
        float min, max;
        bool showSign;
        float start;     // NaN: not set before the action
        float value;     // NaN: no action
        int slider;
        float expectValue;
        QString label;   // empty: unchanged from before the action
        int events;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Prec 0, 2.5 rounds to even", 0, 0, 10, false, none, 2.5f, 2, 2, "2 dB", 2},
        {"ShowSign at 0", 0, -10, 10, true, none, none, 0, 0, "+0 dB", 0},
        {"below the minimum", 1, 0, 10, false, none, -3, 0, 0, "0.0 dB", 1},
        {"above the maximum from 5", 1, 0, 10, false, 5, 12, 100, 10, "10.0 dB", 2},
        {"above the maximum at the maximum", 1, 0, 10, false, 10, 12, 100, 12, "", 1},
        {"same position", 1, 0, 10, false, 5, 5.01f, 50, 5.01f, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        auto* bar = new TLBar(&form);
        bar->Set_unit(QStringLiteral("dB"));
        bar->SetPrec(c.prec);
        bar->SetMinValue(c.min);
        bar->SetMaxValue(c.max);
        bar->SetShowSign(c.showSign);
        bar->Loaded();
        if (!std::isnan(c.start)) bar->SetValue(c.start);
        const QString before = bar->ValueLabel()->text();
        int events = 0;
        bar->OnValueChange = [&events](QObject*) { ++events; };
        if (!std::isnan(c.value)) bar->SetValue(c.value);
        EXPECT_EQ(bar->Position(), c.slider);
        EXPECT_FLOAT_EQ(bar->Value(), c.expectValue);
        EXPECT_EQ(bar->ValueLabel()->text(), c.label.isEmpty() ? before : c.label);
        EXPECT_EQ(events, c.events);
    }

    TLBar gain;
    gain.SetPrec(1);
    gain.SetMinValue(-20);
    gain.SetMaxValue(20);
    EXPECT_EQ(gain.Min(), -200);
    EXPECT_EQ(gain.Max(), 200);
    gain.SetValue(std::numeric_limits<float>::quiet_NaN()); // no number: the minimum
    EXPECT_EQ(gain.Position(), -200);
    gain.SetValue(std::numeric_limits<float>::infinity());
    EXPECT_EQ(gain.Position(), 200);

    // Prec never set: the slider's Max is the value shown.
    TLBar raw;
    raw.Set_unit(QStringLiteral("%"));
    raw.Loaded();
    EXPECT_FLOAT_EQ(raw.Value(), float(raw.Max()));
    EXPECT_EQ(raw.ValueLabel()->text(), QStringLiteral("%1 %").arg(raw.Max()));
}

TEST_F(Bars, LBarLabelsAreSiblingsPlacedBesideTheBar) {
    QWidget form;
    auto* bar = new TLBar;
    bar->SetCaption(QStringLiteral("Gain"));
    bar->SetLabelSpacing(4);
    bar->setParent(&form);
    bar->setGeometry(100, 50, 150, 30);
    form.show(); // a hidden widget gets its move and resize events when shown
    QLabel* cap = bar->CaptionLabel();
    QLabel* val = bar->ValueLabel();
    EXPECT_EQ(cap->parentWidget(), &form);
    EXPECT_EQ(val->parentWidget(), &form);
    EXPECT_FALSE(cap->isHidden());
    const int dy = 30 / 2 - cap->height() / 2 - 2;
    EXPECT_EQ(cap->pos(), QPoint(100 - cap->width() - 4, 50 + dy));
    EXPECT_EQ(val->pos(), QPoint(100 + 150 + 4, 50 + dy));
    EXPECT_EQ(cap->text(), QStringLiteral("Gain"));
    delete bar; // the labels go with it
    EXPECT_TRUE(form.findChildren<QLabel*>().isEmpty());
}

TEST_F(Bars, TBarRaisesItsOwnMouseEvents) {
    TTBar bar;
    bar.resize(120, 24);
    QStringList log;
    bar.OnMouseDown = [&log](QObject*, TMouseButton b, TShiftState s, int x, int y) {
        log << QStringLiteral("down %1 %2 %3,%4").arg(int(b)).arg(s).arg(x).arg(y);
    };
    bar.OnMouseUp = [&log](QObject*, TMouseButton, TShiftState, int x, int y) { log << QStringLiteral("up %1,%2").arg(x).arg(y); };
    bar.OnMouseMove = [&log](QObject*, TShiftState, int x, int y) { log << QStringLiteral("move %1,%2").arg(x).arg(y); };
    bar.OnMouseRight = [&log](QObject*) { log << QStringLiteral("right"); };
    Move(&bar, QPoint(3, 4));
    Press(&bar, QPoint(5, 6), Qt::LeftButton, Qt::ShiftModifier);
    Release(&bar, QPoint(7, 8));
    Press(&bar, QPoint(1, 1), Qt::RightButton);
    EXPECT_EQ(log, (QStringList{"move 3,4", "down 0 0 5,6", "up 7,8", "right"}));
}

TEST_F(Bars, TrackPositionAndMouse) {
    THvTrack t;
    EXPECT_EQ(t.size(), QSize(100, 16));
    int changes = 0;
    t.OnPosChange = [&changes](QObject*) { ++changes; };
    t.SetPosition(999);
    changes = 0;
    t.SetPosition(1500);
    EXPECT_EQ(t.Position(), 999);
    EXPECT_EQ(changes, 1);
    t.SetPosition(999);
    EXPECT_EQ(changes, 1);
    t.SetPosition(-3);
    EXPECT_EQ(t.Position(), 0);

    t.LoadDefaultImages();
    ASSERT_EQ(t.Img_Slider.size(), QSize(21, 22));
    ASSERT_EQ(t.Img_Back.size(), QSize(155, 9));
    const int half = 21 / 2;
    Click(&t, QPoint(t.width() - half, 8));
    EXPECT_EQ(t.Position(), 999);
    Click(&t, QPoint(half, 8));
    EXPECT_EQ(t.Position(), 0);
    Press(&t, QPoint(half, 8));
    Move(&t, QPoint(half + 39, 8), Qt::LeftButton);
    const int mid = 39 * 1000 / 79; // trunc((X - 10) / (100 - 21) x 1000)
    EXPECT_EQ(t.Position(), mid);
    Release(&t, QPoint(50, 8));
    Move(&t, QPoint(half, 8)); // no button held: no drag
    EXPECT_EQ(t.Position(), mid);

    // Locked: the events come, the knob stays.
    int events = 0;
    t.OnMouseDown = [&events](QObject*, TMouseButton, TShiftState, int, int) { ++events; };
    t.OnMouseUp = [&events](QObject*, TMouseButton, TShiftState, int, int) { ++events; };
    t.OnMouseMove = [&events](QObject*, TShiftState, int, int) { ++events; };
    t.LockPos = true;
    Press(&t, QPoint(half, 8));
    Move(&t, QPoint(90, 8), Qt::LeftButton);
    Release(&t, QPoint(90, 8));
    EXPECT_EQ(t.Position(), mid);
    EXPECT_EQ(events, 3);

    // As wide as the knob, or no width at all: nothing moves, nothing breaks.
    t.LockPos = false;
    for (int w : {21, 0}) {
        t.resize(w, 16);
        Click(&t, QPoint(0, 8));
        if (w == 21) {
            EXPECT_EQ(t.Position(), mid);
        }
        t.show();
        t.repaint();
        t.hide();
    }
}

TEST_F(Bars, TrackPainting) {
    THvTrack t;
    QImage img = Render(&t);
    EXPECT_TRUE(RegionIs(img, img.rect(), clBlue)); // no pictures
    t.Img_Back = QImage(10, 10, QImage::Format_ARGB32);
    t.Img_Back.fill(Qt::red);
    t.Img_Slider = QImage(10, 10, QImage::Format_ARGB32);
    t.Img_Slider.fill(Qt::green);
    t.Color = clWhite;
    t.SetPosition(500);
    img = Render(&t);
    // Knob: s = 14, x = round(86 x 0.5) = 43, square (43, 1)-(56, 14).
    EXPECT_TRUE(RegionIs(img, QRect(44, 2, 12, 12), clLime));
    // Track: from x 5 to 94, rows round(4) to round(11.84) = 12.
    EXPECT_TRUE(RegionIs(img, QRect(6, 5, 36, 6), clRed));
    EXPECT_TRUE(RegionIs(img, QRect(0, 0, 100, 1), clWhite));
    EXPECT_TRUE(RegionIs(img, QRect(0, 0, 4, 16), clWhite));
}

} // namespace
