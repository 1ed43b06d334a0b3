/*
 * Converts between packed $BBGGRR colours and hue, saturation and lightness fractions by the usual
 * six-sector hue formula, so that a colour can be taken apart, changed in one component and put
 * together again.
 */
#include "HSLUtils.h"

#include "HvControlTypes.h"
#include "hv_utils_ui.h"

#include <algorithm>

namespace HSLUtils {

namespace {

quint8 ToByte(double V) { return quint8(std::clamp(hv_controls::SafeRound(V * 255.0), 0, 255)); }

} // namespace

void RGBToHSL(TColor AColor, double& H, double& S, double& L) {
    const qint32 rgb = hv_utils::ColorToRGB(AColor);
    const double R = (rgb & 0xFF) / 255.0;
    const double G = ((rgb >> 8) & 0xFF) / 255.0;
    const double B = ((rgb >> 16) & 0xFF) / 255.0;
    const double mx = std::max({R, G, B});
    const double mn = std::min({R, G, B});
    L = (mx + mn) / 2.0;
    // Greys, black and white stop here: d would be 0, and the divisions below would fail.
    if (mx == mn) {
        H = 0.0;
        S = 0.0;
        return;
    }
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    if (R == mx)
        H = (G - B) / d;
    else if (G == mx)
        H = (B - R) / d + 2.0;
    else
        H = (R - G) / d + 4.0;
    H /= 6.0;
    // Magenta (R 1, G 0, B 1) gives -1 / 6 = -0.167 above, which wraps to 0.833.
    if (H < 0.0) H += 1.0;
}

TColor HSLToRGB(double H, double S, double L) {
    if (S == 0.0) {
        const quint8 v = ToByte(L);
        return TColor(v | (v << 8) | (v << 16));
    }
    // q is the highest channel value and p the lowest. Pure red (H 0, S 1, L 0.5) gives q 1 and p
    // 0.
    const double q = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const double p = 2.0 * L - q;
    auto channel = [p, q](double t) {
        if (t < 0.0) t += 1.0;
        if (t > 1.0) t -= 1.0;
        if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
        if (2.0 * t < 1.0) return q;
        if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
        return p;
    };
    const quint8 r = ToByte(channel(H + 1.0 / 3.0));
    const quint8 g = ToByte(channel(H));
    const quint8 b = ToByte(channel(H - 1.0 / 3.0));
    return TColor(r | (g << 8) | (b << 16));
}

} // namespace HSLUtils
