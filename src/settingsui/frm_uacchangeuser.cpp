#include "frm_uacchangeuser.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "cv_uac.h"
#include "hv_utils_ui.h"
#include "job_hooks.h"
#include "ui_frm_uacchangeuser.h"
#include "ui_service.h"

#include <QCloseEvent>

TUACLogin::TUACLogin(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TUACLogin>()) {
    FUi->setupUi(this);
    cbUser = FUi->cbUser;
    edPassword = FUi->edPassword;
    connect(FUi->btLogin, &QPushButton::clicked, this, [this] { btLoginClick(); });
}

TUACLogin::~TUACLogin() = default;

void TUACLogin::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TUACLogin::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("UACLogin"), false);
    com_settings::ApplyAuxFont(this);
    cbUser->clear();
    const TUACUsers* users = UAC::Users();
    for (int i = 0; i < users->Count(); ++i) cbUser->addItem(users->GetItem(i)->Username);
    int sel = 0;
    if (const TUACUser* cur = UAC::CurrentUser()) sel = std::max(0, cbUser->findText(cur->Username));
    cbUser->setCurrentIndex(cbUser->count() > 0 ? sel : -1);
    edPassword->setFocus();
}

void TUACLogin::btLoginClick() {
    bool noPassword = false;
    const QString typed = edPassword->text();
    if (UAC::Login(cbUser->currentText(), typed, &noPassword)) {
        FLoggedIn = true;
        FAllowClose = true;
        accept();
        // While a login is required only the administrator account logs in without a password.
        const TSystemIni* sys = com_settings::SystemIni();
        if (typed.isEmpty() && sys && sys->RequireLogin)
            hv_utils::MyMessageBox(QStringLiteral("The administrator account has no password. Set one in User > Manage users."),
                                   QStringLiteral("UAC"), ui::MB_ICONWARNING);
        return;
    }
    hv_utils::MyMessageBox(noPassword ? QStringLiteral("This account has no password. An administrator must set one before it can log in.")
                                      : QStringLiteral("Password is incorrect."),
                           QStringLiteral("UAC"), ui::MB_ICONERROR);
    edPassword->clear();
    edPassword->setFocus();
}

void TUACLogin::reject() {
    if (FAllowClose || program_closing::IsClosing()) QDialog::reject();
}

// A dialog that may not be closed without a login still goes when the program closes (the
// application's quit closes every window first, and one that refused would keep the
// program from ending).
void TUACLogin::closeEvent(QCloseEvent* AEvent) {
    if (!FAllowClose && !program_closing::IsClosing()) {
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}

namespace frm_uacchangeuser {

bool ShowLoginDialog(bool AAllowClose) {
    TUACLogin dlg(nullptr);
    dlg.FAllowClose = AAllowClose;
    // Without the system menu there is no close button.
    if (!AAllowClose)
        dlg.setWindowFlags((dlg.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));
    dlg.exec();
    return dlg.LoggedIn();
}

} // namespace frm_uacchangeuser
