#include "fr_stats.h"

#include "HvChart.h"
#include "HvControlTypes.h"
#include "HvQueue.h"
#include "broadcast_main.h"
#include "broadcast_stats.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_utils_settings.h"
#include "hv_inifile.h"
#include "hv_utils_checked.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "timer.h"
#include "ui_service.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fr_stats {
namespace {

// RGB of the series colours by line (line 0: on a light chart; a dark one takes #FF8040).
constexpr quint32 kSeriesRGB[kSeriesColorCount] = {
    0xFF0000, 0xFFFF00, 0x008000, 0x0000FF, 0x800080, 0x808000, 0x008080, 0xFF00FF, 0x00FF00,
    0x800000, 0x000080, 0xC0DCC0, 0xA6CAF0, 0xF5F5DC, 0xDAA520, 0x32CD32, 0xF0FFF0, 0xFFFACD,
    0xFFE4B5, 0xFFEBCD, 0xFF8C00, 0xFA8072, 0xF4A460, 0xB22222, 0xE9967A,
};
constexpr quint32 kBeyondRGB = 0xFF8040;

// Swaps the red and blue bytes, because TColor keeps red in the lowest byte: 0xFF8040 becomes
// 0x4080FF.
TColor FromRGB(quint32 ARGB) { return TColor(qint32(((ARGB & 0xFF) << 16) | (ARGB & 0xFF00) | ((ARGB >> 16) & 0xFF))); }

// Whole minutes since the epoch of the stored date-times (local).
qint64 MinuteOf(TDateTime AValue) { return qint64(std::floor(AValue * 1440.0 + 1e-6)); }

// Default captions by period index; Init replaces them with the language file's sPeriod0, sPeriod1
// and so on.
const char* const kPeriodNames[kPeriodCount] = {"1 hour",  "24 hours", "48 hours", "7 days",
                                                "30 days", "90 days",  "180 days", "365 days"};
// Hours back from now of periods 1..7.
constexpr int kPeriodHours[kPeriodCount] = {0, 24, 48, 168, 720, 2160, 4320, 8760};
// Holds no name for the hidden column 0, so entry i belongs to column i + 1.
const char* const kColumnNames[TStatsFr::colCount - 1] = {"Name", "Status", "Listeners", "Peak Listeners",
                                                         "Data encoded/sent", "Color"};
constexpr int kColumnWidths[TStatsFr::colCount] = {1, 200, 80, 60, 60, 165, 40};

// The function-local static is shared by every frame. A source set through SetStatsSource is
// picked up at the next LoadStats.
std::function<Tdm_stats*()>& StatsSource() {
    static std::function<Tdm_stats*()> source = [] { return cv_stats::dm_stats(); };
    return source;
}

// What the table shows of an output, copied under the outputs lock.
struct TOutputRow {
    QString DisplayName, Server, Status, StatsError;
    bool WMA = false;
    int Format = 0, Bitrate = 0, Listeners = 0, Peak = 0;
    quint32 Encoder = 0;
};

} // namespace

TColor SeriesColor(int ALineIdx, bool ADarkChart) {
    if (ALineIdx == 0 && ADarkChart) return FromRGB(kBeyondRGB);
    if (ALineIdx < 0 || ALineIdx >= kSeriesColorCount) return FromRGB(kBeyondRGB);
    return FromRGB(kSeriesRGB[ALineIdx]);
}

// Adds a fifth of headroom and then goes to the next multiple of 25 above: a largest value of 50
// gives 60 and a top of 75, and 21 gives 25 and a top of 50. Empty series, or series holding only
// -1, give 25.
int ScaleTop(const std::vector<TStatsData>& AStats) {
    int largest = 0;
    for (const TStatsData& s : AStats)
        for (const TStatsDataItem& it : s) largest = std::max(largest, it.L);
    const int v = int(std::lround(largest * 1.2));
    return std::max(10, v / 25 * 25 + 25);
}

