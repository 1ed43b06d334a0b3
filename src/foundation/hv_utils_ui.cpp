/*
 * Qt helpers for forms: boxes, pickers and help go out through ui::service(), while the font,
 * placement and colour helpers work directly on the widgets and values they are given.
 * OwnedComponents decides which objects belong to a form, and the font and caption helpers build
 * on it, so both stop at frame borders. The error report and the time unit names are shared state
 * behind mutexes, copied out under the lock and used after it is released; the closing time of the
 * last menu is an atomic. Message boxes may be asked for from a worker thread, but the widget
 * helpers must run on the main thread. Colour helpers first pass their input through ColorToRGB,
 * and ShiftLuminance then makes a round trip through hue, luminance and saturation.
 */
#include "hv_utils_ui.h"

#include "clock.h"
#include "hv_persist.h"
#include "mainthread.h"
#include "ui_service.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace hv_utils {

// The sign of Height is dropped, so -12 and 12 both give 12 pixels. A height of 0 becomes 1,
// because Qt does not accept a pixel size of 0.
QFont FontFromDesc(const TFontDesc& desc) {
    QFont font(desc.Name);
    font.setPixelSize(std::max(1, std::abs(desc.Height)));
    font.setBold(desc.Style.testFlag(TFontDesc::fsBold));
    font.setItalic(desc.Style.testFlag(TFontDesc::fsItalic));
    font.setUnderline(desc.Style.testFlag(TFontDesc::fsUnderline));
    font.setStrikeOut(desc.Style.testFlag(TFontDesc::fsStrikeOut));
    return font;
}

int MyMessageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic) {
    if (platform::isMainThread())
        return ui::service().messageBox(text, caption, flags, helpTopic);
    // The call holds copies of the texts; the main thread shows the box later.
    platform::queueInMainThread(
        [text, caption, flags, helpTopic] { ui::service().messageBox(text, caption, flags, helpTopic); });
    // No button was pressed yet, so a caller that acts on the answer must ask from the main
    // thread.
    return -1;
}

namespace {
// Guards g_errorReport, which is set and read from different threads.
std::mutex g_errorReportLock;
std::function<void(const QString&)> g_errorReport;
} // namespace

void SetErrorBoxReport(std::function<void(const QString&)> report) {
    const std::lock_guard<std::mutex> lock(g_errorReportLock);
    g_errorReport = std::move(report);
}

// The report is copied under the lock and called after the lock is released. Calling it inside
// would deadlock a report that itself calls SetErrorBoxReport or ErrorBox, since the mutex is not
// recursive. A report already copied or queued can therefore still run after it has been replaced,
// so whatever it captures must live long enough.
void ErrorBox(const QString& text, const QString& caption) {
    std::function<void(const QString&)> report;
    {
        const std::lock_guard<std::mutex> lock(g_errorReportLock);
        report = g_errorReport;
    }
    if (report) {
        // The report runs where the error happened; off the main thread it is queued there.
        if (platform::isMainThread()) report(text);
        else platform::queueInMainThread([report, text] { report(text); });
        return;
    }
    MyMessageBox(text, caption, ui::MB_OK | ui::MB_ICONERROR);
}

void ErrorMessageBox(const QString& text) {
    ErrorBox(text, QStringLiteral("Error"));
}

// --- components and fonts ---

bool IsFrame(const QObject* obj) {
    return obj && obj->property(kFrameProperty).toBool();
}

namespace {
// Walks depth first, each parent before its children. Objects that are not widgets, such as timers
// and layouts, are listed too, so callers cast each entry to the type they need.
void collect(QObject* owner, QList<QObject*>& out) {
    for (QObject* child : owner->children()) {
        out << child;
        if (!IsFrame(child))
            collect(child, out);
    }
}

// Font size in points when the font has one, else in pixels.
double fontSize(const QFont& f) {
    // Qt returns a point size of -1 for a font that was set in pixels, which is what selects the
    // second branch.
    return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize();
}

// Both branches keep the size at 1 or more, because a large negative size difference could
// otherwise give a value Qt rejects. Pixel sizes are whole numbers and are rounded; point sizes
// keep their fraction.
void setFontSize(QFont& f, double size, bool inPoints) {
    if (inPoints)
        f.setPointSizeF(std::max(1.0, size));
    else
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
}
} // namespace

