// The SQLite implementation of the database interface, with the ICU collation NOCASEACC,
// the function LCASE and the accent-insensitive "like".
#include "db_backend.h"

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/ustring.h>

namespace db_backend {
namespace {

QString ErrorText(sqlite3* db)
{
    // SQLite leaves the handle null only when it cannot allocate it, hence the fixed text.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

[[noreturn]] void Raise(sqlite3* db, int rc)
{
    // The extended code describes the latest failed call on this connection, so Raise has to
    // follow that call directly, with no other call on the handle in between. Without a handle
    // only the plain result code is left to report.
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw EDatabaseError(db ? ErrorText(db) : QString::fromUtf8(sqlite3_errstr(rc)), code);
}

// Prepares the next statement of [ATail, AEnd) and moves ATail past it; null for blanks or
// comments.
sqlite3_stmt* PrepareNext(sqlite3* ADb, const char*& ATail, const char* AEnd)
{
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    const int rc = sqlite3_prepare_v2(ADb, ATail, int(AEnd - ATail), &stmt, &next);
    if (rc != SQLITE_OK)
        Raise(ADb, rc);
    // Moved only on success. It also moves when there was no statement to compile, so the callers'
    // loops over the text come to an end.
    ATail = next;
    return stmt;
}

// Finalizes a prepared statement when the scope ends.
struct TFinalize {
    sqlite3_stmt* s;
    ~TFinalize() { sqlite3_finalize(s); }
};

// A collator at primary strength on the root locale: case and accents are ignored.
UCollator* OpenPrimaryCollator(bool numeric)
{
    UErrorCode st = U_ZERO_ERROR;
    UCollator* coll = ucol_open("", &st);
    if (U_FAILURE(st))
        return nullptr;
    // Primary strength compares base letters only, so "É", "é" and "e" are equal.
    ucol_setStrength(coll, UCOL_PRIMARY);
    // Runs of digits are compared by their numeric value: "Track 2" sorts before "Track 10", which
    // plain character order would reverse.
    if (numeric)
        ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &st);
    return coll;
}

// SQLite's callback for NOCASEACC. The lengths are in bytes and the strings need not end in a
// zero, so both are passed on explicitly.
int CompareNoCaseAcc(void* arg, int n1, const void* s1, int n2, const void* s2)
{
    UErrorCode st = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(static_cast<UCollator*>(arg), static_cast<const char*>(s1), n1,
                                                static_cast<const char*>(s2), n2, &st);
    // Should ICU fail, the order is by length first and then by bytes, so that sorting still gets
    // a definite answer.
    if (U_FAILURE(st))
        return n1 == n2 ? memcmp(s1, s2, size_t(n1)) : (n1 < n2 ? -1 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void DestroyCollator(void* arg)
{
    ucol_close(static_cast<UCollator*>(arg));
}

void LCaseFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is asked for before its size, because the request may convert the value and the
    // size must be that of the converted form.
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    // Plain ASCII (most tags and file names) is lowered byte by byte: a search calls this for
    // every row of the library, and the way through UTF-16 costs more than the scan itself.
    bool ascii = true;
    // In UTF-8 each byte of a character outside ASCII is 0x80 or higher, so a single such byte
    // sends the whole value the slower way.
    for (int i = 0; i < bytes && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        // The extra byte holds the terminator and also keeps the request above zero for an empty
        // string, for which sqlite3_malloc would return null and look like a lack of memory.
        char* out = static_cast<char*>(sqlite3_malloc(bytes + 1));
        if (!out) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        for (int i = 0; i < bytes; ++i)
            out[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        out[bytes] = 0;
        // SQLite takes over the buffer and frees it with sqlite3_free; the length passed leaves
        // out the terminator.
        sqlite3_result_text(ctx, out, bytes, sqlite3_free);
        return;
    }
    const QByteArray lower = LowerText(QString::fromUtf8(text, bytes)).toUtf8();
    // The byte array dies on return, so SQLite is told to make its own copy.
    sqlite3_result_text(ctx, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
}

// State of the "like" function of one connection: the collator and the last search object,
// kept while the pattern stays the same (a query compares one pattern with many rows).
struct LikeState {
    UCollator* coll = nullptr;
    UStringSearch* search = nullptr;
    // The search object refers to this buffer and does not copy it, so the string may change only
    // while no search is open.
    std::u16string pattern;
    ~LikeState()
    {
        // The search uses the collator without owning it and therefore goes first.
        if (search)
            usearch_close(search);
        if (coll)
            ucol_close(coll);
    }
};

void DestroyLikeState(void* arg)
{
    delete static_cast<LikeState*>(arg);
}

// Position of the first (or last) match of the state's pattern in `text`; -1 when none.
int FindMatch(LikeState* s, const UChar* text, int len, bool last, int* matchLen)
{
    UErrorCode st = U_ZERO_ERROR;
    // ICU keeps a pointer to the text it searches, and the row's text is gone after the call. The
    // new text is therefore set before each search, and the old pointer is never read.
    if (s->search) {
        usearch_setText(s->search, text, len, &st);
    } else {
        s->search = usearch_openFromCollator(reinterpret_cast<const UChar*>(s->pattern.data()), int(s->pattern.size()),
                                             text, len, s->coll, nullptr, &st);
    }
    if (U_FAILURE(st))
        return -1;
    // The last match is for "ends with": in "abcbc" the first "bc" is at 1, but only the one at 3
    // reaches the end.
    const int pos = last ? usearch_last(s->search, &st) : usearch_first(s->search, &st);
    if (U_FAILURE(st) || pos == USEARCH_DONE)
        return -1;
    *matchLen = usearch_getMatchedLength(s->search);
    return pos;
}

// like(pattern, value): the value compared with the pattern ignoring case and accents. A
// leading '%' means "ends with", a trailing one "begins with", both "contains", none
// "equals". Other '%' and '_' are ordinary characters.
void LikeFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // As with SQL's own LIKE, a NULL on either side gives NULL and not 0.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* s = static_cast<LikeState*>(sqlite3_user_data(ctx));
    const auto* p = static_cast<const char16_t*>(sqlite3_value_text16(argv[0]));
    // Sizes come in bytes and ICU counts UTF-16 units, hence the division by 2.
    std::u16string pattern(p ? p : u"", size_t(sqlite3_value_bytes16(argv[0]) / 2));
    const auto* v = static_cast<const UChar*>(sqlite3_value_text16(argv[1]));
    const int vlen = sqlite3_value_bytes16(argv[1]) / 2;

    bool leading = false, trailing = false;
    // A pattern of a single "%" counts as leading only, since nothing is left to test for a
    // trailing one. Both "%" and "%%" end up as an empty pattern that matches every value that is
    // not NULL.
    if (!pattern.empty() && pattern.front() == u'%') {
        leading = true;
        pattern.erase(0, 1);
        if (!pattern.empty() && pattern.back() == u'%') {
            trailing = true;
            pattern.pop_back();
        }
    } else if (!pattern.empty() && pattern.back() == u'%') {
        trailing = true;
        pattern.pop_back();
    }

    bool result = false;
    if (!leading && !trailing) {
        UErrorCode st = U_ZERO_ERROR;
        result = ucol_strcoll(s->coll, v, vlen, reinterpret_cast<const UChar*>(pattern.data()), int(pattern.size())) ==
                 UCOL_EQUAL;
        (void)st;
    } else if (pattern.empty()) {
        result = true;
    } else if (vlen > 0) {
        // An empty value cannot contain a pattern that is not empty, so the result stays false
        // without calling ICU's search.
        if (pattern != s->pattern) {
            // The old search still points into s->pattern, so it is closed before the string is
            // replaced; FindMatch then opens a new one. Rows compared with the same pattern skip
            // all this.
            if (s->search)
                usearch_close(s->search);
            s->search = nullptr;
            s->pattern = pattern;
        }
        int len = 0;
        if (leading && trailing) {
            result = FindMatch(s, v, vlen, false, &len) >= 0;
        } else if (trailing) {
            // The first match must start at 0: "ab%" fits "abc" but not "cab", where the match is
            // at 1.
            result = FindMatch(s, v, vlen, false, &len) == 0;
        } else {
            const int pos = FindMatch(s, v, vlen, true, &len);
            // The matched length is that found in the value, which may differ from the pattern's
            // when accents are written as separate characters. For "%bc" and "abcbc" the match is
            // at 3 with length 2, and 3 + 2 is the value's length of 5.
            result = pos >= 0 && pos + len == vlen;
        }
    }
    sqlite3_result_int(ctx, result ? 1 : 0);
}

// A compiled statement kept for repeated runs. It owns the sqlite3_stmt and finalizes it, while
// the database handle is only borrowed for error texts.
class SQLiteStatement final : public TDbStatement {
public:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
    ~SQLiteStatement() override { sqlite3_finalize(FStmt); }
    void exec(const TDbParams& params) override;

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt;
};

// Gives each parameter of the statement its value by name, regardless of case. SQLite numbers
// parameters from 1, and a name used twice in the text has one number. Values the statement does
// not name are ignored, which lets run() offer one list to several statements.
void Bind(sqlite3* db, sqlite3_stmt* stmt, const TDbParams& params)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* rawName = sqlite3_bind_parameter_name(stmt, i);
        // SQLite's name includes its prefix, so ":id" is looked up as "id".
        const QString name = rawName ? QString::fromUtf8(rawName + 1) : QString();
        const TDbValue* value = nullptr;
        for (const auto& [n, v] : params)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                value = &v;
                break;
            }
        if (!value)
            throw EDatabaseError(QStringLiteral("Parameter \"%1\" has no value").arg(name));
        int rc = SQLITE_OK;
        switch (value->kind()) {
        case TDbValue::Null:
            rc = sqlite3_bind_null(stmt, i);
            break;
        case TDbValue::Int:
            rc = sqlite3_bind_int64(stmt, i, value->asInt64());
            break;
        case TDbValue::Float:
            rc = sqlite3_bind_double(stmt, i, value->asFloat());
            break;
        case TDbValue::Text: {
            const QByteArray utf8 = value->asText().toUtf8();
            // The UTF-8 bytes live only inside this case, so SQLite has to copy them.
            rc = sqlite3_bind_text(stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            Raise(db, rc);
    }
}

// The kind follows the value stored in this row and not the column's declared type, since SQLite
// lets the two differ. Text and blobs both come out as text.
TDbValue ColumnValue(sqlite3_stmt* stmt, int c)
{
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
        return TDbValue(qint64(sqlite3_column_int64(stmt, c)));
    case SQLITE_FLOAT:
        return TDbValue(sqlite3_column_double(stmt, c));
    case SQLITE_NULL:
        return TDbValue();
    default: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        return TDbValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)));
    }
    }
}

