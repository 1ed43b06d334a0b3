// A flat progress bar with 64-bit Pos and Max (milliseconds of a long track): the intro
// countdown of the main window and the play progress of the cart buttons.
// What a caller relies on:
// - Max 0 is stored as 1; a new bar has Max 0, so every Pos of 0 or more is clamped to 0.
// - Pos at or above Max is stored as Max; there is no lower bound (a negative Pos fills
//   nothing). OnPosChange is raised only when the stored Pos changed.
// - GotoMax runs the bar in real time: Pos = milliseconds since GotoMax minus paused time,
//   every 50 ms on the platform clock; Pause / Unpause hold and resume it; the timer stops
//   when Pos reaches Max and is freed by the next GotoMax or by Max set to 0 or 1.
// - Painting leaves the last pixel column and row unpainted; colours are painted as plain
//   $BBGGRR values (system colours are not translated). ProgressColorEnd is kept, not painted.
#pragma once
#include "HvControlTypes.h"

#include <QWidget>

namespace platform {
class Timer;
}

class THvProgressBar : public QWidget {
    Q_OBJECT
public:
    using THvPosChangeEvent = std::function<void(QObject* Sender)>;

    explicit THvProgressBar(QWidget* AParent = nullptr);
    ~THvProgressBar() override;

    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor AValue);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor AValue);
    TColor ProgressColor() const { return FProgressColor; }
    void SetProgressColor(TColor AValue);
    TColor ProgressColorEnd() const { return FProgressColorEnd; }
    void SetProgressColorEnd(TColor AValue);
    int FrameSize() const { return FFrameSize; }
    void SetFrameSize(int AValue);

    qint64 Pos() const { return FPos; }
    void SetPos(qint64 AValue);
    qint64 Max() const { return FMax; }
    void SetMax(qint64 AValue);

    void GotoMax();
    void Pause();
    void Unpause();

    THvPosChangeEvent OnPosChange;
    TNotifyEvent OnClick;

    // True while the real-time timer exists and runs.
    bool RealTimeRunning() const;
    bool HasTimer() const { return FTimer != nullptr; }
    // One real-time step (what the 50 ms timer does).
    void Tick();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void FreeTimer();

    TColor FBackColor = clWhite;
    TColor FFrameColor = clBlack;
    TColor FProgressColor = clGreen;
    TColor FProgressColorEnd = clRed;
    int FFrameSize = 0;
    qint64 FPos = 0;
    qint64 FMax = 0;
    platform::Timer* FTimer = nullptr;
    qint64 FStartTick = 0;
    bool FPaused = false;
    bool FPauseStarted = false;
    qint64 FPauseStart = 0;
    qint64 FPauseTotal = 0;
};