QList<QObject*> OwnedComponents(QObject* owner) {
    QList<QObject*> out;
    if (owner)
        collect(owner, out);
    return out;
}

// Works in two passes: it records how each control differs from the container's old font, then
// sets the container's font and rebuilds each recorded control from the new one. With an old font
// of 12 pixels, a bold control of 16 is recorded as +4 and bold; a new font of 15 makes it 19 and
// bold. A null container raises the exception as well.
void SetFormFont(QWidget* container, const QFont& font, bool force) {
    if (!container || (!container->isWindow() && !IsFrame(container)))
        throw std::invalid_argument("SetFormFont: component type is not valid");
    const QFont old = container->font();
    struct Recorded {
        QWidget* w;
        double sizeDiff;
        bool bold, italic, underline, strikeOut;
    };
    // Filled before the container changes, because Qt passes a new parent font on to the
    // attributes a child has not set itself, and differences measured later would be wrong.
    std::vector<Recorded> recorded;
    for (QObject* o : OwnedComponents(container)) {
        auto* w = qobject_cast<QWidget*>(o);
        // Controls that take their parent's font follow the container by themselves.
        if (!w || w->inherits("THvLevelGraph2") || !w->testAttribute(Qt::WA_SetFont))
            continue;
        const QFont f = w->font();
        if (!force && f.family() != old.family())
            continue;
        // A style counts as added only when the old container font lacked it. If both were bold,
        // the control takes its weight from the new font.
        recorded.push_back({w, fontSize(f) - fontSize(old), f.bold() && !old.bold(), f.italic() && !old.italic(),
                            f.underline() && !old.underline(), f.strikeOut() && !old.strikeOut()});
    }
    container->setFont(font);
    const bool inPoints = font.pointSizeF() > 0;
    for (const Recorded& r : recorded) {
        QFont f = font;
        setFontSize(f, fontSize(font) + r.sizeDiff, inPoints);
        if (r.bold)
            f.setBold(true);
        if (r.italic)
            f.setItalic(true);
        if (r.underline)
            f.setUnderline(true);
        if (r.strikeOut)
            f.setStrikeOut(true);
        r.w->setFont(f); // the colour lives in the palette and stays
    }
}

void SetDefaultFormFont(QWidget* form) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    SetFormFont(form, f, false);
}

// --- control arrays and placement ---

void SetControlsEnabled(const QList<QWidget*>& controls, bool enabled) {
    for (QWidget* w : controls)
        if (w)
            w->setEnabled(enabled);
}

void SetControlsVisible(const QList<QWidget*>& controls, bool visible) {
    for (QWidget* w : controls)
        if (w)
            w->setVisible(visible);
}

void SetControlsLeft(const QList<QWidget*>& controls, int left) {
    for (QWidget* w : controls)
        if (w)
            w->move(left, w->y());
}

// The distances are measured before anything moves, since each move changes the x that the next
// distance would be taken from. Left edges 10, 50, 120 moved to 30 become 30, 70, 140. Unlike the
// helpers above, this one needs a list without null entries.
void MoveControlsTo(const QList<QWidget*>& controls, int left) {
    std::vector<int> gaps;
    for (qsizetype i = 0; i < controls.size(); ++i)
        gaps.push_back(i == 0 ? 0 : controls[i]->x() - controls[i - 1]->x());
    int x = left;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        x = i == 0 ? left : x + gaps[static_cast<std::size_t>(i)];
        controls[i]->move(x, controls[i]->y());
    }
}

int GetMaxControlWidth(const QList<QWidget*>& controls, int limit) {
    int result = 0;
    for (const QWidget* w : controls)
        if (w)
            result = std::max(result, w->width());
    return limit > 0 && limit < result ? limit : result;
}

int LabelRightEdge(const QLabel* label, int gap) {
    return label->fontMetrics().horizontalAdvance(label->text()) + label->x() + gap;
}

// Any overlap with a screen, even a single pixel, counts as visible and leaves the form where it
// is. Without a primary screen nothing is moved.
void EnsureFormOnScreen(QWidget* form) {
    const QRect r = form->frameGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(r))
            return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = screen->geometry();
    form->move(g.x() + (g.width() - form->width()) / 2, g.y() + (g.height() - form->height()) / 2);
}

namespace {
// Monotonic time in ms when a menu last closed, shared by the menus of all controls. The far
// negative start lets the first click through even when the clock is still near 0.
std::atomic<qint64> g_lastMenuClosed{-1000000};
}

