// The colour dialog with the sixteen custom colours the profiles keep as "ColorA=BBGGRR" ...
// "ColorP=BBGGRR" lines.
#pragma once
#include <QColor>
#include <QStringList>

class QWidget;

namespace hv_controls {

// Shows the modal colour dialog preset with AColor and the custom colours of ACustomColors.
// On OK: true, AColor the chosen colour and ACustomColors the dialog's sixteen custom colours.
// On Cancel: false, both unchanged.
bool ShowColorDialog(QColor& AColor, QStringList& ACustomColors, QWidget* AParent);

// The custom-colour lines as the dialog keeps them, and back. Lines that do not hold a colour
// leave the slot as it was.
void SetCustomColors(const QStringList& ALines);
QStringList CustomColors();

} // namespace hv_controls
