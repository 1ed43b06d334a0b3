// The event overview's filters ("Filters"): all groups or the ticked ones, and texts that the
// event's action or name must contain. OK stores them in the profile's EO* settings, Cancel
// changes nothing; they take effect at the next analysis.
#pragma once
#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TEventFilterFrm;
}
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class TEventFilterFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEventFilterFrm(QWidget* AOwner = nullptr);
    ~TEventFilterFrm() override;

    // One row per group of the events (names without colour tags); rows named in ASelected
    // (TAB-separated, letter case ignored) are ticked.
    void FillGroupList(const QString& ASelected);
    // The ticked rows in list order.
    QStringList TickedGroups() const;

    QRadioButton* rbAll;
    QRadioButton* rbSelect;
    QListWidget* ListView1;
    QCheckBox* chFilterAction;
    QLineEdit* edFilterAction;
    QCheckBox* chFilterName;
    QLineEdit* edFilterName;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void accept() override;

private:
    std::unique_ptr<Ui::TEventFilterFrm> FUi;
};

namespace frm_eventoverviewfilters {

// The distinct group names of the scheduler's events without their colour tags, empty ones
// skipped, letter case ignored, sorted.
QStringList EventGroupNames();

} // namespace frm_eventoverviewfilters