// Runs a prepared statement to its end; collects its rows when `rows` is given.
void Step(sqlite3* db, sqlite3_stmt* stmt, TDbRows* rows)
{
    // A statement without a result has no columns, so this also empties what an earlier statement
    // left in the rows.
    if (rows) {
        rows->Columns.clear();
        rows->Rows.clear();
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c)
            rows->Columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            Raise(db, rc);
        if (rows) {
            std::vector<TDbValue> row;
            row.reserve(size_t(rows->Columns.size()));
            for (int c = 0; c < rows->Columns.size(); ++c)
                row.push_back(ColumnValue(stmt, c));
            rows->Rows.push_back(std::move(row));
        }
    }
}

void SQLiteStatement::exec(const TDbParams& params)
{
    // Parameters cannot be bound while a statement is still in progress, which is how a run that
    // threw leaves it. The reset returns that old error once more; it has been raised already and
    // is ignored here.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    Bind(FDb, FStmt, params);
    Step(FDb, FStmt, nullptr);
    // Leaves the statement rewound, so that it does not stay active between two runs.
    sqlite3_reset(FStmt);
}

class SQLiteConnection final : public TDbConnection {
public:
    ~SQLiteConnection() override { close(); }
    void open(const QString& path, bool ignoreAccents);

    bool connected() const override { return FDb != nullptr; }
    void close() override
    {
        // If prepared statements are still open, this variant puts off the real closing until the
        // last of them is finalized.
        if (FDb)
            sqlite3_close_v2(FDb);
        FDb = nullptr;
        FDepth = 0;
    }
    void exec(const QString& sql, const TDbParams& params) override { run(sql, params, nullptr); }
    TDbRows query(const QString& sql, const TDbParams& params) override
    {
        TDbRows rows;
        run(sql, params, &rows);
        return rows;
    }
    void queryEach(const QString& sql, const TDbParams& params, QStringList& columns, const TDbRowHandler& onRow) override;
    // The count is that of the latest INSERT, UPDATE or DELETE; a SELECT in between does not reset
    // it.
    qint64 affectedRows() const override { return FDb ? sqlite3_changes64(FDb) : 0; }
    std::unique_ptr<TDbStatement> prepare(const QString& sql) override;
    sqlite3* handle() const { return FDb; }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            Raise(FDb, rc);
    }
    void run(const QString& sql, const TDbParams& params, TDbRows* rows);
    sqlite3* FDb = nullptr;
};

