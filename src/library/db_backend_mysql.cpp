// The MySQL/MariaDB implementation of the database interface (MariaDB Connector/C).
// Statements with parameters go through mysql_stmt_* with ":name" turned into "?"; the
// others through the text protocol.
#include "db_backend.h"

#include <mysql.h>
#include <errmsg.h>

#include <cstring>
#include <mutex>

namespace db_backend {
namespace {

// Empties the caller's rows, when it asked for them, after a statement without a result set.
void ClearRows(TDbRows* rows)
{
    // A null pointer means the caller wants no rows, as exec does. Clearing both lists keeps the
    // rows of an earlier statement in the same text from being taken for this one's.
    if (rows) {
        rows->Columns.clear();
        rows->Rows.clear();
    }
}

// Empties the rows and names their columns after the result's fields.
MYSQL_FIELD* StartRows(TDbRows& rows, MYSQL_RES* res)
{
    // The returned field array belongs to the result, so it may be used only until that result is
    // freed.
    ClearRows(&rows);
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned c = 0; c < n; ++c)
        rows.Columns << QString::fromUtf8(fields[c].name);
    return fields;
}

// The codes with which the client library reports a dead connection. Any other error leaves the
// connection usable, so raise() does not mark it as lost.
bool IsLostCode(unsigned code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED;
}

// Types whose text form is read as a 64-bit integer. Types found neither here nor in IsFloatType,
// such as dates, stay text.
bool IsIntegerType(enum_field_types t)
{
    switch (t) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

// DECIMAL columns count as floating point too, so their values come out as doubles and not as
// exact decimal text.
bool IsFloatType(enum_field_types t)
{
    return t == MYSQL_TYPE_FLOAT || t == MYSQL_TYPE_DOUBLE || t == MYSQL_TYPE_DECIMAL || t == MYSQL_TYPE_NEWDECIMAL;
}

// Turns one non-null value from its text form into the kind its column type calls for. Both
// protocols end here, so an INT column holding "42" gives the integer 42 either way. A number that
// does not parse stays text: an unsigned 18446744073709551615 does not fit a qint64 and is
// returned as that string. Callers handle SQL NULL themselves before coming here.
TDbValue MakeValue(enum_field_types type, const char* data, unsigned long len)
{
    const QString text = QString::fromUtf8(data, qsizetype(len));
    if (IsIntegerType(type)) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok)
            return TDbValue(v);
    } else if (IsFloatType(type)) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok)
            return TDbValue(v);
    }
    return TDbValue(text);
}

// Frees a stored result when the scope ends.
struct TFreeResult {
    MYSQL_RES* r;
    // Runs on every way out of the scope, also when converting a row or the caller's row handler
    // throws.
    ~TFreeResult() { mysql_free_result(r); }
};

class MySQLConnection;

// A prepared statement that owns its MYSQL_STMT but only points to its connection. The connection
// object has to outlive it, because run() asks it for its state, raises errors through it and
// stores the affected-row count in it.
class MySQLStatement final : public TDbStatement {
public:
    MySQLStatement(MySQLConnection* conn, MYSQL_STMT* stmt, QStringList names)
        : FConn(conn), FStmt(stmt), FNames(std::move(names))
    {
    }
    ~MySQLStatement() override { mysql_stmt_close(FStmt); }
    void exec(const TDbParams& params) override { run(params, nullptr); }
    void run(const TDbParams& params, TDbRows* rows);

private:
    MySQLConnection* FConn;
    MYSQL_STMT* FStmt;
    // The parameter names, one for each "?" of the prepared text and in the same order; run()
    // looks up the values by them.
    QStringList FNames;
};

class MySQLConnection final : public TDbConnection {
public:
    ~MySQLConnection() override { close(); }
    void open(const QString& host, const QString& user, const QString& pass);

    // A lost connection keeps its handle until close(), yet counts as not connected from the
    // moment the loss is noticed.
    bool connected() const override { return FMysql && !FLost; }
    void close() override
    {
        if (FMysql)
            mysql_close(FMysql);
        FMysql = nullptr;
        FLost = false;
        FDepth = 0;
    }
    void exec(const QString& sql, const TDbParams& params) override
    {
        // Without the multi-statement option the server takes one statement per call, so the text
        // is split first. Each part gets the whole parameter list and binds only the names it
        // uses.
        for (const QString& one : SplitStatements(sql))
            runOne(one, params, nullptr);
    }
    TDbRows query(const QString& sql, const TDbParams& params) override
    {
        TDbRows rows;
        // Every statement clears the rows before it fills them, so the caller receives those of
        // the last one. If that one has no result set, the rows come back empty, even after an
        // earlier SELECT.
        for (const QString& one : SplitStatements(sql))
            runOne(one, params, &rows);
        return rows;
    }
    // Without parameters the text protocol's stored result (the client library's compact copy)
    // is turned into values row by row; statements with parameters take the whole result.
    void queryEach(const QString& sql, const TDbParams& params, QStringList& columns, const TDbRowHandler& onRow) override;
    qint64 affectedRows() const override { return FAffected; }
    std::unique_ptr<TDbStatement> prepare(const QString& sql) override;

