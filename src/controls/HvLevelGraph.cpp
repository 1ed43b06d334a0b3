/*
 * Draws a two-channel level meter with a dB scale between the bars. The level setters turn linear
 * values into integers in which 32768 is full scale, and painting turns those into bar heights.
 * The heights last shown are kept between paints, because a bar rises at once but falls by one
 * step per paint. Painting therefore changes state: how fast a bar falls depends on how often the
 * widget is repainted.
 */
#include "HvLevelGraph.h"

#include "hv_utils_dpi.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using hv_controls::SafeRound;
using hv_controls::SafeTrunc;

namespace {

// 0.5 becomes 16384 and 1.0 becomes 32768. The clamp keeps huge inputs within qint64, and values
// that are not finite count as silence.
qint64 ToInt(float AValue) {
    if (!std::isfinite(AValue)) return 0;
    const double v = std::nearbyint(double(AValue) * 32768.0);
    return qint64(std::clamp(v, -1e12, 1e12));
}

float Finite(float AValue) {
    return std::isfinite(AValue) ? AValue : 0.0f;
}

// Ten blend points (share of the second colour at i / 9), first colour at the top.
QLinearGradient Blend(const QRectF& R, const QColor& A, const QColor& B) {
    // The steep first step keeps the first colour near the top: from (255, 50, 50) to (0, 255, 0),
    // the point at 1/9 is already about (77, 194, 15).
    static constexpr double kFactors[10] = {0, 0.7, 0.7, 0.8, 0.9, 0.9, 0.9, 1, 1, 1};
    QLinearGradient g(R.left(), R.top(), R.left(), R.bottom());
    g.setSpread(QGradient::ReflectSpread);
    for (int i = 0; i < 10; ++i) {
        const double f = kFactors[i];
        g.setColorAt(i / 9.0, QColor::fromRgbF(float(A.redF() + (B.redF() - A.redF()) * f),
                                               float(A.greenF() + (B.greenF() - A.greenF()) * f),
                                               float(A.blueF() + (B.blueF() - A.blueF()) * f)));
    }
    return g;
}

} // namespace

THvLevelGraph2::THvLevelGraph2(QWidget* AParent) : QWidget(AParent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THvLevelGraph2::mousePressEvent(QMouseEvent* e) {
    FPressed = e->button() == Qt::LeftButton;
    QWidget::mousePressEvent(e);
}

void THvLevelGraph2::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    FPressed = false;
    QWidget::mouseReleaseEvent(e);
    if (click && OnClick) OnClick(this);
}

void THvLevelGraph2::SetSmoothLevel(bool AValue) { FSmoothLevel = AValue; update(); }

void THvLevelGraph2::SetLevelL(float AValue) {
    FLevelL = Finite(AValue);
    FIntL = ToInt(FLevelL);
    update();
}

void THvLevelGraph2::SetLevelR(float AValue) {
    FLevelR = Finite(AValue);
    FIntR = ToInt(FLevelR);
    update();
}

void THvLevelGraph2::SetBottom_dB(int AValue) { FBottom_dB = AValue; update(); }
void THvLevelGraph2::SetMax_dB(int AValue) { FMax_dB = AValue; update(); }

void THvLevelGraph2::Reset() {
    // The shown heights are cleared as well, so the bars drop at once instead of falling step by
    // step.
    FIntL = FIntR = 0;
    FShown[0] = FShown[1] = 0;
    update();
}

// At 96 DPI a 70 x 110 widget gives M 5, Seg 3, H 33 * 3 - 1 = 98, Decay 7 and BarW 15. A full bar
// thus takes about 15 paints to fall.
THvLevelGraph2::TGeometry THvLevelGraph2::Geometry() const {
    TGeometry g;
    g.M = hv_utils::ScaleDPI(5);
    // At least 1, because heights are divided by it.
    g.Seg = std::max(1, hv_utils::ScaleDPI(3));
    g.H = ((height() - 2 * g.M) / g.Seg) * g.Seg - hv_utils::ScaleDPI(1);
    g.Decay = SafeRound(g.H / 15.0);
    g.BarW = SafeRound((width() - 2 * g.M) / 4.0);
    return g;
}

void THvLevelGraph2::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    if (!hv_controls::FitFrameImage(FFrame, this, size())) return;
    PaintInto(FFrame);
    QPainter p(this);
    p.drawImage(0, 0, FFrame);
}

