// The transport-button style loader: reads a style folder of the data folder ("Style/<name>/"
// with "style.ini" and the button pictures N, N_1, N_2 and, for check buttons, N_3 ".png";
// an optional "2x" subfolder with double-size pictures), loads the pictures into picture
// buttons and lays a row of them out, from the left or centred in a rectangle. The main
// window and each auxiliary player create one when they apply their button style.
//
// The style name is the current profile's PlaybackButtonStyle. A name that is empty, holds a
// path separator or "..", or names no folder falls back to "Style/Minimal/".
// The "2x" pictures are taken when the monitor's scale (its pixels per inch / 96 times the
// window's device-pixel ratio) is above 1.5; they get device-pixel ratio 2, so a button shows
// them at their own pixel size.
// Main thread only.
#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;
class THvButton;

class TButtonStyleLoader {
public:
    QString LDir;               // style folder, trailing '/'
    bool DoubleSizeImg = false; // pictures come from "2x"
    bool FShiftCaption = true;
    int FSpacing = 1;           // gap in left-aligned rows, scaled
    int FDefaultSize = -1;      // 96-DPI pixels; -1 = the picture's size
    int FPlaySize = -1;
    bool FCenterAlign = false;
    int FScaleModeBtn = 100;    // percent
    int FModeBtnSpacing = 1;    // 96-DPI pixels

    // Reads the profile's style. AWindow gives the device-pixel ratio (1 without a window).
    void Init(const QWidget* AWindow = nullptr);
    // Init with the style named here instead of the profile's.
    void InitStyle(const QString& AStyleName, const QWidget* AWindow = nullptr);

    // Loads the pictures of the buttons A (N their picture names, same order). A picture
    // that fails to load reports "Unable to load UI image" and ends the loading.
    void LoadImages(const QList<THvButton*>& A, const QStringList& N);
    // Lays the buttons out left to right from LeftPos, centred vertically on Middle; returns
    // the position after the last button (and its spacing).
    int AlignLeft(int LeftPos, int Middle, const QList<THvButton*>& A, const QStringList& N);
    // Lays the buttons out in ARect: unless ASkipScale each takes its picture's size (the mode
    // buttons scaled by FScaleModeBtn); the row starts at the left edge when ALeftAlign, else
    // centred; the mode spacing goes after "break" and "shuffle" and before "repeat" and
    // "repeatlist".
    void AlignCenter(const QRect& ARect, const QList<THvButton*>& A, const QStringList& N, bool ASkipScale,
                     bool ALeftAlign);

private:
    // The normal picture's size scaled to the monitor (halved for "2x" pictures); the
    // button's own size when it has no picture.
    QSize PictureSize(const THvButton* AButton) const;
};
