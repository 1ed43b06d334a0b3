/*
 * Paints a line chart into an off-screen image, asking the owner's handlers for values, labels and
 * colours as it goes. The screen paint and the export to an image share one drawing routine, which
 * uses logical widget coordinates. That routine also leaves two results behind: the tick positions
 * and a record of what was drawn. Mouse moves are matched against those ticks, so the hover hint
 * works only after a paint with at least two values. The hint's text and position are stored by
 * the mouse handler and drawn by the next paint.
 */
#include "HvChart.h"

#include "hv_utils_dpi.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using hv_controls::SafeRound;
using hv_controls::SafeTrunc;
using hv_utils::ScaleDPI;

THvChart::THvChart(QWidget* AParent) : QWidget(AParent) {
    // Qt no longer erases the background, so every paint has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and the hint would not
    // follow a plain hover.
    setMouseTracking(true);
}

void THvChart::SetLineCount(int AValue) { SetAndRepaint(FLineCount, AValue); }
void THvChart::SetBackColor(TColor AValue) {
    if (FBackColor.Value == AValue.Value) return;
    FBackColor = AValue;
    update();
}
void THvChart::SetFrameColor(TColor AValue) {
    if (FFrameColor.Value == AValue.Value) return;
    FFrameColor = AValue;
    update();
}
void THvChart::SetLineColor(TColor AValue) {
    if (FLineColor.Value == AValue.Value) return;
    FLineColor = AValue;
    update();
}
void THvChart::SetMaxY(int AValue) { SetAndRepaint(FMaxY, AValue); }
void THvChart::SetLineWidth(int AValue) { SetAndRepaint(FLineWidth, AValue); }
void THvChart::SetFirstLineWidth(int AValue) { SetAndRepaint(FFirstLineWidth, AValue); }
void THvChart::SetLastLineWidth(int AValue) { SetAndRepaint(FLastLineWidth, AValue); }

void THvChart::paintEvent(QPaintEvent*) {
    QImage img;
    if (!hv_controls::FitFrameImage(img, this, size())) return;
    // The widget is opaque: a chart too small to paint still shows Color.
    img.fill(hv_controls::ToQColor(Color));
    PaintInto(img);
    QPainter p(this);
    p.drawImage(0, 0, img);
}

QImage THvChart::PaintToImage() {
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    img.fill(hv_controls::ToQColor(Color));
    PaintInto(img);
    return img;
}

