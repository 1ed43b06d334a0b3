// The database module's connections, runner, ping and reconnection.
#include "db_sqlite.h"

#include "hv_thread.h"
#include "mainthread.h"
#include "timer.h"

using db_backend::EDatabaseError;
using db_backend::TDbConnection;

// Keeps the main connection to an SQLite file or a MySQL server and runs callers' database work on
// it, one thread at a time and inside transactions. Both Connect forms meet in ConnectMain, which
// opens the connection and checks the schema before FPingResult turns true. The runners test
// FPingResult first, then the connection itself under CS. After a server connect, timer ticks
// probe the connection: a failed probe clears FPingResult and starts a thread that runs Reconnect,
// and a later good probe sets it again. CS guards FConn and FDefinition; the ping text, the user
// folder and the connection definitions have locks of their own.
TdmSQLite* dmSQLite = nullptr;

const QString TdmSQLite::SQLiteDefinition = QStringLiteral("CV_SQLite_AdditionalTagInfo");
const QString TdmSQLite::MySQLDefinition = QStringLiteral("CV_MySql_AdditionalTagInfo");

namespace {

// The connection definitions, registered at most once per process: the path, server and
// credentials of the first connect stay in force.
struct TConnectionDefinitions {
    // Taken while CS is already held, and held only to copy or set the fields, so no connection is
    // opened under it.
    std::mutex Lock;
    bool HaveSQLite = false;
    QString Path;
    bool HaveMySQL = false;
    QString Host, User, Pass;
};

TConnectionDefinitions& Definitions()
{
    static TConnectionDefinitions defs;
    return defs;
}

} // namespace

TdmSQLite::TdmSQLite()
{
    tmrPing = std::make_unique<platform::Timer>(15000, [this] { PingDatabase(); });
}

TdmSQLite::~TdmSQLite()
{
    // The order matters: with the timer stopped no new tick can start a reconnect thread, and the
    // wait comes before CS is taken because Reconnect needs CS to finish.
    tmrPing->stop();
    // A reconnect thread works on this module: let it finish first.
    platform::waitServingMainThread([this] { return FReconnectThreads.load() == 0; }, -1, {this});
    std::lock_guard lock(CS);
    if (FConn)
        CloseMain();
}

void TdmSQLite::ResetConnectionDefinitions()
{
    TConnectionDefinitions& defs = Definitions();
    std::lock_guard lock(defs.Lock);
    defs.HaveSQLite = defs.HaveMySQL = false;
    defs.Path.clear();
    defs.Host.clear();
    defs.User.clear();
    defs.Pass.clear();
}

QString TdmSQLite::PingLastError() const
{
    std::lock_guard lock(FTextLock);
    return FPingLastError;
}

QString TdmSQLite::UserDir() const
{
    std::lock_guard lock(FTextLock);
    return FUserDir;
}

void TdmSQLite::SetUserDir(const QString& value)
{
    std::lock_guard lock(FTextLock);
    FUserDir = value;
}

void TdmSQLite::Info(const QString& text)
{
    if (OnError)
        OnError(this, text, ntInfo);
}

namespace {
// The calling thread's reported errors (ThreadErrorCount, ThreadLastError).
thread_local quint64 tErrorCount = 0;
thread_local QString tLastError;
} // namespace

quint64 TdmSQLite::ThreadErrorCount()
{
    return tErrorCount;
}

QString TdmSQLite::ThreadLastError()
{
    return tLastError;
}

void TdmSQLite::ReportError(const EDatabaseError& E)
{
    QString text;
    if (E.IsEngineError()) {
        for (const db_backend::TDbErrorItem& item : E.Items())
            text += QStringLiteral("%1 (%2)").arg(item.Message).arg(item.Code);
    } else {
        text = E.Message();
    }
    // Counted and stored even when no OnError handler is set, so a worker can compare the count
    // before and after its own operations.
    ++tErrorCount;
    tLastError = text;
    if (OnError)
        OnError(this, text, ntError);
}

bool TdmSQLite::IsMySQL()
{
    std::lock_guard lock(CS);
    return FDefinition == MySQLDefinition;
}

