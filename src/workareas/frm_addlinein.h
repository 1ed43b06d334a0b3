// "Line Input": a line-input item (input 1..3, duration) with its broadcast title.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TFrmAddLineIn : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAddLineIn(QWidget* AParent = nullptr);

    QLabel* Label1;
    QComboBox* chInput; // "Input 1" .. "Input 3"
    QLabel* Label2;     // "Duration:"
    QSpinBox* edMinutes;
    QSpinBox* edSeconds;
    QLabel* Label5; // "Title:"
    QComboBox* Edit3;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_addlinein {

bool ShowAddLineInDialog(QString& ItemText, QString& Title, bool HideTitle, const QString& Item,
                         const QString& ItemTitle);

} // namespace frm_addlinein
