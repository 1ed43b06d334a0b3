/*
 * Asks for a pause length and a title and hands the pause back as item text. ShowTimedPauseDialog
 * builds the dialog, loads the item being edited, runs it modally and, on OK, reads the fields
 * back; the form itself holds just the widgets and their captions.
 */
#include "frm_pause.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_items.h"
#include "tool_dialog_kit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TTimedPauseFrm::TTimedPauseFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TimedPauseFrm"));
    setWindowTitle(QStringLiteral("Timed pause"));
    Label1 = new QLabel(QStringLiteral("Pause length:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* ls = new QLabel(QStringLiteral("sec"), this);
    ls->setObjectName(QStringLiteral("Label2"));
    edSeconds = kit::NumberBox(this, "edSeconds", 1, 30000, Label1);
    edSeconds->setValue(1);
    Label5 = new QLabel(QStringLiteral("Title:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Edit3 = new QComboBox(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEditable(true);
    // Typed text stays out of the list; a title enters the history through RememberTitle after OK.
    Edit3->setInsertPolicy(QComboBox::NoInsert);
    Edit3->setMinimumWidth(260);
    Label5->setBuddy(Edit3);
    kit::NameAfterLabel(Edit3, Label5);
    auto* length = new QHBoxLayout;
    length->addWidget(edSeconds);
    length->addWidget(ls);
    length->addStretch();
    auto* form = new QFormLayout;
    form->addRow(Label1, length);
    form->addRow(Label5, Edit3);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(edSeconds, Edit3);
    setTabOrder(Edit3, btOK);
    setTabOrder(btOK, btCancel);
}

void TTimedPauseFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddPause.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // The accessible names come from the label texts, so they are taken again once the labels are
    // translated.
    kit::NameAfterLabel(edSeconds, Label1);
    kit::NameAfterLabel(Edit3, Label5);
    QDialog::showEvent(AEvent);
}

namespace frm_pause {

// Both results are cleared before Item is read, so a caller must not pass one string as both input
// and output. On Cancel they stay empty.
bool ShowTimedPauseDialog(QString& ItemText, QString& Title, const QString& Item, const QString& ItemTitle) {
    ItemText.clear();
    Title.clear();
    TTimedPauseFrm dlg(kit::DialogOwner());
    if (!Item.isEmpty()) {
        // Milliseconds to whole seconds: 90500 gives 90. The cap comes before the cast to int, so
        // a huge length cannot overflow.
        dlg.edSeconds->setValue(int(std::min<qint64>(hv_utils::GetPauseDuration(Item) / 1000, 30000)));
        dlg.Edit3->setEditText(ItemTitle);
    }
    kit::FillTitleHistory(dlg.Edit3);
    dlg.Edit3->setEditText(Item.isEmpty() ? QString() : ItemTitle);
    if (dlg.exec() != QDialog::Accepted) return false;
    Title = dlg.Edit3->currentText();
    kit::RememberTitle(Title);
    ItemText = QStringLiteral("pause #%1").arg(dlg.edSeconds->value());
    return true;
}

} // namespace frm_pause