void TdmSQLite::OpenMain()
{
    // The id still belongs to the previous connection here: the first open logs "Connecting
    // [cid=0]" and then "Connected [cid=1]".
    Info(QStringLiteral("Connecting [cid=%1]").arg(FConnectId.load()));
    TConnectionDefinitions& defs = Definitions();
    std::unique_ptr<TDbConnection> conn;
    if (FDefinition == MySQLDefinition) {
        QString host, user, pass;
        {
            // Copied out so that the lock is free again before the server is contacted.
            std::lock_guard lock(defs.Lock);
            host = defs.Host;
            user = defs.User;
            pass = defs.Pass;
        }
        conn = db_backend::OpenMySQL(host, user, pass);
    } else {
        QString path;
        {
            std::lock_guard lock(defs.Lock);
            path = defs.Path;
        }
        conn = db_backend::OpenSQLite(path, FSQLiteIgnoreAccents.load());
    }
    // The id is read when the callback fires, so the message carries the number of the connection
    // current at that moment.
    conn->OnLost = [this] { Info(QStringLiteral("Lost [cid=%1]").arg(FConnectId.load())); };
    FConn = std::move(conn);
    ++FConnectId;
    Info(QStringLiteral("Connected [cid=%1]").arg(FConnectId.load()));
}

void TdmSQLite::CloseMain()
{
    if (!FConn)
        return;
    Info(QStringLiteral("Disconnect [cid=%1]").arg(FConnectId.load()));
    FConn.reset();
    Info(QStringLiteral("Disconnected [cid=%1]").arg(FConnectId.load()));
}

void TdmSQLite::Connect(const QString& ADBPath)
{
    tmrPing->stop(); // SQLite is never pinged
    ConnectMain(
        SQLiteDefinition, QStringLiteral("Database not connected(1)"),
        [&] {
            FDBPath = ADBPath;
            TConnectionDefinitions& defs = Definitions();
            std::lock_guard dl(defs.Lock);
            if (!defs.HaveSQLite) {
                defs.HaveSQLite = true;
                defs.Path = ADBPath;
            }
        },
        {});
}

void TdmSQLite::Connect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName)
{
    tmrPing->start();
    ConnectMain(
        MySQLDefinition, QStringLiteral("Database not connected(2)"),
        [&] {
            FDBName = ADBName;
            TConnectionDefinitions& defs = Definitions();
            std::lock_guard dl(defs.Lock);
            if (!defs.HaveMySQL) {
                defs.HaveMySQL = true;
                defs.Host = AHost;
                defs.User = AUser;
                defs.Pass = APass;
            }
        },
        [&] { SelectMySQLDatabase(ADBName); });
}

// An already open connection is kept, and only AAfterOpen and the schema check run again. A
// database error from any step is reported here and leaves FPingResult false instead of reaching
// the caller.
void TdmSQLite::ConnectMain(const QString& ADefinition, const QString& ANotConnected,
                            const std::function<void()>& ARegister,
                            const std::function<void()>& AAfterOpen)
{
    std::lock_guard lock(CS);
    try {
        ARegister();
        if (!FConn || !FConn->connected()) {
            FConn.reset();
            // Stored before the open is tried, so that after a failed connect Reconnect still
            // knows which kind to open.
            FDefinition = ADefinition;
            OpenMain();
        }
        if (!FConn || !FConn->connected())
            throw EDatabaseError(ANotConnected);
        if (AAfterOpen)
            AAfterOpen();
        CheckDatabaseVersion();
        // Set only after the schema check, because from here on the runners let operations
        // through.
        FPingResult = true;
        std::lock_guard tl(FTextLock);
        FPingLastError.clear();
    } catch (const EDatabaseError& e) {
        FPingResult = false;
        ReportError(e);
    }
    LibraryChanged();
}

void TdmSQLite::Disconnect()
{
    std::lock_guard lock(CS);
    // FPingResult keeps its value; it is the connected check in RunLocked that turns operations
    // away while the connection is closed.
    CloseMain();
}

bool TdmSQLite::TestConnect(const QString& AHost, const QString& AUser, const QString& APass, const QString&,
                            QString& Err)
{
    Err.clear();
    try {
        // A local object, so the connection is released on every path and FConn is never touched.
        std::unique_ptr<TDbConnection> test = db_backend::OpenMySQL(AHost, AUser, APass);
        test->close();
        return true;
    } catch (const EDatabaseError& e) {
        Err = e.Message();
        return false;
    }
}

void TdmSQLite::SelectMySQLDatabase(const QString& ADBName)
{
    // The name is an identifier in back-quotes, never SQL text of its own.
    if (ADBName.isEmpty())
        throw EDatabaseError(QStringLiteral("No database name is set"));
    const QString name = db_backend::QuoteIdentifier(ADBName);
    // Must precede USE, which fails for a database that does not exist. Reconnect runs both
    // statements again because a new server session has no database selected.
    FConn->exec(
        QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(name));
    FConn->exec(QStringLiteral("USE %1").arg(name));
}