    // Raises the connection's current error; a lost connection is marked first.
    [[noreturn]] void raise(unsigned code, const char* message);
    [[noreturn]] void raiseStmt(MYSQL_STMT* stmt) { raise(mysql_stmt_errno(stmt), mysql_stmt_error(stmt)); }
    [[noreturn]] void raiseConn() { raise(mysql_errno(FMysql), mysql_error(FMysql)); }
    MYSQL* handle() const { return FMysql; }
    // Runs a statement without parameters through the text protocol: its stored result, or
    // null (the affected-row count set) for a statement without a result set.
    MYSQL_RES* storeQuery(const QByteArray& AText)
    {
        if (mysql_real_query(FMysql, AText.constData(), AText.size()) != 0)
            raiseConn();
        // Null has two meanings here: the statement has no result set, or fetching it failed. The
        // field count tells them apart, since it is nonzero only when the statement should have
        // produced columns.
        MYSQL_RES* res = mysql_store_result(FMysql);
        if (!res) {
            if (mysql_field_count(FMysql) != 0)
                raiseConn();
            FAffected = qint64(mysql_affected_rows(FMysql));
            return nullptr;
        }
        FAffected = 0;
        return res;
    }
    void setAffected(qint64 n) { FAffected = n; }

protected:
    QString beginText() const override { return QStringLiteral("START TRANSACTION"); }
    bool isMissingSavepoint(const EDatabaseError& e) const override
    {
        // MySQL commits implicitly on statements such as CREATE TABLE, and that drops the
        // savepoints. Releasing or rolling back to one afterwards fails with this code.
        return !e.Items().empty() && e.Items().front().Code == 1305; // ER_SP_DOES_NOT_EXIST
    }

private:
    void checkOpen()
    {
        if (!connected())
            throw EDatabaseError(QStringLiteral("Database not connected"));
    }
    void runOne(const QString& sql, const TDbParams& params, TDbRows* rows);
    MYSQL* FMysql = nullptr;
    bool FLost = false;
    qint64 FAffected = 0;
};

void MySQLConnection::raise(unsigned code, const char* message)
{
    // The message may lie inside the connection handle, so it is copied before OnLost runs, which
    // might close that handle.
    const QString text = QString::fromUtf8(message);
    if (IsLostCode(code) && !FLost) {
        // The flag is set before the callback, so that connected() already answers false inside it
        // and a further error of this connection does not call it again. No transaction survives
        // the loss, hence the depth of 0.
        FLost = true;
        FDepth = 0;
        if (OnLost)
            OnLost();
    }
    throw EDatabaseError(text, int(code));
}

