// The listener-statistics frame over real outputs settings, the real outputs lock and a real
// statistics database: the scale, the last hour across the hour's wrap, the table's texts and
// colours, the totals, the CSV file, demonstration values, bad input.
#include "widget_kit.h"

#include "HvChart.h"
#include "HvQueue.h"
#include "broadcast_stats.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_stats.h"
#include "cv_zones.h"
#include "disk_faults.h"
#include "fr_stats.h"
#include "test_util.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

using fr_stats::THourSlots;

TDateTime At(int AHour, int AMinute, int ADay = 7) {
    return platform::toTDateTime(QDateTime(QDate(2024, 5, ADay), QTime(AHour, AMinute, 30)));
}

TEST(StatsScale, TopOfTheScale) {
    struct Case {
        std::vector<int> Values;
        int Top;
    } const cases[] = {{{}, 25}, {{-1, -1}, 25}, {{0, 3}, 25}, {{100}, 125}, {{120, 7}, 150}, {{20}, 25}, {{21}, 50}};
    for (const Case& c : cases) {
        TStatsData d;
        for (int v : c.Values) d.push_back({QString(), 0, v});
        EXPECT_EQ(fr_stats::ScaleTop({d}), c.Top) << c.Values.size();
    }
}

// Samples before and after the hour's wrap land in their minutes' slots; the current minute takes
// the sample of the minute before; a sample of the same clock minute a day earlier is not this hour's.
TEST(StatsHour, SlotsAcrossTheHourWrap) {
    THvQueue<TBOListeners> q;
    q.SetSize(TBroadcastOutput::kListenerHistory);
    for (const auto& [t, l] : {std::pair{At(10, 3, 6), 99}, {At(9, 58), 3}, {At(9, 59), 4}, {At(10, 0), 5}, {At(10, 4), 7}})
        q.Add({l, t});
    const QDateTime now(QDate(2024, 5, 7), QTime(10, 5, 10));
    const THourSlots s = fr_stats::HourSlots(q, now);
    EXPECT_EQ(s[59], 7); // 10:05, no sample yet: the one of 10:04
    EXPECT_EQ(s[58], 7);
    EXPECT_EQ(s[54], 5);
    EXPECT_EQ(s[53], 4);
    EXPECT_EQ(s[52], 3);
    EXPECT_EQ(s[57], -1); // 10:03 (yesterday's 10:03 does not count)
    EXPECT_EQ(std::count(s.begin(), s.end(), -1), 55);
    // Two minutes after the last sample the current minute stays empty.
    EXPECT_EQ(fr_stats::HourSlots(q, now.addSecs(60))[59], -1);
    EXPECT_EQ(fr_stats::HourSlots(THvQueue<TBOListeners>(), now)[59], -1);
}

TEST(StatsText, NamesAndCsv) {
    EXPECT_EQ(fr_stats::OutputName(0, QString(), false, 2, 128, QStringLiteral("host:8000")), QStringLiteral("1. AAC 128k (host:8000)"));
    EXPECT_EQ(fr_stats::OutputName(1, QStringLiteral(" "), false, 4, 900, QStringLiteral("host:8000")), QStringLiteral("2. FLAC  (host:8000)"));
    EXPECT_EQ(fr_stats::OutputName(2, QString(), true, 0, 64, QStringLiteral("mms://h")), QStringLiteral("3. WMA 64k (mms://h)"));
    EXPECT_EQ(fr_stats::OutputName(3, QStringLiteral("Main stream"), false, 0, 128, QStringLiteral("h")), QStringLiteral("4. Main stream"));

    const TStatsData day{{QStringLiteral("2024-05-07"), 14, 37}, {QStringLiteral("2024-05-07"), 9, -1}};
    EXPECT_EQ(fr_stats::CsvBytes(day, false, QDate(2024, 5, 8)),
              QByteArray("\xEF\xBB\xBFHour/Time,Date,Listeners\r\n14,2024-05-07,37\r\n09,2024-05-07,0\r\n"));
    const TStatsData hour{{QStringLiteral("10:04"), 10, 5}};
    EXPECT_EQ(fr_stats::CsvBytes(hour, true, QDate(2024, 5, 8)),
              QByteArray("\xEF\xBB\xBFHour/Time,Date,Listeners\r\n10:04,2024-05-08,5\r\n"));
}

