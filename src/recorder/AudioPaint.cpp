/*
 * Turns 16-bit samples into a filled waveform and lets the mouse move the cursor, labels and time
 * marks over it. A repaint request sets a flag; the next paint then scans the samples column by
 * column into a back buffer, strip by strip, and draws cursor, marks and labels on top of the
 * copy. Changing the samples, gain or scale therefore needs NeedRepaint, while moving an overlay
 * item needs only update(). Mouse moves decide which label or handle is under the pointer, and a
 * later press acts on that stored choice. Long scans are split among threads that write to
 * separate elements.
 */
#include "AudioPaint.h"
#include "parallel_parts.h"

#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A qint16 reaches almost twice this value, so levels above full scale survive in the display data
// and RunStrip can still detect them.
constexpr double kFullScale = 16384.0;

QColor Qc(TColor AColor) { return hv_controls::ToQColor(AColor); }

// The largest |sample| and the sum of |sample| over [AFirst, ALast), eight samples at a time
// (SSE2): |-32768| is 32768, exact in unsigned 16-bit lanes; the sums go through 32-bit
// lanes, emptied into the 64-bit total before they could overflow.
struct TScan {
    // An int, because the magnitude of -32768 does not fit a qint16.
    int Peak = 0;
    qint64 Sum = 0;
};
TScan ScanSamples(const qint16* AData, qint64 AFirst, qint64 ALast) {
    TScan r;
    qint64 k = AFirst;
    // SSE2 compares 16-bit lanes for a maximum only as signed numbers. Flipping the top bit maps
    // the unsigned order onto the signed one: 0 becomes -32768 and 32768 becomes 0.
    const __m128i bias = _mm_set1_epi16(qint16(0x8000)), zero = _mm_setzero_si128();
    __m128i peak = _mm_set1_epi16(qint16(0x8000)); // 0, biased
    while (ALast - k >= 8) {
        __m128i sums = zero;
        // 16384 rounds add at most 16384 x 2 x 32768 = 2^30 to a 32-bit lane.
        const qint64 rounds = std::min<qint64>((ALast - k) / 8, 16384);
        for (qint64 n = 0; n < rounds; ++n, k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + k));
            // The sign mask is 0 or -1 in each lane; xor and subtract then negate the negative
            // lanes only. For -32768 this gives 0x7FFF + 1 = 0x8000, which is right only when read
            // as unsigned.
            const __m128i sign = _mm_srai_epi16(v, 15);
            const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign); // |v| as unsigned 16-bit
            peak = _mm_max_epi16(peak, _mm_xor_si128(a, bias));            // unsigned order, biased
            // Interleaving with zero widens the magnitudes as unsigned; a sign extension would
            // turn 32768 into a negative number. Each 32-bit lane receives two samples a round.
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_unpackhi_epi16(a, zero)));
        }
        alignas(16) quint32 lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        for (quint32 l : lanes) r.Sum += qint64(l);
    }
    alignas(16) quint16 peaks[8];
    // The second flip of the top bit takes the bias off again.
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks), _mm_xor_si128(peak, bias));
    for (quint16 p : peaks) r.Peak = std::max(r.Peak, int(p));
    // The last samples that do not fill a group of eight, or the whole range when it is shorter
    // than that.
    for (; k < ALast; ++k) {
        const int a = std::abs(int(AData[k]));
        r.Peak = std::max(r.Peak, a);
        r.Sum += a;
    }
    return r;
}

// The heights of one strip's columns and the sample index where the strip ends.
struct TStripRun {
    std::vector<double> Heights; // element i - 1 for column i
    qint64 End = 0;
    // A sample times the gain went beyond kFullScale somewhere in the strip.
    bool Hit = false;
};

