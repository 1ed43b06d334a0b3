// Colour arithmetic in hue, saturation and lightness (all components 0..1), used to derive
// lighter and darker shades of a chosen colour.
#pragma once
#include "hv_colors.h"

namespace HSLUtils {

// The colour's RGB value (system colours resolved) as hue, saturation and lightness.
void RGBToHSL(TColor AColor, double& H, double& S, double& L);
// The colour ($BBGGRR) of hue, saturation and lightness; each channel is the nearest byte,
// halves to the even neighbour.
TColor HSLToRGB(double H, double S, double L);

} // namespace HSLUtils
