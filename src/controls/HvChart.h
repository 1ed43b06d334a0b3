// A small line chart without data of its own: every value, X label and series colour is
// asked of the owner at paint time.
// What a caller relies on:
// - OnGetData (LineIdx, ValIdx, Value): -1 means no value; without a handler every value
//   is -1; OnGetLabel (ValIdx, Text); OnGetSeriesColor (LineIdx, Color) starts as red;
// - five Y labels from 0 to 4/5 of MaxY, rounded; X labels that would overlap the last drawn
//   one are skipped, the last position's label is always drawn;
// - consecutive values other than -1 are joined by one polyline; each value gets a square;
//   values above MaxY are cut at the top of the plot;
// - ValueCount below 2 draws no X axis, series or hint; MaxY 0 or less no Y labels,
//   horizontal grid lines or series;
// - the hint shows series 0's value at the X position under the mouse, and goes at once when
//   that value is negative.
// Setting a different value of the colours, LineCount, MaxY or the widths repaints;
// ValueCount is a plain field. Main thread only.
#pragma once
#include "HvControlTypes.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class THvChart : public QWidget {
    Q_OBJECT
public:
    using TOnGetDataEvent = std::function<void(QObject* Sender, int LineIdx, int ValIdx, int& Value)>;
    using TOnGetLabel = std::function<void(QObject* Sender, int ValIdx, QString& Text)>;
    using TOnGetSeriesColor = std::function<void(QObject* Sender, int LineIdx, TColor& Color)>;

    explicit THvChart(QWidget* AParent = nullptr);

    int LineCount() const { return FLineCount; }
    void SetLineCount(int AValue);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor AValue);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor AValue);
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor AValue);
    int MaxY() const { return FMaxY; }
    void SetMaxY(int AValue);
    int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int AValue);
    int FirstLineWidth() const { return FFirstLineWidth; }
    void SetFirstLineWidth(int AValue);
    int LastLineWidth() const { return FLastLineWidth; }
    void SetLastLineWidth(int AValue);
    // The area around the plot.
    TColor Color = clWhite;

    TOnGetDataEvent OnGetData;
    TOnGetLabel OnGetLabel;
    TOnGetSeriesColor OnGetSeriesColor;

    int ValueCount = 0;

    // What the last paint drew, for tests: Y label texts, indexes of the X labels drawn,
    // the polylines (point counts) and the number of squares.
    struct TPaintRecord {
        QStringList YLabels;
        QList<int> XLabels;
        QList<QRectF> XLabelBoxes; // the boxes of the drawn X labels
        QList<int> Polylines;
        int Squares = 0;
        bool HintShown = false;
        QRectF HintBox;
    };
    const TPaintRecord& LastPaint() const { return FRecord; }
    bool HintShown() const { return FHintShown; }
    QString HintText() const { return FHintText; }
    const std::vector<int>& TicksX() const { return FTicksX; }
    // Renders the chart into an image as a paint would (null for a zero size).
    QImage PaintToImage();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void PaintInto(QImage& AImage);
    template <typename T>
    void SetAndRepaint(T& AField, T AValue) {
        if (AField == AValue) return;
        AField = AValue;
        update();
    }

    int FLineCount = 0;
    TColor FBackColor = clBlack, FFrameColor = clBlack, FLineColor = clBlack;
    int FMaxY = 0, FLineWidth = 0, FFirstLineWidth = 0, FLastLineWidth = 0;
    std::vector<int> FTicksX;
    QPoint FHintPos;
    QString FHintText;
    bool FHintShown = false;
    TPaintRecord FRecord;
};