void THvLevelGraph2::PaintInto(QImage& AImage) {
    const int W = width(), Ht = height();
    AImage.fill(hv_controls::ToQColor(BackColor));
    QPainter p(&AImage);
    p.setPen(QPen(hv_controls::ToQColor(FrameColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, W - hv_utils::ScaleDPI(1), Ht - hv_utils::ScaleDPI(1)));
    FLabels.clear();
    FZeroMarkY = -1;
    const TGeometry geo = Geometry();
    const int m = geo.M, H = geo.H, barW = geo.BarW, seg = geo.Seg;
    const int range = FBottom_dB - FMax_dB;
    // Range is a divisor below, and without a positive bar size there is nothing to draw. The
    // labels and zero mark are already cleared by then.
    if (range == 0 || H <= 0 || barW <= 0) return;

    // Keeps the colour component within 0 to 255.
    const int I = BackgroundLevelIntensity & 0xFF;
    const QRectF barRect(m, m, barW, H);
    const QLinearGradient unlit = Blend(barRect, QColor(I, 0, 0), QColor(0, I, 0));
    const int rightX = W - m - barW;
    p.fillRect(QRectF(m, m, barW, H), unlit);
    p.fillRect(QRectF(rightX, m, barW, H), unlit);

    const QLinearGradient lit = Blend(QRectF(m, m - 1, barW, H), QColor(255, 50, 50), QColor(0, 255, 0));
    // Exactly full scale does not count. The flag is only set here, not cleared, so the red zero
    // mark outlasts the peak.
    if (FIntL > 32768 || FIntR > 32768) HitTopLevel = true;
    const qint64 ints[2] = {FIntL, FIntR};
    const int xs[2] = {m, rightX};
    for (int ch = 0; ch < 2; ++ch) {
        // Zero has no logarithm; it is taken as 1 dB under the bottom, which leaves the bar empty.
        const double dB = ints[ch] <= 0 ? double(FBottom_dB - 1) : 20.0 * std::log10(double(ints[ch]) / 32768.0);
        // The height measured from the bottom; range is negative when the bottom lies under the
        // maximum. With H 98, Max 0 and Bottom -60, half scale is about -6 dB: 98 - 10 = 88.
        const int y = H - SafeRound((dB - FMax_dB) * H / range);
        if (y >= FShown[ch]) FShown[ch] = y;
        else FShown[ch] -= geo.Decay;
        // A level above Max_dB gives a height over H; the bar is cut at its top.
        int top = std::max(H - FShown[ch], 0);
        // Rounds the top edge up to a whole segment: 10 becomes 9 with segments of 3.
        if (!FSmoothLevel) top = (top / seg) * seg;
        if (H - top > 0) p.fillRect(QRectF(xs[ch], m + top, barW, H - top), lit);
    }

    const QColor lf = hv_controls::ToQColor(LevelFrameColor);
    if (!FSmoothLevel) {
        const int lw = 1, gap = hv_utils::ScaleDPI(2);
        p.setPen(QPen(lf, lw));
        // A few lines more than fit, to cover the offset at the top; the test in the loop drops
        // those outside the bar.
        const int n = SafeRound(double(H) / (lw + gap)) + 3;
        for (int i = 0; i <= n; ++i) {
            const int y = hv_utils::ScaleDPI(1) + (lw + gap) * i;
            if (y > m && y <= H + hv_utils::ScaleDPI(3)) {
                p.drawLine(m, y, m + barW, y);
                p.drawLine(W - m, y, W - m - barW, y);
            }
        }
    }
    p.setPen(QPen(lf, 1));
    p.drawRect(QRect(m - 1, m - 1, barW + 1, H + 1));
    p.drawRect(QRect(W - m - barW - 1, m - 1, barW + 1, H + 1));

    // The scale between the bars.
    QFont f = font();
    f.setBold(false);
    f.setItalic(false);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const int th = SafeTrunc(fm.height()) + 2;
    FLabelHeight = th;
    const int lx = m + barW - hv_utils::ScaleDPI(4);
    const int lwidth = W - 2 * (m + barW) + hv_utils::ScaleDPI(8);
    const QPen zeroPen(HitTopLevel ? QColor(Qt::red) : QColor(Qt::green), 1);
    // Far enough above the widget that the first label passes the spacing test at ordinary font
    // heights.
    double last = -100;
    for (int d = FMax_dB; d >= FBottom_dB; --d) {
        // Above zero only the maximum itself is labelled.
        if (d != FMax_dB && d > 0) continue;
        const double y = std::abs(d - FMax_dB) * double(Ht - th) / std::abs(range) + 3;
        // Labels keep one and a half text heights between their tops, but 0 is always shown. With
        // Ht 110, th 16 and 0 to -60 dB, one dB is about 1.57 pixels, so 0, 16, 32 and 48 appear.
        if (y - last > 1.5 * th || d == 0) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QRectF(lx, y, lwidth, hv_utils::ScaleDPI(10)), Qt::AlignCenter | Qt::TextDontClip,
                       QString::number(std::abs(d)));
            FLabels.append({std::abs(d), SafeTrunc(y)});
            last = y;
        }
        // With a maximum of 0 the zero level is the top of the bar and needs no mark.
        if (FMax_dB > 0 && d == 0) {
            int y0 = SafeRound(-double(FMax_dB) * H / range);
            // Snaps the mark to a step of three pixels: with Max 6, Bottom -54 and H 98, 10
            // becomes 9 and then 12 at 96 DPI.
            y0 = (y0 / 3) * 3 + hv_utils::ScaleDPI(3);
            p.setPen(zeroPen);
            p.drawLine(m - 1, y0, m + barW, y0);
            p.drawLine(W - m, y0, W - m - barW - 1, y0);
            FZeroMarkY = y0;
        }
    }
}