// exec blocks until the menu closes, so the time stored after it is the closing time. If that is
// 5000, a click at 5060 is ignored and one at 5101 opens the menu. The monotonic clock keeps
// changes of the system time out of this.
void PopupMenuUnderControl(QWidget* control, QMenu* menu) {
    const qint64 now = platform::Clock::instance().monotonicMs();
    if (now - g_lastMenuClosed.load() <= 100)
        return;
    menu->exec(control->mapToGlobal(QPoint(0, control->height())));
    g_lastMenuClosed.store(platform::Clock::instance().monotonicMs());
}

void SetButtonCaptionsFromHints(QObject* owner) {
    for (QObject* o : OwnedComponents(owner))
        if (auto* b = qobject_cast<QAbstractButton*>(o); b && b->text().isEmpty() && !b->toolTip().isEmpty())
            b->setText(b->toolTip());
}

// Qt takes a single ampersand in a caption as the mark of a shortcut letter and shows a doubled
// one as a plain ampersand.
QString EscapeAmpersands(const QString& s) {
    QString r = s;
    return r.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Removes doubled ampersands too, so it does not undo EscapeAmpersands for a text that contained
// one.
QString RemoveAmpersands(const QString& s) {
    QString r = s;
    return r.remove(QLatin1Char('&'));
}

// --- minutes label ---

namespace {
std::mutex g_unitLock;
QString g_day, g_hour, g_minute;
} // namespace

void SetTimeUnitNames(const QString& day, const QString& hour, const QString& minute) {
    std::lock_guard lock(g_unitLock);
    g_day = day;
    g_hour = hour;
    g_minute = minute;
}

// Takes off whole days, then whole hours, and leaves out parts that are 0. 1565 minutes are 1 day
// with 125 left, then 2 hours with 5 left; 1440 shows the day alone. Minutes appear only after a
// larger unit, so 45 hides and empties the label.
void ShowMinutesAsDaysHours(int minutes, QLabel* label) {
    QString day, hour, minute;
    {
        std::lock_guard lock(g_unitLock);
        day = g_day;
        hour = g_hour;
        minute = g_minute;
    }
    QString text = QStringLiteral("(");
    bool any = false;
    if (minutes >= 1440) {
        text += QStringLiteral("%1 %2 ").arg(minutes / 1440).arg(day);
        minutes %= 1440;
        any = true;
    }
    if (minutes >= 60) {
        text += QStringLiteral("%1 %2 ").arg(minutes / 60).arg(hour);
        minutes %= 60;
        any = true;
    }
    if (any && minutes > 0)
        text += QStringLiteral("%1 %2 ").arg(minutes).arg(minute);
    label->setVisible(any);
    // Each part ends in a blank, so the last one is trimmed before the bracket closes.
    label->setText(any ? text.trimmed() + QLatin1Char(')') : QString());
}

void UpdateMinutesLabel(const QSpinBox* upDown, QLabel* label) {
    ShowMinutesAsDaysHours(upDown->value(), label);
}

// --- auto-scroll while dragging ---

namespace {
// The control is the timer's QObject parent, so the timer is deleted with it and FControl stays
// valid for as long as Tick can run.
class TAutoScrollTimer : public QTimer {
public:
    explicit TAutoScrollTimer(QWidget* control) : QTimer(control), FControl(control) {
        setInterval(150);
        connect(this, &QTimer::timeout, this, &TAutoScrollTimer::Tick);
        start();
    }

private:
    // Polls the mouse instead of waiting for events. Once no button is down it stops and uses
    // deleteLater, because it is running inside its own timeout signal. Only x is limited to the
    // control: a pointer above or below it still scrolls.
    void Tick() {
        if (QGuiApplication::mouseButtons() == Qt::NoButton) {
            stop();
            deleteLater();
            return;
        }
        const int h = FControl->height();
        // The edge zone is 50 pixels, or a quarter of the height for a low control, so the two
        // zones never cover it all: a height of 100 gives zones of 25 and a still middle of 50.
        const int zone = h < 204 ? h / 4 : 50;
        const QPoint p = FControl->mapFromGlobal(QCursor::pos());
        if (p.x() < 0 || p.x() > FControl->width())
            return;
        auto* area = qobject_cast<QAbstractScrollArea*>(FControl);
        QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
        if (!bar)
            return;
        if (p.y() < zone)
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (p.y() > h - zone)
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    QWidget* FControl;
};
} // namespace

QTimer* CreateAutoScrollTimer(QWidget* owner) {
    return new TAutoScrollTimer(owner);
}

// --- pickers, help, file manager ---

bool SelectFolder(QString& folder) {
    // The service works on a copy, so the caller's folder stays unchanged when the user cancels or
    // the result is empty.
    QString chosen = folder;
    if (!ui::service().selectFolder(chosen, QString()) || chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

// Backslashes are turned first so that QFileInfo splits the path on every platform. Only the last
// extension is dropped: "C:\Music\a.b.mp3" gives the folder "C:/Music" and the name "a.b".
void PrepareFileDialog(ui::FileDialogRequest& dialog, const QString& path, bool keepExt) {
    const QFileInfo fi(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    dialog.folder = fi.path();
    dialog.fileName = keepExt ? fi.fileName() : fi.completeBaseName();
}

// Splits the path at "::", builds the candidate pages in order of preference and opens the first
// that exists as a file. An empty topic after "::" is treated like a bare help file name.
void ShowHelpTopic(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString file = p, topic;
    const qsizetype sep = p.indexOf(QLatin1String("::"));
    if (sep >= 0) {
        file = p.left(sep);
        topic = p.mid(sep + 2);
        while (topic.startsWith(QLatin1Char('/')))
            topic.remove(0, 1);
    }
    // The compiled help is shipped as HTML pages: "help.chm::/a.htm" is "help/a.htm" (or
    // "a.htm") beside it, and "help.chm" alone is "help/index.html".
    const QFileInfo fi(file);
    const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('/');
    QStringList candidates;
    if (!topic.isEmpty())
        candidates << base + topic << fi.path() + QLatin1Char('/') + topic;
    else if (fi.suffix().compare(QLatin1String("chm"), Qt::CaseInsensitive) == 0)
        candidates << base + QLatin1String("index.html") << base + QLatin1String("index.htm");
    else
        candidates << file;
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) {
            ui::service().openUrl(QFileInfo(c).absoluteFilePath());
            return;
        }
    MyMessageBox(QStringLiteral("Help is not available."), QStringLiteral("Help"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

void ShowFileInExplorer(QWidget* window, const QString& fileName) {
    ui::service().showInFileManager(QFileInfo(fileName).absoluteFilePath());
}

// --- colours ---

TColorValue ColorToRGB(TColorValue color) {
    if ((static_cast<quint32>(color) & 0xFF000000u) != 0xFF000000u)
        return color & 0x00FFFFFF;
    // System colours: the nearest role of the application's palette.
    const int index = color & 0xFF;
    QPalette::ColorRole role = QPalette::Window;
    switch (index) {
    case 5: role = QPalette::Base; break;
    case 7: case 9: role = QPalette::WindowText; break;
    case 8: role = QPalette::Text; break;
    case 13: role = QPalette::Highlight; break;
    case 14: role = QPalette::HighlightedText; break;
    case 15: role = QPalette::Button; break;
    case 16: role = QPalette::Mid; break;
    case 17: role = QPalette::PlaceholderText; break;
    case 18: role = QPalette::ButtonText; break;
    case 20: role = QPalette::Light; break;
    case 21: role = QPalette::Shadow; break;
    case 22: role = QPalette::Midlight; break;
    case 23: role = QPalette::ToolTipText; break;
    case 24: role = QPalette::ToolTipBase; break;
    case 26: role = QPalette::Link; break;
    default: break;
    }
    const QColor c = QGuiApplication::palette().color(role);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

namespace {
// Red sits in the lowest byte: $FF8040 has blue 255, green 128 and red 64.
int red(TColorValue c) { return c & 0xFF; }
int green(TColorValue c) { return (c >> 8) & 0xFF; }
int blue(TColorValue c) { return (c >> 16) & 0xFF; }
TColorValue rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

constexpr int HLSMAX = 240, RGBMAX = 255;

// Integer conversion with all three results on a 0..240 scale, where a sixth of the hue circle is
// 40. Half the divisor is added before the divisions to round them. Pure red (255, 0, 0) gives hue
// 0, luminance 120, saturation 240.
void rgbToHls(TColorValue c, int& h, int& l, int& s) {
    const int r = red(c), g = green(c), b = blue(c);
    const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    l = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    // Greys leave here, before the divisions by the channel difference, which would be 0. The hue
    // of 160 is only a filler: hlsToRgb ignores hue when saturation is 0.
    if (cMax == cMin) {
        s = 0;
        h = HLSMAX * 2 / 3;
        return;
    }
    if (l <= HLSMAX / 2)
        s = ((cMax - cMin) * HLSMAX + (cMax + cMin) / 2) / (cMax + cMin);
    else
        s = ((cMax - cMin) * HLSMAX + (2 * RGBMAX - cMax - cMin) / 2) / (2 * RGBMAX - cMax - cMin);
    const int d = cMax - cMin;
    const int rd = ((cMax - r) * (HLSMAX / 6) + d / 2) / d;
    const int gd = ((cMax - g) * (HLSMAX / 6) + d / 2) / d;
    const int bd = ((cMax - b) * (HLSMAX / 6) + d / 2) / d;
    if (r == cMax)
        h = bd - gd;
    else if (g == cMax)
        h = HLSMAX / 3 + rd - bd;
    else
        h = 2 * HLSMAX / 3 + gd - rd;
    // Reds leaning to blue come out negative and wrap round: (255, 0, 128) gives 20 - 40 = -20,
    // hence 220.
    if (h < 0)
        h += HLSMAX;
    if (h > HLSMAX)
        h -= HLSMAX;
}

// One channel's level at a hue: it rises from n1 to n2 over 0..40, stays at n2 up to 120, falls
// back by 160 and then rests at n1. The wrap comes first because the caller passes hues shifted by
// 80 either way.
int hueToRgb(int n1, int n2, int hue) {
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
    if (hue < HLSMAX / 6)
        return n1 + ((n2 - n1) * hue + HLSMAX / 12) / (HLSMAX / 6);
    if (hue < HLSMAX / 2)
        return n2;
    if (hue < HLSMAX * 2 / 3)
        return n1 + ((n2 - n1) * (HLSMAX * 2 / 3 - hue) + HLSMAX / 12) / (HLSMAX / 6);
    return n1;
}

// m2 and m1 are the highest and lowest channel levels, lying evenly about the luminance. The
// channels read the same curve a third of the circle (80) apart. Hue 0, luminance 120, saturation
// 240 gives m2 = 240 and m1 = 0, which is pure red again.
TColorValue hlsToRgb(int h, int l, int s) {
    if (s == 0) {
        const int v = l * RGBMAX / HLSMAX;
        return rgb(v, v, v);
    }
    const int m2 = l <= HLSMAX / 2 ? (l * (HLSMAX + s) + HLSMAX / 2) / HLSMAX : l + s - (l * s + HLSMAX / 2) / HLSMAX;
    const int m1 = 2 * l - m2;
    auto ch = [&](int hue) { return std::clamp((hueToRgb(m1, m2, hue) * RGBMAX + HLSMAX / 2) / HLSMAX, 0, 255); };
    return rgb(ch(h + HLSMAX / 3), ch(h), ch(h - HLSMAX / 3));
}
} // namespace

// The change is relative to each channel, so black stays black. A factor of 0.5 turns 100 into 150
// and 200 into 255 (limited from 300); -1 gives black.
TColorValue ScaleColor(TColorValue color, double factor) {
    const TColorValue c = ColorToRGB(color);
    auto scale = [factor](int v) { return std::clamp(static_cast<int>(std::lround(v + v * factor)), 0, 255); };
    return rgb(scale(red(c)), scale(green(c)), scale(blue(c)));
}

// Hue and saturation are kept. White goes from luminance 240 to 170, a grey of 180 per channel;
// black goes from 0 to 90, a grey of 95.
TColorValue ShiftLuminance(TColorValue color) {
    int h = 0, l = 0, s = 0;
    rgbToHls(ColorToRGB(color), h, l, s);
    l = std::clamp(l < 100 ? l + 90 : l - 70, 0, HLSMAX);
    return hlsToRgb(h, l, s);
}

// The weights add up to 1, so the result runs from 0 for black to 255 for white. Channel values
// are used as stored, without gamma decoding.
double GetColorLuminance(TColorValue color) {
    const TColorValue c = ColorToRGB(color);
    return 0.2126 * red(c) + 0.7152 * green(c) + 0.0722 * blue(c);
}

} // namespace hv_utils
