/*
 * Paints the bar in two layers: PaintInto first obtains the base (background, marks, waveform or
 * spectrum, usually the title), then draws the play position over it. The base is copied from
 * FBase while BaseKey still matches, so a moving position does not cost a full redraw. Setters and
 * events do no drawing of their own beyond asking for a paint; they mark what became stale through
 * FWaveDirty and FLayoutValid, and the next paint rebuilds it. The on-screen paint and
 * PaintToImage share this path, and with it the cached base and the spectrum's state.
 */
#include "NowPlayingBar.h"

#include "hv_utils_dpi.h"

#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

using hv_controls::SafeTrunc;

namespace {

// Colours of the intro and outro regions, the fade-out and the voice-over; the opacity is chosen
// where each is drawn.
constexpr TColor kMarkColor{0xAAAAFF};
constexpr TColor kFadeColor{0xFF4848};
constexpr TColor kVOColor{0xC600C6};
constexpr int kStripWidth = 8192;

// AOpacity runs from 0 to 1 and is clamped, so a ratio slightly out of range still gives a valid
// alpha.
QColor WithOpacity(TColor AColor, double AOpacity) {
    QColor c = hv_controls::ToQColor(AColor);
    c.setAlphaF(float(std::clamp(AOpacity, 0.0, 1.0)));
    return c;
}

// Rectangle from (x1, y1) to (x2, y2); nothing when it has no area.
void FillBetween(QPainter& P, double X1, double Y1, double X2, double Y2, const QColor& C) {
    if (X2 <= X1 || Y2 <= Y1) return;
    P.fillRect(QRectF(X1, Y1, X2 - X1, Y2 - Y1), C);
}

// Factor for line widths and spacing relative to 96 ppi: 144 gives 1.5. A reported 0 counts as
// 1.0, as a factor of 0 would collapse the drawn widths.
double ScaleFactor() {
    const int ppi = hv_utils::GetCurrentPPI();
    return ppi == 0 ? 1.0 : ppi / 96.0;
}

} // namespace

TNowPlayingBar::TNowPlayingBar(QWidget* AParent) : QWidget(AParent) {
    // Qt does not erase the background before a paint with this attribute, so paintEvent has to
    // cover the whole widget; the frame image does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    UpdateAccessibleName();
}

TNowPlayingBar::~TNowPlayingBar() = default;

int TNowPlayingBar::XOf(qint64 T) const {
    // Len() is at least 1 after SetLen(0), which keeps the division defined. With a length of
    // 120000 and a width of 400, time 30000 lies at pixel 100.
    return SafeTrunc(double(T) / double(Len()) * width());
}

void TNowPlayingBar::SetPos(qint64 AValue) {
    // With a length of 240000 and a width of 400 one pixel covers 600 units, so calls in steps of
    // 100 cause about one repaint in six.
    if (XOf(FPos) == XOf(AValue)) return;
    FPos = AValue;
    update();
}

void TNowPlayingBar::SetLen(qint64 AValue) {
    if (AValue == FLen) return;
    // A length of 1 stands for "no length": the painters skip the position and most marks unless
    // it is greater than 1.
    FLen = AValue == 0 ? 1 : AValue;
    update();
}

void TNowPlayingBar::SetTitle(const QString& AValue) {
    if (AValue == FTitle) return;
    FTitle = AValue;
    // The prepared layout holds the old text. Without this, PaintTitle would keep drawing it, and
    // PaintInto could go on reusing the old base.
    FLayoutValid = false;
    UpdateAccessibleName();
    update();
}

// Needs no repaint, since this text goes into the accessible name and is not drawn.
void TNowPlayingBar::SetAdditionalTitle(const QString& AValue) {
    FAdditionalTitle = AValue;
    UpdateAccessibleName();
}

void TNowPlayingBar::UpdateAccessibleName() {
    QString s;
    // The label's text is read at this moment only; a later change of the label shows up when a
    // setter next calls this method.
    if (TitleLabel) s = TitleLabel->text() + QLatin1Char(' ');
    s += FTitle + QStringLiteral(". ") + FAdditionalTitle;
    setAccessibleName(s);
}

