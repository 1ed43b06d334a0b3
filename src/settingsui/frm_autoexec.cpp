/*
 * Edits the start-up commands as a working copy held in a list widget. The constructor fills the
 * rows from the player settings, the buttons change only those rows, and btOKClick writes them
 * back in row order. Closing the dialog any other way drops the copy. The settings are changed in
 * memory only.
 */
#include "frm_autoexec.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "frames_services.h"
#include "hv_utils_ui.h"
#include "ui_frm_autoexec.h"
#include "ui_service.h"

#include <QIcon>
#include <QListWidget>
#include <QPushButton>

TAutoexecFrm::TAutoexecFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TAutoexecFrm>()) {
    FUi->setupUi(this);
    lbCommands = FUi->lbCommands;
    btAdd = FUi->btAdd;
    btEdit = FUi->btEdit;
    btDelete = FUi->btDelete;
    btOK = FUi->btOK;
    btAdd->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    btEdit->setIcon(QIcon::fromTheme(QStringLiteral("document-edit")));
    btDelete->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    com_settings::TranslateForm(this, QStringLiteral("AutoexecStartup"), false);
    com_settings::ApplyAuxFont(this);
    if (const TSystemIni* s = com_settings::SystemIni(); s && s->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(this);
    if (const TPlayerIni* p = com_settings::PlayerIni()) lbCommands->addItems(p->AutostartCommands);
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
}

TAutoexecFrm::~TAutoexecFrm() = default;

// Eight characters are cut because that is the length of ".command": "Play.command" becomes
// "Play". A missing or cancelled dialog adds nothing.
void TAutoexecFrm::btAddClick() {
    const auto& dialog = frames_services::Services().CommandDialog;
    QString command;
    if (!dialog || !dialog(this, command)) return;
    if (command.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) command.chop(8);
    lbCommands->addItem(command);
}

// Works on exactly one selected row; whatever the input box returns becomes its text.
void TAutoexecFrm::btEditClick() {
    const QList<QListWidgetItem*> selected = lbCommands->selectedItems();
    const auto& box = frames_services::Services().MyInputBox;
    if (selected.size() != 1 || !box) return;
    selected[0]->setText(box(QStringLiteral("Edit"), QString(), selected[0]->text()));
}

// Deleting a QListWidgetItem also takes it out of its list. The selection was copied beforehand,
// so the loop is not disturbed as rows vanish.
void TAutoexecFrm::btDeleteClick() {
    const QList<QListWidgetItem*> selected = lbCommands->selectedItems();
    if (selected.isEmpty()) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QString(), ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES) return;
    qDeleteAll(selected);
}

QStringList TAutoexecFrm::Lines() const {
    QStringList out;
    for (int i = 0; i < lbCommands->count(); ++i) out << lbCommands->item(i)->text();
    return out;
}

// Without player settings nothing is stored, but the dialog still closes.
void TAutoexecFrm::btOKClick() {
    if (TPlayerIni* p = com_settings::PlayerIni()) p->AutostartCommands = Lines();
    accept();
}

namespace frm_autoexec {

void ShowStartupCommands(QWidget* AOwner) {
    TAutoexecFrm dlg(AOwner);
    dlg.exec();
}

} // namespace frm_autoexec
