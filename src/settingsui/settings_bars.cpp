/*
 * Sets up captioned value bars and reserves room beside them; Setup must come before PlaceBars,
 * which measures the captions.
 */
#include "settings_bars.h"

#include "TBar.h"
#include "hv_utils_dpi.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include <algorithm>

namespace settings_bars {

void Setup(TLBar* ABar, const QString& ACaption, float AMin, float AMax, int APrec, const QString& AUnit) {
    ABar->SetMinValue(AMin);
    ABar->SetMaxValue(AMax);
    ABar->SetPrec(APrec);
    ABar->Set_unit(AUnit);
    ABar->SetCaption(ACaption);
    ABar->Loaded();
}

void PlaceBars(QWidget* AWindow, const QList<TLBar*>& ABars, const QList<QHBoxLayout*>& ARows, const QString& AWidestValue) {
    const QFontMetrics fm(AWindow->font());
    const int gap = hv_utils::ScaleDPI(9);
    int caption = 0;
    for (TLBar* b : ABars) caption = std::max(caption, fm.horizontalAdvance(b->Caption()));
    // All rows get the same margins, so the bars line up: a widest caption of 80 pixels and a gap
    // of 9 give 98 on the left.
    for (QHBoxLayout* l : ARows) l->setContentsMargins(caption + 2 * gap, 0, fm.horizontalAdvance(AWidestValue) + 2 * gap, 0);
    for (TLBar* b : ABars) b->SetLabelSpacing(gap);
}

} // namespace settings_bars