void SQLiteConnection::open(const QString& path, bool ignoreAccents)
{
    const QByteArray name = path.toUtf8();
    // FULLMUTEX makes SQLite serialize the calls, so the handle may be used from several threads.
    const int rc = sqlite3_open_v2(name.constData(), &FDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed;
        // the error is built before that.
        EDatabaseError error(ErrorText(FDb), FDb ? sqlite3_extended_errcode(FDb) : rc);
        close();
        throw error;
    }
    // Any failure in the set-up closes the handle again, so connected() is true only for a
    // connection with all its settings and functions in place.
    try {
        check(sqlite3_extended_result_codes(FDb, 1));
        check(sqlite3_busy_timeout(FDb, 10000));
        // The page size takes effect only for a new file, before its first table and
        // before the journal becomes a write-ahead log.
        exec(QStringLiteral("PRAGMA page_size=4096"), {});
        // In this mode readers and a writer do not block each other. It is stored in the file and
        // stays in force for later connections.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"), {});
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"), {});
        exec(QStringLiteral("PRAGMA locking_mode=NORMAL"), {});
        // One connection serves the whole program: a page cache of 32 MiB (SQLite's default is
        // 2 MiB) keeps a library of 100,000 tracks in memory, and a search that walks every
        // track reads no page from the file again.
        exec(QStringLiteral("PRAGMA cache_size=-32768"), {});
        // Reads the header, so that a file that is no database fails here.
        exec(QStringLiteral("SELECT count(*) FROM sqlite_master"), {});

        UCollator* coll = OpenPrimaryCollator(true);
        if (!coll)
            throw EDatabaseError(QStringLiteral("The collation NOCASEACC cannot be created"));
        // SQLite keeps the collator and calls DestroyCollator when the connection closes.
        check(sqlite3_create_collation_v2(FDb, "NOCASEACC", SQLITE_UTF8, coll, CompareNoCaseAcc, DestroyCollator));
        // Marked deterministic, as the same input gives the same output; this lets SQLite compute
        // a constant call just once.
        check(sqlite3_create_function_v2(FDb, "LCASE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LCaseFunc,
                                         nullptr, nullptr, nullptr));
        if (ignoreAccents) {
            auto* state = new LikeState;
            // Numeric order stays off here: it takes a run of digits as one number, which does not
            // suit finding part of such a run, as "19%" has to do in "1984".
            state->coll = OpenPrimaryCollator(false);
            if (!state->coll) {
                delete state;
                throw EDatabaseError(QStringLiteral("The like function cannot be created"));
            }
            // The operator "value LIKE pattern" calls this function with the pattern first, so
            // replacing it changes every such comparison on this connection. SQLite owns the state
            // from here on and frees it through DestroyLikeState, also when the registration
            // fails.
            check(sqlite3_create_function_v2(FDb, "like", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, state, LikeFunc,
                                             nullptr, nullptr, DestroyLikeState));
        }
    } catch (...) {
        close();
        throw;
    }
}

