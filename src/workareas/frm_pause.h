// "Timed pause": a pause item of 1..30000 seconds with its broadcast title.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TTimedPauseFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTimedPauseFrm(QWidget* AParent = nullptr);

    QLabel* Label1; // "Pause length:"
    QSpinBox* edSeconds;
    QLabel* Label5; // "Title:"
    QComboBox* Edit3;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_pause {

bool ShowTimedPauseDialog(QString& ItemText, QString& Title, const QString& Item, const QString& ItemTitle);

} // namespace frm_pause
