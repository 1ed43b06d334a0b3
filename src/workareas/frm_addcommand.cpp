/*
 * Offers a list of command words in an editable box and turns the chosen or typed line into an
 * item text. On OK, accept() passes the line through CommandItemText and leaves the result in
 * FName, which the caller reads after the dialog closes; on Cancel FName is not touched.
 */
#include "frm_addcommand.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "cv_utils_commands.h"
#include "tool_dialog_kit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TInsCommandFrm::TInsCommandFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("InsCommandFrm"));
    setWindowTitle(QStringLiteral("Insert command"));
    Label1 = new QLabel(QStringLiteral("Command:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(15);
    ComboBox1->setMinimumWidth(320);
    // Entries that end in a blank expect an argument to be typed after them. The box is editable,
    // so a line outside this list can be entered as well.
    ComboBox1->addItems({QStringLiteral("stop"), QStringLiteral("scheduler on"), QStringLiteral("scheduler off"),
                         QStringLiteral("connect"), QStringLiteral("disconnect"), QStringLiteral("run "),
                         QStringLiteral("setvol "), QStringLiteral("getfile "), QStringLiteral("clearplaylist"),
                         QStringLiteral("set repeat_list on"), QStringLiteral("set repeat_list off"),
                         QStringLiteral("playrequestedsong"), QStringLiteral("stopoverlays"), QStringLiteral("eqpreset "),
                         QStringLiteral("relaystop"), QStringLiteral("resetplayedstate")});
    ComboBox1->setCurrentIndex(0);
    Label1->setBuddy(ComboBox1);
    kit::NameAfterLabel(ComboBox1, Label1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addWidget(ComboBox1);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/scheduler_commands.htm"), &btHelp));
    setTabOrder(ComboBox1, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);
}

void TInsCommandFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddCommand.Captions"), false);
    com_settings::ApplyAuxFont(this);
    kit::NameAfterLabel(ComboBox1, Label1);
    QDialog::showEvent(AEvent);
}

// Static, so a line can be converted without opening the dialog. The folder test comes first: an
// existing folder whose name begins like a command stays a plain path. If ParseCommand knows
// "setvol 50", the result is "setvol 50.command"; a line it answers with 0 comes back unchanged.
QString TInsCommandFrm::CommandItemText(const QString& ALine) {
    if (!QFileInfo(ALine).isDir() && cv_utils::ParseCommand(ALine) != 0) return ALine + QStringLiteral(".command");
    return ALine;
}

void TInsCommandFrm::accept() {
    // Stored before the base call closes the dialog, so FName is ready when exec() returns.
    FName = CommandItemText(ComboBox1->currentText());
    QDialog::accept();
}
