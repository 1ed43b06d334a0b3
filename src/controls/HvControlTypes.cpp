#include "HvControlTypes.h"

#include "hv_utils_ui.h"

#include <climits>
#include <cmath>

namespace hv_controls {

QColor ToQColor(TColor AColor) {
    return RawToQColor(TColor(hv_utils::ColorToRGB(AColor)));
}

QColor RawToQColor(TColor AColor) {
    const quint32 v = quint32(AColor.Value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor FromQColor(const QColor& AColor) {
    return TColor(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}

TMouseButton ButtonOf(Qt::MouseButton AButton) {
    switch (AButton) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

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
int Clamped(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}
} // namespace

int SafeRound(double AValue) {
    return std::isfinite(AValue) ? Clamped(std::nearbyint(AValue)) : Clamped(AValue);
}

int SafeTrunc(double AValue) {
    return std::isfinite(AValue) ? Clamped(std::trunc(AValue)) : Clamped(AValue);
}

} // namespace hv_controls
