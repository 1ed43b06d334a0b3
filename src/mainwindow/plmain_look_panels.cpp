// The main window's panels from the profile: the time boxes' font and heights, and the top
// panel's view (Full, Minimal, Hide) a loaded profile asks for.
#include "plmain.h"

#include "plmain_onair.h"

#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>

namespace {

// The clock block: the panel named Panel1 that holds the clock (frames have panels of that
// name too, so it is looked for among the clock's parents only). nullptr without one.
QWidget* ClockPanel(QWidget* AClock) {
    for (QWidget* w = AClock ? AClock->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("Panel1")) return w;
    return nullptr;
}

} // namespace

void TForm1::UpdateTimeDisplayHeights() {
    const TProfile* p = Profile();
    if (!p || !FOnAir) return;
    // The text height of the counters' font (the line height, as for any text of it).
    const int h = QFontMetrics(hv_utils::FontFromDesc(p->CountersFont)).height();
    if (QWidget* clock = ClockPanel(lbTimeDisplay())) clock->setFixedHeight(h + hv_utils::ScaleDPI(66));
    for (QLabel* box : {FOnAir->edToEnd2, FOnAir->EdToEnd})
        if (box) box->setFixedHeight(h + hv_utils::ScaleDPI(3));
}

void TForm1::UpdateTimeBoxes() {
    const TProfile* p = Profile();
    if (!p || !FOnAir) return;
    const QFont counters = hv_utils::FontFromDesc(p->CountersFont);
    for (QLabel* box : {FOnAir->edToEnd2, FOnAir->EdToEnd})
        if (box) box->setFont(counters);
    if (p->NowPlayingViewStyle == 0) UpdateTimeDisplayHeights();
}

void TForm1::ApplyNowPlayingView() {
    const TProfile* p = Profile();
    if (!p) return;
    // The View menu's "Top panel" items; a view item that is not there changes nothing.
    const auto click = [this](const char* AName, bool AUncheck) {
        QAction* item = Action(AName);
        if (!item) return;
        // Full is applied again although it may be the view already: its handler does nothing
        // for the checked item.
        if (AUncheck) item->setChecked(false);
        item->trigger();
    };
    switch (p->NowPlayingViewStyle) {
    case -2: click("NPHide1", false); break;
    case -1: click("NPMin1", false); break;
    case 0: click("NPFull1", true); break;
    default: break;
    }
}
