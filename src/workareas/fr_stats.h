// The listener-statistics frame: a line chart of the listener numbers over a chosen period (the
// last hour from the outputs' per-minute samples in memory, longer periods from the statistics
// database), a table with one row per output (name, state, listeners, peak, bytes encoded and
// sent, series colour), the current and peak totals, and the charted numbers saved as CSV.
// It lives on STATS tabs of the work zones and in the "Broadcasting statistics" window.
// Main thread only; the outputs are read under the outputs lock, which is held only to copy.
#pragma once
#include "BaseType.h"
#include "cv_stats.h"
#include "cv_zones.h"
#include "hv_colors.h"

#include <QDateTime>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class TBroadcastSettings;
class THvChart;
template <typename T>
class THvQueue;
namespace platform {
class Timer;
}

namespace fr_stats {

inline constexpr int kPeriodCount = 8;
inline constexpr int kSeriesColorCount = 25;
// Line 0 is the total; output N (from 0) is line N + 1. Beyond the table: #FF8040.
TColor SeriesColor(int ALineIdx, bool ADarkChart = false);

// The top of the chart's scale for these series: the largest value (at least 0) x 1.2,
// rounded, down to a multiple of 25, plus 25 (never below 10).
int ScaleTop(const std::vector<TStatsData>& AStats);

// One output's last hour: slot 59 is the minute of ANow, slot 59 - m the minute m back; -1
// where the samples hold none. The current minute without a sample yet takes the sample of the
// minute before.
using THourSlots = std::array<int, 60>;
THourSlots HourSlots(const THvQueue<TBOListeners>& AQ, const QDateTime& ANow);

// The table's name text of output AIdx (from 0).
QString OutputName(int AIdx, const QString& ADisplayName, bool AWMA, int AFormat, int ABitrate, const QString& AServer);

// The CSV text of the charted total (UTF-8 bytes with byte-order mark, CR LF lines).
QByteArray CsvBytes(const TStatsData& ATotal, bool AHourView, const QDate& AToday);

// The creator of STATS tabs.
void InstallStatsFrames();

} // namespace fr_stats

class TStatsFr : public QWidget, public IZoneStatsFrame {
    Q_OBJECT
public:
    explicit TStatsFr(QWidget* AOwner = nullptr);
    ~TStatsFr() override;

    void Init(const QString& ALangFile, TBroadcastSettings* ASettings);
    // The "OK" button's handler; the button shows only with one.
    void SetOnButtonClick(std::function<void()> AEvent);
    // An index outside 0..7 becomes 0; redraws as a choice of the user would.
    void SetStatPeriodIdx(int AValue);
    int StatPeriodIdx() const { return FStatPeriodIdx; }
    // Demonstration values until the frame goes; the table is no longer refreshed.
    void CreateFakeData();
    bool FakeData() const { return FFakeData; }

    // IZoneStatsFrame
    int PeriodIndex() const override { return FStatPeriodIdx; }
    void SetPeriodIndex(int AValue) override { SetStatPeriodIdx(AValue); }
    void SetSeriesForEachServer(bool AValue) override;

    void SetPeriod(int AIndex);
    // The last hour at once; a database period is read on a worker thread and shown when it
    // arrives (a result superseded meanwhile is dropped).
    void LoadStats();
    // A database period is being read.
    bool Loading() const { return FLoader.joinable(); }
    void BuildHourStats();
    void ScaleChart();
    void UpdateTable();
    bool SaveCSV(const QString& AFileName);
    void SetupColors();
    void btSaveClick();

    // The chart's questions.
    int CGetData(int ALineIdx, int AValIdx) const;
    QString CGetLabel(int AValIdx) const;
    TColor CGetSeriesColor(int ALineIdx) const;

    // The chart's source (default: the program's statistics module).
    static void SetStatsSource(std::function<Tdm_stats*()> ASource);

    QComboBox* cbStatPeriod = nullptr;
    QPushButton* btSave = nullptr;
    THvChart* C = nullptr;
    QMenu* pmChart = nullptr;
    QAction* Showindividualencoders1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lbtotalpeak = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* btOK = nullptr;
    platform::Timer* tmrUpdateTable = nullptr;
    platform::Timer* tmrUpdateChart = nullptr;

    TDateTime StatFrom = 0;
    TDateTime StatTo = 0;
    bool HourStats = false;
    TStatsResolution Resolution = srHour;
    std::vector<TStatsData> Stats;

    // Column of the table (0 is the hidden one).
    enum { colHidden, colName, colStatus, colListeners, colPeak, colData, colColor, colCount };

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void cbStatPeriodChange(int AIndex);
    void tmrUpdateChartTimer();
    void Showindividualencoders1Click();
    void FrameResize();
    void ApplyListColors();
    void SetRowCount(int ACount);
    void ShowSeries(std::vector<TStatsData> AStats);
    void LoadFinished(int ASerial, TStatsData AData);

    bool FFakeData = false;
    bool FDarkChart = false;
    std::function<void()> FOnButtonClick;
    int FStatPeriodIdx = 0;
    QString FLangFile;
    TBroadcastSettings* FSettings = nullptr;
    QWidget* FMiddle = nullptr;
    std::thread FLoader;       // the database read running (joined when it reports or the frame goes)
    int FLoadSerial = 0;       // the chart's latest load
    bool FLoadPending = false; // a read was asked for while one ran
};
