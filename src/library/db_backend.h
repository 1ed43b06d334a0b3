// The small database interface under the library database module, with two implementations:
// an SQLite file (SQLite 3 C API) and a MySQL/MariaDB server (MariaDB Connector/C).
//
// Statements use named parameters (":name"). A text may hold several statements separated by
// ';'; they run in order with the same parameter list. query() fetches a result whole;
// queryEach() hands it on row by row as the cursor reads it. Every failure raises
// EDatabaseError; nothing else leaves these calls except allocation failures.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace db_backend {

// One SQL value: NULL, a 64-bit integer, a floating value or a text.
class TDbValue {
public:
    enum Kind { Null, Int, Float, Text };
    TDbValue() = default;
    TDbValue(qint64 v) : FKind(Int), FInt(v) {}
    TDbValue(int v) : FKind(Int), FInt(v) {}
    TDbValue(double v) : FKind(Float), FFloat(v) {}
    TDbValue(const QString& v) : FKind(Text), FText(v) {}
    TDbValue(const char* v) : FKind(Text), FText(QString::fromUtf8(v)) {}

    Kind kind() const { return FKind; }
    bool isNull() const { return FKind == Null; }
    // The value as an integer; `def` for NULL and for a text that is no whole number.
    // A floating value is truncated.
    qint64 asInt64(qint64 def = 0) const;
    // The value as a floating number; `def` for NULL and for a text that is no number.
    double asFloat(double def = 0) const;
    // The value as text; NULL gives empty text.
    QString asText() const;

private:
    Kind FKind = Null;
    qint64 FInt = 0;
    double FFloat = 0;
    QString FText;
};

// Parameters by name (without the colon).
using TDbParams = std::vector<std::pair<QString, TDbValue>>;

// One error reported by the engine: its message and code (SQLite's extended result code,
// MariaDB's error number).
struct TDbErrorItem {
    QString Message;
    int Code = 0;
};

// A database error. Engine errors carry their items; errors raised by the program itself
// ("Database not connected(1)", "Not inserted", a refused name) carry only a message.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    EDatabaseError(const QString& message, int code);
    const std::vector<TDbErrorItem>& Items() const { return FItems; }
    QString Message() const { return FMessage; }
    bool IsEngineError() const { return !FItems.empty(); }

private:
    QString FMessage;
    std::vector<TDbErrorItem> FItems;
};

// The rows of one result, read in one pass.
struct TDbRows {
    QStringList Columns;
    std::vector<std::vector<TDbValue>> Rows;

    bool empty() const { return Rows.empty(); }
    size_t size() const { return Rows.size(); }
    // Index of the first column of that name (letter case ignored); -1 when none.
    int column(const QString& name) const;
    // The value of a named column of a row; NULL when the column does not exist.
    const TDbValue& value(size_t row, const QString& name) const;
};

// One row of a result read row by row: the values in column order. The vector is reused for
// the next row, so it is valid during the call only.
using TDbRowHandler = std::function<void(const std::vector<TDbValue>& row)>;

// A statement prepared once and executed many times with new values.
class TDbStatement {
public:
    virtual ~TDbStatement() = default;
    virtual void exec(const TDbParams& params) = 0;
};

class TDbConnection {
public:
    virtual ~TDbConnection() = default;

    // False once closed or once the connection to the server was lost.
    virtual bool connected() const = 0;
    virtual void close() = 0;

    virtual void exec(const QString& sql, const TDbParams& params = {}) = 0;
    // The rows of the last statement of `sql`.
    virtual TDbRows query(const QString& sql, const TDbParams& params = {}) = 0;
    // Runs one statement and hands its rows to `onRow` one at a time, in the order the
    // engine delivers them, with only that row held; `columns` holds the column names before
    // the first row. Errors raise as in query() (rows handed before stay handed); what
    // `onRow` raises ends the statement and passes on.
    virtual void queryEach(const QString& sql, const TDbParams& params, QStringList& columns, const TDbRowHandler& onRow);
    // Rows changed by the last statement executed (on MySQL: rows matched).
    virtual qint64 affectedRows() const = 0;
    // One statement (no ';' list) prepared for repeated execution.
    virtual std::unique_ptr<TDbStatement> prepare(const QString& sql) = 0;

    // Transactions nest: the outer level is a transaction, inner levels are savepoints.
    void begin();
    void commit();
    // Rolls back the innermost level; errors are swallowed (the level is gone either way).
    void rollback() noexcept;
    int transactionDepth() const { return FDepth; }

    // Called once when the server connection is found to be lost (then connected() is false).
    std::function<void()> OnLost;

protected:
    virtual QString beginText() const { return QStringLiteral("BEGIN"); }
    // A savepoint that the server dropped on its own (MySQL drops them at an implicit
    // commit) counts as released.
    virtual bool isMissingSavepoint(const EDatabaseError&) const { return false; }
    int FDepth = 0;
};

// Opens an SQLite file: page size 4096 for a new file, journal mode WAL, synchronous NORMAL,
// locking mode NORMAL, busy time-out 10000 ms, the collation NOCASEACC, the function LCASE,
// and with `ignoreAccents` the accent- and case-insensitive "like".
std::unique_ptr<TDbConnection> OpenSQLite(const QString& path, bool ignoreAccents);

// SQLite connections only: copies the main database of `conn` into the file at `path`
// (toFile), or the main database of that file into `conn`, page by page through SQLite's
// online backup while `conn` stays open. The path goes to sqlite3_open_v2, never into SQL.
// False when `conn` is no SQLite connection; a failure raises EDatabaseError.
bool SQLiteBackup(TDbConnection& conn, const QString& path, bool toFile);

// Copies the SQLite database file `source` into the file `dest` through a read-only connection
// of its own, in one read transaction: a consistent copy, while the program's own connection
// goes on writing (the file is a write-ahead log). For a worker thread. A failure raises
// EDatabaseError.
void SQLiteBackupFile(const QString& source, const QString& dest);

// Connects a MySQL/MariaDB server: utf8mb4, 5 s login/read/write time-outs, no automatic
// reconnect. `host` may be "host:port" (default port 3306). No database is selected.
std::unique_ptr<TDbConnection> OpenMySQL(const QString& host, const QString& user, const QString& pass);

// The lower-case form that LCASE gives and that text searches bind with.
QString LowerText(const QString& text);

// Splits "host:port" ("[v6]:port" too); the port is 3306 when none is given. False with a
// message for a port that is no number from 1 to 65535.
bool SplitHostPort(const QString& text, QString& host, unsigned& port, QString& err);

// Turns ":name" parameters outside quotes and back-quotes into "?" and lists the names in
// their order (a name may appear more than once).
QString TranslateNamedParams(const QString& sql, QStringList& names);

// Splits a text of statements at ';' outside quotes and back-quotes; blank parts dropped.
QStringList SplitStatements(const QString& sql);

// True for a name that may be formatted into SQL as a table name: ^[A-Za-z_][A-Za-z0-9_]*$.
bool IsValidTableName(const QString& name);

// A name inside back-quotes with each back-quote doubled (MySQL identifier).
QString QuoteIdentifier(const QString& name);

} // namespace db_backend
