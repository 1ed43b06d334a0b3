/*
 * Lets the user choose where the database lives, in one of two modal dialogs picked by
 * ShowDatabaseSettings. Each constructor copies the system settings into its controls, and only
 * the OK handler writes them back, so cancelling leaves the settings as they were. Neither dialog
 * reopens the database; the caller learns from the result whether OK was pressed.
 */
#include "frm_dbsettings.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "db_sqlite.h"
#include "hv_utils_ui.h"
#include "ui_frm_mysql.h"
#include "ui_frm_sqlite.h"
#include "ui_service.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TMySqlFrm::TMySqlFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TMySqlFrm>()) {
    FUi->setupUi(this);
    edHost = FUi->edHost;
    edUser = FUi->edUser;
    edPass = FUi->edPass;
    edDatabase = FUi->edDatabase;
    btTest = FUi->btTest;
    btOK = FUi->btOK;
    hv_utils::SetDefaultFormFont(this);
    if (const TSystemIni* s = com_settings::SystemIni()) {
        edHost->setText(s->MySqlHost);
        edUser->setText(s->MySqlUser);
        edPass->setText(s->MySqlPass);
        edDatabase->setText(s->MySqlDatabase);
    }
    connect(btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
}

TMySqlFrm::~TMySqlFrm() = default;

// Tests the values as typed, before they are stored, so a connection can be tried and then
// cancelled without touching the settings.
void TMySqlFrm::btTestClick() {
    QString error;
    bool ok = false;
    if (dmSQLite) {
        ok = dmSQLite->TestConnect(edHost->text(), edUser->text(), edPass->text(), edDatabase->text(), error);
    } else {
        // Without the shared module, a local one serves this single test and is destroyed at the
        // end of the block.
        TdmSQLite module;
        ok = module.TestConnect(edHost->text(), edUser->text(), edPass->text(), edDatabase->text(), error);
    }
    if (ok) hv_utils::MyMessageBox(QStringLiteral("Connection successful."), QStringLiteral("MySQL"), ui::MB_ICONINFORMATION);
    else hv_utils::MyMessageBox(QStringLiteral("Error: ") + error, QStringLiteral("MySQL"), ui::MB_ICONERROR);
}

void TMySqlFrm::btOKClick() {
    // Without system settings nothing is stored, yet the dialog still closes as accepted.
    if (TSystemIni* s = com_settings::SystemIni()) {
        s->MySqlHost = edHost->text();
        s->MySqlUser = edUser->text();
        s->MySqlPass = edPass->text();
        s->MySqlDatabase = edDatabase->text();
    }
    accept();
}

TSQLiteFrm::TSQLiteFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TSQLiteFrm>()) {
    FUi->setupUi(this);
    rbShared = FUi->rbShared;
    rbDedicated = FUi->rbDedicated;
    edShared = FUi->edShared;
    edDedicated = FUi->edDedicated;
    btOK = FUi->btOK;
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Database.Captions"), false);
    const TSystemIni* s = com_settings::SystemIni();
    (s && s->SQLitePathDedicated ? rbDedicated : rbShared)->setChecked(true);
    // The argument true asks for the shared path, the opposite sense of SQLitePathDedicated. Both
    // paths are only displayed: btOKClick stores the choice of button and does not read these
    // boxes.
    edShared->setText(QDir::toNativeSeparators(com_settings::GetTracksDBFileName(true)));
    edDedicated->setText(QDir::toNativeSeparators(com_settings::GetTracksDBFileName(false)));
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
}

TSQLiteFrm::~TSQLiteFrm() = default;

void TSQLiteFrm::btOKClick() {
    if (TSystemIni* s = com_settings::SystemIni()) s->SQLitePathDedicated = rbDedicated->isChecked();
    accept();
}

namespace frm_dbsettings {

bool ShowDatabaseSettings(QWidget* AOwner, int AStorageItem) {
    // Item 2 opens the MySQL dialog; every other value opens the SQLite one.
    if (AStorageItem == 2) {
        TMySqlFrm dlg(AOwner);
        return dlg.exec() == QDialog::Accepted;
    }
    TSQLiteFrm dlg(AOwner);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace frm_dbsettings