class StatsFrame : public testkit::WidgetTest {
protected:
    StatsFrame() {
        clock.install();
        com_settings::SetCurrentProfile(&Profile);
        Settings.bEnableBroadcast = true;
        broadcast_stats::SetListeners(0);
        broadcast_stats::SetPeakListeners(0);
    }
    ~StatsFrame() override {
        F.reset();
        TStatsFr::SetStatsSource({});
        com_settings::SetCurrentProfile(nullptr);
        platform::Clock::setInstance(nullptr);
    }
    TBroadcastOutput* AddOutput(int AFormat, int ABitrate, const QString& AServer, int AListeners) {
        TBroadcastLock lock;
        auto* o = Settings.BOutputs()->Add();
        o->bEnabled = true;
        o->iFormat = AFormat;
        o->iBitrate = ABitrate;
        o->sServer = AServer;
        o->SetListeners(AListeners);
        o->SetPeakListeners(AListeners + 1);
        o->Q.SetSize(TBroadcastOutput::kListenerHistory);
        return o;
    }
    TStatsFr& Frame() {
        if (!F) {
            F = std::make_unique<TStatsFr>();
            F->resize(616, 400);
            F->Init(QString(), &Settings);
            F->show();
        }
        return *F;
    }
    QString Cell(int ARow, int ACol) { return Frame().ListView1->topLevelItem(ARow)->text(ACol); }

    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(20, 0, 5))};
    TProfile Profile;
    TBroadcastSettings Settings;
    std::unique_ptr<TStatsFr> F;
};

// Rows (names, "connecting" in red and "active" in green by pixels, an error text in place of
// the count), the totals and the program's peak.
TEST_F(StatsFrame, TableRowsColoursAndTotals) {
    AddOutput(2, 128, QStringLiteral("host:8000"), 4);                 // enabled, not connected
    AddOutput(4, 0, QString(), 9)->sDisplayName = QString();             // statistics only: active
    AddOutput(0, 128, QStringLiteral("host:8002"), 0)->StatsError = QStringLiteral("Error 401");
    broadcast_stats::SetPeakListeners(11);
    TStatsFr& f = Frame();
    EXPECT_EQ(Cell(0, TStatsFr::colName), QStringLiteral("1. AAC 128k (host:8000)"));
    EXPECT_EQ(Cell(1, TStatsFr::colName), QStringLiteral("2. FLAC  ()"));
    EXPECT_EQ(Cell(0, TStatsFr::colStatus), QStringLiteral("connecting"));
    EXPECT_EQ(Cell(1, TStatsFr::colStatus), QStringLiteral("active"));
    EXPECT_EQ(Cell(0, TStatsFr::colListeners), QStringLiteral("4"));
    EXPECT_EQ(Cell(2, TStatsFr::colListeners), QStringLiteral("Error 401"));
    EXPECT_EQ(Cell(1, TStatsFr::colPeak), QStringLiteral("10"));
    EXPECT_EQ(Cell(1, TStatsFr::colColor), QStringLiteral("\u2022"));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("Total listeners:  13"));
    EXPECT_EQ(f.lbtotalpeak->text(), QStringLiteral("Peak listeners:  13"));
    EXPECT_EQ(broadcast_stats::GetPeakListeners(), 13);
    EXPECT_EQ(broadcast_stats::GetTotalListeners(), 13);

    // Pixels: the status texts in their colours, the bullets in their series' colours (glyph
    // pixels within a small distance of the colour: their edges are blended).
    f.ListView1->clearSelection();
    f.ListView1->setCurrentItem(nullptr);
    testkit::ProcessPaints();
    const QImage img = testkit::Render(f.ListView1);
    auto cell = [&](int ARow, int ACol) {
        const QRect row = f.ListView1->visualItemRect(f.ListView1->topLevelItem(ARow));
        return QRect(f.ListView1->header()->sectionViewportPosition(ACol), row.top(), f.ListView1->header()->sectionSize(ACol), row.height())
            .translated(f.ListView1->viewport()->pos());
    };
    auto near = [&](QColor AColor, const QRect& ARect) {
        int n = 0;
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            for (int x = ARect.left(); x <= ARect.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += std::abs(c.red() - AColor.red()) < 48 && std::abs(c.green() - AColor.green()) < 48 && std::abs(c.blue() - AColor.blue()) < 48;
            }
        return n;
    };
    EXPECT_GT(near(Qt::red, cell(0, TStatsFr::colStatus)), 5);
    EXPECT_EQ(near(Qt::red, cell(1, TStatsFr::colStatus)), 0);
    EXPECT_GT(near(QColor(0, 0x80, 0), cell(1, TStatsFr::colStatus)), 5);
    EXPECT_EQ(near(QColor(0, 0x80, 0), cell(0, TStatsFr::colStatus)), 0);
    EXPECT_GT(near(QColor(0xFF, 0xFF, 0), cell(0, TStatsFr::colColor)), 5); // line 1: #FFFF00
    EXPECT_GT(near(QColor(0, 0x80, 0), cell(1, TStatsFr::colColor)), 5);    // line 2: #008000

    // The table follows each second; a connected output moves from "connecting" to "active".
    {
        TBroadcastLock lock;
        Settings.BOutputs()->GetItem(0)->sServer.clear();
        Settings.BOutputs()->GetItem(0)->SetListeners(30);
    }
    clock.advance(1000);
    EXPECT_EQ(Cell(0, TStatsFr::colStatus), QStringLiteral("active"));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("Total listeners:  39"));
    EXPECT_EQ(broadcast_stats::GetPeakListeners(), 39);
}

