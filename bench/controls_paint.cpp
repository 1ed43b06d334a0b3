// Painting of the controls into an image, and the real-time progress bars of a 10 x 10 cart
// wall ticked together on the simulated clock.
// bench-main: widgets
#include "HvButton.h"
#include "HvProgressBar.h"
#include "HvTrack.h"
#include "clock.h"
#include "common/widget_target.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QImage Face(const QColor& c) {
    QImage img(40, 57, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.5, 0.5, 39, 56), 5, 5);
    return img;
}

void PaintInto(benchmark::State& state, QWidget& w) {
    QImage target = WidgetTarget(w);
    w.ensurePolished();
    for (auto _ : state) {
        w.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PaintButton(benchmark::State& state) {
    THvButton b;
    b.resize(40, 57);
    b.Img_Normal = Face(QColor(0x50, 0x60, 0x70));
    b.Img_Down = Face(QColor(0x20, 0x90, 0x40));
    b.Image = Face(Qt::white).scaled(16, 16);
    b.SetDown(true);
    PaintInto(state, b);
}
BENCHMARK(BM_PaintButton)->Unit(benchmark::kMicrosecond);

void BM_PaintTrack(benchmark::State& state) {
    THvTrack t;
    t.resize(100, 16);
    t.LoadDefaultImages();
    t.SetPosition(640);
    PaintInto(state, t);
}
BENCHMARK(BM_PaintTrack)->Unit(benchmark::kMicrosecond);

void BM_PaintProgressBar(benchmark::State& state) {
    THvProgressBar bar;
    bar.resize(200, 8);
    bar.SetFrameSize(1);
    bar.SetMax(180000);
    bar.SetPos(61234);
    PaintInto(state, bar);
}
BENCHMARK(BM_PaintProgressBar)->Unit(benchmark::kMicrosecond);

// 100 bars in real-time mode; each iteration is one 50 ms tick of all of them (the timers
// fire from the simulated clock, each bar sets its position and asks for a repaint).
void BM_CartWallTick(benchmark::State& state) {
    platform::SimulatedClock clock;
    clock.install();
    std::vector<std::unique_ptr<THvProgressBar>> bars;
    for (int i = 0; i < 100; ++i) {
        bars.push_back(std::make_unique<THvProgressBar>());
        bars.back()->resize(60, 6);
        bars.back()->SetMax(1LL << 40);
        bars.back()->GotoMax();
    }
    for (auto _ : state) clock.advance(50);
    bars.clear();
    platform::Clock::setInstance(nullptr);
}
BENCHMARK(BM_CartWallTick)->Unit(benchmark::kMicrosecond);

} // namespace