// Maps the queue onto 60 minutes: slot 59 is the minute of ANow, slot 0 is 59 minutes earlier, and
// -1 marks a minute without a sample. With now at minute 100 and samples at 97 and 99, slots 56
// and 58 are filled, 57 stays -1, and 59 repeats the value of 99.
THourSlots HourSlots(const THvQueue<TBOListeners>& AQ, const QDateTime& ANow) {
    THourSlots result;
    result.fill(-1);
    const int count = AQ.Count();
    if (count == 0) return result;
    const qint64 current = MinuteOf(platform::toTDateTime(ANow));
    // The samples go oldest to newest, one per minute at most: walking back from the newest,
    // each minute's search starts where the one after it was found.
    int pos = count - 1;
    for (int m = 0; m < 60; ++m) {
        const qint64 target = current - m;
        // Samples newer than the target are stepped over. When two fall in one minute, the newer
        // one is met first and wins.
        for (int j = pos; j >= 0; --j) {
            const qint64 minute = MinuteOf(AQ.Item(j).TS);
            if (minute == target) {
                result[size_t(59 - m)] = AQ.Item(j).L;
                pos = j;
                break;
            }
            // An older sample means the target minute has a gap. The position stays on that
            // sample, since it may belong to one of the next minutes.
            if (minute < target) {
                pos = j;
                break;
            }
        }
    }
    // The current minute has no sample yet: the minute before stands for it.
    if (result[59] < 0 && MinuteOf(AQ.Item(count - 1).TS) == current - 1) result[59] = AQ.Item(count - 1).L;
    return result;
}

QString OutputName(int AIdx, const QString& ADisplayName, bool AWMA, int AFormat, int ABitrate, const QString& AServer) {
    // The name is put in last, so a "%1" inside it stays plain text. A name of blanks only counts
    // as empty and gets the built name below.
    if (!ADisplayName.trimmed().isEmpty()) return QStringLiteral("%1. %2").arg(AIdx + 1).arg(ADisplayName);
    const QString format = AWMA ? QStringLiteral("WMA") : cv_utils::GetEncoderName(AFormat);
    const QString rate = AFormat == 4 ? QString() : QStringLiteral("%1k").arg(ABitrate);
    // The three texts go in with one arg call, so percent signs in a server name are not taken for
    // place markers.
    return QStringLiteral("%1. %2 %3 (%4)").arg(AIdx + 1).arg(format, rate, AServer);
}

// In the hour view the item's Date holds "hh:mm", so it fills the first column and AToday the
// second. In the other views the first column is the two-digit hour and Date is the day, as in
// "07,2024-03-09,12".
QByteArray CsvBytes(const TStatsData& ATotal, bool AHourView, const QDate& AToday) {
    QString text = QStringLiteral("Hour/Time,Date,Listeners\r\n");
    const QString today = AToday.toString(QStringLiteral("yyyy-MM-dd"));
    for (const TStatsDataItem& it : ATotal) {
        // The -1 of a minute without a sample is written as 0.
        const int value = std::max(0, it.L);
        if (AHourView) text += QStringLiteral("%1,%2,%3\r\n").arg(it.Date, today).arg(value);
        else text += QString::asprintf("%.2d,", it.Hour) + QStringLiteral("%1,%2\r\n").arg(it.Date).arg(value);
    }
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Registers the creator that the zones call to fill a statistics page. The empty button event
// keeps the OK button hidden there.
void InstallStatsFrames() {
    cv_zones::Creators().Stats = [](QWidget* APage) -> QWidget* {
        auto* f = new TStatsFr(APage);
        f->Init(com_settings::GetLangFileName(), com_settings::PlayerIni());
        f->SetOnButtonClick({});
        return f;
    };
}

} // namespace fr_stats

using namespace fr_stats;

// An empty function brings back the default source, so the stored one can be called without a null
// case.
void TStatsFr::SetStatsSource(std::function<Tdm_stats*()> ASource) {
    StatsSource() = ASource ? std::move(ASource) : [] { return cv_stats::dm_stats(); };
}

