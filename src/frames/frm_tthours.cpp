/*
 * Builds a modal dialog whose two radio buttons switch a stacked widget between an hour grid and a
 * list of start times. The constructor creates and wires the controls; the show event then applies
 * font and translation and fills the list, so entries put into FTimeArr before showing appear by
 * themselves. FTimeArr is the master copy of the start times: the button handlers change it first
 * and then rebuild the list from it, which keeps row i and entry i the same. OK checks the minutes
 * text only if the hour grid is in front.
 */
#include "frm_tthours.h"

#include "HvAccessibleControls.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "frm_event.h"
#include "frm_tt_time.h"
#include "hv_utils_dpi.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

using hv_utils::ScaleDPI;

namespace frm_tthours {

// "minutes" becomes "Minutes"; the characters after the first keep their case.
QString CapitalizeFirst(const QString& S) {
    if (S.isEmpty()) return S;
    return S.left(1).toUpper() + S.mid(1);
}

} // namespace frm_tthours

THoursFrm::THoursFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("HoursFrm"));
    setWindowTitle(QStringLiteral("Hours"));
    setModal(true);
    rbHours = new QRadioButton(QStringLiteral("Hours"), this);
    rbHours->setObjectName(QStringLiteral("rbHours"));
    // The tag is the index of the page this button shows, so it must match the order of the
    // addWidget calls below.
    rbHours->setProperty("tag", 0);
    rbHours->setGeometry(ScaleDPI(12), ScaleDPI(10), ScaleDPI(120), ScaleDPI(19));
    rbMultiple = new QRadioButton(QStringLiteral("Custom"), this);
    rbMultiple->setObjectName(QStringLiteral("rbMultiple"));
    rbMultiple->setProperty("tag", 1);
    rbMultiple->setGeometry(ScaleDPI(140), ScaleDPI(10), ScaleDPI(120), ScaleDPI(19));
    // Set before the signals are connected, so no handler runs; page 0 is in front anyway, because
    // a stack shows the first widget added to it.
    rbHours->setChecked(true);

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(ScaleDPI(8), ScaleDPI(36), ScaleDPI(344), ScaleDPI(190));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addWidget(TabSheet1);
    PageControl1->addWidget(TabSheet2);

    // Hours page: six hours a row, "All" below them.
    for (int i = 1; i <= 24; ++i) {
        // Box i stands for hour i - 1. Box 14, for example, is hour 13: column 13 % 6 = 1 and row
        // 13 / 6 = 2 put it at x 62, y 50 before scaling.
        auto* cb = new QCheckBox(QString::number(i - 1), TabSheet1);
        cb->setObjectName(QStringLiteral("CheckBox%1").arg(i));
        cb->setGeometry(ScaleDPI(8 + 54 * ((i - 1) % 6)), ScaleDPI(6 + 22 * ((i - 1) / 6)), ScaleDPI(50), ScaleDPI(19));
        CheckBox[i] = cb;
    }
    CheckBox[25] = new QCheckBox(QStringLiteral("All"), TabSheet1);
    CheckBox[25]->setObjectName(QStringLiteral("CheckBox25"));
    QFont bold = CheckBox[25]->font();
    bold.setBold(true);
    CheckBox[25]->setFont(bold);
    CheckBox[25]->setGeometry(ScaleDPI(8), ScaleDPI(96), ScaleDPI(80), ScaleDPI(19));
    lbMinutes = new QLabel(QStringLiteral("minutes"), TabSheet1);
    lbMinutes->setObjectName(QStringLiteral("lbMinutes"));
    lbMinutes->setGeometry(ScaleDPI(8), ScaleDPI(124), ScaleDPI(200), ScaleDPI(16));
    edMinutes = new QLineEdit(QStringLiteral("0"), TabSheet1);
    edMinutes->setObjectName(QStringLiteral("edMinutes"));
    edMinutes->setToolTip(QStringLiteral("E.g. 10 or 5, 15, 35"));
    edMinutes->setGeometry(ScaleDPI(8), ScaleDPI(142), ScaleDPI(200), ScaleDPI(23));
    lbMinutes->setBuddy(edMinutes);
    Label3 = new QLabel(QStringLiteral("Second"), TabSheet1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(ScaleDPI(220), ScaleDPI(124), ScaleDPI(100), ScaleDPI(16));
    nbSecond = new THvNumberBox(TabSheet1);
    nbSecond->setObjectName(QStringLiteral("nbSecond"));
    nbSecond->setDecimals(0);
    nbSecond->setRange(0, 59);
    nbSecond->setGeometry(ScaleDPI(220), ScaleDPI(142), ScaleDPI(70), ScaleDPI(23));
    Label3->setBuddy(nbSecond);

    // Custom page: the list and its three buttons.
    Label1 = new QLabel(QStringLiteral("Start time"), TabSheet2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(ScaleDPI(8), ScaleDPI(4), ScaleDPI(200), ScaleDPI(16));
    lTime = new QListWidget(TabSheet2);
    lTime->setObjectName(QStringLiteral("lTime"));
    lTime->setGeometry(ScaleDPI(8), ScaleDPI(22), ScaleDPI(250), ScaleDPI(160));
    Label1->setBuddy(lTime);
    // The hint serves as both caption and tooltip. TabSheet2 as parent makes the buttons appear
    // and vanish with their page.
    const auto button = [this](const char* name, const QString& hint, int top) {
        auto* b = new QPushButton(hint, TabSheet2);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setGeometry(ScaleDPI(266), ScaleDPI(top), ScaleDPI(70), ScaleDPI(25));
        return b;
    };
    btAdd = button("btAdd", QStringLiteral("Add"), 22);
    btEdit = button("btEdit", QStringLiteral("Edit"), 52);
    btDelete = button("btDelete", QStringLiteral("Delete"), 82);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("Help"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->hide();
    Button1->setGeometry(ScaleDPI(196), ScaleDPI(234), ScaleDPI(75), ScaleDPI(25));
    Button2->setGeometry(ScaleDPI(277), ScaleDPI(234), ScaleDPI(75), ScaleDPI(25));
    setFixedSize(ScaleDPI(360), ScaleDPI(268));

    // A switch toggles both buttons, one off and one on; testing the new state lets only the
    // button that was turned on change the page.
    connect(rbHours, &QRadioButton::toggled, this, [this](bool on) { if (on) rbHoursClick(rbHours); });
    connect(rbMultiple, &QRadioButton::toggled, this, [this](bool on) { if (on) rbHoursClick(rbMultiple); });
    // Unlike clicked, toggled also fires when code changes the box, so setting "All" from code
    // reaches the hours too.
    connect(CheckBox[25], &QCheckBox::toggled, this, [this] { CheckBox25Click(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    connect(lTime, &QListWidget::itemDoubleClicked, this, [this] { btEditClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs on every show event, so showing the same dialog again picks up changes made to
// FTimeArr in between.
void THoursFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

void THoursFrm::FormShow() {
    com_settings::ApplyAuxFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Schedule.Hours"), false);
    // Comes after the translation so that it works on the caption the translation leaves behind.
    lbMinutes->setText(frm_tthours::CapitalizeFirst(lbMinutes->text()));
    FillTimeList();
}

void THoursFrm::rbHoursClick(QRadioButton* ASender) {
    PageControl1->setCurrentIndex(ASender->property("tag").toInt());
}

// Only adds checks, so a caller that wants exactly the mask S must start with clear boxes.
// "0000001" checks box 7, which is hour 6; a short or empty string just ends the loop early.
void THoursFrm::SetControlsFromString(const QString& S) {
    const int n = std::min<int>(24, int(S.size()));
    for (int i = 0; i < n; ++i)
        if (S[i] == QLatin1Char('1')) CheckBox[i + 1]->setChecked(true);
}

QString THoursFrm::GetStringFromControls() const {
    QString s(24, QLatin1Char('0'));
    for (int i = 0; i < 24; ++i)
        if (CheckBox[i + 1]->isChecked()) s[i] = QLatin1Char('1');
    return s;
}

// Works in one direction only: checking or clearing "All" overwrites the 24 hours, but changing a
// single hour leaves "All" as it is.
void THoursFrm::CheckBox25Click() {
    for (int i = 1; i <= 24; ++i) CheckBox[i]->setChecked(CheckBox[25]->isChecked());
}

void THoursFrm::FillTimeList() {
    // Painting is held back while the rows are replaced and must be switched on again at the end,
    // or the list would stop redrawing.
    lTime->setUpdatesEnabled(false);
    lTime->clear();
    QStringList lines;
    lines.reserve(FTimeArr.size());
    for (const TTimeArrayItem& a : std::as_const(FTimeArr))
        lines << frm_event::LongTimeText(frm_event::TimeOfDay(a.Time)) + QStringLiteral(" [") +
                     cv_scheduler::FormatWeekDays(a.Days, a.UseDays, false, 0) + QLatin1Char(']');
    lTime->addItems(lines);
    lTime->setUpdatesEnabled(true);
}

void THoursFrm::btAddClick() {
    TTimeArrayItem a;
    a.Reset();
    // The item joins the array only after the editor reports success; otherwise array and list
    // stay as they were.
    if (!frm_tt_time::EditTimeItem(this, a)) return;
    FTimeArr.append(a);
    FillTimeList();
}

void THoursFrm::btEditClick() {
    const int i = lTime->currentRow();
    // A row can be current without being selected, and currentRow is -1 when there is none. The
    // range tests must come first, because item(i) returns null for a row that does not exist.
    if (i < 0 || i >= FTimeArr.size() || !lTime->item(i)->isSelected()) return;
    // The editor works on a copy, so a cancelled edit leaves the entry untouched.
    TTimeArrayItem a = FTimeArr[i];
    if (!frm_tt_time::EditTimeItem(this, a)) return;
    FTimeArr[i] = a;
    FillTimeList();
    // Rebuilding the list dropped the current row; this puts it back on the edited entry.
    lTime->setCurrentRow(i);
}

void THoursFrm::btDeleteClick() {
    if (ui::service().messageBox(com_settings::LangStrings[31], QStringLiteral("Delete"),
                                 ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    const int i = lTime->currentRow();
    if (i < 0 || i >= FTimeArr.size() || !lTime->item(i)->isSelected()) return;
    // The row number can serve as the array index because FillTimeList adds one line per entry in
    // array order.
    FTimeArr.removeAt(i);
    FillTimeList();
}

void THoursFrm::Button1Click() {
    // The parsed minutes are thrown away, as only the success of the parse counts here. With the
    // other page in front, a bad text in edMinutes does not stop OK.
    if (PageControl1->currentIndex() == 0) {
        QList<qint32> minutes;
        if (!cv_utils::ParseMinutes(edMinutes->text(), minutes)) {
            ui::service().messageBox(com_settings::LangStrings[55], QStringLiteral("Error"), ui::MB_ICONERROR);
            return;
        }
    }
    accept();
}