void TNowPlayingBar::SetVisMode(TNPVisMode AValue) {
    FVisMode = AValue;
    // The dirty flag makes PaintBase drop the old image, so a bar that leaves visWave does not
    // hold on to it and one that enters visWave builds it anew.
    FWaveDirty = true;
    update();
}

void TNowPlayingBar::SetWaveformColor(TColor AValue) {
    FWaveformColor = AValue;
    FWaveDirty = true;
    update();
}

void TNowPlayingBar::SetSpectrumColor(TColor AValue) {
    FSpectrumColor = AValue;
    // No cache needs marking: a spectrum with bands is drawn afresh at each paint.
    update();
}

void TNowPlayingBar::Clear() {
    // Pos and Len are left alone, so the position line stays where it was.
    FadeOut = MixPoint = Intro = Outro = 0;
    VOPos = 0;
    VOLen = 0;
    SetTitle(QString());
    setToolTip(QString());
    FWaveDirty = true;
    repaint();
}

void TNowPlayingBar::Reset() {
    Clear();
    std::fill(WF.begin(), WF.end(), qint8(0));
    std::fill(FFT.begin(), FFT.end(), 0.0f);
    std::fill(FFTPeaks.begin(), FFTPeaks.end(), 0);
    std::fill(FFTFallOff.begin(), FFTFallOff.end(), 0);
    std::fill(FFTPeakStay.begin(), FFTPeakStay.end(), 0);
}

void TNowPlayingBar::resizeEvent(QResizeEvent* E) {
    // The waveform has one column per pixel and the title is wrapped to the width, so both depend
    // on the size. The base needs no flag, as its key contains the widget size.
    FWaveDirty = true;
    FLayoutValid = false;
    QWidget::resizeEvent(E);
}

void TNowPlayingBar::changeEvent(QEvent* E) {
    // The layout was prepared with the old font, and its size decides between centring and
    // eliding.
    if (E->type() == QEvent::FontChange) FLayoutValid = false;
    QWidget::changeEvent(E);
}

void TNowPlayingBar::focusInEvent(QFocusEvent* E) {
    QWidget::focusInEvent(E);
    if (OnEnter) OnEnter(this);
    repaint();
}

void TNowPlayingBar::focusOutEvent(QFocusEvent* E) {
    QWidget::focusOutEvent(E);
    repaint();
}

void TNowPlayingBar::mouseReleaseEvent(QMouseEvent* E) {
    QWidget::mouseReleaseEvent(E);
    const QPoint p = E->position().toPoint();
    // A click is a left release inside the bar. Qt also delivers the release when the mouse was
    // dragged outside after the press; then only OnMouseUp is raised. For a click, OnClick comes
    // first.
    if (E->button() == Qt::LeftButton && rect().contains(p) && OnClick) OnClick(this);
    if (OnMouseUp) OnMouseUp(this, E->button(), p.x());
}

void TNowPlayingBar::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    if (!hv_controls::FitFrameImage(FFrame, this, size())) return;
    PaintInto(FFrame);
    QPainter p(this);
    p.drawImage(0, 0, FFrame);
    // Drawn on the widget and not into FFrame, so the focus mark gets into neither the cached base
    // nor PaintToImage. It lies one pixel inside the frame, from 1 to width - 2.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(1, 1, width() - 3, height() - 3));
    }
}

// Not free of side effects: it moves the spectrum's ballistics on by one step, and when the
// screen's ratio or format differs it replaces the kept base, which the next screen paint then has
// to rebuild.
QImage TNowPlayingBar::PaintToImage() {
    if (width() <= 0 || height() <= 0) return QImage();
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    PaintInto(img);
    return img;
}

// Anything new that PaintBase reads must be added here or set a dirty flag, otherwise a stale base
// is copied. WF, LevelChange and WaveformKind are not compared; they reach the picture only
// through a rebuilt waveform, whose new cacheKey changes the key.
TNowPlayingBar::TBaseKey TNowPlayingBar::BaseKey(const QImage& AImage, double AScale) const {
    TBaseKey k;
    k.Image = AImage.size();
    k.Ratio = AImage.devicePixelRatio();
    k.Format = AImage.format();
    k.Widget = size();
    k.Scale = AScale;
    k.Colors = {BackColor, FrameColor};
    k.LabelMode = LabelMode;
    k.VisMode = FVisMode;
    k.Wave = FWave.cacheKey();
    k.Marks = {Len(), Intro, Outro, FadeOut, MixPoint, VOPos, VOLen};
    k.TitleOnTop = TitleOnTop;
    // A title drawn over the position is not part of the base, so its shadow and text colour stay
    // at their defaults here and do not force a redraw of the base.
    if (!TitleOnTop || LabelMode) {
        k.Title = FTitle;
        k.Font = font();
        k.Shadow = {TextWhiteAlpha, qint64(TextShadowColor)};
        k.Text = palette().color(QPalette::WindowText).rgba();
    }
    return k;
}