// Computes each column's half-height in pixels from the samples ColumnRange assigns to it. In
// wkMax mode a peak of 8192 with gain 1, AMaxFD 1 and height 100 gives 8192 / 16384 x 50 = 25.
// Without data the heights stay 0 and End stays at AStart.
TStripRun RunStrip(const TFileData& AData, bool AReady, qint64 AStart, int AStripWidth, double SPP, double AGain,
                   double ARef, double AMaxFD, int AHeight, TWaveformKind AKind) {
    TStripRun run;
    run.Heights.assign(size_t(std::max(0, AStripWidth)), 0.0);
    run.End = AStart;
    if (!AReady) return run;
    const qint64 n = qint64(AData.size());
    const double half = AHeight / 2.0;
    // A zero scale counts as 1, since the heights are divided by it.
    const double maxFD = AMaxFD != 0 ? AMaxFD : 1.0;
    // The average divides by this truncated count, as ReferenceLevel does, so both are in the same
    // measure.
    const qint64 runLen = qint64(SPP);
    const qint16* d = AData.data();
    // The columns are independent: a long strip is scanned by a few threads, each column
    // exactly as one thread would.
    const size_t samples = size_t(std::max<qint64>(0, std::min(n, AStart + qint64(std::trunc(AStripWidth * SPP))) - AStart));
    const size_t parts = recorder_parts::PartsFor(samples, TAudioPaint::kSamplesPerScanPart);
    // One flag for each part, as char and not bool: vector<bool> packs flags into shared bytes,
    // and threads writing neighbouring flags would race.
    std::vector<char> hits(parts, 0);
    recorder_parts::ForEachPart(size_t(std::max(0, AStripWidth)), parts, 1, [&](size_t part, size_t from, size_t to) {
        // Parts count columns from 0, ColumnRange from 1. Each column writes only its own element
        // of Heights, so no lock is needed.
        for (int i = int(from) + 1; i <= int(to); ++i) {
            const TAudioPaint::TColumn c = TAudioPaint::ColumnRange(AStart, i, SPP, n);
            double acc = 0;
            const TScan scan = ScanSamples(d, c.First, c.Last);
            const int peak = scan.Peak;
            const qint64 sum = scan.Sum;
            // Tested on the peak in both waveform kinds, so a short overshoot shows even where the
            // average is low. Exactly full scale is not a hit.
            if (double(peak) * AGain > kFullScale) hits[part] = 1;
            if (AKind == wkMax) {
                acc = double(peak) * AGain / kFullScale / maxFD * half;
            } else if (runLen >= 1 && ARef > 0) {
                // Full scale cancels out, leaving average / ARef x gain / maxFD x half: an average
                // of 1000 against a reference of 4000 gives a quarter of the half-height. A silent
                // take has reference 0 and keeps height 0 instead of dividing by it.
                acc = (double(sum) / double(runLen)) * kFullScale / ARef * AGain / kFullScale / maxFD * half;
            }
            run.Heights[size_t(i - 1)] = acc;
        }
    });
    run.Hit = std::find(hits.begin(), hits.end(), 1) != hits.end();
    // The next strip starts where this one's last column ended.
    run.End = std::min(n, AStart + qint64(std::trunc(AStripWidth * SPP)));
    return run;
}

} // namespace

TAudioPaint::TAudioPaint(QWidget* AOwner) : QWidget(AOwner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent could not
    // find the label or handle before the press.
    setMouseTracking(true);
}

// Deletes whatever is still in Labels, so each entry must come from new and have no other owner.
TAudioPaint::~TAudioPaint() {
    qDeleteAll(Labels);
    Labels.clear();
}

// Only marks the buffer as stale; the scan runs in the next paintEvent, so several calls in a row
// cost one rebuild. The setters for colours and waveform kind do not call this, so their caller
// has to.
void TAudioPaint::NeedRepaint() {
    FRedrawRequired = true;
    update();
}

int TAudioPaint::GetCursorPosPx() const {
    if (FileLen == 0) return 0;
    return int(std::trunc(double(FCursorPos) / double(FileLen) * width()));
}

// The mark positions keep their values, and no paint is scheduled here.
void TAudioPaint::UpdatePoints() { FShowIntro = false; }

// The cursor is drawn over the buffer, so update() is enough and no samples are scanned again.
// This keeps frequent moves during playback cheap. The value is not limited to FileLen.
void TAudioPaint::SetCursorPos(qint64 AValue) {
    if (AValue == FCursorPos) return;
    FCursorPos = AValue;
    update();
}

void TAudioPaint::SetShowZeroLevel(bool AValue) {
    FShowZeroLevel = AValue;
    NeedRepaint();
}

