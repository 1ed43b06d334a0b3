#include "TickerLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTextDocument>
#include <QTextLayout>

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

bool TTickerLabel::Place(const QString& AText, const QRect& ARect, int AFlags) {
    if (!FFontKnown || font() != FFont) {
        FFontKnown = true;
        FFont = font();
        FTabular = SameDigitWidths(fontMetrics());
        FShape.clear();
    }
    QString shape = AText;
    if (FTabular)
        for (QChar& c : shape)
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) c = QLatin1Char('0');
    if (shape == FShape && ARect == FRect && AFlags == FFlags) return FPlaced;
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
    if (FRaw.glyphIndexesForString(AText) != runs.first().glyphIndexes()) return false;
    FPositions = runs.first().positions();
    for (QPointF& at : FPositions) at -= QPointF(0, line.ascent());
    FRun = QGlyphRun();
    FRun.setRawFont(FRaw);
    FRun.setPositions(FPositions);
    FPlaced = true;
    return true;
}

void TTickerLabel::paintEvent(QPaintEvent* AEvent) {
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    const QString t = text();
    const bool ltr = !t.isRightToLeft();
    const int flags = int(QStyle::visualAlignment(ltr ? Qt::LeftToRight : Qt::RightToLeft, alignment())) |
                      (ltr ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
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
    FRun.setGlyphIndexes(FRaw.glyphIndexesForString(t));
    p.drawGlyphRun(FBaseline, FRun);
}

void TTickerLabel::changeEvent(QEvent* AEvent) {
    if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) FFontKnown = false;
    QLabel::changeEvent(AEvent);
}
