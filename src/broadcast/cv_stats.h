// Listener statistics: every five minutes the listener count of each enabled output goes
// into EncoderStats.db of the data folder; queries give hourly or daily sums of the
// outputs' averages. Database errors never reach the callers: they go to OnError.
#pragma once
#include "BaseType.h"

#include <QString>
#include <QVariantList>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;
class TBroadcastSettings;
namespace platform { class Timer; }

enum TStatsResolution { srHour, srDay };

struct TStatsDataItem {
    QString Date; // "yyyy-mm-dd"
    int Hour = 0;
    int L = 0;    // the rounded average
};
using TStatsData = std::vector<TStatsDataItem>;

// A statistics query: its text and the values bound to ?1, ?2, ...
struct TStatsQuery {
    QString SQL;
    QVariantList Params;
};

class Tdm_stats {
public:
    Tdm_stats();
    ~Tdm_stats();
    Tdm_stats(const Tdm_stats&) = delete;
    Tdm_stats& operator=(const Tdm_stats&) = delete;

    void Init(TBroadcastSettings* ASettings, TGetCurrentTime AGetTimeFunc, const QString& AUserDir);
    // Connects to <data folder>EncoderStats.db and samples every 300000 ms.
    void Start();
    // Disconnects; the timer keeps running, its ticks do nothing meanwhile.
    void Stop();
    // One sample of every enabled output with an encoder id.
    void DoCollectStats();

    static TStatsQuery CreateStatsSQL(TDateTime AFrom, TDateTime ATo, TStatsResolution AResolution,
                                      const QString& AEncoderID = QString());
    TStatsData GetStats(const TStatsQuery& Query);
    void DeleteDataForEncoder(const QString& AEncoderID);

    TErrorNotificationEvent OnError;
    bool Connected() const { return FConnected; }
    bool IsOpen() const { return FDB != nullptr; }
    const QString& DBPath() const { return FDBPath; }

    static constexpr int kCollectIntervalMs = 300000;

private:
    void Connect(const QString& Path);
    void Close();
    // Runs Body inside one transaction on the connection (reconnecting first when needed);
    // false when the database failed (reported through OnError).
    bool RunInTransaction(const std::function<void()>& Body);
    void ReportError(const QString& Text);

    std::recursive_mutex FLock; // one connection, one operation at a time
    sqlite3* FDB = nullptr;
    bool FConnected = false;
    QString FDBPath;
    TBroadcastSettings* FSettings = nullptr;
    TGetCurrentTime FGetTimeFunc;
    QString FUsrDir;
    std::unique_ptr<platform::Timer> tmrCollectStats;
};

namespace cv_stats {
// The program's statistics module (nullptr when none was created).
Tdm_stats* dm_stats();
void SetStatsModule(Tdm_stats* Module);
} // namespace cv_stats