// The gain is in decibels and is drawn into the buffer, so a change needs a full rebuild.
void TAudioPaint::SetLevelChange(double AValue) {
    FLevelChange = AValue;
    NeedRepaint();
}

// The result is not limited to the length of the data; mouseMoveEvent clamps it when a label is
// dragged.
qint64 TAudioPaint::PixelsToMs(int X) const {
    const int w = width();
    if (w == 0) return -1;
    return qint64(std::trunc(double(X) / double(BytesInSecond) * 1000.0 * double(FileLen) / w));
}

// With 88200 bytes a second, FileLen 176400 and width 400, 500 ms is byte 44100, a quarter of the
// length, so x = 100. Times past the end give an x beyond the right edge.
int TAudioPaint::MsToPixels(qint64 Ms) const {
    if (FileLen == 0) return -1;
    return int(std::trunc(double(Ms) * BytesInSecond / 1000.0 / double(FileLen) * width()));
}

// Both edges are truncated from the strip's start, so neighbouring columns share an edge and
// rounding does not build up. With SPP 2.5, columns 1 to 3 cover [0, 2), [2, 5) and [5, 7). Below
// one sample per column some ranges are empty and draw with height 0.
TAudioPaint::TColumn TAudioPaint::ColumnRange(qint64 AStripStart, int I, double SPP, qint64 ADataLen) {
    TColumn c;
    c.First = std::min(ADataLen, AStripStart + qint64(std::trunc((I - 1) * SPP)));
    c.Last = std::min(ADataLen, AStripStart + qint64(std::trunc(I * SPP)));
    if (c.Last < c.First) c.Last = c.First;
    return c;
}

double TAudioPaint::ReferenceLevel(double SPP) const {
    // The largest average over runs of truncate(SPP) samples from the start, across the
    // columns of the first strip.
    const qint64 runLen = qint64(SPP);
    // With less than one sample per column there is no run to average, so full scale stands in.
    if (runLen < 1 || !DataReady) return kFullScale;
    const int first = std::min(width(), kStripWidth);
    const qint64 n = qint64(FileData.size());
    const size_t parts = recorder_parts::PartsFor(size_t(std::min(n, qint64(first) * runLen)), kSamplesPerScanPart);
    std::vector<double> best(parts, 0.0);
    recorder_parts::ForEachPart(size_t(first), parts, 1, [&](size_t part, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const qint64 from = qint64(i) * runLen;
            // Runs start at rising positions, so once one starts past the data the rest of this
            // part does too.
            if (from >= n) break;
            const qint64 to = std::min(n, from + runLen);
            const qint64 sum = ScanSamples(FileData.data(), from, to).Sum;
            // A last run cut short by the end of the data is still divided by the full run length,
            // so a few loud samples cannot raise the reference. Each part keeps its own maximum,
            // and these are merged after the scan.
            best[part] = std::max(best[part], double(sum) / double(runLen));
        }
    });
    return *std::max_element(best.begin(), best.end());
}

// Repeats the gain, scale and strip steps of RebuildBuffer, so a change to one must be made in the
// other. The result corresponds to the drawing when the size passed is the control's own.
std::vector<double> TAudioPaint::ColumnHeights(int AWidth, int AHeight) const {
    std::vector<double> all;
    if (AWidth <= 0 || AHeight <= 0) return all;
    // Decibels to an amplitude factor: 20 dB gives 10, -20 dB gives 0.1.
    const double g = std::pow(10.0, FLevelChange / 20.0);
    const double spp = DataReady ? double(FileData.size()) / AWidth : 1.0;
    const double r = FWaveformKind == wkAvg ? ReferenceLevel(spp) : kFullScale;
    qint64 start = 0;
    for (int x = 0; x < AWidth; x += kStripWidth) {
        const int sw = std::min(kStripWidth, AWidth - x);
        const TStripRun run = RunStrip(FileData, DataReady, start, sw, spp, g, r, MaxFD, AHeight, FWaveformKind);
        all.insert(all.end(), run.Heights.begin(), run.Heights.end());
        start = run.End;
    }
    return all;
}