void THvChart::PaintInto(QImage& AImage) {
    // Reset before the early return below, so a chart too small to draw reports an empty record.
    FRecord = TPaintRecord();
    const int W = width(), Ht = height();
    const int ML = ScaleDPI(35), MB = ScaleDPI(20);
    const int base = Ht - MB;
    // The margins for the Y labels and X labels leave no room for a plot.
    if (MB >= Ht || ML >= W) return;
    QPainter p(&AImage);
    p.fillRect(QRect(0, 0, W, Ht), hv_controls::ToQColor(Color));
    const QRect plot(ML, 0, W - ScaleDPI(1) - ML, Ht - ScaleDPI(1) - MB);
    p.fillRect(plot, hv_controls::ToQColor(FBackColor));
    const QColor frame = hv_controls::ToQColor(FFrameColor), grid = hv_controls::ToQColor(FLineColor);
    p.setPen(QPen(frame, 1));
    p.drawRect(plot);
    QFont f = font();
    f.setBold(false);
    f.setItalic(false);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const QColor text = palette().color(QPalette::WindowText);

    // Y axis.
    if (FMaxY > 0) {
        for (int i = 0; i <= 4; ++i) {
            // The line is placed at the rounded value, so it matches its label. MaxY 7 gives 0, 1,
            // 3, 4, 6; with MaxY 100 and base 180, the value 80 lies at 180 - 144 = 36.
            const double v = std::nearbyint(double(FMaxY) / 5.0 * i);
            const double y = base - v / FMaxY * base;
            p.setPen(QPen(frame, 1));
            p.drawLine(QPointF(ML - ScaleDPI(4), y), QPointF(ML, y));
            const QString s = QString::asprintf("%.0f", v);
            const double lh = fm.height();
            p.setPen(text);
            p.drawText(QRectF(0, y - lh / 2, ScaleDPI(31), ScaleDPI(12)), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, s);
            FRecord.YLabels.append(s);
            p.setPen(QPen(grid, 1));
            p.drawLine(QPointF(ML + ScaleDPI(1), y), QPointF(W - ScaleDPI(2), y));
        }
    }

    // X axis.
    FTicksX.clear();
    if (ValueCount >= 2) {
        auto measure = [&](const QString& s) {
            return fm.boundingRect(QRectF(0, 0, ScaleDPI(400), ScaleDPI(10)), Qt::AlignLeft, s).width();
        };
        // Labels keep Scale(4) apart, also from the last one, which is always drawn: a label
        // ends that far before the last label's box begins.
        const int gap = ScaleDPI(4);
        // Without a label handler only the widget's width limits the labels. With one, at 96 DPI,
        // W 300 and a last label 20 wide, the last box starts at 281 and the others must end
        // before 277.
        double limit = W;
        if (OnGetLabel) {
            QString last;
            OnGetLabel(this, ValueCount - 1, last);
            const double lw = measure(last);
            limit = (W - 1) - lw + ScaleDPI(2) - gap; // the last label's box starts at x - w + Scale(2)
        }
        FTicksX.assign(size_t(ValueCount), 0);
        double lastRight = 0;
        bool drawnAny = false;
        // Declared outside the loop: a handler that leaves Text alone repeats the previous
        // position's label.
        QString label;
        const double top = base + ScaleDPI(4) + ScaleDPI(2);
        for (int i = 0; i < ValueCount; ++i) {
            if (OnGetLabel) OnGetLabel(this, i, label);
            // The product is formed in double, so it cannot overflow int. With W 300, ML 35 and
            // five values the ticks are 35, 101, 167, 233 and 299.
            const int x = ML + SafeTrunc(double(W - ML - 1) * i / (ValueCount - 1));
            const double w = measure(label);
            double left = i == 0 ? x - ScaleDPI(4) : x - w / 2;
            const bool isLast = i == ValueCount - 1;
            // Together with the half width already taken off, this moves the box to x - w +
            // Scale(2), the start that limit was computed from.
            if (isLast) left -= w / 2 - ScaleDPI(2);
            FTicksX[size_t(i)] = x;
            // Before anything is drawn lastRight is 0, so the first label only has to start inside
            // the widget.
            const bool clear = drawnAny ? left >= lastRight + gap : left > lastRight;
            if ((clear && left + w < limit) || isLast) {
                p.setPen(text);
                p.drawText(QRectF(left, top, w, ScaleDPI(10)), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, label);
                p.setPen(QPen(frame, 1));
                p.drawLine(x, base, x, base + ScaleDPI(4));
                lastRight = left + w;
                drawnAny = true;
                FRecord.XLabels.append(i);
                FRecord.XLabelBoxes.append(QRectF(left, top, w, ScaleDPI(10)));
            }
        }
        p.setPen(QPen(grid, 1));
        // Inner positions only: the first and last ticks lie at the sides of the plot frame.
        for (int i = 1; i <= ValueCount - 2; ++i)
            p.drawLine(FTicksX[size_t(i)], ScaleDPI(1), FTicksX[size_t(i)], Ht - MB - ScaleDPI(2));
    }

    // Series and hint, antialiased.
    p.setRenderHint(QPainter::Antialiasing, true);
    if (ValueCount >= 2 && FMaxY > 0) {
        // Runs backwards so that series 0 is painted last and lies on top of the others.
        for (int line = FLineCount - 1; line >= 0; --line) {
            TColor c = clRed;
            if (OnGetSeriesColor) OnGetSeriesColor(this, line, c);
            // A single series is both first and last, and takes the last line's width. A width of
            // 0 makes a cosmetic pen, which Qt draws one pixel wide.
            const int width = line == FLineCount - 1 ? FLastLineWidth : line == 0 ? FFirstLineWidth : FLineWidth;
            QPen pen(hv_controls::ToQColor(c), ScaleDPI(width));
            p.save();
            p.setClipRect(QRect(ML + ScaleDPI(1), ScaleDPI(1), W - ML - ScaleDPI(2), Ht - MB - ScaleDPI(2)));
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            QPolygonF run;
            // Ends the current run of joined points. A run of one point gets no line and shows
            // only as its square.
            auto flush = [&] {
                if (run.size() >= 2) {
                    p.drawPolyline(run);
                    FRecord.Polylines.append(int(run.size()));
                }
                run.clear();
            };
            for (int i = 0; i < ValueCount; ++i) {
                // Set anew for each position, so a handler that does not answer leaves a gap
                // instead of repeating the previous value.
                int v = -1;
                if (OnGetData) OnGetData(this, line, i, v);
                if (v == -1) {
                    flush();
                    continue;
                }
                // Spans W - ML, so the last value falls on W itself and is pulled back inside the
                // clip area below: 300 becomes 298 at 96 DPI.
                double x = ML + double(W - ML) * i / (ValueCount - 1);
                double y = base - double(v) / FMaxY * base;
                if (x >= W - ScaleDPI(1)) x = W - ScaleDPI(2);
                // Zero, and negative values other than -1, would lie on or under the axis; they
                // are lifted just above it to stay visible.
                if (y >= base) y = base - ScaleDPI(2);
                p.drawRect(QRectF(x - ScaleDPI(1), y - ScaleDPI(1), ScaleDPI(2), ScaleDPI(2)));
                ++FRecord.Squares;
                run.append(QPointF(x, y));
            }
            flush();
            p.restore();
        }
    }
    if (FHintShown && ValueCount >= 2) {
        const int bw = ScaleDPI(30), bh = ScaleDPI(15);
        double left = FHintPos.x();
        // Near the right edge the box is shifted left so that it stays whole.
        if (left + bw > W) left = W - bw;
        const QRectF box(left, FHintPos.y() - bh, bw, bh);
        // Smoothing would blur the one-pixel frame of the box.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(box, Qt::white);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(box);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, FHintText);
        FRecord.HintShown = true;
        FRecord.HintBox = box;
    }
}

// Looks up the tick near the mouse and asks the owner for series 0's value again, so the hint
// shows the value as it is now, which may differ from the painted one.
void THvChart::mouseMoveEvent(QMouseEvent* E) {
    QWidget::mouseMoveEvent(E);
    const bool was = FHintShown;
    FHintShown = false;
    const QPoint pos = E->position().toPoint();
    for (size_t i = 0; i < FTicksX.size(); ++i) {
        // At 96 DPI a tick at 101 catches the mouse from 97 to 105. Where ticks are closer
        // together than that, the lowest index wins, because the search stops at the first match
        // even if it has no value.
        if (std::abs(FTicksX[i] - pos.x()) < ScaleDPI(5)) {
            if (OnGetData) {
                int v = -1;
                OnGetData(this, 0, int(i), v);
                if (v >= 0) {
                    FHintText = QString::number(v);
                    FHintPos = pos;
                    FHintShown = true;
                    update();
                }
            }
            break;
        }
    }
    // A hint that has just gone needs one repaint to be wiped; moves with no hint before or after
    // cause none.
    if (was && !FHintShown) update();
}
