// Captioned value bars (TLBar) of the effect dialogs: their range and unit, and their place
// between the caption on their left and the value on their right (both siblings of the bar,
// so each bar's own row layout keeps room for them).
#pragma once
#include <QList>
#include <QString>

class QHBoxLayout;
class QWidget;
class TLBar;

namespace settings_bars {

void Setup(TLBar* ABar, const QString& ACaption, float AMin, float AMax, int APrec, const QString& AUnit);
// Margins of the bars' rows: the widest caption on the left, AWidestValue on the right.
void PlaceBars(QWidget* AWindow, const QList<TLBar*>& ABars, const QList<QHBoxLayout*>& ARows, const QString& AWidestValue);

} // namespace settings_bars
