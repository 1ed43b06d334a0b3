// The start options of an event that does not start at one fixed time ("Hours"): an hours
// grid with the minutes and second of each start (page "Hours"), or a list of start times
// with their own weekday filters (page "Custom").
#pragma once
#include "BaseType.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;
class THvNumberBox;

class THoursFrm : public QDialog {
    Q_OBJECT
public:
    explicit THoursFrm(QWidget* AOwner = nullptr);

    // Checks hour box i for each '1' among the first 24 characters of S; other boxes stay.
    void SetControlsFromString(const QString& S);
    // The 24-character mask of the hour boxes, hour 0 first.
    QString GetStringFromControls() const;
    // The list shown on the Custom page, one line per entry in array order.
    void FillTimeList();

    void FormShow();
    void rbHoursClick(QRadioButton* ASender);
    void CheckBox25Click();
    void btAddClick();
    void btEditClick();
    void btDeleteClick();
    // OK: on the Hours page the minutes must be a list of 0..59; a refused text keeps the
    // dialog open.
    void Button1Click();

    TScheduleTimeArray FTimeArr; // the start-time list being edited

    QRadioButton* rbHours = nullptr;
    QRadioButton* rbMultiple = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QCheckBox* CheckBox[26] = {}; // 1..24 the hours 0..23, 25 "All"
    QLabel* lbMinutes = nullptr;
    QLineEdit* edMinutes = nullptr;
    QLabel* Label3 = nullptr;
    THvNumberBox* nbSecond = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* lTime = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_tthours {
// S with an upper-case first character.
QString CapitalizeFirst(const QString& S);
} // namespace frm_tthours
