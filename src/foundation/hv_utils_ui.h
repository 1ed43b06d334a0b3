// User-interface utilities of the forms and frames (namespace hv_utils): message boxes,
// pickers, help, file-manager hand-over, form fonts, control helpers and colour arithmetic.
#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QFont;
class QLabel;
class QMenu;
class QObject;
class QSpinBox;
class QTimer;
class QWidget;
struct TFontDesc;

namespace ui {
struct FileDialogRequest;
}

namespace hv_utils {

// A modal message box through the UI service; the result is the pressed button's code
// (ui::IDOK ...). From a worker thread the box is queued to the main thread and the call
// returns -1 at once (the answer is lost). With ui::MB_HELP its Help button opens helpTopic.
int MyMessageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic = QString());
// A message box captioned "Error" with the error icon (see SetErrorBoxReport).
void ErrorMessageBox(const QString& text);
// An error box with `caption` (empty: the program's), routed as ErrorMessageBox.
void ErrorBox(const QString& text, const QString& caption);
// While a report is set, the error boxes (ErrorMessageBox, ErrorBox: the failed saves of the
// settings, the profile, the users and their ".bak" copies) are not shown; their text goes to
// the report. The program's close sets one: nobody may be there to answer a box, and the exit
// watchdog would cut off every later step. nullptr shows the boxes again.
void SetErrorBoxReport(std::function<void(const QString&)> report);

// Dynamic property that marks a widget as a frame (a reusable part of forms whose
// components are its own).
inline constexpr const char* kFrameProperty = "cvFrame";
bool IsFrame(const QObject* obj);
// The components of a form or frame: its descendants, not looking inside frames (a frame is
// listed itself, its inside belongs to it).
QList<QObject*> OwnedComponents(QObject* owner);

// Gives a form or frame a new font. Controls with a font of their own keep their size
// difference and added styles (bold, italic, underline, strike-out) over the new font when
// their face was the container's, or always with `force`; others stay untouched.
// Raises std::invalid_argument "SetFormFont: component type is not valid" for other widgets.
void SetFormFont(QWidget* container, const QFont& font, bool force);
// The font a stored description names: its face, its height as pixels (a negative height is
// the character height, a positive one the cell height; both are taken as the pixel size) and
// its styles.
QFont FontFromDesc(const TFontDesc& desc);
// "Segoe UI", 12 pixels, not forced.
void SetDefaultFormFont(QWidget* form);

void SetControlsEnabled(const QList<QWidget*>& controls, bool enabled);
void SetControlsVisible(const QList<QWidget*>& controls, bool visible);
void SetControlsLeft(const QList<QWidget*>& controls, int left);
// Moves the first control to `left` and each following one so that the distances between
// the left edges stay as they were.
void MoveControlsTo(const QList<QWidget*>& controls, int left);
// The largest width (0 for none), capped at `limit` when limit > 0.
int GetMaxControlWidth(const QList<QWidget*>& controls, int limit);
// Width of the label's text + its left + `gap`: where a control after it goes.
int LabelRightEdge(const QLabel* label, int gap);
// Centres a form that lies on no screen.
void EnsureFormOnScreen(QWidget* form);
// Pops the menu up under the control; a click within 100 ms after the last drop-down closed
// does nothing, so the click that closes the menu does not open it again.
void PopupMenuUnderControl(QWidget* control, QMenu* menu);
// Buttons owned by `owner` with no caption but a hint take the hint as caption.
void SetButtonCaptionsFromHints(QObject* owner);

QString EscapeAmpersands(const QString& s);
QString RemoveAmpersands(const QString& s);

// Words for ShowMinutesAsDaysHours.
void SetTimeUnitNames(const QString& day, const QString& hour, const QString& minute);
// "(1 d 2 h 5 min)" in the label; hidden when the minutes are less than an hour.
void ShowMinutesAsDaysHours(int minutes, QLabel* label);
void UpdateMinutesLabel(const QSpinBox* upDown, QLabel* label);

// A timer (150 ms) that scrolls `owner` one line while something is dragged near its top or
// bottom edge; it deletes itself when the drag ends.
QTimer* CreateAutoScrollTimer(QWidget* owner);

// The folder picker through the UI service; true with `folder` set when the user chose one.
bool SelectFolder(QString& folder);
// The dialog starts in the folder of `path` with its file name (without extension unless
// keepExt).
void PrepareFileDialog(ui::FileDialogRequest& dialog, const QString& path, bool keepExt);

// Opens a help topic ("<file>.chm::/topic.htm" or a page path) as an HTML page when one is
// present; otherwise tells the user that help is not available.
void ShowHelpTopic(const QString& path);
// Shows the file selected in the desktop's file manager.
void ShowFileInExplorer(QWidget* window, const QString& fileName);

// Colours are $BBGGRR values; system colours (high byte $FF) are resolved first.
using TColorValue = qint32;
TColorValue ColorToRGB(TColorValue color);
// Each channel c becomes c + c x factor (rounded, limited to 0..255).
TColorValue ScaleColor(TColorValue color, double factor);
// Lighter when dark, darker when light: luminance (0..240 scale) + 90 below 100, else - 70.
TColorValue ShiftLuminance(TColorValue rgb);
// 0.2126 R + 0.7152 G + 0.0722 B.
double GetColorLuminance(TColorValue color);

} // namespace hv_utils
