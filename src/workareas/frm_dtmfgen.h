// "DTMF Tone Generator": a tone-sequence item ("DTMF=" + the keys as typed).
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TDTMFGenFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDTMFGenFrm(QWidget* AParent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1; // the sequence
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_dtmfgen {

bool ShowDTMFGenDialog(QString& ItemText, const QString& Item);

} // namespace frm_dtmfgen
