// The event-log list's column chooser ("Select scheduler columns"): one ticked line per
// column of the list's header; OK shows the ticked columns and hides the others.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TReportColumnsFrm;
}
class QAbstractItemView;
class QHeaderView;

class TReportColumnsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TReportColumnsFrm(QAbstractItemView* AListView, QWidget* AParent = nullptr);
    ~TReportColumnsFrm() override;
    void Button1Click();
    Ui::TReportColumnsFrm* Form() const { return FUi.get(); }

    // Creates the dialog for AListView, shows it modally and frees it.
    static void ShowForm(QAbstractItemView* AListView);

private:
    QHeaderView* Header() const;
    std::unique_ptr<Ui::TReportColumnsFrm> FUi;
    QAbstractItemView* FListView;
};
