// Headless test kit for widgets: a fixed resolution, rendering into an image, pixel probes
// and input.
//
// - DpiScope: ScaleDPI works at 96 DPI (or the value given) while the scope lives.
// - Render: the widget (laid out at its current size, device-pixel ratio 1) painted into an
//   image over a background colour of the test's choice, so what the control did not paint
//   shows as that colour; RenderAtWidgetRatio does the same at the widget's own ratio.
// - Probes work on region interiors (never on antialiased edges or glyphs); colours are
//   TColor ($BBGGRR) as the controls take them.
// - Input is sent straight to the widget: press, move with held buttons, release, click,
//   enter, leave, keys, drops of URLs.
// - WidgetTest: a fixture with 96 DPI, the DejaVu font and a ScriptedService answering
//   every box and picker.
#pragma once
#include "hv_colors.h"
#include "ui_service.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <utility>

class QLabel;
class QWidget;

namespace testkit {

class DpiScope {
public:
    explicit DpiScope(int APPI = 96);
    ~DpiScope();
    DpiScope(const DpiScope&) = delete;
    DpiScope& operator=(const DpiScope&) = delete;
};

// The application font becomes DejaVu Sans 9 pt (fonts-dejavu-core), so text metrics match on
// every machine.
void UseKitFont();

// Sentinel background of Render: a colour no control paints by default.
inline constexpr TColor kBackground{0x7F007F};

// A widget without area gives a null image.
QImage Render(QWidget* AWidget, TColor ABackground = kBackground);
// The same at the widget's own device-pixel ratio (2 on a 200 % desktop, QT_SCALE_FACTOR=2):
// size x ratio rounded up, the ratio set on the image.
QImage RenderAtWidgetRatio(QWidget* AWidget, TColor ABackground = kBackground);

// True when the label paints its text character for character (as a plain-text label of the
// same text, font, size and alignment paints it), never as rich text.
bool ShownAsPlainText(QLabel* ALabel);

// Colour at a point ($BBGGRR).
TColor ColorAt(const QImage& AImage, int X, int Y);
inline TColor ColorAt(const QImage& AImage, QPoint P) { return ColorAt(AImage, P.x(), P.y()); }
// True when every pixel of the region has the colour.
bool RegionIs(const QImage& AImage, const QRect& ARegion, TColor AColor);
// Number of pixels of the colour (in the region, or the whole image).
int CountColor(const QImage& AImage, TColor AColor, const QRect& ARegion = QRect());
// The smallest rectangle holding every pixel of the colour (empty when there is none).
QRect BoundsOf(const QImage& AImage, TColor AColor);
// True when the whole image has one colour.
bool IsSingleColor(const QImage& AImage);

// Input.
void Press(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = Qt::NoModifier);
void Move(QWidget* W, QPoint P, Qt::MouseButtons Held = Qt::NoButton);
void Release(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = Qt::NoModifier);
void Click(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton);
void DoubleClick(QWidget* W, QPoint P);
void Enter(QWidget* W, QPoint P = QPoint(1, 1));
void Leave(QWidget* W);
void KeyDown(QWidget* W, int AKey, Qt::KeyboardModifiers M = Qt::NoModifier, bool AAutoRepeat = false);
void KeyUp(QWidget* W, int AKey, Qt::KeyboardModifiers M = Qt::NoModifier);
void KeyTap(QWidget* W, int AKey, Qt::KeyboardModifiers M = Qt::NoModifier);
// A repeat of a held key (through the shortcut stage, as the system delivers keys): marked
// repeated, or (AXStyle) as an X server repeats a key, its release and an unmarked press, both
// stamped AStamp.
void HeldKey(QWidget* W, int AKey, Qt::KeyboardModifiers M, const QString& AText, bool AXStyle, quint64 AStamp);
// Drag enter, move and drop of the URLs at P; true when the widget accepted the drop.
bool DropUrls(QWidget* W, QPoint P, const QList<QUrl>& AUrls, Qt::DropAction AAction = Qt::CopyAction);

// Counts the paint events a widget receives (install, then ProcessPaints()).
class PaintCounter {
public:
    explicit PaintCounter(QWidget* AWidget);
    ~PaintCounter();
    int Count() const;
    void Reset();

private:
    struct Impl;
    Impl* d;
};
// Delivers pending updates and paints of shown widgets.
void ProcessPaints();
// Runs the event loop until ACondition holds; false when AMs passed first.
bool WaitUntil(const std::function<bool()>& ACondition, int AMs = 30000);

// Answers the next modal dialog whose object name (or class name) is ADialog, once it is shown
// from its own exec(): each field (a child's object name) takes its value in order (a line
// edit, editable combo box or text box its text as typed, a combo box its entry by text or
// index, a spin box or slider its number, a check box or radio button its state by a click),
// then AAction runs on the dialog (when given), then AButton is clicked (a button's object name
// or its caption without "&"; empty: none). Answers wait in order: two for one name answer two
// showings. One whose dialog has not shown 5 s after the call fails the test; so does one
// still waiting when the WidgetTest ends.
using ModalFields = QList<std::pair<QString, QVariant>>;
void AnswerModal(const QString& ADialog, const ModalFields& AFields, const QString& AButton,
                 std::function<void(QWidget*)> AAction = {});
// True while an answer waits for its dialog.
bool ModalAnswersPending();
// Fails the test for every waiting answer and drops them.
void DropModalAnswers();

// Folder of the build tree where rendered gallery pages go for review.
QString GalleryDir();

class WidgetTest : public ::testing::Test {
protected:
    WidgetTest();
    ~WidgetTest() override;
    ui::ScriptedService Service;

private:
    DpiScope FDpi;
    ui::ScopedService FScope{Service};
};

} // namespace testkit
