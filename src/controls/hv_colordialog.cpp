/*
 * Converts between QColor and the UI service's raw colour value, working on copies so that
 * cancelling leaves the caller's variables alone.
 */
#include "hv_colordialog.h"

#include "HvControlTypes.h"
#include "ui_service.h"

namespace hv_controls {

bool ShowColorDialog(QColor& AColor, QStringList& ACustomColors) {
    qint32 color = qint32(FromQColor(AColor).Value);
    QStringList custom = ACustomColors;
    if (!ui::service().colorDialog(color, custom)) return false;
    AColor = RawToQColor(TColor(color));
    ACustomColors = custom;
    return true;
}

} // namespace hv_controls