// Callers hold CS. A false result means either no connection, which is not reported, or a database
// error, which is.
bool TdmSQLite::RunLocked(const TDbProc& AProc)
{
    if (!FConn || !FConn->connected())
        return false;
    try {
        // Outside the inner try: when begin itself fails there is nothing to roll back. A failing
        // commit, however, does reach the rollback.
        FConn->begin();
        try {
            AProc(*FConn);
            FConn->commit();
        } catch (...) {
            // CS is re-entrant, so AProc could have closed the connection from this same thread.
            if (FConn)
                FConn->rollback();
            // Database errors go on to the outer handler and become false; other exceptions leave
            // through the caller.
            throw;
        }
        return true;
    } catch (const EDatabaseError& e) {
        ReportError(e);
        return false;
    }
}

bool TdmSQLite::RunInTransaction(const TDbProc& AProc)
{
    // Tested before the lock, so that callers return at once during an outage and do not queue
    // behind a reconnect.
    if (!FPingResult)
        return false;
    std::lock_guard lock(CS);
    return RunLocked(AProc);
}

bool TdmSQLite::TryRunInTransaction(const TDbProc& AProc)
{
    if (!FPingResult)
        return false;
    // Succeeds when this thread already holds CS, so nested calls still run.
    std::unique_lock lock(CS, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    return RunLocked(AProc);
}

void TdmSQLite::PingDatabase()
{
    if (FInPingTimer.exchange(true))
        return;
    // Resets the flag on every way out, exceptions included; left set, it would make all later
    // ticks return at once.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{FInPingTimer};
    try {
        // The tick never waits: while a reconnect or a long operation holds the lock, it is
        // skipped.
        std::unique_lock lock(CS, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        bool probe = false;
        try {
            if (FConn && FConn->connected()) {
                FConn->query(QStringLiteral("SELECT ver FROM version"));
                probe = true;
            }
        } catch (const EDatabaseError&) {
            probe = false;
        }
        if (probe && FConn && FConn->connected()) {
            lock.unlock();
            FPingResult = true;
            return;
        }
        // Released first, since the new thread needs CS for its whole run.
        lock.unlock();
        Info(QStringLiteral("Ping failed; reconnecting [cid=%1]").arg(FConnectId.load()));
        StartReconnectThread();
        // Reconnect does not set this back to true. Operations stay off until a later tick's probe
        // succeeds, which can be about 15 s after the connection is restored.
        FPingResult = false;
    } catch (const std::exception& e) {
        FPingResult = false;
        std::lock_guard tl(FTextLock);
        FPingLastError = QString::fromUtf8(e.what());
    }
}

void TdmSQLite::StartReconnectThread()
{
    // Raised before the thread exists, so the destructor cannot see zero while one is about to
    // run.
    ++FReconnectThreads;
    try {
        THvThread* thread = THvThread::CreateAnonymousThread([this] {
            const platform::CallerKeyScope key(this); // served by the wait in the destructor
            try {
                // Any exception is swallowed so that the count below still drops; otherwise the
                // destructor, which waits without a time limit, would never return.
                Reconnect();
            } catch (...) {
            }
            // Once this reaches zero the destructor may go on and the module may be freed, so code
            // added after it must not use a member.
            --FReconnectThreads;
            platform::wakeMainThreadWaiters();
        });
        thread->Start();
    } catch (...) {
        --FReconnectThreads;
        throw;
    }
}

void TdmSQLite::Reconnect()
{
    std::lock_guard lock(CS);
    try {
        CloseMain();
        // Empty until a Connect has chosen a definition; without this test OpenMain would take its
        // SQLite branch.
        if (FDefinition.isEmpty())
            throw EDatabaseError(QStringLiteral("Database not connected(3)"));
        OpenMain();
        if (!FConn || !FConn->connected())
            throw EDatabaseError(QStringLiteral("Database not connected(3)"));
        if (FDefinition == MySQLDefinition)
            SelectMySQLDatabase(FDBName);
        CheckDatabaseVersion();
    } catch (const EDatabaseError& e) {
        // Only reported: with the timer running, the next tick finds no usable connection and
        // tries again.
        ReportError(e);
    }
    LibraryChanged();
}
