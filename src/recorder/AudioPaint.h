// The waveform control: a filled waveform of 16-bit display samples (16384 = full scale), a
// cursor set by clicking, optional time marks (start, fade-in end, fade-out start, end) drawn
// as an envelope with draggable handles, and text labels at millisecond positions.
//
// Positions (cursor, marks) are in the caller's unit: FileLen of them span the width. The
// waveform is drawn into a back buffer only after NeedRepaint (in vertical strips of at most
// kStripWidth pixels); every paint copies the buffer and draws the cursor, marks and labels
// over it. Mouse presses are ignored while DataReady is false. Main thread only.
#pragma once
#include "BaseType.h"
#include "HvControlTypes.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class TAPLabel {
public:
    QString Caption;
    qint64 Pos = -1;   // milliseconds; -1 hides the label
    qint32 YPos = 0;   // top of the caption box in pixels
    TColor BackColor = clNavy;
};

using TFileData = std::vector<qint16>;

class TAudioPaint : public QWidget {
    Q_OBJECT
public:
    explicit TAudioPaint(QWidget* AOwner = nullptr);
    ~TAudioPaint() override;

    static constexpr int kStripWidth = 8192;
    // A scan of more samples than this is shared among a few threads (see parallel_parts.h).
    static constexpr size_t kSamplesPerScanPart = 262144;

    // Sets FRedrawRequired and schedules a paint: after FileData, FileLen, MaxFD or DataReady
    // changed.
    void NeedRepaint();
    // The cursor's x in pixels: truncate(CursorPos / FileLen x width).
    int GetCursorPosPx() const;
    // Switches the time marks off.
    void UpdatePoints();

    qint64 CursorPos() const { return FCursorPos; }
    void SetCursorPos(qint64 AValue);
    TWaveformKind WaveformKind() const { return FWaveformKind; }
    void SetWaveformKind(TWaveformKind AValue) { FWaveformKind = AValue; }

    TColor ColorBack() const { return FColorBack; }
    void SetColorBack(TColor AValue) { FColorBack = AValue; }
    TColor ColorLine() const { return FColorLine; }
    void SetColorLine(TColor AValue) { FColorLine = AValue; }
    TColor ColorCursor() const { return FColorCursor; }
    void SetColorCursor(TColor AValue) { FColorCursor = AValue; }
    TColor ColorFade() const { return FColorFade; }
    void SetColorFade(TColor AValue) { FColorFade = AValue; }
    TColor ColorHighLevel() const { return FColorHighLevel; }
    void SetColorHighLevel(TColor AValue) { FColorHighLevel = AValue; }
    bool ShowCursor() const { return FShowCursor; }
    void SetShowCursor(bool AValue) { FShowCursor = AValue; }
    bool ShowIntro() const { return FShowIntro; }
    void SetShowIntro(bool AValue) { FShowIntro = AValue; }
    bool ShowZeroLevel() const { return FShowZeroLevel; }
    void SetShowZeroLevel(bool AValue);
    double LevelChange() const { return FLevelChange; }
    void SetLevelChange(double AValue);
    bool AllowLabelDrag() const { return FAllowLabelDrag; }
    void SetAllowLabelDrag(bool AValue) { FAllowLabelDrag = AValue; }
    qint64 PosStart() const { return FPosStart; }
    void SetPosStart(qint64 AValue) { FPosStart = AValue; }
    qint64 PosFadeIn() const { return FPosFadeIn; }
    void SetPosFadeIn(qint64 AValue) { FPosFadeIn = AValue; }
    qint64 PosFadeOut() const { return FPosFadeOut; }
    void SetPosFadeOut(qint64 AValue) { FPosFadeOut = AValue; }
    qint64 PosEnd() const { return FPosEnd; }
    void SetPosEnd(qint64 AValue) { FPosEnd = AValue; }
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool AValue) { setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus); }

    // Set by the last rebuild of the back buffer: a sample x display gain passed full scale.
    bool HitMaxLevel() const { return FHitMaxLevel; }
    bool RedrawRequired() const { return FRedrawRequired; }
    const QImage& BufferBmp() const { return FBufferBmp; }
    // Top-left corners of the four handle squares (start, fade-in, fade-out, end) of the last
    // paint of the marks.
    const std::array<QPointF, 4>& Points() const { return FPoints; }
    qint32 HoverLabel() const { return FHoverLabel; }
    qint32 HoverPoint() const { return FHoverPoint; }

    // Label conversions for the client width: -1 when the width (or FileLen) is 0.
    qint64 PixelsToMs(int X) const;
    int MsToPixels(qint64 Ms) const;

    // One column of a strip: the samples [First, Last) of FileData that column I (1-based) of
    // the strip starting at sample AStripStart covers, with SPP samples per column.
    struct TColumn {
        qint64 First = 0;
        qint64 Last = 0;
    };
    static TColumn ColumnRange(qint64 AStripStart, int I, double SPP, qint64 ADataLen);
    // The drawn half-heights (before the top is limited to the control) of every column of a
    // control AWidth pixels wide and AHeight high over the current data, strip by strip as
    // the back buffer draws them; element 0 is column 1.
    std::vector<double> ColumnHeights(int AWidth, int AHeight) const;

    // Draws the time marks (Paint calls it when ShowIntro is on).
    void PaintFades(QPainter& AGraphics);

    bool FDragging = false;
    TFileData FileData;
    bool DataReady = false;
    float AvgFD = 0;
    float MaxFD = 1.0f;
    qint64 FileLen = 0;
    qint32 BytesInSecond = 0;
    QList<TAPLabel*> Labels; // owned

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void RebuildBuffer();
    void PaintOverlay(QPainter& P);
    double ReferenceLevel(double SPP) const;

    qint64 FCursorPos = 0;
    TColor FColorLine = clNavy;
    TColor FColorBack = clWhite;
    QImage FBufferBmp;
    bool FRedrawRequired = true;
    qint32 FHoverLabel = -1;
    bool FShowCursor = true;
    bool FShowIntro = false;
    qint64 FPosStart = -1, FPosFadeIn = -1, FPosEnd = -1, FPosFadeOut = -1;
    TColor FColorFade = clBlue;
    std::array<QPointF, 4> FPoints{};
    qint32 FHoverPoint = -1;
    bool FShowZeroLevel = false;
    double FLevelChange = 0;
    bool FHitMaxLevel = false;
    TColor FColorHighLevel = TColor(230);
    TColor FColorCursor = clBlack;
    TWaveformKind FWaveformKind = wkMax;
    bool FAllowLabelDrag = true;
    bool FPressed = false;
};
