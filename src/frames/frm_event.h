// The event editor ("Event"): every option of one scheduler event in one fixed dialog. The
// caller sets EditItem (and IsNew for a new event) and shows it modally:
// - Accepted: EditItem holds the edited values. After SaveAsNew, EditItem is a copy with its
//   own Id that the caller takes with TakeNewItem() and adds; the edited event is unchanged.
// - Rejected: nothing was written; when DeleteItem is set the operator confirmed deleting
//   the event. A Save-as-new copy is freed with the editor.
// The editor never touches an events file. Sweepers and confirmed hours values are held by
// the editor and written only at OK.
#pragma once
#include "BaseType.h"

#include <QDialog>
#include <QString>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTime;
class QTimeEdit;
class QDate;
class THvNumberBox;
class THvTrackBar;

namespace frm_event {

// What a confirmed hours dialog returned, kept until the editor saves.
struct TStartTimeEditData {
    bool Valid = false;
    QString Hours;
    QString Minutes;
    QString Seconds;
    QString AddTime;
};
// Shared by every editor of the process (the editor is modal); cleared by every load.
extern TStartTimeEditData PendingStartTime;
// An action text for the next new event; moved into it (and emptied) when it loads.
extern QString PendingAction;

// The time of day of a date-time value, and a time of day as the fraction of a day.
QTime TimeOfDay(TDateTime Value);
TDateTime DayFraction(const QTime& Time);
QDate DateOf(TDateTime Value);
// Whole days of ADate plus the day fraction of ATime.
TDateTime CombineDateTime(const QDate& ADate, const QTime& ATime);
// The locale's long time format without a time zone, and a time written in it.
QString LongTimeFormat();
QString LongTimeText(const QTime& Time);
// "HH:mm:ss" when the profile forces the 24-hour clock, else the locale's long time format.
QString TimePickerFormat();
// Lays cb_0 .. cb_6 of Form out from cb_0's left edge in weekday order (Monday first in
// Monday-first locales), with a tab order that follows.
void ArrangeDayBoxes(QWidget* Form);
// "Media Files, Playlists|line.in;*.m3u;*.m3u8;*.<ext>..." for every playable extension.
QString SetMediaFilter();
QString StripTrailingColon(const QString& S);
// The locale's short date format with the year shown as asterisks.
QString EveryYearDateFormat();
void PopupBelowControl(QWidget* Control, QMenu* Menu);
// The group text with a colour tag: "News" and clRed give "News[#Red]", $00804020 gives
// "News[#00804020]"; an existing tag is replaced.
QString GroupWithColor(const QString& Group, TColor Color);
// "Presets/DefaultEvent.sdl" of the data folder (written by Set default).
QString DefaultEventFileName();
// Makes this editor the scheduler frame's event editor (fr_scheduler::Hooks().EditEvent)
// and special items editable from the playlist frame (frames_services EditSpecialItem).
void InstallEventEditor();

} // namespace frm_event

class TEventFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEventFrm(QWidget* AOwner = nullptr);
    ~TEventFrm() override;

    TSchedule* EditItem = nullptr;
    bool IsNew = false;
    bool DeleteItem = false;
    bool SaveAsNew = false;
    // The Save-as-new copy, handed to the caller after OK (nullptr when there is none).
    std::unique_ptr<TSchedule> TakeNewItem();

    void FormCreate();
    void FormShow();
    void Translate();
    void ArrangeWeekBoxes();
    void LoadEvent();
    // Controls into Target (EditItem when nullptr); the sweeper fields are not written.
    void SaveEvent(TSchedule* Target = nullptr);
    void SetActionText(const QString& Text);
    void EnableInsertOptions(bool Enabled);
    void UpdateEditButton();
    void UpdateRepeats();
    void UpdateLastRepeat();

    // Reactions.
    void _fileChange();
    void BitBtn1Click();
    void Button4Click();
    void BitBtn3Click();
    void btEditClick();
    void rbHoursClick();
    void Button5Click();
    void Label1Click();
    void Everyyear1Click();
    void GroupBox1Click();
    void cb_0Click();
    void cb_allClick();
    void chWeeksClick();
    void cbExpiresChange();
    void DateDelChange();
    void Everyyear2Click();
    void chDurationLimitClick();
    void chDTMFClick();
    void cbRepeatClick();
    void Label7Click();
    void N1hour1Click(QAction* AItem);
    void cbAboveClick();
    void tbgainChange();
    void chFillersClick();
    void btFillersClick();
    void chMaxTimeWaitOnClick();
    void ChangeFont1Click();
    void Changebackground1Click();
    void Changegroupcolor1Click();
    void Resettodefault1Click();
    void Button1Click();
    void Button6Click();
    void Button7Click();
    void btDefaultClick();
    void Button3Click();

    QString TmpFilename; // the action text in multiple-actions mode
    bool FHours = false;
    bool noupd = false;
    TColor PanelColor = clWindow;
    TColor PanelFontColor = clWindowText;

    // Controls (object names as the language file addresses them).
    QLabel* lbFile = nullptr;
    QComboBox* _file = nullptr;
    QLineEdit* edMultipleActns = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* btEdit = nullptr;
    QLabel* lbTaskName = nullptr;
    QLineEdit* edTaskName = nullptr;
    QLabel* lbGroupName = nullptr;
    QComboBox* edGroupName = nullptr;
    QLabel* Panel1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ChangeFont1 = nullptr;
    QAction* Changebackground1 = nullptr;
    QAction* Changegroupcolor1 = nullptr;
    QAction* Resettodefault1 = nullptr;
    QCheckBox* chEnabledEvent = nullptr;

    QRadioButton* Label2 = nullptr;
    QTimeEdit* _time = nullptr;
    QCheckBox* Label1 = nullptr;
    QDateEdit* _date = nullptr;
    QPushButton* btDate = nullptr;
    QMenu* pmDate = nullptr;
    QAction* Everyyear1 = nullptr;
    QRadioButton* rbHours = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* cbRepeat = nullptr;
    THvNumberBox* nbRepeatPer = nullptr;
    QLabel* Label4 = nullptr;
    QCheckBox* Label7 = nullptr;
    THvNumberBox* nbRepeatCnt = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* imgRptError = nullptr;
    QLabel* imgRptWarning = nullptr;
    QLabel* lbRepeatFriendly = nullptr;
    QLabel* Label10 = nullptr;
    QMenu* pmInterval = nullptr;

    QCheckBox* GroupBox1 = nullptr;
    QCheckBox* cb_[7] = {};
    QCheckBox* cb_all = nullptr;
    QCheckBox* chWeeks = nullptr;
    QCheckBox* chw[6] = {}; // 1..5

    QLabel* GroupBox2 = nullptr; // "Expiration"
    QComboBox* cbExpires = nullptr;
    QCheckBox* chDateDel = nullptr; // the expiry date's own check box
    QDateEdit* DateDel = nullptr;
    QTimeEdit* TimeDel = nullptr;
    QPushButton* btExpDate = nullptr;
    QMenu* pmExpDate = nullptr;
    QAction* Everyyear2 = nullptr;
    QLabel* exp[4] = {};

    QCheckBox* chDurationLimit = nullptr;
    THvNumberBox* nbDurationLimit = nullptr;
    QLabel* lbDurationSec = nullptr;
    QCheckBox* chDTMF = nullptr;
    QLineEdit* edDTMF = nullptr;
    QCheckBox* chDTMFOnly = nullptr;
    QCheckBox* chEndDTMF = nullptr;
    QLineEdit* edEndDTMF = nullptr;

    QLabel* lbInsertPosition = nullptr;
    QComboBox* cbInsertPosition = nullptr;
    QLabel* lbInsertType = nullptr;
    QComboBox* cbInsertType = nullptr;
    QCheckBox* rightnow = nullptr;
    QCheckBox* chStartEarlier = nullptr;
    QCheckBox* chFillers = nullptr;
    QPushButton* btFillers = nullptr;
    QCheckBox* cbShuffle = nullptr;
    QCheckBox* chTaskNameIsTitle = nullptr;
    QCheckBox* chDoNotRunIfHaveScheduled = nullptr;
    QCheckBox* chDoNotActionWhenStop = nullptr;

    QCheckBox* cbAbove = nullptr;
    QLabel* Label3 = nullptr;
    THvTrackBar* tbgain = nullptr;
    QLabel* Label13 = nullptr;
    QCheckBox* chPausePlaylist = nullptr;
    QLabel* lbAboveAirDetails = nullptr;
    QCheckBox* chOverrideRelay = nullptr;

    QCheckBox* chMaxTimeWaitOn = nullptr;
    QSpinBox* uMaxTimeWaitMin = nullptr;
    QLabel* lbWaitMin = nullptr;
    QSpinBox* uMaxTimeWaitSec = nullptr;
    QLabel* lbWaitSec = nullptr;
    QLabel* lbWaitAction = nullptr;
    QComboBox* cbWaitAction = nullptr;
    QLabel* lbDelete = nullptr;
    QLabel* lbPlay = nullptr;
    QLabel* Label9 = nullptr;

    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel
    QPushButton* Button3 = nullptr; // help
    QPushButton* Button6 = nullptr; // Delete Event
    QPushButton* Button7 = nullptr; // Save as new
    QPushButton* btDefault = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ShowPanelColors();
    void ApplyEveryYear(QDateEdit* APicker, bool AEveryYear);
    bool AskColor(TColor& AColor);

    QString FFillersSource;
    qint32 FFillerMaxAmount = 120;
    bool FFillersRecurse = true;
    bool FFillerAllowMax = false;
    std::unique_ptr<TSchedule> FNewItem;
    bool FShown = false;
};
