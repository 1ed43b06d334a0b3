/*
 * Samples the listener counts of enabled outputs into a SQLite file and reads them back as hourly
 * or daily figures. A timer tick copies the counts under the broadcast lock and then inserts them;
 * a query is first built by CreateStatsSQL and then run by GetStats. Sampling, reading and
 * deleting go through RunInTransaction, which holds FLock, retries a connection that failed
 * earlier and turns database errors into an OnError call. Init has to come before Start, because
 * Start builds the file path from the folder given there.
 */
#include "cv_stats.h"

#include "com_settings_types.h"
#include "hv_utils_text.h"
#include "timer.h"

#include <QDate>
#include <cmath>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// A database-engine failure: "%s (%d)".
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message belongs to the latest call on the connection, so this must run before anything else
// uses db.
[[noreturn]] void Fail(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw EDatabaseError(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(msg)).arg(rc).toStdString());
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString text = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(err ? err : sqlite3_errstr(rc))).arg(rc);
        // SQLite allocated this text; it is freed only now that text holds its own copy.
        sqlite3_free(err);
        throw EDatabaseError(text.toStdString());
    }
}

class Stmt {
public:
    Stmt(sqlite3* db, const QString& sql) : FDB(db) {
        const QByteArray s = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, s.constData(), int(s.size()), &FS, nullptr);
        // A failed prepare leaves FS null, so nothing leaks although the destructor does not run
        // when the constructor throws.
        if (rc != SQLITE_OK) Fail(db, rc);
    }
    ~Stmt() { sqlite3_finalize(FS); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Parameters count from 1. A QString is bound as UTF-8 text, any other value as a 64-bit
    // integer, so a fraction would be lost.
    void Bind(int i, const QVariant& v) {
        int rc;
        if (v.typeId() == QMetaType::QString) {
            const QByteArray b = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; b is gone before the statement
            // is stepped.
            rc = sqlite3_bind_text(FS, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(FS, i, v.toLongLong());
        }
        if (rc != SQLITE_OK) Fail(FDB, rc);
    }
    // True while a row is there.
    bool Step() {
        const int rc = sqlite3_step(FS);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(FDB, rc);
    }
    // A stepped statement refuses new bindings until it is reset, so this has to come between two
    // rows.
    void Reset() {
        sqlite3_reset(FS);
        sqlite3_clear_bindings(FS);
    }
    qint64 Int(int col) const { return sqlite3_column_int64(FS, col); }
    double Real(int col) const { return sqlite3_column_double(FS, col); }

private:
    sqlite3* FDB;
    sqlite3_stmt* FS = nullptr;
};

Tdm_stats* gModule = nullptr;

} // namespace

Tdm_stats::Tdm_stats() {
    tmrCollectStats = std::make_unique<platform::Timer>();
    tmrCollectStats->setOnTimer([this] { DoCollectStats(); });
}

Tdm_stats::~Tdm_stats() {
    tmrCollectStats->stop();
    std::lock_guard lock(FLock);
    Close();
}

// AUserDir must end with a separator, since Start appends the file name directly. ASettings is
// only borrowed and has to outlive the sampling.
void Tdm_stats::Init(TBroadcastSettings* ASettings, TGetCurrentTime AGetTimeFunc, const QString& AUserDir) {
    FSettings = ASettings;
    FGetTimeFunc = std::move(AGetTimeFunc);
    FUsrDir = AUserDir;
}

// Runs with FLock held: a handler may re-enter on the same thread, but must not wait for another
// thread that needs this object.
void Tdm_stats::ReportError(const QString& Text) {
    if (OnError) OnError(this, Text, ntError);
}

void Tdm_stats::Close() {
    if (FDB) sqlite3_close_v2(FDB);
    FDB = nullptr;
}

