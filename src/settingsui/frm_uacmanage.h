// The users dialog ("Users"): the accounts with their name, password, default flag and the
// 19 rights, add and delete, and whether users must log in. Edits act on the live user list;
// OK stores the last edit, writes the users (passwords hashed) and saves system.ini.
//
// The password field means "new password": empty keeps the stored hash, and "Show" reveals
// only what was typed. The first user's password is read-only (no "Show") for another
// administrator.
#pragma once
#include <QDialog>

#include <array>
#include <memory>

namespace Ui {
class TUACManageFrm;
}
class QCheckBox;
class QListWidget;
class QLineEdit;

class TUACManageFrm : public QDialog {
    Q_OBJECT
public:
    explicit TUACManageFrm(QWidget* AParent = nullptr);
    ~TUACManageFrm() override;

    // The user whose details show (-1: none).
    int EditIdx = -1;

    void FormShow();
    void FillList();
    // The details of AIndex, after storing those shown.
    void UserChosen(int AIndex);
    // The details panel into user AIndex.
    void StoreDetails(int AIndex);
    void btAddClick();
    void btDeleteClick();
    void btOKClick();
    // "Users must login": ticking it is refused while the administrator account (the first
    // user) has no password, neither stored nor typed into its field.
    void chRequireLoginClick(bool AOn);

    QListWidget* lbUsers = nullptr;
    QLineEdit* edUsername = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* chShowPassword = nullptr;
    QCheckBox* chDefaultUser = nullptr;
    QCheckBox* chRequireLogin = nullptr;
    QWidget* pnDetails = nullptr;
    // The right boxes by bit.
    std::array<QCheckBox*, 19> Rights{};

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void AdminTicked();
    bool AdministratorHasPassword() const;
    std::unique_ptr<Ui::TUACManageFrm> FUi;
    bool FShown = false;
    bool FFilling = false;
};

namespace frm_uacmanage {
// Shows the users dialog modally.
void ShowUsersDialog();
} // namespace frm_uacmanage
