/*
 * Builds the modal editor for one scheduled event and installs the hooks that open it. The
 * constructor creates and connects the controls, the first show translates, arranges and fills
 * them from EditItem, and OK checks the action and writes the values back into that object.
 * Choices from the hours dialog wait in PendingStartTime until the save, and an action of several
 * lines lives in TmpFilename, which then takes precedence over the action box. Delete and Save as
 * new leave flags, and for the latter a copy, which InstallEventEditor passes to the caller.
 */
#include "frm_event.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_utils_commands.h"
#include "cv_utils_playable.h"
#include "cv_editor.h"
#include "fr_scheduler.h"
#include "frames_services.h"
#include "frm_eventactions.h"
#include "frm_tthours.h"
#include "hv_inifile.h"
#include "hv_persist.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "ui_service.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QTime>
#include <QTimeEdit>
#include <cmath>

using hv_utils::ScaleDPI;

namespace frm_event {

// Shared by all instances of the form, as it lives outside the class. Button5Click fills it,
// SaveEvent applies it while Valid is set, and LoadEvent clears Valid so that one event's hours do
// not end up in the next.
TStartTimeEditData PendingStartTime;
// An action text to be preset in the editor. The next LoadEvent that has an event puts it in place
// of that event's own FileName and empties it, so it works once.
QString PendingAction;

namespace {
// Day zero of TDateTime, whose whole part counts days from here and whose fraction is the time of
// day.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Suggestions for the action box. Entries ending in a space take an argument, which the operator
// can type straight after choosing them.
const char* const kPresets[] = {
    "play ", "stop", "next", "prev", "pause", "generate ", "setvol ", "fadeout ", "profile ",
    "playfile ", "load ", "read_folder ", "getrandomplaylist ", "clearplaylist", "poweroff",
    "reboot", "set ", "clr ", "connect ", "disconnect ", "scheduler on", "scheduler off",
    "streamarchive on", "streamarchive off", "makelibrary ", "adsupdate", "adsremote",
    "createbackup ", "setencodersource ", "silencedetector ", "playrequestedsong ", "download ",
    "eqpreset ", "relaystart ", "relaystop", "weather ", "stopoverlays", "enablegroup ",
    "disablegroup ", "resetplayedstate", "enableevent ", "disableevent ", "clearplaylist ",
    "runevent "};

// One entry of the repeat interval menu. Minutes travels as the action's data to N1hour1Click, so
// the caption can change without touching the value; entries that are not Visible are created but
// hidden.
struct TInterval {
    const char* Caption;
    int Minutes;
    bool Visible;
};
const TInterval kIntervals[] = {
    {"1 hour", 60, true},     {"2 hours", 120, true},   {"3 hours", 180, true},  {"4 hours", 240, true},
    {"6 hours", 360, true},   {"8 hours", 480, true},   {"12 hours", 720, true}, {"24 hours", 1440, false},
    {"36 hours", 2160, false}, {"2 days", 2880, false}, {"3 days", 4320, false}, {"5 days", 7200, false},
    {"1 week", 10080, false}};

// Without a current profile the answer is false, and the locale's own time format applies.
bool ForceClock24h() {
    const TProfile* p = com_settings::CurrentProfile();
    return p && p->ForceClock24h;
}

// Measures the text as it is shown: the ampersand that marks a shortcut key takes no room, so
// "&Date" is measured as "Date". The font must already be the final one.
int CaptionWidth(const QWidget* W, const QString& Text) {
    return W->fontMetrics().horizontalAdvance(QString(Text).remove(QLatin1Char('&')));
}

// The picker's colours as a Qt colour (system colours resolved).
QColor QColorOf(TColor C) {
    // The colour value keeps red in the lowest byte, then green, then blue, the reverse of the
    // usual RGB order: 0x0000FF gives red 255, green 0, blue 0.
    const qint32 v = hv_utils::ColorToRGB(C);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}
} // namespace

// The fraction counts forward from midnight even when the value is negative, hence the absolute
// value: -1.25 gives 0.25 of a day, 21600000 ms, 06:00. The modulo turns a fraction that rounds up
// to a full day into 00:00, where QTime would otherwise be invalid.
QTime TimeOfDay(TDateTime Value) {
    const double frac = std::fabs(Value - std::trunc(Value));
    const qint64 ms = std::llround(frac * kMsPerDay) % kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

// The share of the day that has passed, from 0 up to just below 1: 18:00 is 64800000 of 86400000
// ms, so 0.75.
TDateTime DayFraction(const QTime& Time) {
    return double(Time.msecsSinceStartOfDay()) / double(kMsPerDay);
}

// Truncates towards zero, as the sign belongs to the day number and not to the time: -1.25 is day
// -1, 29 December 1899. Rounding down would land one day too early.
QDate DateOf(TDateTime Value) {
    return kEpoch.addDays(qint64(std::trunc(Value)));
}

// The inverse of DateOf and TimeOfDay. 1 January 1900 18:00 gives 2 + 0.75 = 2.75, while 29
// December 1899 06:00 gives -1 - 0.25 = -1.25; adding the fraction there would give -0.75, which
// reads back as another date and time.
TDateTime CombineDateTime(const QDate& ADate, const QTime& ATime) {
    const double days = double(kEpoch.daysTo(ADate));
    const double frac = DayFraction(ATime);
    return days >= 0 ? days + frac : days - frac;
}

QString LongTimeFormat() {
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    // Times of day are shown without a time zone.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    // Takes out the zone letters together with the blanks before them, so "h:mm:ss AP t" becomes
    // "h:mm:ss AP".
    f.remove(zone);
    return f.trimmed();
}

QString LongTimeText(const QTime& Time) {
    return QLocale().toString(Time, LongTimeFormat());
}

// The format for the time pickers: the fixed 24-hour one when the profile asks for it, otherwise
// the locale's long format without its zone.
QString TimePickerFormat() {
    return ForceClock24h() ? QStringLiteral("HH:mm:ss") : LongTimeFormat();
}

// Looks the seven boxes up by object name, so it works on any form that has cb_0 to cb_6. All are
// found before the first one moves, so a form that lacks one is left as it was.
void ArrangeDayBoxes(QWidget* Form) {
    QList<QCheckBox*> boxes;
    for (int i = 0; i < 7; ++i) {
        auto* cb = Form->findChild<QCheckBox*>(QStringLiteral("cb_%1").arg(i));
        if (!cb) return;
        boxes << cb;
    }
    if (com_settings::WeekStartsMonday()) boxes.move(0, 6); // Monday .. Saturday, Sunday
    int x = Form->findChild<QCheckBox*>(QStringLiteral("cb_0"))->x();
    // Each box gets the same width, but the step to the next follows its caption, capped at 35
    // units. A caption of 12 units gives a step of 12 + 23 = 35. The tab order is chained along,
    // so that it follows the order on screen when Sunday comes last.
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->setGeometry(x, boxes[i]->y(), ScaleDPI(35), boxes[i]->height());
        x += std::min(CaptionWidth(boxes[i], boxes[i]->text()), ScaleDPI(35)) + ScaleDPI(23);
        if (i > 0) QWidget::setTabOrder(boxes[i - 1], boxes[i]);
    }
}

// The filter is the display name, a bar, then the patterns separated by semicolons. Each supported
// extension is appended to the fixed ones, so "mp3" adds ";*.mp3".
QString SetMediaFilter() {
    QString f = QStringLiteral("Media Files, Playlists|line.in;*.m3u;*.m3u8");
    for (const QString& ext : cv_utils::SupportedExtList()) f += QStringLiteral(";*.") + ext;
    return f;
}

QString StripTrailingColon(const QString& S) {
    return S.endsWith(QLatin1Char(':')) ? S.left(S.size() - 1) : S;
}

QString EveryYearDateFormat() {
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    f.replace(QStringLiteral("yy"), QStringLiteral("**"), Qt::CaseInsensitive);
    f.replace(QStringLiteral("m"), QStringLiteral("M"), Qt::CaseInsensitive);
    return f;
}

void PopupBelowControl(QWidget* Control, QMenu* Menu) {
    hv_utils::PopupMenuUnderControl(Control, Menu);
}

// Writes the colour as a tag behind the group name. An old tag is taken off first, so a new colour
// replaces it and tags do not pile up. An identifier such as clRed turns "News" into "News[#Red]";
// a colour without a name becomes eight hexadecimal digits, as in "News[#00123456]".
QString GroupWithColor(const QString& Group, TColor Color) {
    QString name = Group;
    cv_scheduler::ExtractColorTag(name);
    QString text = ColorToIdent(Color);
    if (text.isEmpty())
        text = QStringLiteral("$%1").arg(quint32(Color.Value), 8, 16, QLatin1Char('0')).toUpper();
    // Both notations end up with a leading # in place of their own prefix: "$00123456" loses one
    // character and "clRed" loses two.
    if (text.startsWith(QLatin1Char('$')))
        text = QLatin1Char('#') + text.mid(1);
    else if (text.startsWith(QLatin1String("cl")))
        text = QLatin1Char('#') + text.mid(2);
    return QString::asprintf("%s[%s]", qUtf8Printable(name), qUtf8Printable(text));
}

QString DefaultEventFileName() {
    return com_settings::DataFolder() + QStringLiteral("Presets/DefaultEvent.sdl");
}

void InstallEventEditor() {
    // The form lives for this one call, so everything the caller needs, the flags and the copy, is
    // moved into R before the function returns.
    fr_scheduler::Hooks().EditEvent = [](TEventEditRequest& R) {
        TEventFrm f(R.Frame ? R.Frame->window() : nullptr);
        // The names go in before exec, because LoadEvent sets the event's own group as the current
        // text during the first show.
        f.edGroupName->addItems(R.GroupNames);
        f.EditItem = R.EditItem;
        f.IsNew = R.IsNew;
        const bool ok = f.exec() == QDialog::Accepted;
        // Read whatever the result, because Delete closes the dialog through reject and would be
        // lost if only OK were looked at.
        R.DeleteItem = f.DeleteItem;
        R.SaveAsNew = f.SaveAsNew;
        // A Save-as-new copy goes to the caller only with OK; otherwise the editor frees it.
        if (ok) {
            // Moving the pointer hands over ownership without moving the object, so R.EditItem
            // refers to the very copy the operator edited, kept alive by R.Owned.
            if (std::unique_ptr<TSchedule> copy = f.TakeNewItem()) {
                R.Owned = std::move(copy);
                R.EditItem = R.Owned.get();
            }
        }
        return ok;
    };
    frames_services::Services().EditSpecialItem = [](QString& AItem) {
        QString newItem, newTitle;
        // Only the answer 2 replaces AItem; with any other the caller's text stays as it was. The
        // title that comes back is not used.
        if (cv_editor::EditSpecialItem(AItem, QString(), newItem, newTitle, false, false) != 2) return 0;
        AItem = newItem;
        return 1;
    };
}

} // namespace frm_event

