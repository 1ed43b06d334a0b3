// The painted displays set up the same way in the test program (device-pixel ratio 1) and in
// the render program tests/controls/hidpi/render_main.cpp (started with QT_SCALE_FACTOR 2 or
// 1.5), so their pictures can be compared.
#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace hidpi {

struct TScene {
    QString Name;
    std::unique_ptr<QWidget> Widget;
    // Logical rectangles holding text and nothing else; there every pixel that is neither
    // Back nor Text is an edge pixel (an antialiased glyph edge, or the blur of an enlarged
    // picture).
    QList<QRect> TextBoxes;
    QColor Back, Text;
    // Points inside plain regions, logical.
    QList<QPoint> Probes;
};

// Status bar ("ON AIR", "12:34"), now-playing bar, level meter, chart, progress bar.
std::vector<TScene> Scenes();

// The five displays, new and empty, by name ("statusbar", "nowplaying", "levelgraph", "chart",
// "progress"), for the size cases.
std::unique_ptr<QWidget> MakeDisplay(const QString& AName);
QStringList DisplayNames();

// A now-playing bar 9,000 pixels wide showing a waveform of constant height (two strips of
// the waveform image).
std::unique_ptr<QWidget> WideWaveformBar();
// The logical x where the waveform image's second strip begins on that bar.
inline constexpr int kStripJoinX = 1 + 8192;

// Edge pixels in the logical rectangle of an image painted at ARatio.
int EdgePixels(const QImage& AImage, const QList<QRect>& ALogical, qreal ARatio, const QColor& ABack, const QColor& AText);

} // namespace hidpi
