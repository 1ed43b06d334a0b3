// The start-up commands ("Startup commands"): the command lines the deferred start-up runs
// in order. Add takes a command from the "Insert command" dialog (without its ".command"),
// Edit changes one line in an input box, Delete removes the selected lines after one
// question. OK stores the lines; Cancel changes nothing.
#pragma once
#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TAutoexecFrm;
}
class QListWidget;
class QPushButton;

class TAutoexecFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAutoexecFrm(QWidget* AParent = nullptr);
    ~TAutoexecFrm() override;

    void btAddClick();
    void btEditClick();
    void btDeleteClick();
    void btOKClick();
    QStringList Lines() const;

    QListWidget* lbCommands = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btOK = nullptr;

private:
    std::unique_ptr<Ui::TAutoexecFrm> FUi;
};

namespace frm_autoexec {
// Shows the start-up commands modally over AOwner.
void ShowStartupCommands(QWidget* AOwner);
} // namespace frm_autoexec