// Collects FHitMaxLevel anew over all strips, which is why paintEvent runs this before
// PaintOverlay picks the colour of the level lines.
void TAudioPaint::RebuildBuffer() {
    FRedrawRequired = false;
    FHitMaxLevel = false;
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    const int mid = h / 2;
    FBufferBmp = QImage(w, h, QImage::Format_RGB32);
    const double g = std::pow(10.0, FLevelChange / 20.0);
    const double spp = DataReady ? double(FileData.size()) / w : 1.0;
    const double r = FWaveformKind == wkAvg ? ReferenceLevel(spp) : kFullScale;
    const QColor line = Qc(FColorLine);
    const QColor centre = Qc(TColor(hv_utils::ScaleColor(hv_utils::ColorToRGB(FColorLine.Value), 0.2)));
    qint64 start = 0;
    // Each strip's polygon starts at the height the previous strip ended with (the first one
    // at the centre) and holds the top and the bottom of its last column, so the waveform runs
    // on over the strips' edges without a notch.
    int prevTop = mid;
    // A width of 10000 gives one strip of 8192 pixels and one of 1808. Each fills its own
    // background, as a new QImage starts with undefined pixels.
    for (int x0 = 0; x0 < w; x0 += kStripWidth) {
        const int sw = std::min(kStripWidth, w - x0);
        QPainter p(&FBufferBmp);
        // The clip is set before the translation and so is in image coordinates; after it, the
        // clip would be shifted by x0 a second time. It keeps the outline's pen from spilling into
        // the neighbouring strip.
        p.setClipRect(QRect(x0, 0, sw, h));
        p.translate(x0, 0);
        p.fillRect(QRect(0, 0, sw, h), Qc(FColorBack));
        p.setRenderHint(QPainter::Antialiasing, true);
        if (DataReady) {
            const TStripRun run = RunStrip(FileData, DataReady, start, sw, spp, g, r, MaxFD, h, FWaveformKind);
            if (run.Hit) FHitMaxLevel = true;
            // The outline runs along the tops from left to right and back along the bottoms. With
            // sw = 3 there are 8 points: 0 is the left top, 1 to 3 the tops, 4 to 6 the bottoms of
            // columns 3, 2 and 1, and 7 the left bottom.
            QPolygonF poly(2 * sw + 2);
            poly[0] = QPointF(0, prevTop);
            poly[2 * sw + 1] = QPointF(0, h - prevTop);
            for (int i = 1; i <= sw; ++i) {
                // With h = 100 a height of 25.7 gives top 25 and bottom 75. Columns louder than
                // the view are cut off at the edge.
                const int top = std::max(0, mid - int(std::trunc(run.Heights[size_t(i - 1)])));
                poly[i] = QPointF(i, top);
                poly[2 * sw + 1 - i] = QPointF(i, h - top);
                if (i == sw) prevTop = top;
            }
            p.setPen(QPen(line, 1));
            p.setBrush(line);
            p.drawPolygon(poly);
            start = run.End;
        }
        // Drawn after the polygon so the centre line stays visible on the waveform; it appears
        // without data too.
        p.setPen(QPen(centre, 1));
        p.drawLine(QPointF(0, mid), QPointF(sw, mid));
    }
}

void TAudioPaint::paintEvent(QPaintEvent*) {
    if (FRedrawRequired) RebuildBuffer();
    QPainter p(this);
    // The buffer is null until a rebuild has run with a non-empty size.
    if (FBufferBmp.isNull()) p.fillRect(rect(), Qc(FColorBack));
    else p.drawImage(0, 0, FBufferBmp);
    if (DataReady) PaintOverlay(p);
}

