/*
 * Paints a bar and moves its position, either directly through SetPos or from a timer that GotoMax
 * starts. Tick turns clock time less paused time into a position and hands it to SetPos, so both
 * routes share one clamp, one notification and one repaint. The setters store their value and ask
 * for a repaint, and the drawing goes through an off-screen image.
 */
#include "HvProgressBar.h"

#include "clock.h"
#include "timer.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
qint64 NowMs() {
    return platform::Clock::instance().monotonicMs();
}
} // namespace

THvProgressBar::THvProgressBar(QWidget* AParent) : QWidget(AParent) {}

THvProgressBar::~THvProgressBar() {
    FreeTimer();
}

void THvProgressBar::FreeTimer() {
    delete FTimer;
    FTimer = nullptr;
}

void THvProgressBar::SetBackColor(TColor AValue) { FBackColor = AValue; update(); }
void THvProgressBar::SetFrameColor(TColor AValue) { FFrameColor = AValue; update(); }
void THvProgressBar::SetProgressColor(TColor AValue) { FProgressColor = AValue; update(); }
void THvProgressBar::SetProgressColorEnd(TColor AValue) { FProgressColorEnd = AValue; update(); }
void THvProgressBar::SetFrameSize(int AValue) { FFrameSize = AValue; update(); }

void THvProgressBar::SetMax(qint64 AValue) {
    FMax = AValue == 0 ? 1 : AValue;
    if (FMax == 1) FreeTimer();
    update();
}

void THvProgressBar::SetPos(qint64 AValue) {
    // Compared after clamping, so further values beyond Max raise no event once the bar is full.
    const qint64 old = FPos;
    FPos = AValue >= FMax ? FMax : AValue;
    if (FPos != old && OnPosChange) OnPosChange(this);
    update();
}

void THvProgressBar::GotoMax() {
    FreeTimer();
    FTimer = new platform::Timer(50, [this] { Tick(); }, this);
    FTimer->setEnabled(true);
    FStartTick = NowMs();
    FPauseTotal = 0;
    FPaused = false;
    FPauseStarted = false;
    FPauseStart = 0;
}

void THvProgressBar::Pause() {
    FPaused = true;
    FPauseStarted = true;
    FPauseStart = NowMs();
}

void THvProgressBar::Unpause() {
    FPaused = false;
    // Without this guard, an Unpause with no Pause before it would add the whole clock reading to
    // the paused total.
    if (FPauseStarted) FPauseTotal += NowMs() - FPauseStart;
    FPauseStarted = false;
    FPauseStart = 0;
}

bool THvProgressBar::RealTimeRunning() const {
    return FTimer && FTimer->enabled();
}

void THvProgressBar::Tick() {
    if (FPaused) return;
    // Started at 1000 with 200 ms paused, a reading of 1700 gives position 500.
    SetPos(NowMs() - FStartTick - FPauseTotal);
    if (FPos >= FMax && FTimer) FTimer->setEnabled(false);
}

void THvProgressBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick(this);
}

void THvProgressBar::paintEvent(QPaintEvent*) {
    const int w = width() - 1, h = height() - 1;
    if (w <= 0 || h <= 0) return;
    QImage img;
    if (!hv_controls::FitFrameImage(img, this, QSize(w, h))) return;
    img.fill(hv_controls::RawToQColor(FBackColor));
    {
        // The block ends this painter before the image is drawn onto the widget.
        QPainter p(&img);
        const int fs = FFrameSize;
        QPen pen(hv_controls::RawToQColor(FFrameColor));
        pen.setWidth(fs);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, w - fs, h - fs);
        const double span = double(FMax) * double(w - fs);
        // With w 201, frame 1, Max 1000 and Pos 500, f is 100 and the fill is 99 wide, starting at
        // x 1.
        const int f = span != 0 ? hv_controls::SafeTrunc(double(FPos) / double(FMax) * double(w - fs)) : 0;
        const int fw = f - fs, fh = h - 2 * fs;
        if (fw > 0 && fh > 0) p.fillRect(fs, fs, fw, fh, hv_controls::RawToQColor(FProgressColor));
    }
    QPainter p(this);
    p.drawImage(0, 0, img);
}
