/*
 * Asks for a column and a row count and passes them to the cart panel. The dialog only holds the
 * two boxes; ChangeCartGrid fills them, runs it and applies the result after OK.
 */
#include "frm_resizecart.h"

#include "HvCartPanel.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TResizeCartFrm::TResizeCartFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("ResizeCartFrm"));
    setWindowTitle(QStringLiteral("Resize Cart Wall"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    auto* form = new QFormLayout;
    auto spin = [&](const char* AName, const char* ALabel, const QString& ACaption) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(AName));
        // The box enforces the range, so the values are not checked again before ResizeGrid.
        box->setRange(1, 20);
        auto* label = new QLabel(ACaption, this);
        label->setObjectName(QLatin1String(ALabel));
        label->setBuddy(box);
        form->addRow(label, box);
        return box;
    };
    UpDown1 = spin("UpDown1", "Label1", QStringLiteral("Columns:"));
    UpDown2 = spin("UpDown2", "Label2", QStringLiteral("Rows"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(buttons);
    // Ties the window to the layout's preferred size, so it refits when the translation and font
    // below change the captions.
    main->setSizeConstraint(QLayout::SetFixedSize);
    com_settings::TranslateForm(this, QStringLiteral("CartResize.Captions"), false);
    com_settings::ApplyAuxFont(this);
}

namespace frm_resizecart {

bool ChangeCartGrid(TCartPanel* Panel) {
    if (!Panel) return false;
    TResizeCartFrm dlg(Panel->window());
    // A count above 20 would be shown as 20, and OK would then apply 20.
    dlg.UpDown1->setValue(Panel->ColCount());
    dlg.UpDown2->setValue(Panel->RowCount());
    if (dlg.exec() != QDialog::Accepted) return false;
    // Columns go first, then rows. OK with unchanged counts still makes this call and returns
    // true.
    Panel->ResizeGrid(dlg.UpDown1->value(), dlg.UpDown2->value());
    return true;
}

} // namespace frm_resizecart
