/*
 * Lets the user type or browse for one command line and hands it back to the caller. ShowRunDialog
 * puts the caller's string in the box, runs the dialog modally and writes the box's text back only
 * on OK. The caption and the font are set in showEvent, not in the constructor, so they are
 * applied each time the dialog is shown.
 */
#include "frm_run.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_system.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TFrmRun::TFrmRun(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("FrmRun"));
    setWindowTitle(QStringLiteral("Select program"));
    Label1 = new QLabel(QStringLiteral("Program, document or address:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(320);
    Label1->setBuddy(Edit1);
    kit::NameAfterLabel(Edit1, Label1);
    Button1 = kit::Button(this, "Button1", QStringLiteral("Browse..."));
    // Programs here have no fixed extensions: every file may be chosen. The box holds a command
    // line, so the chosen file goes in as one word of it.
    connect(Button1, &QPushButton::clicked, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Open;
        r.filter = QStringLiteral("All files|*.*");
        QStringList files;
        // Cancelling the file dialog leaves the typed text alone; a chosen file replaces the whole
        // box, arguments included.
        if (ui::service().fileDialog(r, files) && !files.isEmpty()) Edit1->setText(hv_utils::QuoteCommandWord(files.first()));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(Edit1);
    row->addWidget(Button1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(row);
    // OkCancelRow fills btOK and btCancel, so it has to run before the setTabOrder calls that use
    // them.
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, btOK);
    setTabOrder(btOK, btCancel);
}

void TFrmRun::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("Run.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // Done again after TranslateForm, which may have given Label1 another caption.
    kit::NameAfterLabel(Edit1, Label1);
    QDialog::showEvent(AEvent);
}

namespace frm_run {

bool ShowRunDialog(QString& AProgram, QWidget* AOwner) {
    TFrmRun dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.Edit1->setText(AProgram);
    if (dlg.exec() != QDialog::Accepted) return false;
    AProgram = dlg.Edit1->text();
    return true;
}

} // namespace frm_run
