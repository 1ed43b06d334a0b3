/*
 * Holds the conversions and guards the controls share: colours to and from Qt, key and mouse
 * state, double to int, contrast and the off-screen frame. Most functions depend on their
 * arguments alone. Key repeat detection is the exception: it compares a press with the one release
 * last noted, so releases must be passed to NoteKeyRelease before the press is tested.
 */
#include "HvControlTypes.h"

#include "hv_utils_ui.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace hv_controls {

QColor ToQColor(TColor AColor) {
    return RawToQColor(TColor(hv_utils::ColorToRGB(AColor)));
}

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor RawToQColor(TColor AColor) {
    const quint32 v = quint32(AColor.Value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor FromQColor(const QColor& AColor) {
    return TColor(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}

void SetBackgroundColor(QWidget* AWidget, TColor AColor) {
    QPalette p = AWidget->palette();
    p.setColor(QPalette::Window, ToQColor(AColor));
    AWidget->setPalette(p);
}

void SetTextColor(QWidget* AWidget, TColor AColor) {
    QPalette p = AWidget->palette();
    if (AColor == clNone) {
        // The control's own text colour: what it inherits from its parent (or the application).
        const QPalette own = AWidget->parentWidget() ? AWidget->parentWidget()->palette() : QApplication::palette(AWidget);
        // Copied group by group, so the disabled text keeps its own shade.
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::WindowText, own.color(g, QPalette::WindowText));
    } else {
        p.setColor(QPalette::WindowText, ToQColor(AColor));
    }
    AWidget->setPalette(p);
}

namespace {
// The latest release only, shared by all windows; each new one overwrites it.
struct TLastRelease {
    int Key = 0;
    quint32 ScanCode = 0;
    quint64 Stamp = 0;
} g_lastRelease;
} // namespace

void NoteKeyRelease(const QKeyEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyRelease) g_lastRelease = {AEvent->key(), AEvent->nativeScanCode(), AEvent->timestamp()};
}

bool TKeysDown::Track(const QKeyEvent* AEvent) {
    switch (AEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (!AEvent->isAutoRepeat()) FKeys.insert(AEvent->key());
        return true;
    case QEvent::KeyRelease:
        // A repeat's release leaves the key noted, since it is still held. A real one removes it,
        // and remove tells whether it was there.
        return AEvent->isAutoRepeat() ? FKeys.contains(AEvent->key()) : FKeys.remove(AEvent->key());
    default: return false;
    }
}

bool IsRepeatedKey(const QKeyEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyRelease) return false;
    if (AEvent->isAutoRepeat()) return true;
    const TLastRelease& r = g_lastRelease;
    // A stamp of 0 is the record's initial state and carries no time, so it must not count as a
    // match.
    return AEvent->timestamp() != 0 && AEvent->timestamp() == r.Stamp && AEvent->key() == r.Key &&
           AEvent->nativeScanCode() == r.ScanCode;
}

TMouseButton ButtonOf(Qt::MouseButton AButton) {
    switch (AButton) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    // Any other button, such as a side button, is reported as left.
    default: return mbLeft;
    }
}

// ssDouble is not set here, as neither argument tells of a double click.
TShiftState ShiftOf(Qt::KeyboardModifiers AModifiers, Qt::MouseButtons AButtons) {
    TShiftState s = 0;
    if (AModifiers & Qt::ShiftModifier) s |= ssShift;
    if (AModifiers & Qt::AltModifier) s |= ssAlt;
    if (AModifiers & Qt::ControlModifier) s |= ssCtrl;
    if (AButtons & Qt::LeftButton) s |= ssLeft;
    if (AButtons & Qt::RightButton) s |= ssRight;
    if (AButtons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

namespace {
// Converting a double outside int's range is undefined, so the limits are tested before the cast.
// NaN goes first because it fails every comparison.
int Clamped(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}
} // namespace

int SafeRound(double AValue) {
    // Infinities skip the rounding and end at INT_MAX or INT_MIN.
    return std::isfinite(AValue) ? Clamped(std::nearbyint(AValue)) : Clamped(AValue);
}

int SafeTrunc(double AValue) {
    return std::isfinite(AValue) ? Clamped(std::trunc(AValue)) : Clamped(AValue);
}

double ContrastRatio(const QColor& A, const QColor& B) {
    auto luminance = [](const QColor& c) {
        auto channel = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(A), lb = luminance(B);
    // The larger luminance goes on top, so the order of the colours does not matter; the 0.05
    // keeps the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool FitFrameImage(QImage& AImage, const QWidget* AWidget, const QSize& ALogical, QImage::Format AFormat) {
    if (ALogical.isEmpty()) {
        AImage = QImage();
        return false;
    }
    qreal dpr = AWidget ? AWidget->devicePixelRatioF() : 1.0;
    // Written as a negation so that NaN is caught too.
    if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1.0;
    // The small deduction absorbs floating-point error: 100 * 1.1 comes out just above 110 and
    // would otherwise round up to 111.
    const QSize physical(int(std::ceil(ALogical.width() * dpr - 1e-9)), int(std::ceil(ALogical.height() * dpr - 1e-9)));
    if (AImage.size() != physical || AImage.devicePixelRatio() != dpr || AImage.format() != AFormat) {
        // The new image's pixels are uninitialised, so the caller has to fill it before drawing
        // parts of it.
        AImage = QImage(physical, AFormat);
        if (AImage.isNull()) return false;
        AImage.setDevicePixelRatio(dpr);
    }
    return true;
}

} // namespace hv_controls
