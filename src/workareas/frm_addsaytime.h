// "Say time": a time-announcement item ("saytime=" + the folder of the time sound files).
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TAddSayTimeFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAddSayTimeFrm(QWidget* AParent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1; // the folder
    QPushButton* Button3; // "..."
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_addsaytime {

// The folder box starts from the profile's last folder, which OK stores.
bool ShowAddSayTimeDialog(QString& ItemText, QWidget* AOwner = nullptr);

} // namespace frm_addsaytime