void TAudioPaint::PaintOverlay(QPainter& P) {
    const int w = width(), h = height();
    P.setRenderHint(QPainter::Antialiasing, false);
    // Nothing maps to a position without a length.
    const bool positions = FileLen != 0;
    if (FShowCursor && positions) {
        const int x = GetCursorPosPx();
        P.setPen(QPen(Qc(FColorCursor), 1));
        P.drawLine(x, 0, x, h);
    }
    if (FShowIntro) PaintFades(P);
    if (FShowZeroLevel) {
        const int mid = h / 2;
        const double maxFD = MaxFD != 0 ? MaxFD : 1.0;
        // The distance from the centre at which a full-scale peak is drawn: with maxFD 2 and h =
        // 100 the lines lie at 25 and 75.
        const int d = int(std::trunc(1.0 / maxFD * h / 2.0));
        const QColor c = FHitMaxLevel ? Qc(FColorHighLevel) : QColor(0x91, 0xB1, 0xFF);
        P.setPen(QPen(c, hv_utils::ScaleDPI(1)));
        P.drawLine(0, mid - d, w, mid - d);
        P.drawLine(0, mid + d, w, mid + d);
    }
    if (!positions) return;
    for (const TAPLabel* l : Labels) {
        if (l->Pos == -1) continue;
        const int x = MsToPixels(l->Pos);
        P.setPen(QPen(Qc(l->BackColor), 1));
        P.drawLine(x, 0, x, h);
    }
    QFont f(QStringLiteral("tahoma"));
    f.setPointSizeF(7);
    P.setFont(f);
    const QFontMetrics fm(f, this);
    // Captions get a second pass so that no label's line crosses another label's box.
    for (const TAPLabel* l : Labels) {
        if (l->Pos == -1) continue;
        const int x = MsToPixels(l->Pos);
        const QRect text = fm.boundingRect(l->Caption);
        const int bw = text.width() + 2;
        int left = x;
        // A caption that would pass the right edge goes to the left of its line: at x = 380 with
        // bw = 50 in a width of 400, it starts at 330.
        if (left + bw > w) left -= bw;
        const int top = std::min(l->YPos, h - 15);
        const QRect box(left, top, bw + 2, fm.height());
        P.fillRect(box, Qc(l->BackColor));
        P.setPen(Qt::white);
        P.drawText(box.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l->Caption);
    }
}

void TAudioPaint::PaintFades(QPainter& G) {
    if (FileLen == 0) return;
    const int w = width(), h = height();
    const double s = hv_utils::ScaleDPI(6);
    const double len = double(FileLen);
    const double xs = std::max(0.0, FPosStart / len * w);
    const double xi = std::max(0.0, FPosFadeIn / len * w);
    // The end marks scale to w - 1, so a mark at FileLen falls on the last pixel column and not
    // just outside the control.
    const double xe = std::max(0.0, FPosEnd / len * (w - 1));
    const double xo = std::max(0.0, FPosFadeOut / len * (w - 1));
    const double mid = h / 2.0;
    QColor shade = Qc(FColorBack);
    shade.setAlpha(140);
    G.fillRect(QRectF(0, 0, xs, h), shade);
    G.fillRect(QRectF(xe, 0, w - xe, h), shade);
    const QColor fade = Qc(FColorFade);
    G.setPen(QPen(fade, hv_utils::ScaleDPI(1)));
    G.setRenderHint(QPainter::Antialiasing, false);
    G.drawLine(QPointF(0, mid), QPointF(xs, mid));
    G.setRenderHint(QPainter::Antialiasing, true);
    G.drawLine(QPointF(xs, mid), QPointF(xi, s / 2));
    G.drawLine(QPointF(xi, s / 2), QPointF(xo, s / 2));
    G.drawLine(QPointF(xo, s / 2), QPointF(xe, mid));
    G.setRenderHint(QPainter::Antialiasing, false);
    G.drawLine(QPointF(xe, mid), QPointF(w, mid));
    // mouseMoveEvent tests the pointer against these squares, and its switch relies on this order:
    // start, fade-in, fade-out, end.
    FPoints = {QPointF(xs - s / 2, mid - s / 2), QPointF(xi - s / 2, 0), QPointF(xo - s / 2, 0),
               QPointF(xe - s / 2, mid - s / 2)};
    for (const QPointF& pt : FPoints) G.fillRect(QRectF(pt, QSizeF(s, s)), fade);
}

