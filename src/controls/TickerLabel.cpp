#include "TickerLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// Takes down where QPainter puts each run of text, and draws nothing.
class TTextPlaces : public QPaintEngine {
  public:
    TTextPlaces() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& AAt, const QTextItem&) override { Places.append(AAt); }
    Type type() const override { return QPaintEngine::User; }
    QList<QPointF> Places;
};

// A device with the metrics of a widget, so that its fonts resolve as on the widget.
class TTextPlaceDevice : public QPaintDevice {
  public:
    explicit TTextPlaceDevice(const QWidget* AOf) : FOf(AOf) {}
    QPaintEngine* paintEngine() const override { return &Engine; }
    mutable TTextPlaces Engine;

  protected:
    int metric(PaintDeviceMetric AMetric) const override {
        switch (AMetric) {
        case PdmWidth: return FOf->width();
        case PdmHeight: return FOf->height();
        case PdmWidthMM: return FOf->widthMM();
        case PdmHeightMM: return FOf->heightMM();
        case PdmNumColors: return FOf->colorCount();
        case PdmDepth: return FOf->depth();
        case PdmDpiX: return FOf->logicalDpiX();
        case PdmDpiY: return FOf->logicalDpiY();
        case PdmPhysicalDpiX: return FOf->physicalDpiX();
        case PdmPhysicalDpiY: return FOf->physicalDpiY();
        case PdmDevicePixelRatio: return int(FOf->devicePixelRatio());
        case PdmDevicePixelRatioScaled: return int(FOf->devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    const QWidget* FOf;
};

bool SameDigitWidths(const QFontMetrics& AMetrics) {
    const int w = AMetrics.horizontalAdvance(QLatin1Char('0'));
    for (char d = '1'; d <= '9'; ++d)
        if (AMetrics.horizontalAdvance(QLatin1Char(d)) != w) return false;
    return true;
}

} // namespace

TTickerLabel::TTickerLabel(QWidget* AParent) : QLabel(AParent) { Init(); }

TTickerLabel::TTickerLabel(const QString& AText, QWidget* AParent) : QLabel(AText, AParent) { Init(); }

void TTickerLabel::Init() {
    // Its contents rectangle is asked for on every new text and repaint; a desktop window has no
    // safe-area margins, and leaving them out spares the walk to the window each time.
    setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
}

bool TTickerLabel::Plain(const QString& AText) const {
    // What QLabel draws as one line of text in its contents rectangle: plain text, or automatic
    // text that QLabel takes as plain.
    // A label holds a text or a picture, never both: setting one clears the other.
    const Qt::TextFormat format = textFormat();
    return (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(AText))) && !buddy() &&
           (!AText.isEmpty() || (pixmap().isNull() && !movie())) && frameWidth() == 0 && margin() == 0 &&
           indent() <= 0 && !wordWrap() && isEnabled() && !testAttribute(Qt::WA_StyleSheetTarget);
}

bool TTickerLabel::FitsShape(const QString& AText) const {
    if (AText.size() != FShape.size()) return false;
    for (qsizetype i = 0; i < AText.size(); ++i)
        if (!Fits(AText[i], FShape[i])) return false;
    return true;
}

int TTickerLabel::Flags() const { return int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextForceLeftToRight; }

bool TTickerLabel::Place(const QString& AText, const QRect& ARect, int AFlags) {
    if (!FFontKnown || font() != FFont) {
        FFontKnown = true;
        FFont = font();
        FTabular = SameDigitWidths(fontMetrics());
        FShape.clear();
        FPlaced = false;
    }
    if (!FShape.isEmpty() && FitsShape(AText) && ARect == FRect && AFlags == FFlags) return FPlaced;
    QString shape = AText;
    if (FTabular)
        for (QChar& c : shape)
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) c = QLatin1Char('0');
    FShape = shape;
    FRect = ARect;
    FFlags = AFlags;
    FPlaced = false;
    if (AText.contains(QLatin1Char('\n')) || AText.contains(QChar::LineSeparator) || AText.contains(QLatin1Char('\t')))
        return false;
    TTextPlaceDevice device(this);
    {
        QPainter p(&device);
        p.setFont(font());
        p.drawText(ARect, AFlags, AText);
    }
    if (device.Engine.Places.size() != 1) return false;
    FBaseline = device.Engine.Places.first();
    // The glyphs as the text's shaping placed them, one for each character.
    QTextLayout layout(AText, font(), this);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!line.isValid() || runs.size() != 1 || runs.first().glyphIndexes().size() != AText.size()) return false;
    FRaw = runs.first().rawFont();
    FGlyphs = runs.first().glyphIndexes();
    if (FRaw.glyphIndexesForString(AText) != FGlyphs) return false;
    FPositions = runs.first().positions();
    for (QPointF& at : FPositions) at -= QPointF(0, line.ascent());
    if (FTabular) {
        const QList<quint32> digits = FRaw.glyphIndexesForString(QStringLiteral("0123456789"));
        if (digits.size() != 10) return false;
        std::copy(digits.begin(), digits.end(), FDigitGlyphs);
    }
    FInk.clear();
    for (qsizetype i = 0; i < FShape.size(); ++i) {
        const QPointF at = FBaseline + FPositions[i];
        QRectF ink = FRaw.boundingRect(FGlyphs[i]).translated(at);
        if (FTabular && FShape[i] == QLatin1Char('0'))
            for (quint32 g : FDigitGlyphs) ink |= FRaw.boundingRect(g).translated(at);
        FInk.append(ink.toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    FRun = QGlyphRun();
    FRun.setRawFont(FRaw);
    FRun.setPositions(FPositions);
    FPlaced = true;
    return true;
}

void TTickerLabel::SetText(const QString& AText) {
    const QString old = text();
    if (old == AText) return;
    // The text on screen was placed with this shape when the shape fits it: then the new text
    // takes the old one's places glyph for glyph.
    if (!FPlaced || !FFontKnown || FShape.isEmpty() || !FitsShape(old) || !FitsShape(AText) || !isVisible() ||
        !updatesEnabled() || !Plain(AText) || contentsRect() != FRect || Flags() != FFlags) {
        setText(AText);
        return;
    }
    QRect changed;
    for (qsizetype i = 0; i < AText.size(); ++i)
        if (old[i] != AText[i]) changed |= FInk[i];
    // setText repaints the whole label: here only where a glyph changed.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(AText);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    update(changed & rect());
}

void TTickerLabel::paintEvent(QPaintEvent* AEvent) {
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    const QString t = text();
    const bool ltr = !t.isRightToLeft();
    const int flags = ltr ? Flags() : int(QStyle::visualAlignment(Qt::RightToLeft, alignment())) | Qt::TextForceRightToLeft;
    if (!Plain(t) || !ltr || (!t.isEmpty() && !Place(t, contentsRect(), flags))) {
        if (opaque) QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
        QLabel::paintEvent(AEvent);
        return;
    }
    QPainter p(this);
    if (opaque) p.fillRect(rect(), palette().brush(backgroundRole()));
    if (t.isEmpty()) return;
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    p.setPen(QPen(palette().brush(group, foregroundRole()), p.pen().widthF()));
    // Each character is one glyph of the placed shape: a digit's own, or the shape's.
    QList<quint32> glyphs = FGlyphs;
    if (FTabular)
        for (qsizetype i = 0; i < t.size(); ++i)
            if (FShape[i] == QLatin1Char('0')) glyphs[i] = FDigitGlyphs[t[i].unicode() - '0'];
    FRun.setGlyphIndexes(glyphs);
    p.drawGlyphRun(FBaseline, FRun);
}

void TTickerLabel::changeEvent(QEvent* AEvent) {
    if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) FFontKnown = false;
    QLabel::changeEvent(AEvent);
}
