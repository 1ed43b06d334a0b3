// "Insert command": a command line from the drop-down of command words; OK makes it a command
// item (+ ".command") when it starts with a command word and names no existing folder.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TInsCommandFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInsCommandFrm(QWidget* AOwner = nullptr);

    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;
    // The result on OK.
    QString FName;

    // The item text of a command line.
    static QString CommandItemText(const QString& ALine);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void accept() override;
};