// The last hour: the total sums what the outputs have, -1 where none has a value; "Show series
// for each server" adds a line per output; labels are the slots' minutes.
TEST_F(StatsFrame, HourViewTotalsAndSeries) {
    TBroadcastOutput* a = AddOutput(0, 128, QStringLiteral("h:1"), 0);
    TBroadcastOutput* b = AddOutput(0, 128, QStringLiteral("h:2"), 0);
    {
        TBroadcastLock lock;
        a->Q.Add({5, At(19, 58)});
        a->Q.Add({6, At(19, 59)});
        b->Q.Add({100, At(19, 59)});
        b->Q.Add({120, At(20, 0)});
    }
    TStatsFr& f = Frame();
    f.SetStatPeriodIdx(0);
    ASSERT_TRUE(f.HourStats);
    ASSERT_EQ(f.Stats.size(), 1u);
    EXPECT_EQ(f.CGetData(0, 59), 126); // a's current minute: its sample of 19:59
    EXPECT_EQ(f.CGetData(0, 58), 106);
    EXPECT_EQ(f.CGetData(0, 57), 5);
    EXPECT_EQ(f.CGetData(0, 56), -1);
    EXPECT_EQ(f.CGetData(1, 59), -1);
    EXPECT_EQ(f.CGetLabel(59), QStringLiteral("20:00"));
    EXPECT_EQ(f.CGetLabel(0), QStringLiteral("19:01"));
    EXPECT_EQ(f.CGetLabel(60), QStringLiteral("Label_60"));
    EXPECT_EQ(f.C->MaxY(), 175);
    EXPECT_EQ(f.C->ValueCount, 60);

    f.Showindividualencoders1->trigger();
    EXPECT_TRUE(Profile.EncoderStatsIndividualEncodersChart);
    ASSERT_EQ(f.Stats.size(), 3u);
    EXPECT_EQ(f.C->LineCount(), 3);
    EXPECT_EQ(f.CGetData(1, 58), 6);
    EXPECT_EQ(f.CGetData(2, 58), 100);
    EXPECT_EQ(f.CGetSeriesColor(2), fr_stats::SeriesColor(2));
    EXPECT_EQ(fr_stats::SeriesColor(30), TColor(0x4080FF));

    // Demonstration values stop the refresh of the table and the chart.
    f.CreateFakeData();
    const QString total = f.Label2->text();
    const std::vector<TStatsData> fake = f.Stats;
    {
        TBroadcastLock lock;
        a->SetListeners(500);
        a->Q.Add({500, At(20, 1)});
    }
    clock.advance(61000);
    EXPECT_EQ(f.Label2->text(), total);
    EXPECT_EQ(f.Stats[0][59].L, fake[0][59].L);
    EXPECT_EQ(f.ListView1->topLevelItemCount(), 3);
}

