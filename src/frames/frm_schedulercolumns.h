// The column chooser of a scheduler frame ("Select scheduler columns"): one ticked entry per
// column of the frame's tree, in index order; OK shows exactly the ticked columns, Cancel
// changes nothing.
#pragma once
#include <QDialog>

class QListWidget;
class QPushButton;
class TSchedulerFr;

class TSchedulerColumnsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSchedulerColumnsFrm(QWidget* AParent = nullptr);

    // Shows the dialog modally for AFrame; the modal result.
    static int ShowForm(TSchedulerFr* AFrame);

    // Captions, the auxiliary font and the entries (done when the dialog shows).
    void FormShow();
    void ApplyColumns();

    QListWidget* CL = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TSchedulerFr* FFrame = nullptr;
};
