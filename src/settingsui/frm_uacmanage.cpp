/*
 * Edits the shared user list and the login requirement. Changes go straight into the objects of
 * UAC::Users, not into a copy: EditIdx names the user whose details are shown, and StoreDetails
 * moves the fields into that user before another is chosen, one is added or OK saves. Writing to
 * storage is left to btOKClick. The code relies on list rows and user indexes being equal, and on
 * index 0 being the administrator account.
 */
#include "frm_uacmanage.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "cv_uac.h"
#include "hv_utils_ui.h"
#include "ui_frm_uacmanage.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

TUACManageFrm::TUACManageFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TUACManageFrm>()) {
    FUi->setupUi(this);
    lbUsers = FUi->lbUsers;
    edUsername = FUi->edUsername;
    edPassword = FUi->edPassword;
    chShowPassword = FUi->chShowPassword;
    chDefaultUser = FUi->chDefaultUser;
    chRequireLogin = FUi->chRequireLogin;
    pnDetails = FUi->pnDetails;
    // The position in this list is the permission's bit number: chAdmin is bit 0 (value 1),
    // chClose bit 1 (value 2), chCartWall bit 18. Reordering the boxes would give stored
    // permissions another meaning, and AdminTicked relies on chAdmin coming first.
    Rights = {FUi->chAdmin,     FUi->chClose,      FUi->chSettings,       FUi->chBroadcast,    FUi->chScheduler,
              FUi->chRunNow,    FUi->chProfile,    FUi->chProfileDelete,  FUi->chPlayback,     FUi->chDSP,
              FUi->chMoveUI,    FUi->chAddDelTabs, FUi->chPlaylistLayout, FUi->chEditPlaylist, FUi->chPlGen,
              FUi->chAds,       FUi->chLibrary,    FUi->chLogo,           FUi->chCartWall};
    pnDetails->setVisible(false);
    // Rows also change while FillList rebuilds the list; the flag keeps that from storing or
    // loading details.
    connect(lbUsers, &QListWidget::currentRowChanged, this, [this](int ARow) {
        if (!FFilling) UserChosen(ARow);
    });
    connect(FUi->btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(FUi->btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->btHelp, &QPushButton::clicked, this, [] {
        hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/user_account_management.htm"));
    });
    connect(chShowPassword, &QCheckBox::toggled, this,
            [this](bool AShown) { edPassword->setEchoMode(AShown ? QLineEdit::Normal : QLineEdit::Password); });
    connect(FUi->chAdmin, &QCheckBox::toggled, this, [this] { AdminTicked(); });
    // Uses clicked because it reports the operator's action alone: the setChecked calls in
    // FormShow and in the handler do not come back here.
    connect(chRequireLogin, &QCheckBox::clicked, this, [this](bool AOn) { chRequireLoginClick(AOn); });
}

TUACManageFrm::~TUACManageFrm() = default;

void TUACManageFrm::showEvent(QShowEvent* AEvent) {
    // Set up once: a window can get further show events, for instance when restored from
    // minimised, and refilling the list then would lose the selection.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TUACManageFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("UACManage"), false);
    com_settings::ApplyAuxFont(this);
    FillList();
    const TSystemIni* s = com_settings::SystemIni();
    chRequireLogin->setChecked(s && s->RequireLogin);
    // A damaged store is kept for its repair and not saved over: the administrator learns it
    // before editing users that cannot be stored.
    if (!UAC::StoreError().isEmpty())
        QTimer::singleShot(0, this, [this] {
            // The zero timer lets the show event finish first, so the message does not run its own
            // event loop in the middle of it.
            hv_utils::MyMessageBox(QStringLiteral("The stored user list is damaged (%1): %2 user(s) could be read. "
                                                  "Changes to the users cannot be saved until it is repaired.")
                                       .arg(UAC::StoreError())
                                       .arg(UAC::Users()->Count()),
                                   windowTitle(), ui::MB_ICONWARNING);
        });
}

// Adds the users in index order, which keeps row and index equal, and ends with no row selected. A
// caller that wants a user opened selects the row afterwards.
void TUACManageFrm::FillList() {
    FFilling = true;
    lbUsers->clear();
    const TUACUsers* users = UAC::Users();
    for (int i = 0; i < users->Count(); ++i) lbUsers->addItem(users->GetItem(i)->Username);
    // No row is current, set through the view: a list with no current row that takes the
    // focus would make its first row current (and so choose that user) otherwise.
    static_cast<QAbstractItemView*>(lbUsers)->setCurrentIndex(QModelIndex());
    FFilling = false;
}

// The other rights are disabled, not cleared, for an administrator: their ticks remain,
// StoreDetails still saves them, and they count again when the administrator right is removed.
void TUACManageFrm::AdminTicked() {
    const bool admin = FUi->chAdmin->isChecked();
    for (size_t i = 1; i < Rights.size(); ++i) Rights[i]->setEnabled(!admin);
}

// The order of the steps matters: the fields still belong to the old user and must be stored
// before EditIdx moves and they are overwritten. Going from row 1 to row 2 stores into user 1,
// then loads user 2. An index outside the list becomes -1, which hides the details.
void TUACManageFrm::UserChosen(int AIndex) {
    TUACUsers* users = UAC::Users();
    // 1.
    if (EditIdx != -1) StoreDetails(EditIdx);
    // 2.
    EditIdx = AIndex >= 0 && AIndex < users->Count() ? AIndex : -1;
    pnDetails->setVisible(EditIdx != -1);
    FUi->lbNoUser->setVisible(EditIdx == -1);
    if (EditIdx == -1) return;
    // 3.
    const TUACUser* u = users->GetItem(EditIdx);
    edUsername->setText(u->Username);
    // The stored password is not shown; the field starts empty, which StoreDetails reads as
    // "unchanged".
    edPassword->clear();
    chShowPassword->setChecked(false);
    chDefaultUser->setChecked(u->DefaultUser);
    // Ticks the box of each set bit: a value of 5 (1 + 4) ticks boxes 0 and 2, chAdmin and
    // chSettings.
    for (size_t bit = 0; bit < Rights.size(); ++bit)
        Rights[bit]->setChecked(u->Permissions.testFlag(static_cast<TUACPerm>(1 << bit)));
    // The first account's administrator right cannot be changed here.
    FUi->chAdmin->setEnabled(EditIdx != 0);
    AdminTicked();
    // 4.
    const TUACUser* cur = UAC::CurrentUser();
    // Another administrator cannot change the first account's password: the field turns read-only,
    // and StoreDetails skips a read-only field.
    const bool locked = EditIdx == 0 && UAC::HasPerm(ucAdmin, false) && cur && cur->Username != u->Username;
    edPassword->setReadOnly(locked);
    chShowPassword->setVisible(!locked);
}

// The fields must be showing this very user, since whatever they contain is written into it;
// callers pass EditIdx for that reason.
void TUACManageFrm::StoreDetails(int AIndex) {
    TUACUsers* users = UAC::Users();
    if (AIndex < 0 || AIndex >= users->Count()) return;
    TUACUser* u = users->GetItem(AIndex);
    u->Username = edUsername->text();
    // Empty: the stored password stays.
    if (!edPassword->isReadOnly() && !edPassword->text().isEmpty()) u->Password = edPassword->text();
    if (chDefaultUser->isChecked()) {
        // Clearing the mark on all users first keeps at most one default user.
        for (int i = 0; i < users->Count(); ++i) users->GetItem(i)->DefaultUser = false;
        u->DefaultUser = true;
    } else {
        u->DefaultUser = false;
    }
    TUACPerms perms;
    // The permissions are rebuilt from the boxes alone, so a bit without a box is not carried
    // over.
    for (size_t bit = 0; bit < Rights.size(); ++bit)
        if (Rights[bit]->isChecked()) perms |= static_cast<TUACPerm>(1 << bit);
    u->Permissions = perms;
    if (QListWidgetItem* item = lbUsers->item(AIndex)) item->setText(u->Username);
}

void TUACManageFrm::btAddClick() {
    TUACUsers* users = UAC::Users();
    if (EditIdx != -1) StoreDetails(EditIdx);
    // The old details are stored by now. With -1, the UserChosen call triggered by selecting the
    // new row goes straight to loading the new user.
    EditIdx = -1;
    TUACUser* u = users->Add();
    // The count includes the user just added: with two users before, the new one is "User3".
    u->Username = QStringLiteral("User%1").arg(users->Count());
    FillList();
    lbUsers->setCurrentRow(users->Count() - 1);
}

void TUACManageFrm::btDeleteClick() {
    const QString caption = QStringLiteral("Delete User");
    // The user deleted is the one whose details are shown. Index 0, no selection (-1) and the
    // logged-in user are refused before the confirmation is asked.
    const int row = EditIdx;
    TUACUsers* users = UAC::Users();
    if (row == 0) {
        hv_utils::MyMessageBox(QStringLiteral("Can not delete admin user."), caption, ui::MB_ICONERROR);
        return;
    }
    if (row < 0 || row >= users->Count()) {
        hv_utils::MyMessageBox(QStringLiteral("No user selected."), caption, ui::MB_ICONERROR);
        return;
    }
    if (users->GetItem(row) == UAC::CurrentUser()) {
        hv_utils::MyMessageBox(QStringLiteral("Can not delete currently logged in user."), caption, ui::MB_ICONERROR);
        return;
    }
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], caption, ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    users->Delete(row);
    // Must be reset: the following users have moved up by one, and the next UserChosen would
    // otherwise write the deleted user's fields into the one now at this index.
    EditIdx = -1;
    FillList();
    // FillList keeps its row changes from UserChosen, so the details are hidden by hand here.
    pnDetails->setVisible(false);
    FUi->lbNoUser->setVisible(true);
}