// Longer periods from a real statistics database: the 24-hour view by hours, saved as CSV
// (chosen through the save dialog); period 9 becomes 0; a damaged database gives an empty chart.
TEST_F(StatsFrame, DatabasePeriodsCsvAndBadInput) {
    QTemporaryDir dir;
    TBroadcastOutput* o = AddOutput(0, 128, QStringLiteral("h:1"), 37);
    o->EncoderID = QStringLiteral("E1");
    Tdm_stats dm;
    TDateTime sampleTime = At(14, 10);
    dm.Init(&Settings, [&] { return sampleTime; }, dir.path() + QLatin1Char('/'));
    dm.Start();
    ASSERT_TRUE(dm.Connected());
    dm.DoCollectStats();
    sampleTime = At(9, 0, 1); // six days back: only in the weekly view
    dm.DoCollectStats();
    TStatsFr::SetStatsSource([&] { return &dm; });

    TStatsFr& f = Frame();
    f.cbStatPeriod->setCurrentIndex(1);
    emit f.cbStatPeriod->activated(1);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !f.Loading(); }));
    EXPECT_FALSE(f.HourStats);
    EXPECT_EQ(f.Resolution, srHour);
    ASSERT_EQ(f.Stats.size(), 1u);
    ASSERT_EQ(f.Stats[0].size(), 1u);
    EXPECT_EQ(f.CGetLabel(0), QStringLiteral("14"));
    EXPECT_EQ(f.C->MaxY(), 50);
    const QString csv = dir.filePath(QStringLiteral("stats.csv"));
    Service.answerFiles(QStringList{csv});
    f.btSave->click();
    EXPECT_EQ(testutil::readFile(csv), QByteArray("\xEF\xBB\xBFHour/Time,Date,Listeners\r\n14,2024-05-07,37\r\n"));
    {
        // Saved over a file on a full disk, at the size limit or in a folder turned read-only:
        // the old file stays byte for byte, no temporary file is left, a box says why.
        testutil::FaultyFolder disk;
        std::string why;
        ASSERT_TRUE(disk.Mount(&why)) << why;
        const QString kept = disk.FilePath(QStringLiteral("stats.csv"));
        testutil::ExpectSaveKeepsTheOldFile(disk, kept, "old", 16, [&] {
            Service.clearRecords();
            const bool saved = f.SaveCSV(kept);
            EXPECT_EQ(saved, Service.messages().empty());
            return Service.messages().empty() ? QString() : Service.messages().back().text;
        });
    }

    // A period chosen while another is still read: only the last one is shown.
    f.SetStatPeriodIdx(2);
    f.SetStatPeriodIdx(3);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !f.Loading(); }));
    EXPECT_EQ(f.Resolution, srDay);
    ASSERT_EQ(f.Stats[0].size(), 2u);
    EXPECT_EQ(f.CGetLabel(0), QStringLiteral("2024-05-01"));

    f.SetStatPeriodIdx(9);
    EXPECT_EQ(f.StatPeriodIdx(), 0);
    EXPECT_EQ(f.cbStatPeriod->currentIndex(), 0);
    EXPECT_TRUE(f.HourStats);

    // A statistics file that is no database: no series, nothing saved.
    dm.Stop();
    Tdm_stats broken;
    QTemporaryDir bad;
    ASSERT_TRUE(testutil::writeFile(bad.filePath(QStringLiteral("EncoderStats.db")), QByteArray(4096, 'x')));
    QStringList errors;
    broken.OnError = [&](void*, const QString& e, auto) { errors << e; };
    broken.Init(&Settings, [] { return At(14, 0); }, bad.path() + QLatin1Char('/'));
    broken.Start();
    TStatsFr::SetStatsSource([&] { return &broken; });
    f.SetStatPeriodIdx(7);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !f.Loading(); }));
    ASSERT_EQ(f.Stats.size(), 1u);
    EXPECT_TRUE(f.Stats[0].empty());
    EXPECT_EQ(f.C->ValueCount, 0);
    EXPECT_EQ(f.C->MaxY(), 25);
    EXPECT_FALSE(errors.isEmpty());
    TStatsFr::SetStatsSource([] { return nullptr; });
    f.SetStatPeriodIdx(2);
    EXPECT_TRUE(f.Stats.empty());
    EXPECT_FALSE(f.SaveCSV(dir.filePath(QStringLiteral("none.csv"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.csv"))));
}

// STATS tabs get the frame through the zones' creator; review pictures at 96 and 192 DPI.
TEST_F(StatsFrame, ZoneCreatorAndPictures) {
    fr_stats::InstallStatsFrames();
    QWidget page;
    QWidget* w = cv_zones::CreateStatsPage(&page, nullptr);
    ASSERT_NE(dynamic_cast<TStatsFr*>(w), nullptr);
    EXPECT_FALSE(static_cast<TStatsFr*>(w)->btOK->isVisibleTo(w));
    cv_zones::ResetCreators();

    AddOutput(1, 96, QStringLiteral("stream.example.com:8000/live"), 12);
    AddOutput(5, 64, QString(), 3)->sDisplayName = QStringLiteral("Opus low");
    QDir().mkpath(testkit::GalleryDir());
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TStatsFr f;
        f.resize(616 * dpi / 96, 400 * dpi / 96);
        f.Init(QString(), &Settings);
        f.SetOnButtonClick([] {});
        f.show();
        f.CreateFakeData();
        testkit::ProcessPaints();
        const QImage img = testkit::Render(&f, TColor(0xF0F0F0));
        ASSERT_FALSE(img.isNull());
        EXPECT_GE(f.ListView1->height(), 80 * dpi / 96);
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/stats_frame_%1dpi.png").arg(dpi)));
    }
}

} // namespace
