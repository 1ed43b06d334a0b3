// The stereo level meter: two LED-style bars (left channel at the left edge, right at the
// right edge) with a dB scale between them.
// What a caller relies on:
// - LevelL / LevelR are linear (1.0 = full scale); setting one repaints; NaN or infinite
//   levels count as 0;
// - a rising level shows at once, a falling one sinks by H / 15 pixels per paint; without
//   SmoothLevel the bars move in whole 3-pixel segments;
// - a level above full scale sets HitTopLevel (only the owner clears it), which turns the
//   0 dB mark (drawn when Max_dB > 0) red;
// - Reset empties the bars at the next paint; LevelL and LevelR keep their values;
// - Bottom_dB equal to Max_dB paints the background and frame only.
// - a left click (press and release over the meter) raises OnClick.
// GradLow and GradHigh are stored for the form files; the painting does not use them.
// Main thread only.
#pragma once
#include "HvControlTypes.h"

#include <QImage>
#include <QList>
#include <QWidget>

class THvLevelGraph2 : public QWidget {
    Q_OBJECT
public:
    explicit THvLevelGraph2(QWidget* AParent = nullptr);

    TColor BackColor = clBlack;
    TColor FrameColor = clGray;
    TColor GradLow = clLime;
    TColor GradHigh = clRed;
    TColor LevelFrameColor = clBlack;
    bool SmoothLevel() const { return FSmoothLevel; }
    void SetSmoothLevel(bool AValue);
    float LevelL() const { return FLevelL; }
    void SetLevelL(float AValue);
    float LevelR() const { return FLevelR; }
    void SetLevelR(float AValue);
    int Bottom_dB() const { return FBottom_dB; }
    void SetBottom_dB(int AValue);
    int Max_dB() const { return FMax_dB; }
    void SetMax_dB(int AValue);

    int BackgroundLevelIntensity = 170;
    bool HitTopLevel = false;

    void Reset();

    TNotifyEvent OnClick;

    // Paint geometry, for the owner's layout and for tests.
    struct TGeometry {
        int M = 0, Seg = 0, H = 0, BarW = 0, Decay = 0;
    };
    TGeometry Geometry() const;
    // Lit heights (pixels) the last paint showed.
    int ShownL() const { return FShown[0]; }
    int ShownR() const { return FShown[1]; }
    // The scale labels of the last paint: value shown and the label's top.
    struct TLabel {
        int Value = 0;
        int Top = 0;
    };
    const QList<TLabel>& Labels() const { return FLabels; }
    int LabelHeight() const { return FLabelHeight; }
    // The 0 dB mark's row of the last paint, -1 when none was drawn.
    int ZeroMarkY() const { return FZeroMarkY; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void PaintInto(QImage& AImage);

    bool FSmoothLevel = false;
    float FLevelL = 0, FLevelR = 0;
    qint64 FIntL = 0, FIntR = 0;
    int FBottom_dB = -30;
    int FMax_dB = 0;
    int FShown[2] = {0, 0};
    QList<TLabel> FLabels;
    int FLabelHeight = 0;
    int FZeroMarkY = -1;
    bool FPressed = false;
    QImage FFrame;
};
