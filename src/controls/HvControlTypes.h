// Types shared by the system's own controls, and the rules every control keeps:
// - properties, operations and events keep their given names; events are std::function
//   members raised with the control as Sender, veto arguments are passed by reference and
//   start as allowed;
// - colours are TColor ($BBGGRR; system colours are resolved through hv_utils::ColorToRGB);
// - sizes are written as 96-DPI values and pass hv_utils::ScaleDPI;
// - timers are platform::Timer, so tests drive them with the simulated clock;
// - sub-controls a control owns carry their component names as object names, so language
//   files address them;
// - every control belongs to the main thread.
#pragma once
#include "hv_colors.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QtGlobal>
#include <functional>

class QKeyEvent;

class QObject;
class QWidget;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift-state flags (combined with |).
enum TShiftStateFlag : int {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using TShiftState = int;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;

namespace hv_controls {

// The colour to paint with: system colours resolved through the application palette.
QColor ToQColor(TColor AColor);
// A colour taken as plain $BBGGRR bits, system colours not translated (full opacity).
QColor RawToQColor(TColor AColor);
// A painted colour back as $BBGGRR.
TColor FromQColor(const QColor& AColor);
// The widget's background (QPalette::Window) and text (QPalette::WindowText) colour. A text
// colour of clNone is the widget's own (inherited) text colour.
void SetBackgroundColor(QWidget* AWidget, TColor AColor);
void SetTextColor(QWidget* AWidget, TColor AColor);

// A held key repeats its press. Qt marks the repeats it recognises; an X server repeats a key
// as a release and a press of one time stamp, which Qt marks only when both were queued
// already. NoteKeyRelease takes the releases a key filter sees; IsRepeatedKey then tells a
// repeated press (or the shortcut override before it) either way.
void NoteKeyRelease(const QKeyEvent* AEvent);
bool IsRepeatedKey(const QKeyEvent* AEvent);

// The keys that went down in a window and are not up yet. A key that goes down in a box or
// dialog over the window (the Escape or Return that closes it) comes up in the window once the
// box has gone: such a release is no key typed there. Track takes the window's key events: a
// press (or its shortcut override, so a press taken as a shortcut counts too) is noted, and a
// release gives true only when its key went down here; a repeat's release counts while its key
// is held.
class TKeysDown {
public:
    bool Track(const QKeyEvent* AEvent);
    void Clear() { FKeys.clear(); }

private:
    QSet<int> FKeys;
};

// Mouse button and shift state of a Qt event.
TMouseButton ButtonOf(Qt::MouseButton AButton);
TShiftState ShiftOf(Qt::KeyboardModifiers AModifiers, Qt::MouseButtons AButtons);

// Nearest integer, halves to even; NaN gives 0 and values outside int are clamped.
int SafeRound(double AValue);
// Truncation toward zero with the same guards.
int SafeTrunc(double AValue);

// The contrast ratio of two colours, 1 (equal luminance) to 21 (black on white), from their
// relative luminance in sRGB.
double ContrastRatio(const QColor& A, const QColor& B);

// The off-screen image a control paints into before one copy to the screen: ALogical x the
// widget's device-pixel ratio (rounded up, fractional ratios included) with that ratio set on
// it, so a painter on it works in logical units and text and lines come out at the screen's
// resolution. AImage is kept when it already has that size and ratio (its pixels are then the
// previous frame's). False, with a null image, when the size is empty.
bool FitFrameImage(QImage& AImage, const QWidget* AWidget, const QSize& ALogical,
                   QImage::Format AFormat = QImage::Format_ARGB32_Premultiplied);

} // namespace hv_controls
