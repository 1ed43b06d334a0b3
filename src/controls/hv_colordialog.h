// The colour dialog of the UI service for forms that work with QColor: the sixteen custom
// colours are the profile's "ColorA=BBGGRR" ... "ColorP=BBGGRR" lines.
#pragma once
#include <QColor>
#include <QStringList>

class QWidget;

namespace hv_controls {

// Shows the modal colour dialog (ui::service().colorDialog) preset with AColor and the custom
// colours of ACustomColors. On OK: true, AColor the chosen colour and ACustomColors the
// dialog's custom colours. On Cancel: false, both unchanged.
bool ShowColorDialog(QColor& AColor, QStringList& ACustomColors);

} // namespace hv_controls
