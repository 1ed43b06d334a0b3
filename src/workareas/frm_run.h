// "Select program": a program, document or address for the schedule wizard's "run" action.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmRun : public QDialog {
    Q_OBJECT
public:
    explicit TFrmRun(QWidget* AOwner = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1; // "Browse..."
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_run {

// True with the text typed or browsed on OK.
bool ShowRunDialog(QString& AProgram, QWidget* AOwner = nullptr);

} // namespace frm_run
