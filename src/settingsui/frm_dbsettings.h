// The library database dialogs: "MySQL" (server, user, masked password and database, with a
// connection test that stores nothing) and "SQLite" (the database file shared in the parent
// of the data folder, or dedicated in the data folder). Both write the system settings only
// on OK; the new database takes effect after a restart.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TMySqlFrm;
class TSQLiteFrm;
} // namespace Ui
class QLineEdit;
class QPushButton;
class QRadioButton;

class TMySqlFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMySqlFrm(QWidget* AParent = nullptr);
    ~TMySqlFrm() override;

    // "Test": a separate connection with the values typed; the answer in a box.
    void btTestClick();
    void btOKClick();

    QLineEdit* edHost = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPass = nullptr;
    QLineEdit* edDatabase = nullptr;
    QPushButton* btTest = nullptr;
    QPushButton* btOK = nullptr;

private:
    std::unique_ptr<Ui::TMySqlFrm> FUi;
};

class TSQLiteFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSQLiteFrm(QWidget* AParent = nullptr);
    ~TSQLiteFrm() override;

    void btOKClick();

    QRadioButton* rbShared = nullptr;
    QRadioButton* rbDedicated = nullptr;
    QLineEdit* edShared = nullptr;
    QLineEdit* edDedicated = nullptr;
    QPushButton* btOK = nullptr;

private:
    std::unique_ptr<Ui::TSQLiteFrm> FUi;
};

namespace frm_dbsettings {
// The dialog of a storage choice of the General card (item 2: MySQL, any other: SQLite),
// modal over AOwner; true on OK.
bool ShowDatabaseSettings(QWidget* AOwner, int AStorageItem);
} // namespace frm_dbsettings