// Acts on the hover state left by the last mouse move: a left press on a label or handle starts a
// drag, elsewhere it sets the cursor. OnMouseDown runs last, so its handler sees the new cursor
// position.
void TAudioPaint::mousePressEvent(QMouseEvent* e) {
    if (!DataReady) return;
    const int x = int(e->position().x()), y = int(e->position().y());
    FPressed = e->button() == Qt::LeftButton;
    if (e->button() == Qt::LeftButton) {
        if (FHoverLabel < 0 && FHoverPoint < 0) {
            if (width() > 0) SetCursorPos(qint64(std::trunc(double(x) * double(FileLen) / width())));
        } else {
            FDragging = true;
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), x, y);
}

void TAudioPaint::mouseMoveEvent(QMouseEvent* e) {
    const int x = int(e->position().x()), y = int(e->position().y());
    const int w = width();
    // During a drag the hover indices stay as they were, so a fast move cannot lose the item or
    // pick up another.
    if (FDragging) {
        // Labels is public and may have shrunk since the drag began, so the index is checked
        // again.
        if (FHoverLabel >= 0 && FHoverLabel < Labels.size()) {
            // The length in milliseconds: 176400 bytes at 88200 a second give 2000. The inner
            // maximum below keeps the upper bound from falling under 0, which std::clamp requires.
            const qint64 limit = BytesInSecond != 0 ? FileLen * 1000 / BytesInSecond : 0;
            Labels[FHoverLabel]->Pos = std::clamp<qint64>(PixelsToMs(x), 0, std::max<qint64>(0, limit));
        } else if (FHoverPoint >= 0 && !FAllowLabelDrag && w > 0) {
            const qint64 v = qint64(std::trunc(double(x) / w * double(FileLen)));
            switch (FHoverPoint) {
            case 0: FPosStart = v; break;
            case 1: FPosFadeIn = v; break;
            case 2: FPosFadeOut = v; break;
            default: FPosEnd = v; break;
            }
            // A dragged outer mark pushes its fade mark along: moving the start to 500 with the
            // fade-in at 300 sets both to 500. A fade mark dragged past its outer mark stops
            // there.
            FPosFadeIn = std::max(FPosFadeIn, FPosStart);
            FPosFadeOut = std::min(FPosFadeOut, FPosEnd);
            FPosStart = std::max<qint64>(FPosStart, 0);
            FPosEnd = std::min(FPosEnd, FileLen);
        }
        // Labels and marks belong to the overlay, so the buffer is kept.
        update();
    } else {
        FHoverLabel = -1;
        FHoverPoint = -1;
        if (FAllowLabelDrag) {
            for (int i = 0; i < Labels.size(); ++i) {
                if (Labels[i]->Pos < 0) continue;
                // The first label in list order within reach wins when several lines lie close
                // together.
                if (std::abs(MsToPixels(Labels[i]->Pos) - x) <= hv_utils::ScaleDPI(3)) {
                    FHoverLabel = i;
                    break;
                }
            }
        }
        for (int i = 0; i < 4; ++i) {
            // Uses the handles as last painted by PaintFades, not the current mark values. If a
            // label is hit as well, the drag branch above takes the label.
            if (std::abs(FPoints[size_t(i)].x() - x) < hv_utils::ScaleDPI(6) &&
                std::abs(FPoints[size_t(i)].y() - y) < hv_utils::ScaleDPI(7)) {
                FHoverPoint = i;
                break;
            }
        }
        if (FHoverLabel >= 0 || FHoverPoint >= 0) setCursor(Qt::SizeHorCursor);
        else unsetCursor();
    }
    if (OnMouseMove) OnMouseMove(this, hv_controls::ShiftOf(e->modifiers(), e->buttons()), x, y);
}

// OnMouseUp runs before FDragging is cleared, so its handler can tell the end of a drag from a
// plain release. A click needs a left press and a left release inside the control.
void TAudioPaint::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp)
        OnMouseUp(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()),
                  int(e->position().x()), int(e->position().y()));
    FDragging = false;
    const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before OnClick, so nothing the handler does can meet a stale press.
    FPressed = false;
    if (click && OnClick) OnClick(this);
}

// Qt sends this event in place of the second press, so it is passed on as a press; otherwise the
// second click would neither move the cursor nor reach OnMouseDown.
void TAudioPaint::mouseDoubleClickEvent(QMouseEvent* e) {
    if (OnDblClick) OnDblClick(this);
    mousePressEvent(e);
}
