// "Fillers": the sweeper (filler) source of one scheduler event and its limits.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

class TFillersFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFillersFrm(QWidget* AOwner = nullptr);

    QLabel* Label1; // "Sweepers source (folder or playlist):"
    QLineEdit* edFillers;
    QPushButton* btSelect; // "..."
    QMenu* pmSelect;
    QLabel* Label2; // "Maximum time to fill:"
    QSpinBox* uFillerAmt;
    QLabel* Label3; // "sec"
    QCheckBox* chSubfolders;
    QCheckBox* chAllowMax;
    QPushButton* btRepeat; // "Repeat protection..."
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_sweepers {

// The event editor's fillers: values in, changed values out on OK.
bool ShowFillersDialog(QString& ASource, qint32& AMaxAmount, bool& ARecurse, bool& AAllowMax, QWidget* AOwner = nullptr);

} // namespace frm_sweepers
