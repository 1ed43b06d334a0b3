/*
 * Modal editor for the key sequence of a DTMF item. ShowDTMFGenDialog takes the sequence out of
 * the item, shows it for editing and puts the prefix back in front on OK.
 */
#include "frm_dtmfgen.h"

#include "com_settings_lang.h"
#include "hv_utils_items.h"
#include "tool_dialog_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TDTMFGenFrm::TDTMFGenFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("DTMFGenFrm"));
    setWindowTitle(QStringLiteral("DTMF Tone Generator"));
    Label1 = new QLabel(QStringLiteral("DTMF sequence (0-9, A-D, *, #):"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(260);
    Label1->setBuddy(Edit1);
    kit::NameAfterLabel(Edit1, Label1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addWidget(Edit1);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(Edit1, btOK);
    setTabOrder(btOK, btCancel);
}

void TDTMFGenFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("DtmfGen.Captions"), false);
    // The label may have a translated text by now, so the edit takes its name from it again.
    kit::NameAfterLabel(Edit1, Label1);
    QDialog::showEvent(AEvent);
}

namespace frm_dtmfgen {

bool ShowDTMFGenDialog(QString& ItemText, const QString& Item) {
    ItemText.clear();
    TDTMFGenFrm dlg(kit::DialogOwner());
    if (!Item.isEmpty()) dlg.Edit1->setText(hv_utils::GetDTMFSequence(Item));
    if (dlg.exec() != QDialog::Accepted) return false;
    // The text goes in as typed: 123# gives "DTMF=123#", and an empty box gives "DTMF=" alone.
    // After Cancel this line is not reached and ItemText stays empty.
    ItemText = QStringLiteral("DTMF=") + dlg.Edit1->text();
    return true;
}

} // namespace frm_dtmfgen
