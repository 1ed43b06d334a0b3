/*
 * Asks for the folder with the time sound files and returns it as a "saytime=" item.
 * ShowAddSayTimeDialog starts the box from the current profile, runs the dialog modally and, on
 * OK, writes the folder back to that profile before building the item. Cancel changes neither the
 * profile nor leaves an item text.
 */
#include "frm_addsaytime.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TAddSayTimeFrm::TAddSayTimeFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("AddSayTimeFrm"));
    setWindowTitle(QStringLiteral("Say time"));
    Label1 = new QLabel(QStringLiteral("Folder with time sound files:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(320);
    Label1->setBuddy(Edit1);
    kit::NameAfterLabel(Edit1, Label1);
    Button3 = kit::Button(this, "Button3", QStringLiteral("..."));
    Button3->setAccessibleName(QStringLiteral("Select folder"));
    connect(Button3, &QPushButton::clicked, this, [this] {
        QString folder;
        // The box is written only when a folder was chosen, so cancelling the selection keeps what
        // was typed.
        if (hv_utils::SelectFolder(folder)) Edit1->setText(folder);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(Edit1);
    row->addWidget(Button3);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(row);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/automatic_time_announcements.htm"), &btHelp));
    setTabOrder(Edit1, Button3);
    setTabOrder(Button3, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);
    com_settings::TranslateForm(this, QStringLiteral("AddSayTime.Captions"), false);
}

void TAddSayTimeFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddSayTime.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // The translation may have changed the label, so the box takes its name from it once more.
    kit::NameAfterLabel(Edit1, Label1);
    QDialog::showEvent(AEvent);
}

namespace frm_addsaytime {

bool ShowAddSayTimeDialog(QString& ItemText, QWidget* AOwner) {
    ItemText.clear();
    TAddSayTimeFrm dlg(AOwner ? AOwner : kit::DialogOwner());
    // There may be no current profile; the dialog then starts with an empty box and the folder is
    // not remembered. The pointer is fetched once, so OK stores into the profile that was current
    // when the dialog opened.
    TProfile* p = com_settings::CurrentProfile();
    if (p) dlg.Edit1->setText(p->LastTimeFolder);
    if (dlg.exec() != QDialog::Accepted) return false;
    if (p) p->LastTimeFolder = dlg.Edit1->text();
    // The text is used exactly as it stands in the box, without trimming or a check that the
    // folder exists.
    ItemText = QStringLiteral("saytime=") + dlg.Edit1->text();
    return true;
}

} // namespace frm_addsaytime