void TNowPlayingBar::PaintInto(QImage& AImage) {
    const double s = ScaleFactor();
    // What lies under the play position (with the title, unless the title is drawn over the
    // position) changes far less often than the position: it is kept and copied while its
    // inputs stay the same. A spectrum with bands moves with every paint and is never kept.
    const bool keep = FVisMode != visSpectrum || SpectrumBands() == 0;
    if (keep && !FWaveDirty && FLayoutValid && !FBase.isNull() && BaseKey(AImage, s) == FBaseKey) {
        // Size and format are part of the key, which is what allows a raw copy with the byte count
        // of FBase.
        std::memcpy(AImage.bits(), FBase.constBits(), size_t(FBase.sizeInBytes()));
    } else {
        PaintBase(AImage, s);
        if (keep) {
            FBase = AImage.copy();
            // The key is taken after PaintBase, because that call may replace FWave and so change
            // its cacheKey; a key taken earlier would miss at the next paint.
            FBaseKey = BaseKey(AImage, s);
        } else {
            FBase = QImage();
        }
    }
    if (LabelMode) return;
    QPainter p(&AImage);
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintPlayed(p, s);
    if (TitleOnTop) PaintTitle(p);
}

void TNowPlayingBar::PaintBase(QImage& AImage, double s) {
    const int W = width(), H = height();
    if (FWaveDirty) FWave = QImage();
    // The whole image, also the last partial pixel of a fractional ratio.
    AImage.fill(hv_controls::ToQColor(BackColor));
    QPainter p(&AImage);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(hv_controls::ToQColor(FrameColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, W - 1, H - 1));
    if (!LabelMode) {
        // Without a waveform the regions are opaque and go under the spectrum. With one, the image
        // comes first and the regions are laid over it, translucent, so that the wave shows
        // through.
        if (FVisMode != visWave) {
            PaintRegions(p, s, false);
        } else {
            if (FWaveDirty) BuildWaveform(s);
            if (!FWave.isNull()) {
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(1, 1, FWave);
            }
            PaintRegions(p, s, true);
        }
        if (FVisMode == visSpectrum) PaintSpectrum(p, s);
        // Fade-out, mix point and voice-over.
        const double L = double(Len());
        // FadeOut counts back from the end: 50000 of 200000 on a width of 400 gives w = 100,
        // filling 300 to 399.
        if (L > 0 && FadeOut > 0) {
            const int w = SafeTrunc(FadeOut / L * W);
            FillBetween(p, W - w, 1, W - 1, H - 1, WithOpacity(kFadeColor, 150.0 / 255));
        }
        if (L > 1 && MixPoint > 0) {
            // MixPoint is a distance from the end as well, so a larger value moves the line left.
            const int x = W - SafeTrunc(MixPoint / L * W);
            p.setPen(QPen(QColor(Qt::red), std::max(1.0, s), Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QLineF(x, 1, x, H - 1));
        }
        // VOPos counts from the start, and a negative one draws nothing. The limits keep the
        // region off the left frame line and at least one pixel wide: a length that maps to 0
        // pixels gives max(0, 2) - 1 = 1.
        if (L > 1 && VOPos >= 0) {
            const int x = std::max(SafeTrunc(VOPos / L * W), 1);
            const int w = std::max(SafeTrunc(VOLen / L * W), 2) - 1;
            p.fillRect(QRectF(x, 1, w, H - 2), WithOpacity(kVOColor, 120.0 / 255));
        }
    }
    if (!TitleOnTop || LabelMode) PaintTitle(p);
    p.end();
    FWaveDirty = false;
}

void TNowPlayingBar::PaintRegions(QPainter& P, double, bool AOverWave) {
    const double L = double(Len());
    const int W = width(), H = height();
    const QColor c = WithOpacity(kMarkColor, AOverWave ? 0.65 : 1.0);
    if (L > 1 && Intro > 0) P.fillRect(QRectF(1, 1, SafeTrunc(Intro / L * W), H - 2), c);
    if (L > 1 && Outro > 0) {
        // Outro is the time left at the end: 50000 of 200000 on a width of 400 starts at 300 and
        // is 99 wide, which spares the right frame line.
        const int x0 = SafeTrunc((L - Outro) / L * W);
        if (W - x0 - 1 > 0) P.fillRect(QRectF(x0, 1, W - x0 - 1, H - 2), c);
    }
}

void TNowPlayingBar::PaintPlayed(QPainter& P, double S) {
    const double L = double(Len());
    if (L <= 1) return;
    const int W = width(), H = height();
    const int x = SafeTrunc(FPos / L * W);
    // The fill is translucent, so waveform and marks stay visible in the played part.
    if (!HidePlayedFill) FillBetween(P, 1, 1, x, H - 1, WithOpacity(PlayedFillColor, 150.0 / 255));
    FillBetween(P, x, 1, x + 2 * S, H - 1, hv_controls::ToQColor(PlayedPosColor));
}

size_t TNowPlayingBar::SpectrumBands() const {
    // The arrays are sized separately; the shortest one bounds the index for all four. If one is
    // empty there are no bands, and the base can be kept.
    return std::min({FFT.size(), FFTPeaks.size(), FFTFallOff.size(), FFTPeakStay.size()});
}

// Besides drawing, this advances the ballistics, so the speed of the falling bars and peaks
// follows the number of paints, not the time.
void TNowPlayingBar::PaintSpectrum(QPainter& P, double S) {
    const int W = width();
    const int h = height() - 1;
    const size_t n = SpectrumBands();
    const QColor c = WithOpacity(FSpectrumColor, 128.0 / 255);
    P.setPen(QPen(c, std::max(1.0, S), Qt::SolidLine, Qt::FlatCap));
    const int stay = SafeTrunc(8 * S);
    for (size_t i = 0; i < n; ++i) {
        // At a factor of 1 the bands start at 1, 6, 11 and so on, each 4 wide with a gap of 1.
        // Bands beyond the right edge are not drawn, and their ballistics stand still.
        double x = double(i) * 5 * S + S;
        if (x > W - 2) break;
        x = std::max(x, 1.0);
        const float f = std::isfinite(FFT[i]) ? FFT[i] : 0.0f;
        // The bar reaches full height at a magnitude of 0.05. The upper limit is never below 1, as
        // std::clamp needs its bounds in order even when the widget is one pixel high.
        const int v = std::clamp(SafeTrunc(double(f) * h * 20), 1, std::max(h, 1));
        // A new peak is held for stay paints and then sinks by 2 per paint. At a factor of 1, a
        // peak of 30 over a level of 10 stays for 8 paints, then goes to 28, 26 and on.
        if (v >= FFTPeaks[i]) {
            FFTPeaks[i] = v;
            FFTPeakStay[i] = stay;
        } else if (FFTPeakStay[i] > 0) {
            --FFTPeakStay[i];
        } else {
            FFTPeaks[i] -= 2;
        }
        // The bar itself has no hold time: it jumps up at once and drops by 7 per paint, so 30
        // becomes 23, then 16, while the level is lower.
        if (v >= FFTFallOff[i]) FFTFallOff[i] = v;
        else FFTFallOff[i] -= 7;
        int top = h - FFTFallOff[i];
        if (top == 0) top = 1;
        if (top < h - 1) P.fillRect(QRectF(x, top, 4 * S, h - top), c);
        const int pk = h - FFTPeaks[i];
        if (pk > 0 && pk < h - 1) P.drawLine(QLineF(x, pk, x + 3 * S, pk));
    }
}

void TNowPlayingBar::BuildWaveform(double S) {
    FWave = QImage();
    const int W = width() - 2, H = height() - 2;
    if (W <= 0 || H <= 0 || WF.empty()) return;
    const int mid = H / 2;
    FWave = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    // LevelChange acts as decibels of amplitude: 20 multiplies the height by 10, -20 divides it by
    // 10, and a value that is not finite counts as 0.
    const double g = std::pow(10.0, (std::isfinite(LevelChange) ? LevelChange : 0.0) / 20.0);
    const qint64 total = qint64(WF.size());
    const qint64 n = total / W;
    const int d = SafeTrunc(std::lround(6 * S));
    // Level of one column from its n samples, either the mean or the maximum of their absolute
    // values; an empty range gives 0. Widening to int first keeps the absolute value of -128
    // representable.
    auto column = [&](qint64 c, bool avg) -> double {
        const qint64 from = c * n;
        const qint64 to = std::min(from + n, total);
        if (from >= to) return 0.0;
        qint64 sum = 0;
        int mx = 0;
        for (qint64 k = from; k < to; ++k) {
            const int a = std::abs(int(WF[size_t(k)]));
            sum += a;
            mx = std::max(mx, a);
        }
        return avg ? double(sum) / double(to - from) : double(mx);
    };
    const bool avg = WaveformKind == wkAvg;
    double A = 0;
    if (avg)
        for (int c = 0; c < std::min(W, kStripWidth); ++c) A = std::max(A, column(c, true));
    const QColor wc = hv_controls::ToQColor(FWaveformColor);
    auto topOf = [&](qint64 c) {
        double v = column(c, avg);
        if (avg) v = A > 0 ? v * 127.0 / A : 0.0;
        const int y = SafeTrunc(v * g / 127.0 * (H - d) / 2.0);
        // A positive LevelChange can push the wave past the edge; it is cut off at the top row,
        // and the mirrored lower edge with it.
        return std::max(mid - y, 0);
    };
    std::vector<int> tops;
    for (int x0 = 0; x0 < W; x0 += kStripWidth) {
        const int cw = std::min(kStripWidth, W - x0);
        const bool first = x0 == 0, last = x0 + cw >= W;
        QPainter p(&FWave);
        // The clip is set before the translation and so is in image coordinates, while everything
        // after it counts from the strip's own left edge.
        p.setClipRect(QRect(x0, 0, cw, H));
        p.translate(x0, 0);
        // A new QImage has undefined pixels, so each strip must be filled before the wave is drawn
        // on it.
        p.fillRect(QRect(0, 0, cw, H), hv_controls::ToQColor(BackColor));
        p.setRenderHint(QPainter::Antialiasing, true);
        // Point i (1..cw) shows column x0 + i - 1. The bar's first strip starts on the middle
        // line; a later strip starts where the previous one ended and a strip followed by
        // another keeps its last column whole, so the joins leave no seam.
        tops.assign(size_t(cw) + 1, 0);
        for (int i = 1; i <= cw; ++i) tops[size_t(i)] = topOf(x0 + i - 1);
        QPolygonF poly;
        poly.reserve(2 * cw + 2);
        // For a width of 10000 the second strip covers 1808 columns and starts at the height of
        // column 8191, the last one of the first strip.
        const int before = first ? mid : topOf(x0 - 1);
        poly << QPointF(0, before);
        for (int i = 1; i <= cw; ++i)
            if (i < cw || !last) poly << QPointF(i, tops[size_t(i)]);
        // The way back, right to left, mirrors each height to the lower half and so closes the
        // outline.
        for (int i = cw; i >= 1; --i) poly << QPointF(i, H - tops[size_t(i)]);
        if (!first) poly << QPointF(0, H - before);
        p.setPen(QPen(wc, 1));
        p.setBrush(wc);
        p.drawPolygon(poly);
    }
}

void TNowPlayingBar::PaintTitle(QPainter& P) {
    const int W = width(), H = height();
    if (W - 12 <= 0 || H - 8 <= 0) return;
    QFont f = font();
    f.setBold(true);
    // A pixel size does not follow the DPI of the painted image as a point size would, so the
    // measured layout matches what is drawn. Qt requires it to be greater than 0.
    f.setPixelSize(std::max(1, QFontInfo(font()).pixelSize()));
    if (!FLayoutValid) {
        FLayout = QStaticText(FTitle);
        // Otherwise QStaticText would guess the format and could read a title with tags as rich
        // text.
        FLayout.setTextFormat(Qt::PlainText);
        QTextOption o(Qt::AlignHCenter);
        o.setWrapMode(QTextOption::WordWrap);
        FLayout.setTextOption(o);
        FLayout.setTextWidth(W - 12);
        // Must come before LayoutOverflow, which relies on the size of FLayout for exactly this
        // font and width.
        FLayout.prepare(QTransform(), f);
        LayoutOverflow(f, W - 12, H - 8);
        FLayoutValid = true;
    }
    // Tested only after the layout was marked valid; with an earlier return an empty title would
    // keep PaintInto from ever reusing the base.
    if (FTitle.isEmpty()) return;
    P.setFont(f);
    P.setRenderHint(QPainter::TextAntialiasing, true);
    P.save();
    P.setClipRect(QRect(6, 4, W - 12, H - 8));
    // A title that fits is centred in the box; a longer one starts at the top with the lines
    // that fit whole, the last of them elided.
    const QSizeF sz = FLayout.size();
    // With a height of 48 the box is 40 high, and a text 16 high starts at 4 + 12 = 16.
    const QPointF origin(6, 4 + (H - 8 - sz.height()) / 2.0);
    auto draw = [&](const QPointF& AShift) {
        if (FOverflowLines.empty()) {
            P.drawStaticText(origin + AShift, FLayout);
            return;
        }
        for (const TTitleLine& l : FOverflowLines) P.drawText(QPointF(6, 4) + l.Baseline + AShift, l.Text);
    };
    if (TextWhiteAlpha > 0) {
        P.setPen(WithOpacity(TextShadowColor, std::min(TextWhiteAlpha, 255) / 255.0));
        // Four copies shifted along the diagonals form an outline, and the text goes on top last.
        // An alpha of 0 or less leaves the outline out.
        for (const QPointF d : {QPointF(-0.8, -0.8), QPointF(0.8, -0.8), QPointF(-0.8, 0.8), QPointF(0.8, 0.8)}) draw(d);
    }
    P.setPen(palette().color(QPalette::WindowText));
    draw(QPointF());
    P.restore();
}

QStringList TNowPlayingBar::TitleLines() const {
    QStringList r;
    for (const TTitleLine& l : FOverflowLines) r << l.Text;
    return r;
}

void TNowPlayingBar::LayoutOverflow(const QFont& AFont, int ABoxW, int ABoxH) {
    FOverflowLines.clear();
    const QSizeF sz = FLayout.size();
    // The lines are cleared first, so a title that fits leaves none, which is how PaintTitle knows
    // to draw FLayout. The width counts too: with plain word wrap a single long word can stick out
    // of the box.
    if (FTitle.isEmpty() || (sz.height() <= ABoxH && sz.width() <= ABoxW)) return;
    QTextLayout layout(FTitle, AFont);
    QTextOption o(Qt::AlignHCenter);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(o);
    struct TLine {
        int Start, Length;
        double Ascent, Height;
    };
    std::vector<TLine> lines;
    layout.beginLayout();
    double used = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's length and height are read, since it decides
        // where the line breaks.
        line.setLineWidth(ABoxW);
        // Whole lines only, but always the first.
        if (!lines.empty() && used + line.height() > ABoxH) break;
        lines.push_back({line.textStart(), line.textLength(), line.ascent(), line.height()});
        used += line.height();
    }
    layout.endLayout();
    if (lines.empty()) return;
    const QFontMetricsF fm(AFont);
    double y = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TLine& l = lines[i];
        QString text;
        if (i + 1 < lines.size()) {
            text = FTitle.mid(l.Start, l.Length);
        } else {
            // The last line shown carries the rest of the title, elided.
            text = fm.elidedText(FTitle.mid(l.Start).simplified(), Qt::ElideRight, ABoxW);
        }
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        const double x = (ABoxW - fm.horizontalAdvance(text)) / 2.0;
        // Text drawn at a point is placed by its baseline, hence the ascent on top of the heights
        // of the lines above. The x centres the line by its own width: 150 in a box of 200 starts
        // at 25.
        FOverflowLines.push_back({text, QPointF(x, y + l.Ascent)});
        y += l.Height;
    }
}