// Builds the widgets and starts both timers; the settings and translated captions come later with
// Init.
TStatsFr::TStatsFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("StatsFr"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout();
    cbStatPeriod = new QComboBox(this);
    cbStatPeriod->setObjectName(QStringLiteral("cbStatPeriod"));
    cbStatPeriod->setAccessibleName(QStringLiteral("Period"));
    for (const char* n : kPeriodNames) cbStatPeriod->addItem(QLatin1String(n));
    btSave = new QPushButton(QStringLiteral("Save..."), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    top->addWidget(cbStatPeriod);
    top->addStretch(1);
    top->addWidget(btSave);
    v->addLayout(top);

    FMiddle = new QWidget(this);
    auto* mid = new QVBoxLayout(FMiddle);
    mid->setContentsMargins(0, 0, 0, 0);
    C = new THvChart(FMiddle);
    C->setObjectName(QStringLiteral("C"));
    C->setAccessibleName(QStringLiteral("Listeners chart"));
    C->SetLineWidth(1);
    C->SetFirstLineWidth(2);
    C->setContextMenuPolicy(Qt::CustomContextMenu);
    pmChart = new QMenu(this);
    Showindividualencoders1 = pmChart->addAction(QStringLiteral("Show series for each server"));
    Showindividualencoders1->setObjectName(QStringLiteral("Showindividualencoders1"));
    Showindividualencoders1->setCheckable(true);
    connect(C, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { pmChart->popup(C->mapToGlobal(p)); });
    ListView1 = new QTreeWidget(FMiddle);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Outputs"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setColumnCount(colCount);
    QStringList headers{QString()};
    for (const char* n : kColumnNames) headers << QLatin1String(n);
    ListView1->setHeaderLabels(headers);
    ListView1->setColumnHidden(colHidden, true);
    mid->addWidget(C, 1);
    mid->addWidget(ListView1);
    v->addWidget(FMiddle, 1);

    auto* bottom = new QHBoxLayout();
    Label10 = new QLabel(QStringLiteral("Total listeners:"), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    // Label10 and Label3 stay hidden and serve as caption stores: the visible labels are composed
    // from their text plus a number.
    Label10->hide();
    Label3 = new QLabel(QStringLiteral("Peak listeners:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    lbtotalpeak = new QLabel(this);
    lbtotalpeak->setObjectName(QStringLiteral("lbtotalpeak"));
    for (QLabel* l : {Label2, lbtotalpeak}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    }
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->hide();
    bottom->addWidget(Label2);
    bottom->addSpacing(hv_utils::ScaleDPI(24));
    bottom->addWidget(lbtotalpeak);
    bottom->addStretch(1);
    bottom->addWidget(btOK);
    v->addLayout(bottom);
    setTabOrder(cbStatPeriod, btSave);
    setTabOrder(btSave, ListView1);
    setTabOrder(ListView1, btOK);

    // The chart keeps no copy of the values. Whoever changes Stats must therefore also set the
    // line count and ValueCount, then have the chart repainted.
    C->OnGetData = [this](QObject*, int ALine, int AVal, int& AValue) { AValue = CGetData(ALine, AVal); };
    C->OnGetLabel = [this](QObject*, int AVal, QString& AText) { AText = CGetLabel(AVal); };
    C->OnGetSeriesColor = [this](QObject*, int ALine, TColor& AColor) { AColor = CGetSeriesColor(ALine); };

    tmrUpdateTable = new platform::Timer(1000, [this] { UpdateTable(); }, this);
    // The short first interval brings the chart up soon after creation; the handler itself then
    // stretches it to a minute.
    tmrUpdateChart = new platform::Timer(100, [this] { tmrUpdateChartTimer(); }, this);
    tmrUpdateTable->start();
    tmrUpdateChart->start();

    // The activated signal comes only from a user's choice, which is why SetStatPeriodIdx calls
    // the handler itself.
    connect(cbStatPeriod, &QComboBox::activated, this, [this](int i) { cbStatPeriodChange(i); });
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (FOnButtonClick) FOnButtonClick();
    });
    // The triggered signal is not sent by setChecked, so setting the check mark from code does not
    // write to the profile.
    connect(Showindividualencoders1, &QAction::triggered, this, [this] { Showindividualencoders1Click(); });
}

TStatsFr::~TStatsFr() {
    // The loader thread uses this object, and destroying a joinable std::thread ends the program.
    // Closing the frame therefore waits for a running read to finish.
    if (FLoader.joinable()) FLoader.join();
}

void TStatsFr::Init(const QString& ALangFile, TBroadcastSettings* ASettings) {
    FLangFile = ALangFile;
    FSettings = ASettings;
    com_settings::TranslateForm(this, QStringLiteral("BroadcastStats.Captions"), false);
    if (!ALangFile.isEmpty() && QFileInfo::exists(ALangFile)) {
        const THvMemIniFile ini(ALangFile);
        if (!ini.ReadError()) {
            const QString section = QStringLiteral("BroadcastStats.Captions");
            // The current text is passed as the default, so a key absent from the language file
            // leaves the caption unchanged.
            for (int i = 0; i < kPeriodCount; ++i)
                cbStatPeriod->setItemText(i, ini.ReadString(section, QStringLiteral("sPeriod%1").arg(i), cbStatPeriod->itemText(i)));
            QTreeWidgetItem* h = ListView1->headerItem();
            // The keys count from the first visible column: sColumn0 is the caption of column 1.
            for (int i = 1; i < colCount; ++i)
                h->setText(i, ini.ReadString(section, QStringLiteral("sColumn%1").arg(i - 1), h->text(i)));
        }
    }
    for (int i = 0; i < colCount; ++i) ListView1->setColumnWidth(i, hv_utils::ScaleDPI(kColumnWidths[i]));
    if (const TProfile* p = com_settings::CurrentProfile())
        Showindividualencoders1->setChecked(p->EncoderStatsIndividualEncodersChart);
    UpdateTable();
    SetupColors();
    ApplyListColors();
}

void TStatsFr::SetOnButtonClick(std::function<void()> AEvent) {
    FOnButtonClick = std::move(AEvent);
    btOK->setVisible(bool(FOnButtonClick));
}

void TStatsFr::SetStatPeriodIdx(int AValue) {
    // An index out of range selects the hour view.
    if (AValue < 0 || AValue >= kPeriodCount) AValue = 0;
    cbStatPeriod->setCurrentIndex(AValue);
    cbStatPeriodChange(AValue);
}

void TStatsFr::cbStatPeriodChange(int AIndex) {
    FStatPeriodIdx = std::clamp(AIndex, 0, kPeriodCount - 1);
    tmrUpdateChartTimer();
    // Has to come after the timer handler: SetPeriod sets the resolution for the chosen period,
    // and the made-up data then replaces it with the one its labels need.
    if (FFakeData) CreateFakeData();
}

void TStatsFr::tmrUpdateChartTimer() {
    // Moves the end of the period to the present first, so each refresh reads a window that has
    // moved on with the clock.
    SetPeriod(FStatPeriodIdx);
    if (!FFakeData) LoadStats();
    tmrUpdateChart->setInterval(60000);
}

// Changes the view only and leaves the profile as it is. The longer periods have just the total
// line, so there is nothing to rebuild for them.
void TStatsFr::SetSeriesForEachServer(bool AValue) {
    Showindividualencoders1->setChecked(AValue);
    if (HourStats && !FFakeData) BuildHourStats();
}

void TStatsFr::Showindividualencoders1Click() {
    if (TProfile* p = com_settings::CurrentProfile())
        p->EncoderStatsIndividualEncodersChart = Showindividualencoders1->isChecked();
    if (HourStats && !FFakeData) BuildHourStats();
}

void TStatsFr::SetPeriod(int AIndex) {
    // The stored samples carry the station time: the periods are measured on the same clock.
    StatTo = com_settings::NowTZ();
    HourStats = false;
    // Period 0 and any index out of range mean the last 60 minutes.
    if (AIndex <= 0 || AIndex >= kPeriodCount) {
        HourStats = true;
        // Makes CGetLabel return the Date text, which holds "hh:mm" in the hour view, instead of
        // the hour number.
        Resolution = srDay;
        if (!FFakeData) BuildHourStats();
    } else {
        // 24 and 48 hours are summed by hour, the longer periods by day.
        Resolution = AIndex <= 2 ? srHour : srDay;
        // TDateTime counts in days, so the hours are divided by 24: period 3 goes back 168 / 24 =
        // 7 days.
        StatFrom = StatTo - kPeriodHours[AIndex] / 24.0;
    }
    C->update();
}

void TStatsFr::LoadStats() {
    // Counted up even when no read follows, so that the result of a read still running is
    // recognised as outdated. If read 5 is running and the user picks the hour view, the serial
    // becomes 6 and list 5 is dropped on arrival.
    const int serial = ++FLoadSerial;
    if (HourStats) {
        BuildHourStats();
        return;
    }
    Tdm_stats* dm = StatsSource() ? StatsSource()() : nullptr;
    if (!dm) {
        // Without a statistics module the chart is emptied instead of keeping the previous
        // period's line.
        ShowSeries({});
        return;
    }
    if (FLoader.joinable()) {
        // One read at a time: this one follows when the running one reports.
        FLoadPending = true;
        return;
    }
    // A year of samples of many outputs takes seconds to sum: the main thread goes on meanwhile.
    const TStatsQuery q = Tdm_stats::CreateStatsSQL(StatFrom, StatTo, Resolution);
    // The statistics module is held by a plain pointer and must outlive the read.
    FLoader = std::thread([this, dm, q, serial] {
        TStatsData d = dm->GetStats(q);
        // The list is moved to the main thread by a queued call; the widgets and Stats are not
        // touched from the loader.
        QMetaObject::invokeMethod(this, [this, serial, d = std::move(d)]() mutable { LoadFinished(serial, std::move(d)); },
                                  Qt::QueuedConnection);
    });
}

void TStatsFr::LoadFinished(int ASerial, TStatsData AData) {
    // Queuing this call was the thread's last step, so the join hardly waits. It also leaves
    // FLoader free for the next read.
    if (FLoader.joinable()) FLoader.join();
    // Requests made during a read collapse into one new read with the latest period, and the list
    // that just arrived is dropped.
    if (FLoadPending) {
        FLoadPending = false;
        LoadStats();
        return;
    }
    if (ASerial != FLoadSerial || FFakeData || HourStats) return;
    std::vector<TStatsData> s;
    s.push_back(std::move(AData));
    ShowSeries(std::move(s));
}

void TStatsFr::ShowSeries(std::vector<TStatsData> AStats) {
    Stats = std::move(AStats);
    C->SetLineCount(int(Stats.size()));
    C->ValueCount = Stats.empty() ? 0 : int(Stats[0].size());
    ScaleChart();
}

void TStatsFr::BuildHourStats() {
    // One time is used for all outputs, so the same slot means the same minute in each of them and
    // the slots can be added up.
    const QDateTime now = platform::Clock::instance().localNow();
    // The queues are copied under the lock; the result are found without it.
    std::vector<THvQueue<TBOListeners>> queues;
    // Without settings there are no queues, and the chart still gets its 60 labelled minutes, all
    // of them -1.
    if (FSettings) {
        TBroadcastLock lock;
        const TBroadcastOutputs* outs = FSettings->BOutputs();
        queues.reserve(size_t(outs->Count()));
        for (int i = 0; i < outs->Count(); ++i) queues.push_back(outs->GetItem(i)->Q);
    }
    std::vector<THourSlots> outputs;
    outputs.reserve(queues.size());
    for (const auto& q : queues) outputs.push_back(HourSlots(q, now));
    // A slot of the total stays -1 only when no output has a sample there: 5, -1 and 7 add up to
    // 12, while three times -1 stays -1.
    THourSlots total;
    total.fill(-1);
    for (const THourSlots& o : outputs)
        for (int s = 0; s < 60; ++s)
            if (o[size_t(s)] >= 0) total[size_t(s)] = std::max(0, total[size_t(s)]) + o[size_t(s)];

    Stats.clear();
    TStatsData t(60);
    for (int s = 0; s < 60; ++s) {
        t[size_t(s)].L = total[size_t(s)];
        // Each slot is labelled with its own minute (slot 59 is the current one).
        const QDateTime at = now.addSecs(-60 * (59 - s));
        t[size_t(s)].Date = at.toString(QStringLiteral("hh:mm"));
        t[size_t(s)].Hour = at.time().hour();
    }
    Stats.push_back(std::move(t));
    // The outputs follow in table order, so line i + 1 has the colour of the bullet in row i.
    if (Showindividualencoders1->isChecked())
        for (const THourSlots& o : outputs) {
            TStatsData d(60);
            for (int s = 0; s < 60; ++s) d[size_t(s)].L = o[size_t(s)];
            Stats.push_back(std::move(d));
        }
    C->SetLineCount(int(Stats.size()));
    C->ValueCount = 60;
    ScaleChart();
}

void TStatsFr::ScaleChart() {
    const int top = ScaleTop(Stats);
    if (top != C->MaxY()) C->SetMaxY(top);
    C->update();
}

// Indexes out of range give -1, the same value as a minute without a sample.
int TStatsFr::CGetData(int ALineIdx, int AValIdx) const {
    if (ALineIdx < 0 || ALineIdx >= int(Stats.size())) return -1;
    const TStatsData& s = Stats[size_t(ALineIdx)];
    if (AValIdx < 0 || AValIdx >= int(s.size())) return -1;
    return s[size_t(AValIdx)].L;
}

QString TStatsFr::CGetLabel(int AValIdx) const {
    if (Stats.empty() || AValIdx < 0 || AValIdx >= int(Stats[0].size())) return QStringLiteral("Label_%1").arg(AValIdx);
    const TStatsDataItem& it = Stats[0][size_t(AValIdx)];
    return Resolution == srDay ? it.Date : QString::number(it.Hour);
}

TColor TStatsFr::CGetSeriesColor(int ALineIdx) const { return SeriesColor(ALineIdx, FDarkChart); }

// Creates or removes rows at the end only, so the remaining items keep their place. New rows get
// the bullet and alignment here, and their texts from the caller.
void TStatsFr::SetRowCount(int ACount) {
    while (ListView1->topLevelItemCount() > ACount) delete ListView1->takeTopLevelItem(ListView1->topLevelItemCount() - 1);
    QFont bullet = ListView1->font();
    bullet.setPointSize(14);
    while (ListView1->topLevelItemCount() < ACount) {
        auto* it = new QTreeWidgetItem(ListView1);
        it->setText(colColor, QStringLiteral("\u2022"));
        it->setFont(colColor, bullet);
        it->setTextAlignment(colListeners, Qt::AlignRight | Qt::AlignVCenter);
        it->setTextAlignment(colPeak, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TStatsFr::UpdateTable() {
    // Made-up rows must not be overwritten, nor their numbers reported as real listener counts.
    if (FFakeData) return;
    std::vector<TOutputRow> rows;
    if (FSettings) {
        TBroadcastLock lock;
        // Refreshes the status under the same lock, so the copied rows belong together. The
        // widgets are filled after the lock is released.
        FSettings->UpdateEncoderStatus();
        const TBroadcastOutputs* outs = FSettings->BOutputs();
        rows.reserve(size_t(outs->Count()));
        for (int i = 0; i < outs->Count(); ++i) {
            const TBroadcastOutput* o = outs->GetItem(i);
            rows.push_back({o->sDisplayName, o->sServer, o->Status, o->StatsError, o->IsWMA(), o->iFormat, o->iBitrate,
                            o->Listeners(), o->PeakListeners(), o->hEncoder});
        }
    }
    // Rows are kept and rewritten: the scroll position and the selection stay.
    ListView1->setUpdatesEnabled(false);
    SetRowCount(int(rows.size()));
    const QLocale locale;
    // The green of an active output is chosen by the brightness of the list background, which the
    // profile may have changed.
    const bool dark = hv_utils::GetColorLuminance(hv_controls::FromQColor(ListView1->palette().color(QPalette::Base))) < 100;
    const QColor active = dark ? QColor(0x00, 0x40, 0x00) : QColor(0x00, 0x80, 0x00);
    int total = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TOutputRow& r = rows[i];
        QTreeWidgetItem* it = ListView1->topLevelItem(int(i));
        it->setText(colName, OutputName(int(i), r.DisplayName, r.WMA, r.Format, r.Bitrate, r.Server));
        const QString state = r.Status == QLatin1String("idle") ? QStringLiteral("connecting") : r.Status;
        it->setText(colStatus, state);
        if (state == QLatin1String("connecting")) it->setForeground(colStatus, QColor(Qt::red));
        else if (state == QLatin1String("active")) it->setForeground(colStatus, active);
        else it->setData(colStatus, Qt::ForegroundRole, QVariant());
        QString data;
        if (state == QLatin1String("active") && !r.WMA) {
            const broadcast_main::TEncoderBytes b = broadcast_main::EncoderBytes(r.Encoder);
            // A negative count leaves the cell empty.
            if (b.Encoded >= 0) {
                data = locale.toString(b.Encoded);
                // For servers whose name starts with "[I" only the encoded amount is shown. A
                // negative sent amount is shown as 0.
                if (!r.Server.startsWith(QLatin1String("[I"))) data += QStringLiteral(" / ") + locale.toString(std::max<qint64>(0, b.Sent));
            }
        }
        it->setText(colData, data);
        // A statistics error takes the place of the number, but the output's listener count still
        // goes into the total.
        it->setText(colListeners, r.StatsError.isEmpty() ? QString::number(r.Listeners) : r.StatsError);
        it->setText(colPeak, QString::number(r.Peak));
        it->setForeground(colColor, hv_controls::ToQColor(SeriesColor(int(i) + 1, FDarkChart)));
        total += r.Listeners;
    }
    ListView1->setUpdatesEnabled(true);
    // The peak is kept outside the frame, so it outlasts this one. It only rises here: with a
    // stored peak of 40, a total of 35 leaves it and 45 replaces it.
    int peak = broadcast_stats::GetPeakListeners();
    if (total > peak) {
        peak = total;
        broadcast_stats::SetPeakListeners(total);
    }
    broadcast_stats::SetListeners(total);
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(total));
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(peak));
}

// Saves the total line of the view on display. Returns false when there is no data or writing
// fails; only the failed write shows a message.
bool TStatsFr::SaveCSV(const QString& AFileName) {
    if (Stats.empty()) return false;
    const QString error =
        hv_utils::WriteFileAtomic(AFileName, CsvBytes(Stats[0], HourStats, platform::Clock::instance().localNow().date()));
    if (!error.isEmpty()) {
        ui::service().messageBox(QStringLiteral("Unable to save the file %1: %2").arg(AFileName, error),
                                 QStringLiteral("Broadcasting statistics"), ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

void TStatsFr::btSaveClick() {
    const QString file = ui::askSaveFileName(QStringLiteral("CSV|*.csv"), QStringLiteral("csv"));
    // An empty file name saves nothing.
    if (!file.isEmpty()) SaveCSV(file);
}

// Also decides FDarkChart, which picks the colour of the total line. Run at Init and again when
// the palette or style changes.
void TStatsFr::SetupColors() {
    // The chart's surroundings take the panel colour (of the visual style when one is on).
    C->Color = hv_controls::FromQColor(palette().color(QPalette::Window));
    // A changed copy of the chart's own palette is set back, so its other colours stay as they
    // are.
    QPalette pal = C->palette();
    if (hv_utils::GetColorLuminance(C->Color) > 100) {
        FDarkChart = false;
        C->SetBackColor(FromRGB(0xFEFEFE));
        C->SetLineColor(FromRGB(0xE6E6E6));
        C->SetFrameColor(FromRGB(0x1E1E1E));
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    } else {
        FDarkChart = true;
        C->SetBackColor(FromRGB(0x0E0E0E));
        C->SetLineColor(FromRGB(0x464646));
        C->SetFrameColor(clGray);
        pal.setColor(QPalette::WindowText, QColor(0xCC, 0xCC, 0xCC));
    }
    C->setPalette(pal);
    C->update();
}

void TStatsFr::ApplyListColors() {
    const TProfile* p = com_settings::CurrentProfile();
    // Without a profile, or with clNone, the list keeps its palette.
    if (!p || p->ListsColor == clNone) return;
    QPalette pal = ListView1->palette();
    pal.setColor(QPalette::Base, hv_controls::ToQColor(p->ListsColor));
    ListView1->setPalette(pal);
}

// Switches the frame to made-up data. From then on the table update and the statistics reads are
// skipped, and a period change builds the curves anew.
void TStatsFr::CreateFakeData() {
    FFakeData = true;
    tmrUpdateTable->stop();
    // Three outputs with a day's made-up curve, their sum the total.
    struct TFake {
        const char* Name;
        int Base;
        int Peak;
    } const fakes[] = {{"1. MP3 128k (stream.example.com:8000)", 38, 61}, {"2. AAC 64k (stream.example.com:8000)", 21, 33},
                       {"3. OGG 96k (stream.example.com:8002)", 9, 17}};
    const QLocale locale;
    SetRowCount(int(std::size(fakes)));
    int total = 0, peak = 0;
    for (int i = 0; i < int(std::size(fakes)); ++i) {
        QTreeWidgetItem* it = ListView1->topLevelItem(i);
        it->setText(colName, QLatin1String(fakes[i].Name));
        it->setText(colStatus, QStringLiteral("active"));
        it->setForeground(colStatus, QColor(0x00, 0x80, 0x00));
        it->setText(colListeners, QString::number(fakes[i].Base));
        it->setText(colPeak, QString::number(fakes[i].Peak));
        it->setText(colData, locale.toString(qint64(fakes[i].Base) * 1234567) + QStringLiteral(" / ") +
                                 locale.toString(qint64(fakes[i].Base) * 1234000));
        it->setForeground(colColor, hv_controls::ToQColor(SeriesColor(i + 1, FDarkChart)));
        total += fakes[i].Base;
        peak += fakes[i].Peak;
    }
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(total));
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(peak));

    const bool hour = FStatPeriodIdx == 0;
    // Periods other than the hour view all show the same 24 hourly values.
    const int count = hour ? 60 : 24;
    const QDateTime now = platform::Clock::instance().localNow();
    // One line for the total, or four when the outputs are shown too.
    const size_t lines = Showindividualencoders1->isChecked() ? std::size(fakes) + 1 : 1;
    Stats.assign(lines, TStatsData(size_t(count)));
    for (int s = 0; s < count; ++s) {
        const double phase = 6.2832 * s / count;
        int sum = 0;
        for (size_t o = 0; o < std::size(fakes); ++o) {
            // A sine wave of 40 percent around the base, shifted for each output. At s = 0 the
            // three values are 38, 28 and 12, which makes a total of 78.
            const int v = int(std::lround(fakes[o].Base * (1.0 + 0.4 * std::sin(phase + double(o)))));
            sum += v;
            // With only the total line in Stats, the output's value goes into the sum alone.
            if (o + 1 < Stats.size()) Stats[o + 1][size_t(s)].L = v;
        }
        TStatsDataItem& it = Stats[0][size_t(s)];
        it.L = sum;
        // The last value stands for the present, the ones before it for earlier minutes or hours.
        const QDateTime at = hour ? now.addSecs(-60 * (count - 1 - s)) : now.addSecs(-3600 * (count - 1 - s));
        it.Date = hour ? at.toString(QStringLiteral("hh:mm")) : at.toString(QStringLiteral("yyyy-MM-dd"));
        it.Hour = at.time().hour();
    }
    // Selects the label text: "hh:mm" from Date in the hour view, the hour number otherwise.
    Resolution = hour ? srDay : srHour;
    C->SetLineCount(int(Stats.size()));
    C->ValueCount = count;
    ScaleChart();
}

void TStatsFr::FrameResize() {
    if (!FMiddle) return;
    // The list takes half of the middle area but at least 80 scaled pixels: of 400 it gets 200,
    // and of 100 it gets 80 at normal scaling.
    const int h = std::max(hv_utils::ScaleDPI(80), FMiddle->height() / 2);
    if (ListView1->height() != h) ListView1->setFixedHeight(h);
}

void TStatsFr::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    FrameResize();
}

void TStatsFr::changeEvent(QEvent* AEvent) {
    QWidget::changeEvent(AEvent);
    // SetupColors sets the palette of the chart, a child widget, so it does not bring this event
    // back to the frame.
    if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange) SetupColors();
}
