// Scaling of user-interface sizes to the resolution of the main form's monitor
// (namespace hv_utils). Every size in the program is written as a 96-DPI value and passes
// through ScaleDPI.
#pragma once
#include "hv_persist.h"

#include <QList>
#include <functional>
#include <optional>

namespace hv_utils {

// A monitor as the resolution cache sees it: an identity and its pixels per inch.
struct TMonitorInfo {
    const void* Id = nullptr;
    int PPI = 96;
};
// Where the main form is: the main window registers a source at start-up; until then (and
// with an empty source) the primary screen is used. The source returns nothing when there is
// no monitor.
using TMonitorSource = std::function<std::optional<TMonitorInfo>()>;
void SetMonitorSource(TMonitorSource Source);

// a * b / c rounded to the nearest whole number (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

// Pixels per inch of the main form's monitor; a monitor's value is read when it is first
// seen and again on the first call more than 30 s after the last refresh.
int GetCurrentPPI();
// N scaled from 96 DPI to the current resolution.
int ScaleDPI(int N);
// Rescales the heights of the fonts from FromPPI to the current resolution.
void ScaleFonts(const QList<TFontDesc*>& Fonts, int FromPPI);

} // namespace hv_utils
