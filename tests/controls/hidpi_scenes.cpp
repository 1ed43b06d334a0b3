/*
 * Builds five painted controls with fixed sizes, colours and contents, and pairs them with the
 * logical coordinates at which their pictures are checked. The factories in the unnamed namespace
 * serve both Scenes(), which adds text boxes, probes and colours, and MakeDisplay(), which hands
 * out one control by name. The coordinates in Scenes() depend on the sizes set in the factories,
 * so the two must change together. EdgePixels() takes such boxes with a picture painted at a given
 * ratio and counts the pixels that match neither colour.
 */
#include "hidpi_scenes.h"

#include "HvChart.h"
#include "HvLevelGraph.h"
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "zebStatusBar.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include <cmath>

namespace hidpi {

namespace {

QColor TextColor(const QWidget* W) {
    return W->palette().color(QPalette::WindowText);
}

std::unique_ptr<TzebStatusBar> StatusBar() {
    auto b = std::make_unique<TzebStatusBar>();
    b->SetScrollBarExtent(17);
    b->SetSizeGrip(false);
    b->resize(300, 22);
    for (const QString& t : {QStringLiteral("ON AIR"), QStringLiteral("12:34")}) {
        TzebStatusPanel* p = b->Panels().Add();
        p->SetWidth(100);
        p->SetText(t);
    }
    return b;
}

std::unique_ptr<TNowPlayingBar> TitleBar() {
    auto b = std::make_unique<TNowPlayingBar>();
    b->resize(800, 60);
    b->TextWhiteAlpha = 0;
    b->SetTitle(QStringLiteral("Gallery tone"));
    return b;
}

std::unique_ptr<THvLevelGraph2> Meter() {
    auto m = std::make_unique<THvLevelGraph2>();
    m->resize(36, 200);
    m->BackColor = TColor(0x202020);
    m->FrameColor = clGray;
    // Same value as BackColor, so frame lines in this colour are not counted as edge pixels by
    // EdgePixels().
    m->LevelFrameColor = TColor(0x202020);
    QFont f = m->font();
    f.setPointSize(7);
    m->setFont(f);
    QPalette pal = m->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m->setPalette(pal);
    return m;
}

std::unique_ptr<THvChart> Chart() {
    auto c = std::make_unique<THvChart>();
    c->resize(560, 200);
    c->SetLineCount(1);
    c->SetMaxY(100);
    c->SetBackColor(clWhite);
    c->SetFrameColor(clGray);
    c->SetLineColor(TColor(0xE0E0E0));
    c->Color = TColor(0xF0F0F0);
    c->ValueCount = 60;
    c->OnGetLabel = [](QObject*, int I, QString& T) { T = QString::number(I - 60); };
    return c;
}

std::unique_ptr<THvProgressBar> Progress() {
    auto b = std::make_unique<THvProgressBar>();
    b->resize(201, 21);
    b->SetFrameSize(2);
    b->SetProgressColor(clGreen);
    b->SetMax(1000);
    // Half of the maximum, so the probes at x = 50 and x = 150 lie on either side of the middle of
    // the 201-pixel bar.
    b->SetPos(500);
    return b;
}

} // namespace

std::vector<TScene> Scenes() {
    std::vector<TScene> r;
    {
        auto b = StatusBar();
        TScene s{QStringLiteral("statusbar"), nullptr, {QRect(2, 4, 94, 16), QRect(102, 4, 94, 16)},
                 hv_controls::ToQColor(clBtnFace), TextColor(b.get()), {QPoint(90, 11), QPoint(190, 11)}};
        // Moved in only now: the initialiser above still reads the palette through b, which would
        // be null after the move.
        s.Widget = std::move(b);
        r.push_back(std::move(s));
    }
    {
        auto b = TitleBar();
        TScene s{QStringLiteral("nowplaying"), nullptr, {QRect(300, 10, 200, 40)}, hv_controls::ToQColor(b->BackColor),
                 TextColor(b.get()), {QPoint(100, 30), QPoint(700, 10)}};
        s.Widget = std::move(b);
        r.push_back(std::move(s));
    }
    {
        auto m = Meter();
        // The scale between the bars and their frames (m = 5, barW = round((36 - 10) / 4) = 7).
        TScene s{QStringLiteral("levelgraph"), nullptr, {QRect(13, 4, 10, 190)}, hv_controls::ToQColor(m->BackColor),
                 TextColor(m.get()), {QPoint(8, 101), QPoint(27, 101)}};
        s.Widget = std::move(m);
        r.push_back(std::move(s));
    }
    {
        auto c = Chart();
        // The X labels under the plot area and its ticks (base = 180).
        TScene s{QStringLiteral("chart"), nullptr, {QRect(30, 185, 528, 14)}, hv_controls::ToQColor(c->Color),
                 TextColor(c.get()), {QPoint(10, 170), QPoint(296, 90)}};
        s.Widget = std::move(c);
        r.push_back(std::move(s));
    }
    {
        // Keep this scene last, since hidpi_test.cpp takes Scenes().back() as the progress bar. It
        // has no text boxes, so the invalid colours are never compared.
        auto b = Progress();
        TScene s{QStringLiteral("progress"), nullptr, {}, QColor(), QColor(), {QPoint(50, 10), QPoint(150, 10)}};
        s.Widget = std::move(b);
        r.push_back(std::move(s));
    }
    return r;
}

// Each name needs a branch in MakeDisplay(), because the render program resizes the result without
// testing it for null.
QStringList DisplayNames() {
    return {QStringLiteral("statusbar"), QStringLiteral("nowplaying"), QStringLiteral("levelgraph"),
            QStringLiteral("chart"), QStringLiteral("progress")};
}

std::unique_ptr<QWidget> MakeDisplay(const QString& AName) {
    if (AName == QLatin1String("statusbar")) return StatusBar();
    if (AName == QLatin1String("nowplaying")) {
        auto b = TitleBar();
        b->SetVisMode(visWave);
        b->WF.assign(4000, 90);
        return b;
    }
    if (AName == QLatin1String("levelgraph")) return Meter();
    if (AName == QLatin1String("chart")) return Chart();
    if (AName == QLatin1String("progress")) return Progress();
    return nullptr;
}

std::unique_ptr<QWidget> WideWaveformBar() {
    auto b = std::make_unique<TNowPlayingBar>();
    b->resize(9000, 40);
    b->SetVisMode(visWave);
    // Equal values give every column the same height, so a column that differs near x = 8193
    // points to the strip join.
    b->WF.assign(9000 * 4, 100);
    return b;
}

int EdgePixels(const QImage& AImage, const QList<QRect>& ALogical, qreal ARatio, const QColor& ABack, const QColor& AText) {
    // Alpha is forced to 255 here and on each sampled pixel, so only red, green and blue decide.
    const QRgb back = ABack.rgb() | 0xFF000000u, text = AText.rgb() | 0xFF000000u;
    int n = 0;
    for (const QRect& box : ALogical) {
        // Origin and size are rounded down separately: at ratio 1.5 the box (13, 4, 10, 190)
        // becomes (19, 6, 15, 285).
        const QRect r(int(std::floor(box.left() * ARatio)), int(std::floor(box.top() * ARatio)),
                      int(std::floor(box.width() * ARatio)), int(std::floor(box.height() * ARatio)));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                // A box reaching past the picture counts only its inner part, and a null picture
                // gives 0.
                if (!AImage.valid(x, y)) continue;
                const QRgb c = AImage.pixel(x, y) | 0xFF000000u;
                if (c != back && c != text) ++n;
            }
    }
    return n;
}

} // namespace hidpi