bool TUACManageFrm::AdministratorHasPassword() const {
    // A password typed into its field counts (the field is the first user's while it is shown).
    if (EditIdx == 0 && !edPassword->isReadOnly() && !edPassword->text().isEmpty()) return true;
    const TUACUsers* users = UAC::Users();
    // The count is tested first, so an empty list gives false and does not ask for user 0.
    return users->Count() > 0 && !cv_uac::HasNoPassword(users->GetItem(0)->Password);
}

void TUACManageFrm::chRequireLoginClick(bool AOn) {
    // A login is not required while the administrator account could log in without a password.
    if (AOn && !AdministratorHasPassword()) {
        chRequireLogin->setChecked(false);
        hv_utils::MyMessageBox(QStringLiteral("Give the administrator account a password before requiring users to log in."),
                               QStringLiteral("Users"), ui::MB_ICONWARNING);
        return;
    }
    // Takes effect in the settings object at once; btOKClick writes it to system.ini.
    if (TSystemIni* s = com_settings::SystemIni()) s->RequireLogin = AOn;
}

void TUACManageFrm::btOKClick() {
    // The shown user's last edits exist only in the fields until now, so they must be stored
    // before WriteUsers.
    if (EditIdx != -1) StoreDetails(EditIdx);
    UAC::WriteUsers();
    if (TSystemIni* s = com_settings::SystemIni()) s->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
    // Tested after the write attempt. The system settings are saved regardless of a damaged user
    // store, and the dialog closes after the message.
    if (!UAC::StoreError().isEmpty())
        hv_utils::MyMessageBox(
            QStringLiteral("The user list was not saved: the stored list is damaged (%1).").arg(UAC::StoreError()),
            windowTitle(), ui::MB_ICONERROR);
    accept();
}

namespace frm_uacmanage {

void ShowUsersDialog() {
    TUACManageFrm dlg(nullptr);
    dlg.exec();
}

} // namespace frm_uacmanage