void MySQLConnection::open(const QString& hostText, const QString& user, const QString& pass)
{
    static std::once_flag init;
    // The library's initialization must not run in two threads at once; call_once lets the first
    // connection do it and makes the others wait.
    std::call_once(init, [] { mysql_library_init(0, nullptr, nullptr); });
    QString host, err;
    // The usual MySQL port, which stands unless SplitHostPort puts another one in its place.
    unsigned port = 3306;
    if (!SplitHostPort(hostText, host, port, err))
        throw EDatabaseError(err);
    FMysql = mysql_init(nullptr);
    if (!FMysql)
        throw EDatabaseError(QStringLiteral("Out of memory"));
    // In seconds. The options must be set after mysql_init and before mysql_real_connect to have
    // an effect on the connection.
    const unsigned timeout = 5;
    const my_bool reconnect = 0;
    mysql_options(FMysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(FMysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(FMysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    // A silent reconnect would drop the open transaction and the prepared statements without a
    // word. With it off, the loss surfaces as an error and reaches raise().
    mysql_options(FMysql, MYSQL_OPT_RECONNECT, &reconnect);
    // Matches the toUtf8 and fromUtf8 conversions used throughout; MySQL's older "utf8" holds no
    // characters of four bytes.
    mysql_options(FMysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Read no option files: only what is set here applies.
    const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = pass.toUtf8();
    // Rows matched (not only changed) count as affected, so that an update that writes the
    // same values still reports its row.
    if (!mysql_real_connect(FMysql, h.constData(), u.constData(), p.constData(), nullptr, port, nullptr,
                            CLIENT_FOUND_ROWS)) {
        // Text and code are taken before close() frees the handle they are read from.
        EDatabaseError error(QString::fromUtf8(mysql_error(FMysql)), int(mysql_errno(FMysql)));
        close();
        throw error;
    }
}

void MySQLConnection::runOne(const QString& sql, const TDbParams& params, TDbRows* rows)
{
    checkOpen();
    QStringList names;
    // Only the names matter here, to choose the protocol; prepare() translates the text again for
    // its own use.
    TranslateNamedParams(sql, names);
    if (!names.isEmpty()) {
        std::unique_ptr<TDbStatement> prepared = prepare(sql);
        // The cast holds because prepare() of this class creates nothing but MySQLStatement. The
        // statement is closed again on return, so a caller that repeats one with many values does
        // better to keep a prepared one.
        static_cast<MySQLStatement*>(prepared.get())->run(params, rows);
        return;
    }
    MYSQL_RES* res = storeQuery(sql.toUtf8());
    if (!res) {
        ClearRows(rows);
        return;
    }
    // The result is taken and freed even if nobody wants the rows: one left unread on the
    // connection would make the next command fail as out of sync.
    const TFreeResult freeRes{res};
    if (!rows)
        return;
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = StartRows(*rows, res);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        // Lengths come from the library and not from a terminator, since a value may contain zero
        // bytes. A null cell pointer is SQL NULL, while an empty string has a pointer and length
        // 0.
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<TDbValue> row;
        row.reserve(n);
        for (unsigned c = 0; c < n; ++c)
            row.push_back(r[c] ? MakeValue(fields[c].type, r[c], lengths[c]) : TDbValue());
        rows->Rows.push_back(std::move(row));
    }
}

void MySQLConnection::queryEach(const QString& sql, const TDbParams& params, QStringList& columns,
                                const TDbRowHandler& onRow)
{
    checkOpen();
    const QStringList statements = SplitStatements(sql);
    // Checked before anything is sent, so a text with two statements runs neither of them.
    if (statements.size() > 1)
        throw EDatabaseError(QStringLiteral("One statement expected"));
    columns.clear();
    if (statements.isEmpty())
        return;
    QStringList names;
    TranslateNamedParams(statements.front(), names);
    if (!names.isEmpty()) {
        // The qualified name is needed: a plain call would enter this override again, find the
        // same names and never end.
        TDbConnection::queryEach(statements.front(), params, columns, onRow);
        return;
    }
    MYSQL_RES* res = storeQuery(statements.front().toUtf8());
    if (!res)
        return;
    const TFreeResult freeRes{res};
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned c = 0; c < n; ++c)
        columns << QString::fromUtf8(fields[c].name);
    // One vector serves all rows and is overwritten by the next, so a handler that wants to keep
    // values has to copy them. The result is already stored on the client, which leaves the
    // connection free for other statements meanwhile.
    std::vector<TDbValue> row(n);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        unsigned long* lengths = mysql_fetch_lengths(res);
        for (unsigned c = 0; c < n; ++c)
            row[c] = r[c] ? MakeValue(fields[c].type, r[c], lengths[c]) : TDbValue();
        onRow(row);
    }
}

std::unique_ptr<TDbStatement> MySQLConnection::prepare(const QString& sql)
{
    checkOpen();
    QStringList names;
    const QByteArray text = TranslateNamedParams(sql, names).toUtf8();
    MYSQL_STMT* stmt = mysql_stmt_init(FMysql);
    if (!stmt)
        raiseConn();
    if (mysql_stmt_prepare(stmt, text.constData(), text.size()) != 0) {
        // Code and message live in the statement, so both are copied before it is closed.
        const unsigned code = mysql_stmt_errno(stmt);
        const QByteArray message = mysql_stmt_error(stmt);
        mysql_stmt_close(stmt);
        raise(code, message.constData());
    }
    return std::make_unique<MySQLStatement>(this, stmt, names);
}

void MySQLStatement::run(const TDbParams& params, TDbRows* rows)
{
    if (!FConn->connected())
        throw EDatabaseError(QStringLiteral("Database not connected"));
    // Parameters, in the order of their "?".
    std::vector<MYSQL_BIND> binds(size_t(FNames.size()));
    // These vectors get their full size at once because the binds hold addresses of their
    // elements; growing one later would move the elements and leave those pointers dangling until
    // the execute call reads them.
    std::vector<QByteArray> texts(size_t(FNames.size()));
    std::vector<long long> ints(size_t(FNames.size()));
    std::vector<double> floats(size_t(FNames.size()));
    std::vector<unsigned long> lengths(size_t(FNames.size()));
    for (int i = 0; i < FNames.size(); ++i) {
        const TDbValue* value = nullptr;
        // The first entry whose name matches, regardless of case, wins; a later duplicate is
        // ignored. Entries that the statement does not name are ignored too.
        for (const auto& [n, v] : params)
            if (n.compare(FNames[i], Qt::CaseInsensitive) == 0) {
                value = &v;
                break;
            }
        if (!value)
            throw EDatabaseError(QStringLiteral("Parameter \"%1\" has no value").arg(FNames[i]));
        MYSQL_BIND& b = binds[size_t(i)];
        std::memset(&b, 0, sizeof b);
        switch (value->kind()) {
        case TDbValue::Null:
            b.buffer_type = MYSQL_TYPE_NULL;
            break;
        case TDbValue::Int:
            ints[size_t(i)] = value->asInt64();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[size_t(i)];
            break;
        case TDbValue::Float:
            floats[size_t(i)] = value->asFloat();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &floats[size_t(i)];
            break;
        case TDbValue::Text:
            texts[size_t(i)] = value->asText().toUtf8();
            lengths[size_t(i)] = (unsigned long)texts[size_t(i)].size();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = texts[size_t(i)].data();
            b.buffer_length = lengths[size_t(i)];
            b.length = &lengths[size_t(i)];
            break;
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(FStmt, binds.data()) != 0)
        FConn->raiseStmt(FStmt);
    if (mysql_stmt_execute(FStmt) != 0)
        FConn->raiseStmt(FStmt);
    FConn->setAffected(qint64(mysql_stmt_affected_rows(FStmt)));

    MYSQL_RES* meta = mysql_stmt_result_metadata(FStmt);
    if (!meta) {
        ClearRows(rows);
        return;
    }
    // Releases the rows on the statement as well as the metadata, so that the statement can be
    // executed again, also after an error in the middle of the fetch.
    struct Free {
        MYSQL_RES* r;
        MYSQL_STMT* s;
        ~Free()
        {
            mysql_free_result(r);
            mysql_stmt_free_result(s);
        }
    } freeMeta{meta, FStmt};
    // Brings all rows to the client, so that other statements may use the connection while these
    // are read.
    if (mysql_stmt_store_result(FStmt) != 0)
        FConn->raiseStmt(FStmt);
    if (!rows)
        return;
    const unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = StartRows(*rows, meta);
    // Every column is fetched as text and converted by its type; a value longer than its
    // buffer is fetched again whole.
    std::vector<MYSQL_BIND> out(n);
    std::vector<QByteArray> buffers(n);
    std::vector<unsigned long> outLengths(n);
    std::vector<my_bool> nulls(n), errors(n);
    for (unsigned c = 0; c < n; ++c) {
        // A starting size that spares most short values a second fetch. The binds keep the
        // addresses of these buffers, so they must not be resized during the loop below.
        buffers[c].resize(256);
        MYSQL_BIND& b = out[c];
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buffers[c].data();
        b.buffer_length = (unsigned long)buffers[c].size();
        b.length = &outLengths[c];
        b.is_null = &nulls[c];
        b.error = &errors[c];
    }
    if (mysql_stmt_bind_result(FStmt, out.data()) != 0)
        FConn->raiseStmt(FStmt);
    for (;;) {
        // 0 is a row, 1 an error. A truncated row has a code of its own and passes on as a normal
        // row, because the lengths checked below show which columns were cut.
        const int rc = mysql_stmt_fetch(FStmt);
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc == 1)
            FConn->raiseStmt(FStmt);
        std::vector<TDbValue> row;
        row.reserve(n);
        for (unsigned c = 0; c < n; ++c) {
            if (nulls[c]) {
                row.emplace_back();
                continue;
            }
            // The length reported is that of the full value, not of the part copied. With 300
            // bytes the test is 300 > 256 and the column is read again from offset 0 into a buffer
            // of 300; a value of exactly 256 bytes fits and is used as it is.
            if (outLengths[c] > out[c].buffer_length) {
                QByteArray whole(qsizetype(outLengths[c]), '\0');
                MYSQL_BIND b;
                std::memset(&b, 0, sizeof b);
                unsigned long len = 0;
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = whole.data();
                b.buffer_length = (unsigned long)whole.size();
                b.length = &len;
                if (mysql_stmt_fetch_column(FStmt, &b, c, 0) != 0)
                    FConn->raiseStmt(FStmt);
                row.push_back(MakeValue(fields[c].type, whole.constData(), len));
            } else {
                row.push_back(MakeValue(fields[c].type, buffers[c].constData(), outLengths[c]));
            }
        }
        rows->Rows.push_back(std::move(row));
    }
}

} // namespace

std::unique_ptr<TDbConnection> OpenMySQL(const QString& host, const QString& user, const QString& pass)
{
    // If open() throws, the unique_ptr destroys the half-made connection, so the caller receives
    // either a connected object or an exception.
    auto conn = std::make_unique<MySQLConnection>();
    conn->open(host, user, pass);
    return conn;
}

} // namespace db_backend