using namespace frm_event;

// ---------------------------------------------------------------------------------------

TEventFrm::TEventFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("EventFrm"));
    setWindowTitle(QStringLiteral("Event"));
    setModal(true);
    // Positions and sizes below are written in unscaled units and scaled in one place, through
    // this helper and the four creators that use it.
    const auto S = [](int v) { return ScaleDPI(v); };
    const auto check = [this, S](const char* name, const QString& caption, int x, int y, int w = 260) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(S(x), S(y), S(w), S(19));
        return c;
    };
    const auto label = [this, S](const char* name, const QString& caption, int x, int y, int w = 120) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(S(x), S(y), S(w), S(17));
        return l;
    };
    const auto button = [this, S](const char* name, const QString& caption, int x, int y, int w, const QString& hint = {}) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(S(x), S(y), S(w), S(25));
        if (!hint.isEmpty()) b->setToolTip(hint);
        // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would
        // then take Enter. With this off, Enter stays with Button1, which is made the default
        // further down.
        b->setAutoDefault(false);
        return b;
    };
    // The box works with doubles, so the decimals are switched off. A value outside the range is
    // pulled to its nearest end when it is set: a stored repeat interval of 0 shows as 1, and a
    // later save writes that 1.
    const auto number = [this, S](const char* name, double lo, double hi, int x, int y, int w = 70) {
        auto* n = new THvNumberBox(this);
        n->setObjectName(QString::fromLatin1(name));
        n->setDecimals(0);
        n->setRange(lo, hi);
        n->setGeometry(S(x), S(y), S(w), S(23));
        return n;
    };

    // Action, name, group, colours.
    lbFile = label("lbFile", QStringLiteral("Playlist/track filename or command:"), 12, 8, 400);
    _file = new QComboBox(this);
    _file->setObjectName(QStringLiteral("_file"));
    _file->setEditable(true);
    // Without this, Enter in the editable box would add the typed text to the list of suggestions.
    _file->setInsertPolicy(QComboBox::NoInsert);
    for (const char* p : kPresets) _file->addItem(QString::fromLatin1(p));
    // Adding items to an empty list selects the first one; -1 leaves no suggestion chosen.
    _file->setCurrentIndex(-1);
    _file->setGeometry(S(12), S(26), S(520), S(23));
    lbFile->setBuddy(_file);
    edMultipleActns = new QLineEdit(QStringLiteral("(multiple actions)"), this);
    edMultipleActns->setObjectName(QStringLiteral("edMultipleActns"));
    edMultipleActns->setReadOnly(true);
    // Lies exactly over the action box and stays hidden until SetActionText raises it for several
    // actions. It cannot be typed in; a click on it reaches eventFilter and opens the list of
    // actions.
    edMultipleActns->setGeometry(_file->geometry());
    edMultipleActns->hide();
    edMultipleActns->installEventFilter(this);
    Button4 = button("Button4", QStringLiteral("..."), 538, 25, 30, QStringLiteral("Select file"));
    BitBtn1 = button("BitBtn1", QStringLiteral("Wizard"), 572, 25, 60, QStringLiteral("Wizard"));
    BitBtn3 = button("BitBtn3", QStringLiteral("+"), 636, 25, 30, QStringLiteral("Multiple event actions"));
    btEdit = button("btEdit", QStringLiteral("Edit"), 670, 25, 50, QStringLiteral("Edit action"));
    lbTaskName = label("lbTaskName", QStringLiteral("Task name/description (optional):"), 12, 54, 300);
    edTaskName = new QLineEdit(this);
    edTaskName->setObjectName(QStringLiteral("edTaskName"));
    edTaskName->setGeometry(S(12), S(72), S(340), S(23));
    lbTaskName->setBuddy(edTaskName);
    lbGroupName = label("lbGroupName", QStringLiteral("Group:"), 362, 54, 200);
    edGroupName = new QComboBox(this);
    edGroupName->setObjectName(QStringLiteral("edGroupName"));
    edGroupName->setEditable(true);
    edGroupName->setInsertPolicy(QComboBox::NoInsert);
    edGroupName->setGeometry(S(362), S(72), S(250), S(23));
    lbGroupName->setBuddy(edGroupName);
    Panel1 = new QLabel(QStringLiteral("Abcd"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setGeometry(S(620), S(70), S(100), S(27));
    // A label has no clicked signal, so its mouse, key and focus events are handled in
    // eventFilter.
    Panel1->installEventFilter(this);
    // Reached by Tab; Space, Return, the Menu key or Shift+F10 open its menu.
    Panel1->setFocusPolicy(Qt::StrongFocus);
    Panel1->setAccessibleName(QStringLiteral("Colours"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ChangeFont1 = PopupMenu1->addAction(QStringLiteral("Change font color..."));
    ChangeFont1->setObjectName(QStringLiteral("ChangeFont1"));
    Changebackground1 = PopupMenu1->addAction(QStringLiteral("Change background color..."));
    Changebackground1->setObjectName(QStringLiteral("Changebackground1"));
    Changegroupcolor1 = PopupMenu1->addAction(QStringLiteral("Change group color..."));
    Changegroupcolor1->setObjectName(QStringLiteral("Changegroupcolor1"));
    PopupMenu1->addSeparator();
    Resettodefault1 = PopupMenu1->addAction(QStringLiteral("Reset to default"));
    Resettodefault1->setObjectName(QStringLiteral("Resettodefault1"));
    chEnabledEvent = check("chEnabledEvent", QStringLiteral("Enabled event"), 12, 102, 200);

    // Start.
    Label2 = new QRadioButton(QStringLiteral("Time:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(S(12), S(132), S(90), S(19));
    _time = new QTimeEdit(this);
    _time->setObjectName(QStringLiteral("_time"));
    _time->setGeometry(S(104), S(130), S(100), S(23));
    Label1 = check("Label1", QStringLiteral("Date:"), 214, 132, 60);
    _date = new QDateEdit(this);
    _date->setObjectName(QStringLiteral("_date"));
    // The picker's own default minimum lies in the 18th century; this admits much earlier dates,
    // such as TDateTime's day zero in 1899 with room to spare.
    _date->setMinimumDate(QDate(100, 1, 1));
    _date->setGeometry(S(276), S(130), S(110), S(23));
    _date->setContextMenuPolicy(Qt::CustomContextMenu);
    btDate = button("btDate", QStringLiteral("▾"), 388, 129, 22);
    pmDate = new QMenu(this);
    pmDate->setObjectName(QStringLiteral("pmDate"));
    Everyyear1 = pmDate->addAction(QStringLiteral("Every year"));
    Everyyear1->setObjectName(QStringLiteral("Everyyear1"));
    Everyyear1->setCheckable(true);
    rbHours = new QRadioButton(QStringLiteral("Hours"), this);
    rbHours->setObjectName(QStringLiteral("rbHours"));
    rbHours->setGeometry(S(12), S(160), S(90), S(19));
    Button5 = button("Button5", QStringLiteral("..."), 104, 157, 30);
    // Label2 and rbHours share a parent, so Qt keeps them exclusive: checking one unchecks the
    // other. One of them must be on from the start.
    Label2->setChecked(true);

    cbRepeat = check("cbRepeat", QStringLiteral("Repeat every"), 12, 190, 110);
    nbRepeatPer = number("nbRepeatPer", 1, 50000, 124, 188);
    // Keeps the spin box's standard menu away, because eventFilter uses the right button for the
    // interval menu.
    nbRepeatPer->setContextMenuPolicy(Qt::PreventContextMenu);
    nbRepeatPer->installEventFilter(this);
    Label4 = label("Label4", QStringLiteral("min"), 198, 191, 40);
    Label7 = check("Label7", QStringLiteral("Limit to"), 240, 190, 90);
    nbRepeatCnt = number("nbRepeatCnt", 1, 1440, 332, 188);
    Label6 = label("Label6", QStringLiteral("times"), 406, 191, 50);
    imgRptError = new QLabel(this);
    imgRptError->setObjectName(QStringLiteral("imgRptError"));
    imgRptError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(S(16), S(16)));
    imgRptError->setGeometry(S(458), S(191), S(16), S(16));
    imgRptWarning = new QLabel(this);
    imgRptWarning->setObjectName(QStringLiteral("imgRptWarning"));
    imgRptWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(S(16), S(16)));
    imgRptWarning->setGeometry(S(458), S(191), S(16), S(16));
    // The two signs occupy the same spot; UpdateRepeats shows at most one of them at a time.
    imgRptError->hide();
    imgRptWarning->hide();
    lbRepeatFriendly = label("lbRepeatFriendly", QString(), 124, 212, 200);
    Label10 = label("Label10", QStringLiteral("Last repeat @"), 332, 212, 200);
    pmInterval = new QMenu(this);
    pmInterval->setObjectName(QStringLiteral("pmInterval"));
    for (const TInterval& iv : kIntervals) {
        QAction* a = pmInterval->addAction(QString::fromLatin1(iv.Caption));
        a->setData(iv.Minutes);
        a->setVisible(iv.Visible);
    }

    GroupBox1 = check("GroupBox1", QStringLiteral("Days of week:"), 12, 238, 200);
    static const char* const kDays[7] = {"s", "m", "t", "w", "th", "fr", "sa"};
    // The index is the position in the event's Days string, with Sunday at 0. The object names
    // matter too, as ArrangeDayBoxes finds the boxes by them.
    for (int i = 0; i < 7; ++i) {
        cb_[i] = check(QStringLiteral("cb_%1").arg(i).toLatin1().constData(), QString::fromLatin1(kDays[i]), 12 + 50 * i, 258, 35);
        cb_[i]->setObjectName(QStringLiteral("cb_%1").arg(i));
    }
    cb_all = check("cb_all", QStringLiteral("all"), 370, 258, 45);
    QFont bold = cb_all->font();
    bold.setBold(true);
    cb_all->setFont(bold);
    cb_all->hide();
    chWeeks = check("chWeeks", QStringLiteral("Weeks"), 12, 284, 70);
    static const char* const kWeeks[5] = {"1st", "2nd", "3rd", "4th", "Last"};
    // Counted from 1 to match the names chw1 to chw5; LoadEvent and SaveEvent subtract 1 to reach
    // the event's Weeks string. Box 5 stands for the last week.
    for (int i = 1; i <= 5; ++i) {
        chw[i] = check("chw", QString::fromLatin1(kWeeks[i - 1]), 90 + 55 * (i - 1), 284, 50);
        chw[i]->setObjectName(QStringLiteral("chw%1").arg(i));
    }

    GroupBox2 = label("GroupBox2", QStringLiteral("Expiration:"), 12, 312, 90);
    cbExpires = new QComboBox(this);
    cbExpires->setObjectName(QStringLiteral("cbExpires"));
    // The index is stored as the event's DelTaskAction, so the order of these items must not
    // change.
    cbExpires->addItems({QStringLiteral("No expiration"), QStringLiteral("Delete event"), QStringLiteral("Disable event"),
                         QStringLiteral("Expires")});
    cbExpires->setGeometry(S(104), S(310), S(130), S(23));
    GroupBox2->setBuddy(cbExpires);
    chDateDel = check("chDateDel", QString(), 240, 313, 18);
    DateDel = new QDateEdit(this);
    DateDel->setObjectName(QStringLiteral("DateDel"));
    DateDel->setMinimumDate(QDate(100, 1, 1));
    DateDel->setGeometry(S(260), S(310), S(110), S(23));
    TimeDel = new QTimeEdit(this);
    TimeDel->setObjectName(QStringLiteral("TimeDel"));
    TimeDel->setGeometry(S(400), S(310), S(100), S(23));
    btExpDate = button("btExpDate", QStringLiteral("▾"), 372, 309, 22);
    pmExpDate = new QMenu(this);
    pmExpDate->setObjectName(QStringLiteral("pmExpDate"));
    Everyyear2 = pmExpDate->addAction(QStringLiteral("Every year"));
    Everyyear2->setObjectName(QStringLiteral("Everyyear2"));
    Everyyear2->setCheckable(true);
    // These labels are not meant to be seen. They are translated like the other captions, and
    // FormShow then copies their texts into cbExpires, index by index.
    static const char* const kExp[4] = {"No expiration", "Delete event", "Disable event", "Expires"};
    for (int i = 0; i < 4; ++i) {
        exp[i] = label("exp", QString::fromLatin1(kExp[i]), 0, 0);
        exp[i]->setObjectName(QStringLiteral("exp%1").arg(i));
        exp[i]->hide();
    }

    chDurationLimit = check("chDurationLimit", QStringLiteral("Duration limit"), 12, 342, 120);
    nbDurationLimit = number("nbDurationLimit", -2147483647.0, 2147483647.0, 134, 340, 90);
    lbDurationSec = label("lbDurationSec", QStringLiteral("sec"), 228, 343, 40);
    chDTMF = check("chDTMF", QStringLiteral("DTMF"), 12, 370, 70);
    chDTMF->setToolTip(QStringLiteral("Start by DTMF signal (0-9, A, B, C, D, *, #)"));
    edDTMF = new QLineEdit(this);
    edDTMF->setObjectName(QStringLiteral("edDTMF"));
    edDTMF->setGeometry(S(84), S(368), S(80), S(23));
    chDTMFOnly = check("chDTMFOnly", QStringLiteral("Start by DTMF only"), 170, 370, 150);
    chEndDTMF = check("chEndDTMF", QStringLiteral("End DTMF"), 324, 370, 90);
    edEndDTMF = new QLineEdit(this);
    edEndDTMF->setObjectName(QStringLiteral("edEndDTMF"));
    edEndDTMF->setGeometry(S(416), S(368), S(80), S(23));
    edDTMF->setAccessibleName(QStringLiteral("DTMF"));
    edEndDTMF->setAccessibleName(QStringLiteral("End DTMF"));

    // Names for screen readers where the caption beside a box is a check box, a radio button
    // or a unit; the unit labels point at their boxes.
    _time->setAccessibleName(QStringLiteral("Start time"));
    _date->setAccessibleName(QStringLiteral("Start date"));
    // Gives a number box its spoken name in both places where it is kept and ties the unit label
    // to it.
    const auto nameNumber = [](THvNumberBox* ABox, QLabel* AUnit, const QString& AName) {
        ABox->AccessibleName = AName; // what the box's accessible object reads
        ABox->setAccessibleName(AName);
        AUnit->setBuddy(ABox);
    };
    nameNumber(nbRepeatPer, Label4, QStringLiteral("Repeat every (minutes)"));
    nameNumber(nbRepeatCnt, Label6, QStringLiteral("Limit to (times)"));
    nameNumber(nbDurationLimit, lbDurationSec, QStringLiteral("Duration limit (seconds)"));
    DateDel->setAccessibleName(QStringLiteral("Expiry date"));
    TimeDel->setAccessibleName(QStringLiteral("Expiry time"));
    chDateDel->setAccessibleName(QStringLiteral("Expires on a date"));
    // The edit fields of the two editable boxes, and the buttons that show a sign.
    _file->lineEdit()->setAccessibleName(QStringLiteral("Playlist/track filename or command"));
    edGroupName->lineEdit()->setAccessibleName(QStringLiteral("Group"));
    btDate->setAccessibleName(QStringLiteral("Start date options"));
    btExpDate->setAccessibleName(QStringLiteral("Expiry date options"));
    Button5->setAccessibleName(QStringLiteral("Choose hours"));

    // Waiting in the queue.
    chMaxTimeWaitOn = check("chMaxTimeWaitOn", QStringLiteral("Maximum time to wait in the queue"), 12, 400, 260);
    uMaxTimeWaitMin = new QSpinBox(this);
    uMaxTimeWaitMin->setObjectName(QStringLiteral("uMaxTimeWaitMin"));
    // Together with the seconds, which go up to 60, the longest wait is 1440 * 60 + 60 = 86460
    // seconds.
    uMaxTimeWaitMin->setRange(0, 1440);
    uMaxTimeWaitMin->setGeometry(S(30), S(422), S(60), S(23));
    lbWaitMin = label("lbWaitMin", QStringLiteral("min"), 94, 425, 30);
    lbWaitMin->setBuddy(uMaxTimeWaitMin);
    uMaxTimeWaitSec = new QSpinBox(this);
    uMaxTimeWaitSec->setObjectName(QStringLiteral("uMaxTimeWaitSec"));
    uMaxTimeWaitSec->setRange(0, 60);
    uMaxTimeWaitSec->setGeometry(S(128), S(422), S(60), S(23));
    lbWaitSec = label("lbWaitSec", QStringLiteral("sec"), 192, 425, 30);
    lbWaitSec->setBuddy(uMaxTimeWaitSec);
    lbWaitAction = label("lbWaitAction", QStringLiteral("Action"), 228, 425, 50);
    cbWaitAction = new QComboBox(this);
    cbWaitAction->setObjectName(QStringLiteral("cbWaitAction"));
    cbWaitAction->addItems({QStringLiteral("Delete"), QStringLiteral("Play")});
    cbWaitAction->setGeometry(S(280), S(422), S(90), S(23));
    lbWaitAction->setBuddy(cbWaitAction);
    // Hidden like the expiration labels: it carries a translated text, which FormShow puts into
    // cbWaitAction.
    lbDelete = label("lbDelete", QStringLiteral("Delete"), 0, 0);
    lbDelete->hide();
    lbPlay = label("lbPlay", QStringLiteral("Play"), 0, 0);
    lbPlay->hide();
    Label9 = label("Label9", QStringLiteral("min"), 0, 0);
    Label9->hide();

    // Insertion (right column).
    lbInsertPosition = label("lbInsertPosition", QStringLiteral("Insert position"), 520, 126, 200);
    cbInsertPosition = new QComboBox(this);
    cbInsertPosition->setObjectName(QStringLiteral("cbInsertPosition"));
    // LoadEvent and SaveEvent translate these positions into four flags of the event, with
    // position 0 meaning none of them. Reordering the items would change the meaning of saved
    // events.
    cbInsertPosition->addItems({QStringLiteral("Queue after the playing track"), QStringLiteral("Replace playlist"),
                                QStringLiteral("Replace scheduled tracks"), QStringLiteral("Queue after the scheduled tracks"),
                                QStringLiteral("Insert at the end of the playlist")});
    cbInsertPosition->setGeometry(S(520), S(144), S(300), S(23));
    lbInsertPosition->setBuddy(cbInsertPosition);
    lbInsertType = label("lbInsertType", QStringLiteral("Insert as"), 520, 170, 200);
    cbInsertType = new QComboBox(this);
    cbInsertType->setObjectName(QStringLiteral("cbInsertType"));
    cbInsertType->addItems({QStringLiteral("Scheduled tracks"), QStringLiteral("Regular playlist tracks")});
    cbInsertType->setGeometry(S(520), S(188), S(300), S(23));
    lbInsertType->setBuddy(cbInsertType);
    rightnow = check("rightnow", QStringLiteral("Run without waiting for playing track to finish"), 520, 216, 350);
    chStartEarlier = check("chStartEarlier", QStringLiteral("Start earlier to make it end at Start Time"), 520, 238, 350);
    chFillers = check("chFillers", QStringLiteral("Insert a sweeper before event startup"), 520, 260, 350);
    btFillers = button("btFillers", QStringLiteral("Sweepers..."), 538, 281, 100);
    cbShuffle = check("cbShuffle", QStringLiteral("Shuffle before inserting"), 520, 312, 350);
    chTaskNameIsTitle = check("chTaskNameIsTitle", QStringLiteral("Send task name instead of track titles to server"), 520, 334, 350);
    chDoNotRunIfHaveScheduled =
        check("chDoNotRunIfHaveScheduled", QStringLiteral("Do not run if there are scheduled tracks in the playlist"), 520, 356, 350);
    chDoNotActionWhenStop = check("chDoNotActionWhenStop", QStringLiteral("Do not run if the playlist is stopped"), 520, 378, 350);

    // Overlay.
    cbAbove = check("cbAbove", QStringLiteral("Overlay playback"), 520, 406, 200);
    Label3 = label("Label3", QStringLiteral("Set music level to:"), 538, 430, 130);
    tbgain = new THvTrackBar(this);
    tbgain->setObjectName(QStringLiteral("tbgain"));
    tbgain->SetMin(0);
    tbgain->SetMax(100);
    tbgain->setGeometry(S(670), S(428), S(140), S(22));
    Label3->setBuddy(tbgain);
    tbgain->AssociateLabel = Label3;
    Label13 = label("Label13", QStringLiteral("50"), 816, 430, 30);
    chPausePlaylist = check("chPausePlaylist", QStringLiteral("Pause playlist while event is playing"), 538, 454, 310);
    chOverrideRelay = check("chOverrideRelay", QStringLiteral("Priority over the relay"), 538, 476, 310);
    // Not shown itself; FormShow uses its translated text as the tooltip of the overlay check box.
    lbAboveAirDetails = label("lbAboveAirDetails", QStringLiteral("Event will be played within its own player, together with playlist"), 0, 0);
    lbAboveAirDetails->hide();

    // Closing.
    btDefault = button("btDefault", QStringLiteral("Set default"), 12, 512, 100);
    Button3 = button("Button3", QStringLiteral("?"), 116, 512, 30, QStringLiteral("Help"));
    Button6 = button("Button6", QStringLiteral("Delete Event"), 384, 512, 100);
    Button7 = button("Button7", QStringLiteral("Save as new"), 488, 512, 100);
    Button1 = button("Button1", QStringLiteral("OK"), 694, 512, 85);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button2 = button("Button2", QStringLiteral("Cancel"), 784, 512, 85);
    setFixedSize(S(880), S(548));

    // Reactions (Qt emits toggled and currentIndexChanged for code changes too, so loaded
    // values derive the enabled and visible states as clicks would).
    connect(_file, &QComboBox::currentTextChanged, this, [this] { _fileChange(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    // Both radio buttons lead to one handler, which therefore runs twice when the choice switches.
    // That does no harm, as it derives everything from the current state.
    connect(Label2, &QRadioButton::toggled, this, [this] { rbHoursClick(); });
    connect(rbHours, &QRadioButton::toggled, this, [this] { rbHoursClick(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Label1, &QCheckBox::toggled, this, [this] { Label1Click(); });
    connect(btDate, &QPushButton::clicked, this, [this] { PopupBelowControl(btDate, pmDate); });
    connect(_date, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { pmDate->popup(_date->mapToGlobal(p)); });
    connect(Everyyear1, &QAction::toggled, this, [this] { Everyyear1Click(); });
    connect(GroupBox1, &QCheckBox::toggled, this, [this] { GroupBox1Click(); });
    for (QCheckBox* cb : cb_) connect(cb, &QCheckBox::toggled, this, [this] { cb_0Click(); });
    connect(cb_all, &QCheckBox::toggled, this, [this] { cb_allClick(); });
    connect(chWeeks, &QCheckBox::toggled, this, [this] { chWeeksClick(); });
    connect(cbExpires, &QComboBox::currentIndexChanged, this, [this] { cbExpiresChange(); });
    connect(chDateDel, &QCheckBox::toggled, this, [this] { DateDelChange(); });
    connect(btExpDate, &QPushButton::clicked, this, [this] { PopupBelowControl(btExpDate, pmExpDate); });
    connect(Everyyear2, &QAction::toggled, this, [this] { Everyyear2Click(); });
    connect(chDurationLimit, &QCheckBox::toggled, this, [this] { chDurationLimitClick(); });
    connect(chDTMF, &QCheckBox::toggled, this, [this] { chDTMFClick(); });
    connect(cbRepeat, &QCheckBox::toggled, this, [this] { cbRepeatClick(); });
    connect(Label7, &QCheckBox::toggled, this, [this] { Label7Click(); });
    connect(nbRepeatPer, &QDoubleSpinBox::valueChanged, this, [this] { UpdateRepeats(); });
    connect(nbRepeatCnt, &QDoubleSpinBox::valueChanged, this, [this] { UpdateRepeats(); });
    connect(_time, &QTimeEdit::timeChanged, this, [this] { UpdateRepeats(); });
    connect(pmInterval, &QMenu::triggered, this, [this](QAction* a) { N1hour1Click(a); });
    connect(cbAbove, &QCheckBox::toggled, this, [this] { cbAboveClick(); });
    connect(tbgain, &QSlider::valueChanged, this, [this] { tbgainChange(); });
    connect(chFillers, &QCheckBox::toggled, this, [this] { chFillersClick(); });
    connect(btFillers, &QPushButton::clicked, this, [this] { btFillersClick(); });
    connect(chMaxTimeWaitOn, &QCheckBox::toggled, this, [this] { chMaxTimeWaitOnClick(); });
    connect(ChangeFont1, &QAction::triggered, this, [this] { ChangeFont1Click(); });
    connect(Changebackground1, &QAction::triggered, this, [this] { Changebackground1Click(); });
    connect(Changegroupcolor1, &QAction::triggered, this, [this] { Changegroupcolor1Click(); });
    connect(Resettodefault1, &QAction::triggered, this, [this] { Resettodefault1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(btDefault, &QPushButton::clicked, this, [this] { btDefaultClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    FormCreate();
}

TEventFrm::~TEventFrm() = default;

// Gives up ownership, so a second call returns null. It is also null when Save as new was not
// used.
std::unique_ptr<TSchedule> TEventFrm::TakeNewItem() {
    return std::move(FNewItem);
}

// The time format has to be in place before FormShow, which measures the picker's width with it.
// Both time pickers share the same format.
void TEventFrm::FormCreate() {
    noupd = false;
    _time->setDisplayFormat(TimePickerFormat());
    TimeDel->setDisplayFormat(_time->displayFormat());
    DeleteItem = false;
    SaveAsNew = false;
}

void TEventFrm::showEvent(QShowEvent* AEvent) {
    // Loading happens at the first show only; a later show event must not replace what the
    // operator has typed with the stored values.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TEventFrm::Translate() {
    com_settings::TranslateForm(this, QStringLiteral("Schedule.Captions"), false);
    lang_1::TranslateComponent(this, com_settings::GetLangFileName(), QStringLiteral("Schedule.Hints"), QStringLiteral("Hint"), false);
    // List items are translated one by one, under keys such as inspos0 and instype1. The present
    // text is the fallback, so an item without an entry keeps its English wording.
    const TIniFile lang(com_settings::GetLangFileName());
    for (int i = 0; i < cbInsertPosition->count(); ++i)
        cbInsertPosition->setItemText(
            i, lang.ReadString(QStringLiteral("Schedule.Captions"), QStringLiteral("inspos%1").arg(i), cbInsertPosition->itemText(i)));
    for (int i = 0; i < cbInsertType->count(); ++i)
        cbInsertType->setItemText(
            i, lang.ReadString(QStringLiteral("Schedule.Captions"), QStringLiteral("instype%1").arg(i), cbInsertType->itemText(i)));
    // Done after the translation, because a translated caption may end in a colon too, which does
    // not suit a check box or radio button.
    GroupBox1->setText(StripTrailingColon(GroupBox1->text()));
    Label2->setText(StripTrailingColon(Label2->text()));
    rbHours->setText(StripTrailingColon(rbHours->text()));
    Label1->setText(StripTrailingColon(Label1->text()));
    GroupBox2->setText(StripTrailingColon(GroupBox2->text()));
}

void TEventFrm::ArrangeWeekBoxes() {
    int x = chWeeks->x();
    chWeeks->resize(CaptionWidth(chWeeks, chWeeks->text()) + ScaleDPI(24), chWeeks->height());
    x += chWeeks->width();
    // Like the day boxes, the boxes move closer together when captions are short: 20 units of text
    // give a step of 20 + 21 = 41, and anything above 31 counts as 31.
    for (int i = 1; i <= 5; ++i) {
        chw[i]->move(x, chw[i]->y());
        x += std::min(CaptionWidth(chw[i], chw[i]->text()), ScaleDPI(31)) + ScaleDPI(21);
    }
}

// The order matters: translation and font come first because the layout measures the final
// captions, and the list items get their texts before LoadEvent selects among them.
void TEventFrm::FormShow() {
    Translate();
    // In screen reader mode buttons show their hints as captions. Button4 and btEdit are set
    // explicitly from their tooltips, which are translated by now.
    if (const TSystemIni* sys = com_settings::SystemIni(); sys && sys->ScreenReaderMode) {
        hv_utils::SetButtonCaptionsFromHints(this);
        Button4->setText(Button4->toolTip());
        btEdit->setText(btEdit->toolTip());
    }
    // A screen reader reads the (translated) hint of a button that shows a sign.
    for (QPushButton* b : {Button4, BitBtn3, Button3}) b->setAccessibleName(b->toolTip());
    com_settings::ApplyAuxFont(this);
    cbAbove->setToolTip(lbAboveAirDetails->text());

    // Layout.
    ArrangeDayBoxes(this);
    ArrangeWeekBoxes();
    // Sized for the current time in the picker's format plus room for its arrows, and kept between
    // 87 and 114 units.
    const int timeWidth = CaptionWidth(_time, QLocale().toString(QTime::currentTime(), _time->displayFormat())) + ScaleDPI(31);
    _time->resize(std::clamp(timeWidth, ScaleDPI(87), ScaleDPI(114)), _time->height());
    const int afterTime = _time->geometry().right() + ScaleDPI(10);
    // The date controls move as a group to start just after the time box. Unscaled, a box at 104
    // that is 114 wide ends at 217, so Label1 goes from 214 to 227 and dx is 13; a width of 87
    // gives -14.
    const int dx = afterTime - Label1->x();
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(_date), static_cast<QWidget*>(btDate)})
        w->move(w->x() + dx, w->y());
    // The box moves only to the right, when a long translated caption needs the room; a short one
    // leaves it where the constructor put it. The expiration list below follows the same rule.
    nbRepeatPer->move(std::max(nbRepeatPer->x(), cbRepeat->x() + CaptionWidth(cbRepeat, cbRepeat->text()) + ScaleDPI(26)),
                      nbRepeatPer->y());
    cbExpires->move(std::max(cbExpires->x(), GroupBox2->x() + CaptionWidth(GroupBox2, GroupBox2->text()) + ScaleDPI(8)), cbExpires->y());

    // Items from the translated labels.
    cbWaitAction->setItemText(0, lbDelete->text());
    cbWaitAction->setItemText(1, lbPlay->text());
    for (int i = 0; i < 4; ++i) cbExpires->setItemText(i, exp[i]->text());
    Everyyear2->setText(Everyyear1->text());
    Label9->setText(Label4->text());

    // An event that is not stored yet offers neither deletion nor a second copy.
    if (IsNew) {
        Button6->hide();
        Button7->hide();
    }
    if (edGroupName->lineEdit()) edGroupName->lineEdit()->deselect();
    if (_file->lineEdit()) _file->lineEdit()->deselect();
    LoadEvent();
}

// Fills the controls from EditItem; without one they keep their defaults. Many handlers are called
// by hand after setting a value, because Qt emits no signal when the value is unchanged, and the
// enabled and visible states would then not be derived.
void TEventFrm::LoadEvent() {
    if (!EditItem) return;
    TSchedule& Q = *EditItem;
    noupd = true;
    // Drops the hours left from an earlier use of the editor, so that SaveEvent keeps this event's
    // own unless the hours dialog is confirmed again.
    PendingStartTime.Valid = false;
    chEnabledEvent->setChecked(Q.EnabledEvent);
    if (!PendingAction.isEmpty()) {
        Q.FileName = PendingAction;
        PendingAction.clear();
    }
    _file->setCurrentText(Q.FileName);
    _fileChange();
    _date->setDate(DateOf(Q.Time));
    _time->setTime(TimeOfDay(Q.Time));
    Q.AdditionalTimeArr.clear();
    Label1->setChecked(Q.UseDate);
    Label1Click();
    rightnow->setChecked(Q.Imm);
    // Set after the action box, because _fileChange unchecks the overlay for commands that do not
    // support it. SetActionText further down runs that check once more for an action of one line.
    cbAbove->setChecked(Q.Above);
    cbAboveClick();
    // The four flags are tested in a fixed order and the first one set wins. An event with both
    // ClearMainPlaylist and Enqueue shows position 1, and saving it then leaves ClearMainPlaylist
    // as the only one.
    int pos = 0;
    if (Q.ClearMainPlaylist)
        pos = 1;
    else if (Q.DelPrev)
        pos = 2;
    else if (Q.Enqueue)
        pos = 3;
    else if (Q.AddToPlaylistEnd)
        pos = 4;
    cbInsertPosition->setCurrentIndex(pos);
    cbInsertType->setCurrentIndex(Q.DoNotMarkAsScheduled ? 1 : 0);
    tbgain->SetPosition(Q.MuteLev);
    tbgainChange();
    chDoNotActionWhenStop->setChecked(Q.DoNotRunIfStopped);
    chPausePlaylist->setChecked(Q.PausePlaylist);
    cbShuffle->setChecked(Q.Shuffle);
    nbRepeatPer->setValue(Q.nRepeatPer);
    nbRepeatCnt->setValue(Q.nRepeat);
    Label7->setChecked(Q.RepeatLimit);
    Label7Click();
    cbRepeat->setChecked(Q.bRepeat);
    cbRepeatClick();
    // An unknown stored value is pulled into the list's range, so 7 shows as the last item.
    cbExpires->setCurrentIndex(std::clamp(Q.DelTaskAction, 0, 3));
    cbExpiresChange();
    DateDel->setDate(DateOf(Q.DelTaskTime));
    TimeDel->setTime(TimeOfDay(Q.DelTaskTime));
    chDateDel->setChecked(Q.DelTaskUseDate);
    Everyyear2->setChecked(Q.DelTaskEveryYear);
    Everyyear2Click();
    edTaskName->setText(Q.TaskName);
    GroupBox1->setChecked(Q.UseDaysOfWeek);
    GroupBox1Click();
    // The radio button only tells fixed time from hours. Types 1 and 2 both check rbHours, so
    // FHours remembers which of the two it was; SaveEvent and the hours dialog depend on it.
    FHours = Q.TimeType == 1;
    if (Q.TimeType == 1 || Q.TimeType == 2)
        rbHours->setChecked(true);
    else
        Label2->setChecked(true);
    rbHoursClick();
    chMaxTimeWaitOn->setChecked(Q.MaxTimeWaitOn);
    chMaxTimeWaitOnClick();
    // Splits the stored seconds for the two boxes: 125 becomes 2 min and 5 sec. SaveEvent puts
    // them together again.
    uMaxTimeWaitMin->setValue(Q.MaxTimeWaitSec / 60);
    uMaxTimeWaitSec->setValue(Q.MaxTimeWaitSec % 60);
    chTaskNameIsTitle->setChecked(Q.TaskNameAsTitle);
    chDTMF->setChecked(Q.DTMFOn);
    chDTMFClick();
    edDTMF->setText(Q.DTMFString);
    chDTMFOnly->setChecked(Q.DTMFOnly);
    chEndDTMF->setChecked(Q.DTMFExitOn);
    edEndDTMF->setText(Q.DTMFExitString);
    chDoNotRunIfHaveScheduled->setChecked(Q.DoNotRunIfHasScheduled);
    chStartEarlier->setChecked(Q.StartEarlier);
    PanelColor = Q.BackColor;
    PanelFontColor = Q.FontColor;
    ShowPanelColors();
    edGroupName->setCurrentText(Q.GroupName);
    chOverrideRelay->setChecked(Q.OverrideRelay);
    cbWaitAction->setCurrentIndex(std::clamp(Q.MaxTimeWaitAction, 0, 1));
    chFillers->setChecked(Q.UseFillers);
    chFillersClick();
    // These four values have no control on this form. They are kept in fields, may be changed
    // through btFillersClick, and return to the event with OK.
    FFillersSource = Q.FillersSource;
    FFillerMaxAmount = Q.FillerMaxAmount;
    FFillersRecurse = Q.FillersRecurse;
    FFillerAllowMax = Q.FillerAllowMax;
    Everyyear1->setChecked(Q.EveryYear);
    Everyyear1Click();
    nbDurationLimit->setValue(Q.DurationLimit);
    chDurationLimit->setChecked(Q.IsDurationLimit);
    chDurationLimitClick();
    DateDelChange();
    // Any character but '0' counts as checked. The string must hold seven entries, as it is
    // indexed without a test; the weeks below need five.
    for (int i = 0; i < 7; ++i) cb_[i]->setChecked(Q.Days[std::size_t(i)] != '0');
    chWeeks->setChecked(Q.UseWeeks);
    chWeeksClick();
    for (int i = 1; i <= 5; ++i) chw[i]->setChecked(Q.Weeks[std::size_t(i - 1)] != '0');
    // Decides between the plain action box and the overlaid field for several actions. It comes
    // after the check boxes because it also sets the enabled state of the insertion options.
    SetActionText(Q.FileName);
    UpdateEditButton();
    UpdateRepeats();
}

// Writes the form into Target, or into EditItem when there is none, in which case EditItem must be
// set. The form's own state is not changed, so btDefaultClick can use it on a temporary event.
void TEventFrm::SaveEvent(TSchedule* Target) {
    TSchedule& Q = Target ? *Target : *EditItem;
    // What the event held about its last run or countdown no longer fits the edited settings, so
    // it is reset here, with IntTimeToStart following at the end.
    Q.StartFlag = false;
    Q.TimeToStart.clear();
    Q.Flashing = false;
    Q.ItemDuration = -1;
    Q.ItemDurationTS = 0;

    Q.EnabledEvent = chEnabledEvent->isChecked();
    // With several actions the box below the overlaid field may still hold an old single action,
    // so the collected text has priority.
    Q.FileName = !TmpFilename.isEmpty() ? TmpFilename : _file->currentText();
    Q.TaskName = edTaskName->text();
    Q.GroupName = edGroupName->currentText();
    Q.BackColor = PanelColor;
    Q.FontColor = PanelFontColor;
    Q.Time = CombineDateTime(_date->date(), _time->time());
    Q.UseDate = Label1->isChecked();
    Q.EveryYear = Everyyear1->isChecked();
    // 0 is the fixed time, 1 the hours of the day and 2 the other choice of the hours dialog, the
    // reverse of what LoadEvent reads.
    Q.TimeType = Label2->isChecked() ? 0 : (FHours ? 1 : 2);
    Q.UseDaysOfWeek = GroupBox1->isChecked();
    for (int i = 0; i < 7; ++i) Q.Days[std::size_t(i)] = cb_[i]->isChecked() ? '1' : '0';
    Q.UseWeeks = chWeeks->isChecked();
    for (int i = 1; i <= 5; ++i) Q.Weeks[std::size_t(i - 1)] = chw[i]->isChecked() ? '1' : '0';
    Q.DelTaskAction = cbExpires->currentIndex();
    Q.DelTaskTime = CombineDateTime(DateDel->date(), TimeDel->time());
    Q.DelTaskUseDate = chDateDel->isChecked();
    Q.DelTaskEveryYear = Everyyear2->isChecked();
    Q.IsDurationLimit = chDurationLimit->isChecked();
    Q.DurationLimit = qint32(nbDurationLimit->value());
    Q.DTMFOn = chDTMF->isChecked();
    Q.DTMFString = edDTMF->text();
    Q.DTMFOnly = chDTMFOnly->isChecked();
    Q.DTMFExitOn = chEndDTMF->isChecked();
    Q.DTMFExitString = edEndDTMF->text();
    Q.bRepeat = cbRepeat->isChecked();
    Q.nRepeatPer = qint32(nbRepeatPer->value());
    Q.RepeatLimit = Label7->isChecked();
    Q.nRepeat = qint32(nbRepeatCnt->value());
    Q.TaskNameAsTitle = chTaskNameIsTitle->isChecked();
    Q.DoNotRunIfHasScheduled = chDoNotRunIfHaveScheduled->isChecked();
    Q.DoNotRunIfStopped = chDoNotActionWhenStop->isChecked();
    const int pos = cbInsertPosition->currentIndex();
    // At most one of these becomes true, and position 0 clears all four, so an event saved here
    // has no conflicting flags.
    Q.ClearMainPlaylist = pos == 1;
    Q.DelPrev = pos == 2;
    Q.Enqueue = pos == 3;
    Q.AddToPlaylistEnd = pos == 4;
    Q.DoNotMarkAsScheduled = cbInsertType->currentIndex() == 1;
    Q.Imm = rightnow->isChecked();
    Q.StartEarlier = chStartEarlier->isChecked();
    Q.UseFillers = chFillers->isChecked();
    Q.Shuffle = cbShuffle->isChecked();
    Q.Above = cbAbove->isChecked();
    Q.MuteLev = tbgain->Position();
    Q.PausePlaylist = chPausePlaylist->isChecked();
    Q.OverrideRelay = chOverrideRelay->isChecked();
    Q.MaxTimeWaitOn = chMaxTimeWaitOn->isChecked();
    // Since the seconds box goes up to 60, 1 min and 60 sec are stored as 120 and come back as 2
    // min and 0 sec.
    Q.MaxTimeWaitSec = uMaxTimeWaitMin->value() * 60 + uMaxTimeWaitSec->value();
    Q.MaxTimeWaitAction = cbWaitAction->currentIndex();
    // Applies when the hours dialog was confirmed during this edit; otherwise the event keeps the
    // values it has. The parsed list is emptied because it belongs to the old AdditionalTime text.
    if (PendingStartTime.Valid) {
        Q.Hours = PendingStartTime.Hours;
        Q.Minutes = PendingStartTime.Minutes;
        Q.Seconds = PendingStartTime.Seconds;
        Q.AdditionalTime = PendingStartTime.AddTime;
        Q.AdditionalTimeArr.clear();
    }
    // Type 1 needs one flag for each hour of the day. A string of any other length is replaced by
    // 24 zeros, which means no hour chosen.
    if (Q.TimeType == 1 && Q.Hours.size() != 24) Q.Hours = QString(24, QLatin1Char('0'));
    // The largest signed 32-bit value stands in for a countdown that is not known yet, so the old
    // one is not carried on.
    Q.IntTimeToStart = 2147483647.0;
}

void TEventFrm::SetActionText(const QString& Text) {
    // The pair is tried before its single characters, so a Windows line end counts as one break
    // and not as two with an empty line between.
    const QStringList lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (lines.size() < 2) {
        TmpFilename.clear();
        // A single action goes into the box without outer blanks. With several, the box is left
        // alone and the whole text is kept in TmpFilename.
        _file->setCurrentText(Text.trimmed());
        _fileChange();
    } else {
        TmpFilename = Text;
    }
    // The wizard and the file picker each supply one action, so they are off while there are
    // several. UpdateEditButton reads Button4's state, so it has to be called after this.
    BitBtn1->setEnabled(TmpFilename.isEmpty());
    Button4->setEnabled(TmpFilename.isEmpty());
    edMultipleActns->setVisible(!TmpFilename.isEmpty());
    if (!TmpFilename.isEmpty()) {
        edMultipleActns->raise();
        // The box's text does not describe a list of several actions, so the limits derived from
        // it are lifted.
        EnableInsertOptions(true);
    }
}

void TEventFrm::EnableInsertOptions(bool Enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{rightnow, cbInsertPosition, lbInsertPosition, cbShuffle, lbInsertType,
                                                      cbInsertType, cbAbove})
        w->setEnabled(Enabled);
}

// The editor function is only asked about the action here: the answer 1 enables the button, and
// the two texts it may return are dropped. Button4's state is included so that the button stays
// off for several actions.
void TEventFrm::UpdateEditButton() {
    QString n, t;
    btEdit->setEnabled(cv_editor::EditSpecialItem(_file->currentText(), QString(), n, t, false, true) == 1 &&
                       Button4->isEnabled());
}

// Reacts to each change of the action text. Commands with one of the listed numbers can be
// overlaid; for any other the overlay is unchecked and the insertion options are switched off, as
// there is nothing to insert them for.
void TEventFrm::_fileChange() {
    const QString text = _file->currentText();
    const qint32 n = cv_utils::ParseCommand(text);
    const bool overlay = n == 0 || n == 1 || n == 13 || n == 16 || n == 29 || n == 30;
    if (overlay) {
        EnableInsertOptions(!cbAbove->isChecked());
    } else {
        cbAbove->setChecked(false);
        EnableInsertOptions(false);
    }
    // Must follow EnableInsertOptions, which also switches cbAbove. With the overlay checked that
    // call has just disabled the box, and without this line the operator could not uncheck it
    // again.
    cbAbove->setEnabled(overlay);
    UpdateEditButton();
    QString hint = text;
    // The bar is replaced by character 1 in the tooltip only; the action text itself keeps it.
    hint.replace(QLatin1Char('|'), QChar(1));
    _file->setToolTip(hint);
}

void TEventFrm::BitBtn1Click() {
    QString res;
    if (!frames_services::Services().ScheduleWizard(this, frames_services::TWizardMode::Normal, res)) return;
    _file->setCurrentText(res);
    _fileChange();
}

void TEventFrm::Button4Click() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = SetMediaFilter();
    const QString current = _file->currentText();
    const TPlayerIni* player = com_settings::PlayerIni();
    // The picker opens in the current action's folder when the setting asks for it and the text
    // names an existing file. A command such as "stop" is normally no file, and the request then
    // names no folder.
    if (player && player->EventDirFromFilename && QFileInfo(current).isFile()) r.folder = QFileInfo(current).absolutePath();
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    _file->setCurrentText(files.first());
    _fileChange();
}

void TEventFrm::BitBtn3Click() {
    TEventActionsFrm f(this);
    f.MediaFilter = SetMediaFilter();
    // The list starts with the collected actions, without empty lines, or else with the single
    // action in the box, so nothing entered so far is lost when the operator adds more.
    QStringList lines;
    if (!TmpFilename.isEmpty()) {
        for (const QString& l : TmpFilename.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            if (!l.isEmpty()) lines << l;
    } else if (!_file->currentText().isEmpty()) {
        lines << _file->currentText();
    }
    f.SetLines(lines);
    if (f.exec() != QDialog::Accepted) return;
    const QStringList result = f.Lines();
    QString text;
    // Joins the actions with Windows line ends and skips blank ones: "a", "" and "b" become "a", a
    // line end and "b". SetActionText then splits the text by the same line ends.
    for (int i = 0; i < result.size(); ++i) {
        if (result[i].trimmed().isEmpty()) continue;
        text += result[i];
        if (i < result.size() - 1) text += QStringLiteral("\r\n");
    }
    SetActionText(text);
    // For several actions SetActionText does not go through _fileChange, so the Edit button is
    // brought up to date here.
    UpdateEditButton();
}

// Only the answer 2 brings a new text. Setting it emits the change signal, which runs _fileChange,
// so no direct call is needed.
void TEventFrm::btEditClick() {
    QString newItem, newTitle;
    if (cv_editor::EditSpecialItem(_file->currentText(), QString(), newItem, newTitle, true, false) == 2)
        _file->setCurrentText(newItem);
}

// The fixed time and the repeat settings belong together, while the hours button belongs to the
// other choice. UpdateRepeats follows because it shows no warnings while cbRepeat is disabled.
void TEventFrm::rbHoursClick() {
    Button5->setEnabled(rbHours->isChecked());
    const bool fixed = Label2->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{_time, cbRepeat, nbRepeatPer, Label7, nbRepeatCnt, Label6, Label4})
        w->setEnabled(fixed);
    UpdateRepeats();
}

// Opens the hours dialog with the values confirmed earlier in this edit, if any, else with the
// event's. Cancelling leaves both the pending values and FHours as they were.
void TEventFrm::Button5Click() {
    if (!EditItem) return;
    THoursFrm f(this);
    if (FHours)
        f.rbHours->setChecked(true);
    else
        f.rbMultiple->setChecked(true);
    // Called directly so that the dialog's state matches the choice even when the button was
    // already checked and emitted nothing.
    f.rbHoursClick(FHours ? f.rbHours : f.rbMultiple);
    // The dialog's controls are filled from one character per hour, so a string of another length
    // is first replaced by 24 zeros.
    if (EditItem->Hours.size() != 24) EditItem->Hours = QString(24, QLatin1Char('0'));
    if (PendingStartTime.Valid) {
        f.edMinutes->setText(PendingStartTime.Minutes);
        // The seconds are stored as text; anything that is not a number, an empty text included,
        // shows as 0.
        bool ok = false;
        const int s = PendingStartTime.Seconds.trimmed().toInt(&ok);
        f.nbSecond->setValue(ok ? s : 0);
        f.SetControlsFromString(PendingStartTime.Hours);
        cv_scheduler::ParseAdditionalTime(PendingStartTime.AddTime, f.FTimeArr);
    } else {
        f.edMinutes->setText(EditItem->Minutes);
        bool ok = false;
        const int s = EditItem->Seconds.trimmed().toInt(&ok);
        f.nbSecond->setValue(ok ? s : 0);
        f.SetControlsFromString(EditItem->Hours);
        cv_scheduler::ParseAdditionalTime(EditItem->AdditionalTime, f.FTimeArr);
    }
    if (f.exec() != QDialog::Accepted) return;
    // The result waits here and reaches the event in SaveEvent, so cancelling the editor
    // afterwards leaves the event's Hours, Minutes and Seconds without the new choice.
    PendingStartTime.Valid = true;
    PendingStartTime.Hours = f.GetStringFromControls();
    PendingStartTime.Minutes = f.edMinutes->text();
    PendingStartTime.Seconds = QString::number(qint32(f.nbSecond->value()));
    PendingStartTime.AddTime = cv_scheduler::FormatAdditionalTime(f.FTimeArr);
    EditItem->AdditionalTimeArr.clear();
    // Decides whether SaveEvent stores type 1 or type 2 while rbHours is checked.
    FHours = f.rbHours->isChecked();
}

void TEventFrm::Label1Click() {
    _date->setEnabled(Label1->isChecked());
    btDate->setEnabled(Label1->isChecked());
}

// Changes the display format alone. The picker's date is not set here, so SaveEvent still stores a
// complete date, with the repetition in its own flag.
void TEventFrm::ApplyEveryYear(QDateEdit* APicker, bool AEveryYear) {
    APicker->setDisplayFormat(AEveryYear ? EveryYearDateFormat() : QLocale().dateFormat(QLocale::ShortFormat));
}

void TEventFrm::Everyyear1Click() { ApplyEveryYear(_date, Everyyear1->isChecked()); }
void TEventFrm::Everyyear2Click() { ApplyEveryYear(DateDel, Everyyear2->isChecked()); }

void TEventFrm::GroupBox1Click() {
    const bool on = GroupBox1->isChecked();
    cb_all->setEnabled(on);
    for (QCheckBox* cb : cb_) cb->setEnabled(on);
}

// The tag on cb_all keeps this handler and cb_allClick from answering each other. When one day
// changes, 2 is set while "all" is unchecked, so cb_allClick returns at once and the other days
// keep their state.
void TEventFrm::cb_0Click() {
    if (cb_all->property("tag").toInt() == 1) return;
    cb_all->setProperty("tag", 2);
    cb_all->setChecked(false);
    cb_all->setProperty("tag", 0);
}

// The other direction: the tag is 1 while the seven days follow "all". Without it, the first day
// to change would run cb_0Click and uncheck "all", and the remaining days would then copy the
// wrong state.
void TEventFrm::cb_allClick() {
    if (cb_all->property("tag").toInt() == 2) return;
    cb_all->setProperty("tag", 1);
    for (QCheckBox* cb : cb_) cb->setChecked(cb_all->isChecked());
    cb_all->setProperty("tag", 0);
}

// Disabled week boxes keep their checks, and SaveEvent stores them, so switching the option off
// and on again loses nothing.
void TEventFrm::chWeeksClick() {
    for (int i = 1; i <= 5; ++i) chw[i]->setEnabled(chWeeks->isChecked());
}

// Index 0 is no expiration, and then the date and time have no meaning and are hidden. Their
// values stay in the controls and are still saved.
void TEventFrm::cbExpiresChange() {
    const bool on = cbExpires->currentIndex() > 0;
    TimeDel->setVisible(on);
    DateDel->setVisible(on);
    chDateDel->setVisible(on);
    btExpDate->setVisible(on);
}

void TEventFrm::DateDelChange() {
    btExpDate->setEnabled(chDateDel->isChecked());
    DateDel->setEnabled(chDateDel->isChecked());
}

void TEventFrm::chDurationLimitClick() {
    nbDurationLimit->setEnabled(chDurationLimit->isChecked());
    lbDurationSec->setEnabled(chDurationLimit->isChecked());
}

void TEventFrm::chDTMFClick() {
    const bool on = chDTMF->isChecked();
    // Hidden controls keep their texts and checks, so SaveEvent stores them even while DTMF is
    // off.
    for (QWidget* w : std::initializer_list<QWidget*>{edDTMF, edEndDTMF, chEndDTMF, chDTMFOnly}) w->setVisible(on);
}

void TEventFrm::cbRepeatClick() {
    Label10->setVisible(cbRepeat->isChecked() && Label7->isChecked());
    UpdateRepeats();
}

void TEventFrm::Label7Click() {
    if (Label7->isChecked()) Label10->show();
    nbRepeatCnt->setEnabled(Label7->isChecked() && Label2->isChecked());
    Label6->setEnabled(Label7->isChecked() && Label2->isChecked());
    UpdateRepeats();
}

// The value's change signal already updates the display, but it is not emitted when the chosen
// interval equals the current one; the direct call covers both cases.
void TEventFrm::N1hour1Click(QAction* AItem) {
    nbRepeatPer->setValue(AItem->data().toInt());
    UpdateRepeats();
}

// The start itself counts as the first run, so the last one lies one interval less than the count
// away: 22:00, every 60 minutes, 5 times gives 4 * 60 * 60 = 14400 seconds and 02:00. Without
// repetition the start time is shown.
void TEventFrm::UpdateLastRepeat() {
    QTime t = _time->time();
    // The 64-bit product is needed: 50000 minutes and 1440 times give 4317000000 seconds, too many
    // for 32 bits. The modulo brings it below one day, and addSecs wraps past midnight by itself.
    if (cbRepeat->isChecked()) t = t.addSecs(qint64(nbRepeatPer->value()) * (qint64(nbRepeatCnt->value()) - 1) * 60 % 86400);
    const QString text = ForceClock24h() ? t.toString(QStringLiteral("HH:mm:ss")) : LongTimeText(t);
    Label10->setText(com_settings::LangStrings[21] + QLatin1Char(' ') + text);
}

// Refreshes all that depends on the repetition: the last time, the warning signs and the readable
// interval. The span is the number of minutes between the first and the last run.
void TEventFrm::UpdateRepeats() {
    UpdateLastRepeat();
    const qint64 per = qint64(nbRepeatPer->value());
    const qint64 span = per * (qint64(nbRepeatCnt->value()) - 1);
    // The signs appear only for a limited repetition of a fixed time; with hours chosen,
    // rbHoursClick has disabled cbRepeat and the test fails.
    const bool applies = cbRepeat->isChecked() && Label7->isChecked() && cbRepeat->isEnabled();
    // Every 60 minutes, 24 times span 1380 minutes and are fine, 25 times reach 1440 and give the
    // warning, 49 times reach 2880 and give the error. An interval above one day is an error
    // whatever the count.
    const bool error = applies && (span >= 2880 || per > 1440);
    imgRptError->setVisible(error);
    imgRptWarning->setVisible(applies && !error && span >= 1440 && span < 2880);
    hv_utils::ShowMinutesAsDaysHours(int(per), lbRepeatFriendly);
}

// Overlay and insertion exclude each other: an overlaid event plays in its own player, so its
// level and pause options come on while the options about a place in the playlist go off, and the
// reverse.
void TEventFrm::cbAboveClick() {
    const bool on = cbAbove->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label3, tbgain, Label13, chPausePlaylist, lbAboveAirDetails, chOverrideRelay})
        w->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{rightnow, lbInsertPosition, cbInsertPosition, lbInsertType, cbInsertType,
                                                      chTaskNameIsTitle, chStartEarlier})
        w->setEnabled(!on);
}

void TEventFrm::tbgainChange() { Label13->setText(QString::asprintf("%d", tbgain->Position())); }

void TEventFrm::chFillersClick() { btFillers->setEnabled(chFillers->isChecked()); }

void TEventFrm::btFillersClick() {
    // The dialog works on a copy, so cancelling it changes nothing. Accepted values stay in the
    // form's fields until Button1Click writes them to the event.
    frames_services::TFillersValues v{FFillersSource, FFillerMaxAmount, FFillersRecurse, FFillerAllowMax};
    if (!frames_services::Services().FillersDialog(v)) return;
    FFillersSource = v.Source;
    FFillerMaxAmount = v.MaxAmount;
    FFillersRecurse = v.Recurse;
    FFillerAllowMax = v.AllowMax;
}

void TEventFrm::chMaxTimeWaitOnClick() {
    const bool on = chMaxTimeWaitOn->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{uMaxTimeWaitMin, uMaxTimeWaitSec, lbWaitMin, lbWaitSec, lbWaitAction, cbWaitAction})
        w->setEnabled(on);
}

// The background shows because the label fills itself from its palette, as set in the constructor.
// It must be called after each change of the two colour fields.
void TEventFrm::ShowPanelColors() {
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, QColorOf(PanelColor));
    p.setColor(QPalette::WindowText, QColorOf(PanelFontColor));
    Panel1->setPalette(p);
}

// Changes AColor and the profile's custom colours only when the operator confirms. Without a
// current profile the picker still works, but its custom colours are not kept.
bool TEventFrm::AskColor(TColor& AColor) {
    TProfile* prof = com_settings::CurrentProfile();
    QStringList custom = prof ? prof->CustomColors : QStringList();
    qint32 c = AColor;
    if (!ui::service().colorDialog(c, custom)) return false;
    AColor = c;
    if (prof) prof->CustomColors = custom;
    return true;
}

void TEventFrm::ChangeFont1Click() {
    if (AskColor(PanelFontColor)) ShowPanelColors();
}

void TEventFrm::Changebackground1Click() {
    if (AskColor(PanelColor)) ShowPanelColors();
}

void TEventFrm::Changegroupcolor1Click() {
    if (edGroupName->currentText().isEmpty()) {
        ui::service().messageBox(QStringLiteral("Group name is empty!"), QStringLiteral("Error"), ui::MB_ICONWARNING);
        return;
    }
    // The colour is part of the group's text. ExtractColorTag takes the tag out of name and
    // returns its colour, and GroupWithColor writes the new one back. A group without a tag starts
    // with black, as clNone is no colour the picker could show.
    QString name = edGroupName->currentText();
    TColor c = cv_scheduler::ExtractColorTag(name);
    if (c == clNone) c = clBlack;
    if (!AskColor(c)) return;
    edGroupName->setCurrentText(GroupWithColor(name, c));
}

void TEventFrm::Resettodefault1Click() {
    // These are system colours and not fixed values; QColorOf resolves them when the panel is
    // painted.
    PanelFontColor = clWindowText;
    PanelColor = clWindow;
    ShowPanelColors();
}

void TEventFrm::Button1Click() {
    // Both places are checked because with several actions the box itself may be empty. Stopping
    // here leaves the dialog open and the event unchanged.
    if (_file->currentText().trimmed().isEmpty() && TmpFilename.isEmpty()) {
        ui::service().messageBox(com_settings::LangStrings[12], QStringLiteral("Error"), ui::MB_ICONWARNING);
        return;
    }
    SaveEvent();
    // SaveEvent stores whether sweepers are used, and their details follow here.
    EditItem->FillersSource = FFillersSource;
    EditItem->FillerMaxAmount = FFillerMaxAmount;
    EditItem->FillersRecurse = FFillersRecurse;
    EditItem->FillerAllowMax = FFillerAllowMax;
    accept();
}

void TEventFrm::Button6Click() {
    if (ui::service().messageBox(com_settings::LangStrings[31], QStringLiteral("Delete event(s)"),
                                 ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Closing with reject keeps the form's edits out of the event; the caller learns of the
    // deletion from this flag.
    DeleteItem = true;
    reject();
}

// Clones the event before anything is saved and points EditItem to the clone, so Button1Click
// writes the edits there and the original stays as it was.
void TEventFrm::Button7Click() {
    if (!EditItem) return;
    SaveAsNew = true;
    // Button1Click may refuse an empty action and leave the dialog open; a second press then
    // reuses the copy already made.
    if (!FNewItem) {
        auto copy = std::make_unique<TSchedule>();
        EditItem->CloneTo(*copy);
        FNewItem = std::move(copy);
        EditItem = FNewItem.get();
    }
    Button1Click();
}

// Collects the form's values in a temporary event and writes them as the defaults, so the event
// being edited is not touched and the dialog stays open.
void TEventFrm::btDefaultClick() {
    TSchedule temp;
    SaveEvent(&temp);
    TIniFile ini(DefaultEventFileName());
    QString error;
    // When the existing file could not be read, nothing is written, so its contents are not
    // replaced by an incomplete version.
    if (ini.ReadError()) {
        error = ini.ErrorString();
    } else {
        ini.SetEncoding(hv_inifile::TTextEncoding::Utf8);
        cv_scheduler::WriteEvent(ini, QStringLiteral("DefaultEvent"), temp);
        if (!ini.UpdateFile()) error = ini.ErrorString();
    }
    if (!error.isEmpty())
        ui::service().messageBox(QStringLiteral("Error saving default option set for event: ") + error, QStringLiteral("Error"),
                                 ui::MB_ICONERROR);
}

void TEventFrm::Button3Click() { hv_utils::ShowHelpTopic(QStringLiteral("::/scheduler_options.htm")); }

// Serves the controls that have no suitable signal: the field for several actions, the colour
// panel and the interval box. Returning true ends the event here; all others go on to the base
// class.
bool TEventFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == edMultipleActns && AEvent->type() == QEvent::MouseButtonRelease) {
        BitBtn3Click();
        return true;
    }
    // The keys that open a control's menu from the keyboard.
    const auto menuKey = [AEvent] {
        if (AEvent->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(AEvent);
        return k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier);
    };
    if (AWatched == Panel1) {
        // Its frame thickens while it holds the focus, as the operator's cursor.
        if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut)
            Panel1->setLineWidth(AEvent->type() == QEvent::FocusIn ? ScaleDPI(2) : 1);
        // The keys that press a button do the same for the panel. They must be consumed, or Return
        // would travel on to the dialog and trigger its default button, closing the editor.
        const bool activate = [AEvent] {
            if (AEvent->type() != QEvent::KeyPress) return false;
            const int k = static_cast<QKeyEvent*>(AEvent)->key();
            return k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter;
        }();
        if (AEvent->type() == QEvent::MouseButtonRelease || activate || menuKey()) {
            PopupBelowControl(Panel1, PopupMenu1);
            return true;
        }
    }
    // A press of the right button or a menu key opens the intervals; other events pass, so typing
    // and the arrows work as usual.
    if (AWatched == nbRepeatPer && ((AEvent->type() == QEvent::MouseButtonPress &&
                                     static_cast<QMouseEvent*>(AEvent)->button() == Qt::RightButton) ||
                                    menuKey())) {
        // Records on the menu which box opened it.
        pmInterval->setProperty("tag", QVariant::fromValue<QObject*>(nbRepeatPer));
        PopupBelowControl(nbRepeatPer, pmInterval);
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