void SQLiteConnection::run(const QString& sql, const TDbParams& params, TDbRows* rows)
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    // Each statement is compiled only after the one before it has run, so a later one may use a
    // table that an earlier one creates. If one fails, the earlier ones have already taken effect,
    // unless an enclosing transaction is rolled back.
    while (tail < end) {
        sqlite3_stmt* stmt = PrepareNext(FDb, tail, end);
        if (!stmt)
            continue; // blank or comment
        const TFinalize finalize{stmt};
        Bind(FDb, stmt, params);
        // Step clears the rows each time, so query() returns those of the last statement in the
        // text.
        Step(FDb, stmt, rows);
    }
}

void SQLiteConnection::queryEach(const QString& sql, const TDbParams& params, QStringList& columns,
                                 const TDbRowHandler& onRow)
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    columns.clear();
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    sqlite3_stmt* stmt = nullptr;
    // Skips blanks and comments until a statement is found or the text ends.
    while (!stmt && tail < end)
        stmt = PrepareNext(FDb, tail, end);
    if (!stmt)
        return; // blank or comment
    const TFinalize finalize{stmt};
    // Only blanks or comments may follow: a further statement would go unrun.
    while (tail < end) {
        // The rest is compiled but not run. This happens before the first step, so a text with two
        // statements fails without having changed anything.
        if (sqlite3_stmt* extra = PrepareNext(FDb, tail, end)) {
            sqlite3_finalize(extra);
            throw EDatabaseError(QStringLiteral("One statement expected"));
        }
    }
    Bind(FDb, stmt, params);
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c)
        columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    // Reused for every row: a handler that keeps values beyond its call must copy them. Rows are
    // read as the query advances, so a large result is never held in memory as a whole.
    std::vector<TDbValue> row(static_cast<size_t>(n));
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            Raise(FDb, rc);
        for (int c = 0; c < n; ++c)
            row[size_t(c)] = ColumnValue(stmt, c);
        onRow(row);
    }
}

