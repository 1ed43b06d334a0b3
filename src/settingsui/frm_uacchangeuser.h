// The login dialog ("Log In"): a user chosen from the list and the password typed; a
// successful UAC::Login closes it. Opened by the main window's "Lock" (it cannot be closed
// without a login: no close button, Alt+F4 and Escape refused) and "Switch user..." (it can).
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TUACLogin;
}
class QComboBox;
class QLineEdit;

class TUACLogin : public QDialog {
    Q_OBJECT
public:
    explicit TUACLogin(QWidget* AParent = nullptr);
    ~TUACLogin() override;

    // Whether the window may close without a successful login.
    bool FAllowClose = false;
    bool LoggedIn() const { return FLoggedIn; }

    void FormShow();
    // UAC::Login with the chosen name and typed password; a failure says so, empties the
    // field and keeps the focus there.
    void btLoginClick();
    void reject() override;

    QComboBox* cbUser = nullptr;
    QLineEdit* edPassword = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TUACLogin> FUi;
    bool FShown = false;
    bool FLoggedIn = false;
};

namespace frm_uacchangeuser {
// Shows the login dialog modally; true when a user logged in.
bool ShowLoginDialog(bool AAllowClose);
} // namespace frm_uacchangeuser
