// The event log: recent entries in memory (shown through a list model and read by the
// remote interface), one CSV line per entry in the station-clock day's report file, and the
// hand-off of errors and output messages to the notifications. Also the start-up log.
#pragma once
#include "cv_notify_types.h"
#include "cv_report_types.h"
#include "service_hooks.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <climits>
#include <deque>
#include <functional>
#include <memory>

#include <QAbstractItemView>
class TLog;
struct TPlaylistEntry;

enum TReportFilter { rfAll, rfErrors, rfScheduler, rfTracks };

struct TMainLogEntry {
    QString Time;       // time of day as formatted when logged, or as read from the file
    double Date = 0;    // day number (station-clock day, or the day named by the file)
    QString Kind;       // kind text
    QString Event;      // message, line breaks turned into blanks
    QString Filename;   // may be empty; "DB_LOG" names the database log
    qint32 PlaylistItemId = -1;
};

// The rows of the event-log list: one per entry that passes the filter. Columns: time, date
// (regional short date), event, file name. Error rows carry a red foreground.
class TMainLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows can be dragged (onto a playlist, which takes the entry's file).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The column titles can be replaced (the translated ones).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

    const TMainLogEntry* Entry(int row) const { return FRows.at(row); }
    void Append(const TMainLogEntry* E);
    void Reset(std::vector<const TMainLogEntry*> Rows);

private:
    std::vector<const TMainLogEntry*> FRows;
    QStringList FTitles{QStringLiteral("Time"), QStringLiteral("Date"), QStringLiteral("Event"), QStringLiteral("File")};
};

class TMainLog {
public:
    using TNotifyProc = std::function<void(const QString& Text, cv_notify::TCVNotifyType Kind)>;

    // With a view, the view shows Model(); without one, the model still holds the rows.
    explicit TMainLog(QAbstractItemView* ListView = nullptr);
    ~TMainLog();
    TMainLog(const TMainLog&) = delete;
    TMainLog& operator=(const TMainLog&) = delete;

    // Records one entry (main thread only; elsewhere it throws std::runtime_error
    // "MainLog.Log call from worker thread." and records nothing).
    void Log(const QString& AString, TReportType AType, const QString& AFileName,
             const TPlaylistEntry* APTrackInfo, qint32 APlaylistItemId);
    // Fills the list from yesterday's (below 10 MiB) and today's report files.
    void Load();
    // The next Log raises no notification.
    void PushDoNotNotify() { FPushSkipNotify = true; }
    void SetFilter(TReportFilter Filter);
    TReportFilter Filter() const { return FFilter; }
    void RebuildListView() { UpdateListView(false); }
    void ScrollToLast();
    // An "error" entry in memory only: no file line, no notification.
    void AddInternalError(const QString& Text);
    // Appends the last 1200 lines of one report file (entries dated by the file's name).
    void LoadFromFile(const QString& FileName);

    // "<report folder>/yyyy-mm-dd.csv" of the day of Date (0: the station clock now).
    static QString GetReportFileName(double Date = 0);
    // One report line's fields joined with the quoting rules; and split back.
    static QString JoinFields(const QStringList& Fields);
    static QStringList SplitLine(const QString& Line);
    // The track field: TRACK element with SKIPREPORT, LISTENERS and IDENT first, no STARTED,
    // control characters blanked.
    static QString ReportTrackField(const TPlaylistEntry& T);
    static QString KindText(TReportType T);

    const std::deque<std::unique_ptr<TMainLogEntry>>& List() const { return FList; }
    TMainLogModel* Model() const { return FModel; }
    QAbstractItemView* ListView() const { return FLV; }
    // The view of the list from now on (nullptr: none); the rows stay.
    void SetListView(QAbstractItemView* ListView);
    // Where notifications go (default: cv_notify::SendNotification).
    void SetNotifyProc(TNotifyProc Proc) { FNotify = std::move(Proc); }

    static constexpr int kMaxEntries = 1300;
    static constexpr int kDropEntries = 100;
    static constexpr int kMaxLoadLines = 1200;
    static constexpr qint64 kMaxPrevDaySize = 10485760;

private:
    bool IsVisible(const TMainLogEntry& E) const;
    void UpdateListView(bool Append);
    QString TimeText(double Now);
    QString CurrentReportFileName(double Now);
    // How the report file's writer fares (main thread): the first lost batch of a streak
    // gives one "error" entry and one error notification.
    void ReportWriteResult(const QString& FileName, bool Ok, const QString& Error);

    QPointer<QAbstractItemView> FLV;
    TMainLogModel* FModel;
    bool FPushSkipNotify = false;
    std::unique_ptr<TLog> FLogger;
    bool FWriteFailing = false; // the report writer's batches are being lost
    // This log while it exists (cleared first by the destructor): the writer's reports reach
    // it through the main thread's queue.
    std::shared_ptr<TMainLog*> FSelf;
    bool FInWriteLog = false;
    std::deque<std::unique_ptr<TMainLogEntry>> FList;
    TReportFilter FFilter = rfAll;
    TNotifyProc FNotify;
    // The last formatted second and day, so that a burst of entries formats each once.
    qint64 FTimeSecond = -1;
    bool FTime24h = false;
    QString FTimeText;
    qint64 FFileDay = LLONG_MIN;
    QString FFileFolder, FFileName;
};

namespace cv_report {

// The program's event log (nullptr before the start-up creates it and after the end).
TMainLog* MainLog();
// Creates the event log and registers it as the AddReport handler (replacing an older one).
TMainLog* CreateMainLog(QAbstractItemView* ListView = nullptr);
// Unregisters and frees the event log.
void FreeMainLog();

// Start-up log: "startuplog.txt" in the data folder, UTF-8 without BOM, one line
// "[%5.2f] text" per call with the seconds since the first line. After StartupLogDone
// nothing is written and the file is not reopened.
void StartupLog(const QString& Text);
void StartupLogDone();
// A line of the start-up log also after StartupLogDone (errors of the close): then appended
// to the file.
void StartupLogNote(const QString& Text);
// Until ReleaseStartupLog, the lines are kept in memory and the file is not touched (a start
// that may end at the instance lock must not empty the running instance's log). Released with
// AWrite, they open the file as its first lines; without, they go to standard error.
void HoldStartupLog();
void ReleaseStartupLog(bool AWrite);
// Closes the start-up log and allows a new one (tests).
void ResetStartupLog();

// A time of day in the locale's long time format with seconds, without a time-zone name.
QString LongTimeText(const QTime& T);

} // namespace cv_report