std::unique_ptr<TDbStatement> SQLiteConnection::prepare(const QString& sql)
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // The flag tells SQLite that the statement will be kept for a long time and used again.
    const int rc = sqlite3_prepare_v3(FDb, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        Raise(FDb, rc);
    // Blank text or a lone comment compiles without an error but yields no statement, so it needs
    // this check of its own.
    if (!stmt)
        throw EDatabaseError(QStringLiteral("Empty statement"));
    return std::make_unique<SQLiteStatement>(FDb, stmt);
}

} // namespace

// Copies the whole database between the open connection and a file: to the file when toFile is
// set, otherwise from the file over the content of the connection. False means only that the
// connection is not an open SQLite one; failures throw.
bool SQLiteBackup(TDbConnection& conn, const QString& path, bool toFile)
{
    auto* own = dynamic_cast<SQLiteConnection*>(&conn);
    if (!own || !own->handle())
        return false;
    if (path.isEmpty())
        throw EDatabaseError(QStringLiteral("No file name"));
    sqlite3* file = nullptr;
    const QByteArray name = path.toUtf8();
    // A restore opens the file for reading only and does not create it, so a wrong path fails
    // instead of yielding an empty database.
    const int flags = toFile ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    int rc = sqlite3_open_v2(name.constData(), &file, flags, nullptr);
    // Holds a reference to the handle and closes it on each way out, also after a failed open.
    // Raise has already built its message by then.
    struct Close {
        sqlite3*& db;
        ~Close() { sqlite3_close_v2(db); }
    } closeFile{file};
    if (rc != SQLITE_OK)
        Raise(file, rc);
    sqlite3_busy_timeout(file, 10000);
    sqlite3* dest = toFile ? file : own->handle();
    sqlite3* src = toFile ? own->handle() : file;
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", src, "main");
    // SQLite stores the error of a failed start in the destination connection, so the message is
    // read from there.
    if (!backup)
        Raise(dest, sqlite3_errcode(dest));
    // A lock held elsewhere is waited for as long as the busy time-out (10 s).
    int waits = 0;
    // The argument -1 asks for all remaining pages in one step. Busy and locked are passing states
    // after which the step may be repeated; 200 rounds with a pause of 50 ms add up to the 10 s.
    // Any other code ends the loop.
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200));
    // Must be called whatever the outcome, to free the backup object and release its locks, and
    // before the file's handle is closed.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // The step's error code tells which side failed; the message of that side with it.
        const QString text = QString::fromUtf8(sqlite3_errstr(rc));
        throw EDatabaseError(text, rc);
    }
    return true;
}

// Copies one database file to another through two connections of its own, so it needs no open
// TDbConnection. An existing destination has its content replaced.
void SQLiteBackupFile(const QString& source, const QString& dest)
{
    if (source.isEmpty() || dest.isEmpty())
        throw EDatabaseError(QStringLiteral("No file name"));
    // The handles start as null, and closing a null handle does nothing, so it does not matter
    // which of the two opens fails.
    struct Db {
        sqlite3* db = nullptr;
        ~Db() { sqlite3_close_v2(db); }
    } from, to;
    int rc = sqlite3_open_v2(source.toUtf8().constData(), &from.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        Raise(from.db, rc);
    rc = sqlite3_open_v2(dest.toUtf8().constData(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        Raise(to.db, rc);
    sqlite3_busy_timeout(from.db, 10000);
    sqlite3_busy_timeout(to.db, 10000);
    sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!backup)
        Raise(to.db, sqlite3_errcode(to.db));
    // All pages in one step: one read transaction, so that the program's writes meanwhile
    // neither mix into the copy nor start it over.
    int waits = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200);
    // Finished before the result is checked, so that a failed copy is released too; rc still holds
    // the code of the last step.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
}

std::unique_ptr<TDbConnection> OpenSQLite(const QString& path, bool ignoreAccents)
{
    // If open() throws, the connection object is destroyed with it and the caller gets only the
    // exception.
    auto conn = std::make_unique<SQLiteConnection>();
    conn->open(path, ignoreAccents);
    return conn;
}

} // namespace db_backend
