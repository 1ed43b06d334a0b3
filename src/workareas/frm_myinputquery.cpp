/*
 * Asks for one line of text in a small modal dialog. MyInputBox and MyInputQuery both hand a copy
 * of the starting text to RunInputBox, which shows a TRenameFrm and changes the copy only on OK.
 * The two differ just in how they report Cancel.
 */
#include "frm_myinputquery.h"

#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "workareas_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TRenameFrm::TRenameFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("RenameFrm"));
    setWindowTitle(QStringLiteral("Rename"));
    edString = new QLineEdit(this);
    edString->setObjectName(QStringLiteral("edString"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(edString);
    main->addLayout(buttons);
    setTabOrder(edString, Button1);
    setTabOrder(Button1, Button2);
    // Fixed height, at least 200 wide.
    setMinimumWidth(hv_utils::ScaleDPI(200));
    resize(hv_utils::ScaleDPI(320), sizeHint().height());
    setFixedHeight(sizeHint().height());
}

// The order matters: the font and the translation come first, then the caller's caption replaces
// the translated title, and the height is fixed again because the new font can change the size
// hint.
void TRenameFrm::showEvent(QShowEvent* AEvent) {
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("RenameForm.Captions"), false);
    // Tests for null, not empty: a caption that was never set leaves the translated title.
    if (!Caption.isNull()) setWindowTitle(Caption);
    setFixedHeight(sizeHint().height());
    QDialog::showEvent(AEvent);
}

namespace frm_myinputquery {

namespace {

bool RunInputBox(const QString& ACaption, const QString& APrompt, QString& AValue) {
    // Without a main window the active window becomes the parent; if that is null too, the dialog
    // has no parent.
    QWidget* owner = workareas::Host().MainWindow();
    if (!owner) owner = QApplication::activeWindow();
    TRenameFrm dlg(owner);
    dlg.Caption = ACaption;
    dlg.edString->setText(AValue);
    dlg.edString->selectAll();
    dlg.edString->setAccessibleName(APrompt.isEmpty() ? ACaption : APrompt);
    if (dlg.exec() != QDialog::Accepted) return false;
    AValue = dlg.edString->text();
    return true;
}

} // namespace

// Confirming an emptied box returns the empty text, not ADefault, so the caller cannot tell Cancel
// from an unchanged text.
QString MyInputBox(const QString& ACaption, const QString& APrompt, const QString& ADefault) {
    QString value = ADefault;
    return RunInputBox(ACaption, APrompt, value) ? value : ADefault;
}

bool MyInputQuery(const QString& ACaption, const QString& APrompt, QString& AValue) {
    QString value = AValue;
    if (!RunInputBox(ACaption, APrompt, value)) return false;
    AValue = value;
    return true;
}

} // namespace frm_myinputquery