void Tdm_stats::Connect(const QString& Path) {
    // Set before the attempt and kept when it fails: RunInTransaction reads it as the wish to be
    // connected and tries again at the next use, until Stop clears it.
    FConnected = true;
    try {
        if (!FDB) {
            sqlite3* db = nullptr;
            const int rc = sqlite3_open_v2(Path.toUtf8().constData(), &db,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                const QString text = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))).arg(rc);
                // SQLite usually returns a handle even when opening fails; it has to be closed,
                // but only after its message was read.
                if (db) sqlite3_close_v2(db);
                throw EDatabaseError(text.toStdString());
            }
            FDB = db;
            sqlite3_busy_timeout(FDB, 10000);
            Exec(FDB, "PRAGMA page_size=4096");
            Exec(FDB, "PRAGMA journal_mode=WAL");
            Exec(FDB, "PRAGMA synchronous=NORMAL");
            Exec(FDB, "PRAGMA locking_mode=NORMAL");
        }
        int ver = 0;
        bool hasVersion;
        {
            Stmt q(FDB, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='version'"));
            hasVersion = q.Step();
        }
        if (hasVersion) {
            Stmt q(FDB, QStringLiteral("SELECT ver FROM version"));
            if (q.Step()) ver = int(q.Int(0));
        } else {
            Exec(FDB, "CREATE TABLE version (ver INT)");
            Exec(FDB, "DELETE FROM version");
            Stmt q(FDB, QStringLiteral("INSERT INTO version (ver) VALUES (:v)"));
            q.Bind(1, 1);
            q.Step();
        }
        // For a new file ver is still 0 here, although the row just inserted says 1, so the stats
        // table gets created.
        if (ver <= 0) {
            Exec(FDB, "CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT)");
            Stmt q(FDB, QStringLiteral("UPDATE version SET ver=:v"));
            q.Bind(1, 1);
            q.Step();
        }
        // The sums by output and day (or hour) read this index instead of sorting the table.
        // Files keep version 1: the table is unchanged and readers that do not know the index
        // ignore it. Without it (a file that cannot be written) the queries are only slower.
        try {
            Exec(FDB, "CREATE INDEX IF NOT EXISTS stats_eid_date_hour ON stats(eid, date, hour, listeners)");
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        // A half-prepared connection is not kept: with FDB null the next use starts again from
        // opening the file.
        Close();
        ReportError(QString::fromUtf8(e.what()));
    }
}

void Tdm_stats::Start() {
    std::lock_guard lock(FLock);
    FDBPath = FUsrDir + QStringLiteral("EncoderStats.db");
    Connect(FDBPath);
    tmrCollectStats->setInterval(kCollectIntervalMs);
    tmrCollectStats->setEnabled(true);
}

void Tdm_stats::Stop() {
    std::lock_guard lock(FLock);
    FConnected = false;
    Close();
}

