#include "hv_colordialog.h"

#include "HvControlTypes.h"

#include <QColorDialog>

namespace hv_controls {

void SetCustomColors(const QStringList& ALines) {
    for (int i = 0; i < ALines.size() && i < QColorDialog::customCount(); ++i) {
        bool ok = false;
        const uint v = ALines[i].trimmed().section(QLatin1Char('='), 1).toUInt(&ok, 16);
        if (ok) QColorDialog::setCustomColor(i, RawToQColor(TColor(v & 0xFFFFFF)));
    }
}

QStringList CustomColors() {
    QStringList out;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        out << QStringLiteral("Color%1=%2")
                   .arg(QChar(u'A' + i))
                   .arg(QStringLiteral("%1").arg(uint(FromQColor(QColorDialog::customColor(i))), 6, 16, QLatin1Char('0'))
                            .toUpper());
    return out;
}

bool ShowColorDialog(QColor& AColor, QStringList& ACustomColors, QWidget* AParent) {
    SetCustomColors(ACustomColors);
    const QColor c = QColorDialog::getColor(AColor, AParent);
    if (!c.isValid()) return false;
    AColor = c;
    ACustomColors = CustomColors();
    return true;
}

} // namespace hv_controls
