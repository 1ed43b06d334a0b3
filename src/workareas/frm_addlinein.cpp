/*
 * Lets the user pick one of three line inputs with a duration and a title, and writes them as a
 * file name in the data folder followed by the length in seconds. ShowAddLineInDialog does the
 * whole round trip: it splits an existing item into the controls, runs the dialog modally and
 * joins the values again on OK. The class itself only builds and translates the controls, and it
 * checks no input, so a duration of 0 is accepted.
 */
#include "frm_addlinein.h"

#include "com_settings_current.h"
#include "com_settings_datafolder.h"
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

TFrmAddLineIn::TFrmAddLineIn(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("FrmAddLineIn"));
    setWindowTitle(QStringLiteral("Line Input"));
    Label1 = new QLabel(QStringLiteral("Input:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    chInput = new QComboBox(this);
    chInput->setObjectName(QStringLiteral("chInput"));
    chInput->addItems({QStringLiteral("Input 1"), QStringLiteral("Input 2"), QStringLiteral("Input 3")});
    Label1->setBuddy(chInput);
    kit::NameAfterLabel(chInput, Label1);
    Label2 = new QLabel(QStringLiteral("Duration:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto* lm = new QLabel(QStringLiteral("min"), this);
    lm->setObjectName(QStringLiteral("Label3"));
    auto* ls = new QLabel(QStringLiteral("sec"), this);
    ls->setObjectName(QStringLiteral("Label4"));
    edMinutes = kit::NumberBox(this, "edMinutes", 0, 6000, lm);
    edSeconds = kit::NumberBox(this, "edSeconds", 0, 6000, ls);
    Label5 = new QLabel(QStringLiteral("Title:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Edit3 = new QComboBox(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEditable(true);
    Edit3->setInsertPolicy(QComboBox::NoInsert);
    Edit3->setMinimumWidth(260);
    Label5->setBuddy(Edit3);
    kit::NameAfterLabel(Edit3, Label5);
    auto* duration = new QHBoxLayout;
    duration->addWidget(edMinutes);
    duration->addWidget(lm);
    duration->addWidget(edSeconds);
    duration->addWidget(ls);
    duration->addStretch();
    auto* form = new QFormLayout;
    form->addRow(Label1, chInput);
    form->addRow(Label2, duration);
    form->addRow(Label5, Edit3);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(chInput, edMinutes);
    setTabOrder(edMinutes, edSeconds);
    setTabOrder(edSeconds, Edit3);
    setTabOrder(Edit3, btOK);
    setTabOrder(btOK, btCancel);
}

void TFrmAddLineIn::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddLineIn.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // Repeated after the translation, which may have given the labels new texts.
    kit::NameAfterLabel(chInput, Label1);
    kit::NameAfterLabel(Edit3, Label5);
    QDialog::showEvent(AEvent);
}

namespace frm_addlinein {

bool ShowAddLineInDialog(QString& ItemText, QString& Title, bool HideTitle, const QString& Item,
                         const QString& ItemTitle) {
    // Both results stay empty after Cancel. Item and ItemTitle must be other strings than the
    // results, since clearing would empty them as well.
    ItemText.clear();
    Title.clear();
    TFrmAddLineIn dlg(kit::DialogOwner());
    if (HideTitle) {
        dlg.Label5->hide();
        dlg.Edit3->hide();
    }
    if (!Item.isEmpty()) {
        // The item's input number counts from 1 and the combo box from 0. An answer of 0 or less
        // also selects "Input 1".
        dlg.chInput->setCurrentIndex(std::max(0, hv_utils::GetLineInIndex(Item) - 1));
        const qint64 seconds = hv_utils::GetPauseDuration(Item) / 1000;
        // There is no hours box, so the minutes run past 59: 3725 seconds show as 62 min 5 sec.
        // The limit matches the box's maximum and is applied in 64 bits, before the value is
        // narrowed to int.
        dlg.edMinutes->setValue(int(std::min<qint64>(seconds / 60, 6000)));
        dlg.edSeconds->setValue(int(seconds % 60));
    }
    kit::FillTitleHistory(dlg.Edit3);
    // Set after the history is filled, because adding entries to an empty combo box can change its
    // text. Unlike the input and duration, the title is loaded for a new item too.
    dlg.Edit3->setEditText(ItemTitle);
    if (dlg.exec() != QDialog::Accepted) return false;
    // Read even when HideTitle hid the box, so the caller then gets ItemTitle back.
    Title = dlg.Edit3->currentText();
    kit::RememberTitle(Title);
    static const char* const names[] = {"line.in", "line2.in", "line3.in"};
    const int input = dlg.chInput->currentIndex();
    // Any index other than 1 or 2, including -1 for no selection, falls back to the first name, so
    // the array is never read out of range. DataFolder() is joined without adding a separator.
    // Input 2 with 1 min 30 sec ends in "line2.in #90".
    ItemText = com_settings::DataFolder() + QLatin1String(names[input == 1 || input == 2 ? input : 0]) +
               QStringLiteral(" #%1").arg(dlg.edMinutes->value() * 60 + dlg.edSeconds->value());
    return true;
}

} // namespace frm_addlinein