// Returns false without running Body when there is no connection, as after Stop. Body must not
// call this again: the recursive lock would let it in, but SQLite refuses a BEGIN inside a
// transaction. Exceptions other than database errors are rolled back and passed on to the caller.
bool Tdm_stats::RunInTransaction(const std::function<void()>& Body) {
    std::lock_guard lock(FLock);
    if (FConnected && !FDB) {
        Connect(FDBPath);
    }
    if (!FDB) return false;
    try {
        Exec(FDB, "BEGIN");
        try {
            Body();
            Exec(FDB, "COMMIT");
        } catch (...) {
            // Called directly and not through Exec, so a failing rollback cannot replace the error
            // that led here.
            sqlite3_exec(FDB, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    } catch (const EDatabaseError& e) {
        ReportError(QString::fromUtf8(e.what()));
        return false;
    }
}

void Tdm_stats::DoCollectStats() {
    if (!FConnected) return;
    struct Sample {
        QString Id;
        int Listeners;
    };
    std::vector<Sample> samples;
    if (FSettings) {
        // The counts are copied so that the broadcast lock is released before the database is
        // used, where a busy file can hold the thread for 10 seconds.
        TBroadcastLock lock;
        const TBroadcastOutputs* outs = FSettings->BOutputs();
        for (int i = 0; i < outs->Count(); ++i) {
            const TBroadcastOutput* o = outs->Items(i);
            if (o->bEnabled) samples.push_back({o->EncoderID, o->Listeners()});
        }
    }
    const TGetCurrentTime now = FGetTimeFunc ? FGetTimeFunc : [] { return 0.0; };
    // The whole part of a TDateTime is the day and the fraction the time: 45000.75 is stored as
    // day 45000, hour 18.
    const qint64 day = qint64(std::trunc(now()));
    QDate d;
    QTime t;
    hv_utils::DecodeDateTime(now(), d, t);
    const int hour = t.hour();
    hv_utils::DecodeDateTime(now(), d, t);
    const int minute = t.minute();
    // The samples of one tick are stored together or, when an insert fails, not at all.
    RunInTransaction([&] {
        Stmt q(FDB, QStringLiteral("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (:p1, :p2, :p3, :p4, :p5)"));
        for (const Sample& s : samples) {
            if (s.Id.isEmpty()) continue;
            q.Bind(1, s.Id);
            q.Bind(2, s.Listeners);
            q.Bind(3, day);
            q.Bind(4, hour);
            q.Bind(5, minute);
            q.Step();
            q.Reset();
        }
    });
}

TStatsQuery Tdm_stats::CreateStatsSQL(TDateTime AFrom, TDateTime ATo, TStatsResolution AResolution,
                                      const QString& AEncoderID) {
    // Rounding to 1e-8 day, under a millisecond, absorbs floating-point error before the cut:
    // 45000.999999999 counts as day 45001, not 45000.
    auto dayOf = [](TDateTime v) { return qint64(std::trunc(std::round(v * 1e8) / 1e8)); };
    auto hourOf = [](TDateTime v) {
        QDate d;
        QTime t;
        hv_utils::DecodeDateTime(v, d, t);
        return t.hour();
    };
    // Both end hours are included. From day 10 hour 5 to day 12 hour 3 this takes day 10 from hour
    // 5, the whole of day 11 and day 12 through hour 3.
    QString inner = QStringLiteral(
        "SELECT eid, date, hour, round(avg(listeners)) av, max(listeners) mx FROM stats WHERE "
        "((date = ?1 AND hour >= ?2) OR (date > ?1)) AND ((date = ?3 AND hour <= ?4) OR (date < ?3)) ");
    // By day, hour is not grouped: it comes from some row of that day and has no meaning for the
    // total.
    inner += AResolution == srHour ? QStringLiteral("GROUP BY eid, date, hour") : QStringLiteral("GROUP BY eid, date");
    TStatsQuery q;
    q.Params = {dayOf(AFrom), hourOf(AFrom), dayOf(ATo), hourOf(ATo)};
    if (!AEncoderID.isEmpty()) {
        q.SQL = inner;
    } else if (AResolution == srHour) {
        // Averages are rounded per output before they are added: 10.4 and 20.6 become 10 and 21,
        // giving 31.
        q.SQL = QStringLiteral("SELECT date, hour, sum(av) av, sum(mx) mx FROM (%1) GROUP BY date, hour ORDER BY date, hour ASC").arg(inner);
    } else {
        q.SQL = QStringLiteral("SELECT date, hour, sum(av) av, sum(mx) mx FROM (%1) GROUP BY date ORDER BY date ASC").arg(inner);
    }
    return q;
}

TStatsData Tdm_stats::GetStats(const TStatsQuery& Query) {
    TStatsData result;
    // Rows are handed over only after the commit, so a failure midway gives an empty result and
    // not a partial one.
    TStatsData rows;
    const bool ok = RunInTransaction([&] {
        Stmt q(FDB, Query.SQL);
        for (int i = 0; i < Query.Params.size(); ++i) q.Bind(i + 1, Query.Params[i]);
        // The unwrapped per-encoder form has eid first.
        const int off = Query.SQL.startsWith(QLatin1StringView("SELECT eid")) ? 1 : 0;
        // Day 0 of a TDateTime, so a stored 2 comes out as "1900-01-01".
        static const QDate epoch(1899, 12, 30);
        while (q.Step()) {
            TStatsDataItem it;
            it.Date = epoch.addDays(q.Int(off)).toString(QStringLiteral("yyyy-MM-dd"));
            it.Hour = int(q.Int(off + 1));
            it.L = int(std::llround(q.Real(off + 2)));
            rows.push_back(std::move(it));
        }
    });
    if (ok) result = std::move(rows);
    return result;
}

void Tdm_stats::DeleteDataForEncoder(const QString& AEncoderID) {
    RunInTransaction([&] {
        Stmt q(FDB, QStringLiteral("DELETE FROM stats WHERE eid=:p1"));
        q.Bind(1, AEncoderID);
        q.Step();
    });
}

namespace cv_stats {
Tdm_stats* dm_stats() { return gModule; }
// The pointer is not owned, and the module's destructor does not clear it; set nullptr before
// destroying the module.
void SetStatsModule(Tdm_stats* Module) { gModule = Module; }
} // namespace cv_stats
