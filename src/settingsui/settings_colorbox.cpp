/*
 * Fills a combo box with colour rows and keeps the selected row, FShown and FColor in step. A
 * user's choice arrives through the activated signal, which setCurrentIndex does not emit, so
 * setColor can move the selection without calling itself again. A plain row and a confirmed dialog
 * both end in setColor, the one place that changes FColor and emits colorChanged. Rows are told
 * apart by kCustomRole: 1 on the row that opens the dialog, 2 on the row holding a custom colour,
 * nothing on the others.
 */
#include "settings_colorbox.h"

#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "ui_service.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// A row without this data reads as 0 through toInt, so plain colour rows need no mark.
constexpr int kCustomRole = Qt::UserRole + 1; // the item "Custom..."

QIcon Swatch(const QColor& C) {
    QPixmap p(16, 12);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(Qt::black));
    if (C.isValid()) g.setBrush(C);
    // A one-pixel pen draws one pixel beyond the given size, so 15 by 11 reaches the edges of the
    // 16 by 12 pixmap.
    g.drawRect(0, 0, 15, 11);
    if (!C.isValid()) g.drawLine(0, 11, 15, 0);
    return QIcon(p);
}

// Red goes into the lowest byte, the reverse of QRgb: QColor(255, 128, 0) becomes 0x0080FF, or
// 33023. Alpha is dropped.
qint32 ToTColor(const QColor& C) { return qint32(C.red() | (C.green() << 8) | (C.blue() << 16)); }
QColor FromTColor(qint32 V) { return QColor(V & 0xFF, (V >> 8) & 0xFF, (V >> 16) & 0xFF); }

} // namespace

TColorPickBox::TColorPickBox(QWidget* AParent) : QComboBox(AParent) {
    struct TNamed {
        const char* Name;
        QColor Color;
    };
    const QPalette pal = QApplication::palette();
    const TNamed named[] = {
        {"Black", QColor(0, 0, 0)},          {"Maroon", QColor(128, 0, 0)},      {"Green", QColor(0, 128, 0)},
        {"Olive", QColor(128, 128, 0)},      {"Navy", QColor(0, 0, 128)},        {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},       {"Gray", QColor(128, 128, 128)},    {"Silver", QColor(192, 192, 192)},
        {"Red", QColor(255, 0, 0)},          {"Lime", QColor(0, 255, 0)},        {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},         {"Fuchsia", QColor(255, 0, 255)},   {"Aqua", QColor(0, 255, 255)},
        {"White", QColor(255, 255, 255)},    {"Money Green", QColor(192, 220, 192)}, {"Sky Blue", QColor(166, 202, 240)},
        {"Cream", QColor(255, 251, 240)},    {"Medium Gray", QColor(160, 160, 164)},
        {"Window", pal.color(QPalette::Base)}, {"Window Text", pal.color(QPalette::Text)},
        {"Button Face", pal.color(QPalette::Button)}, {"Highlight", pal.color(QPalette::Highlight)},
    };
    // Has to be row 0: FShown starts at 0 and FColor starts invalid, which is this row.
    addItem(Swatch(QColor()), QStringLiteral("Default"), QColor());
    for (const TNamed& n : named) addItem(Swatch(n.Color), QLatin1String(n.Name), n.Color);
    addItem(QStringLiteral("Custom..."));
    setItemData(count() - 1, true, kCustomRole);
    connect(this, &QComboBox::activated, this, [this](int AIndex) { Activated(AIndex); });
}

// Reuses the row marked 2, so at most one custom colour is listed. At first "Custom..." is row 25:
// the new row takes 25 and "Custom..." moves to 26. The next call finds the mark at 25 and returns
// it.
int TColorPickBox::CustomSlot() {
    // The custom colour's own item sits just before "Custom...".
    const int last = count() - 1;
    if (last > 0 && itemData(last - 1, kCustomRole).toInt() == 2) return last - 1;
    insertItem(last, QString());
    setItemData(last, 2, kCustomRole);
    return last;
}

// The first row with the same RGB wins, so a palette colour equal to white selects "White", not
// "Window".
void TColorPickBox::setColor(const QColor& AColor) {
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i) {
        if (itemData(i, kCustomRole).toInt() == 1) continue;
        const QColor c = itemData(i).value<QColor>();
        if (c.isValid() == AColor.isValid() && (!c.isValid() || c.rgb() == AColor.rgb())) found = i;
    }
    if (found < 0) {
        found = CustomSlot();
        setItemText(found, AColor.name(QColor::HexRgb).toUpper());
        setItemIcon(found, Swatch(AColor));
        setItemData(found, AColor);
    }
    FShown = found;
    setCurrentIndex(found);
    // Setting the same colour again moves no state and emits nothing.
    if (FColor != AColor || FColor.isValid() != AColor.isValid()) {
        FColor = AColor;
        emit colorChanged(FColor);
    }
}

void TColorPickBox::Activated(int AIndex) {
    if (itemData(AIndex, kCustomRole).toInt() == 1) {
        // The box already stands on "Custom...". Going back first leaves the old row selected if
        // the dialog is cancelled.
        setCurrentIndex(FShown);
        PickCustom();
        return;
    }
    setColor(itemData(AIndex).value<QColor>());
}

void TColorPickBox::PickCustom() {
    TProfile* profile = com_settings::CurrentProfile();
    QStringList custom = profile ? profile->CustomColors : QStringList();
    // "Default" has no value to pass, so the dialog then starts from black.
    qint32 value = FColor.isValid() ? ToTColor(FColor) : 0;
    if (!ui::service().colorDialog(value, custom)) return;
    // The dialog worked on a copy, so cancelling leaves the profile's list as it was.
    if (profile) profile->CustomColors = custom;
    setColor(FromTColor(value));
}
