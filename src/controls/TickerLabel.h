#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>

// A one-line plain-text label whose text changes often (times, counters). It draws what a
// QLabel draws, pixel for pixel, but lays its text out once per shape of text (every digit
// read as '0' where the font's digits are equally wide), font and size, and then draws each
// new text as the font's glyphs at those places: no label layout, no style calls and no
// shaping per repaint. Automatic text that QLabel would show as plain counts as plain. With
// its background filled (autoFillBackground) it paints opaque itself. Anything else a QLabel
// can show (rich text, pictures, frames, word wrap, a style sheet) it leaves to QLabel.
class TTickerLabel : public QLabel {
  public:
    explicit TTickerLabel(QWidget* AParent = nullptr);
    explicit TTickerLabel(const QString& AText, QWidget* AParent = nullptr);

    // setText for a text that moves on (a time, a counter): where the new text has the shape
    // of the text on screen, only the glyphs that changed are repainted; any other text is
    // set and repainted as setText does.
    void SetText(const QString& AText);

  protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

  private:
    void Init();
    bool Plain(const QString& AText) const;
    // Where a text of this shape starts, as QLabel would place it; false if QLabel would draw
    // it in more than one piece.
    bool Place(const QString& AText, const QRect& ARect, int AFlags);
    // Whether the character fits the placed shape's character (any digit for a digit where the
    // digits are equally wide).
    bool Fits(QChar AChar, QChar AShape) const {
        return AChar == AShape || (FTabular && AShape == QLatin1Char('0') && AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9'));
    }
    bool FitsShape(const QString& AText) const;
    // The alignment a left-to-right text is placed with.
    int Flags() const;

    QString FShape;
    QFont FFont;
    QRect FRect;
    int FFlags = -1;
    QPointF FBaseline;
    bool FPlaced = false;
    // The font's glyphs, where they go from the baseline, and whether its digits are equally
    // wide (for FFont).
    QRawFont FRaw;
    QList<QPointF> FPositions;
    // For each place of the shape, the pixels any glyph that fits it may cover (with a pixel
    // of the edges' smoothing round them); and the glyph of each character that fits.
    QList<QRect> FInk;
    QList<quint32> FGlyphs;
    quint32 FDigitGlyphs[10] = {};
    // FRaw with FPositions, given each text's glyphs as it is drawn.
    QGlyphRun FRun;
    bool FTabular = false;
    bool FFontKnown = false;
};
