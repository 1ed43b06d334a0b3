/*
 * Holds what the database engines share: value conversion, result lookup, nested transactions and
 * the handling of SQL text. A connection counts its open levels in FDepth; begin raises it, commit
 * and rollback lower it, and the level number names the savepoint. TranslateNamedParams and
 * SplitStatements both run on ScanOutsideQuotes, which tells SQL characters from quoted ones.
 * Conversions and lookups answer with a default where nothing fits, while engine errors in begin
 * and commit reach the caller, except for a savepoint the engine reports as missing.
 */
#include "db_backend.h"

#include <QRegularExpression>

namespace db_backend {

qint64 TDbValue::asInt64(qint64 def) const
{
    switch (FKind) {
    case Int:
        return FInt;
    case Float:
        return qint64(FFloat);
    case Text: {
        bool ok = false;
        // The whole trimmed text must be an integer: " 42 " gives 42, while "42.5" and an empty
        // text give `def`.
        const qint64 v = FText.trimmed().toLongLong(&ok);
        return ok ? v : def;
    }
    case Null:
        break;
    }
    return def;
}

double TDbValue::asFloat(double def) const
{
    switch (FKind) {
    case Int:
        return double(FInt);
    case Float:
        return FFloat;
    case Text: {
        bool ok = false;
        // Parsed in the C locale whatever the user's settings: "1e3" gives 1000, "1,5" gives
        // `def`.
        const double v = FText.trimmed().toDouble(&ok);
        return ok ? v : def;
    }
    case Null:
        break;
    }
    return def;
}

QString TDbValue::asText() const
{
    switch (FKind) {
    case Int:
        return QString::number(FInt);
    case Float:
        // 17 significant digits bring back the same double when parsed again, at the price of
        // texts such as "0.10000000000000001" for 0.1.
        return QString::number(FFloat, 'g', 17);
    case Text:
        return FText;
    case Null:
        break;
    }
    return QString();
}

void TDbConnection::queryEach(const QString& sql, const TDbParams& params, QStringList& columns, const TDbRowHandler& onRow)
{
    // Engines without a cursor of their own: the whole result, then its rows one by one.
    TDbRows rows = query(sql, params);
    // Set before the loop, so the handler can use the names from its first row on; a result
    // without rows still delivers them.
    columns = rows.Columns;
    for (const auto& row : rows.Rows)
        onRow(row);
}

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

EDatabaseError::EDatabaseError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), FMessage(message), FItems{{message, code}}
{
}

int TDbRows::column(const QString& name) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const TDbValue& TDbRows::value(size_t row, const QString& name) const
{
    // Static because a reference is returned: it must outlive the call. A reference into Rows is
    // valid only as long as the rows themselves.
    static const TDbValue null;
    const int c = column(name);
    if (c < 0 || row >= Rows.size() || size_t(c) >= Rows[row].size())
        return null;
    return Rows[row][size_t(c)];
}

void TDbConnection::begin()
{
    if (FDepth == 0)
        exec(beginText());
    else
        exec(QStringLiteral("SAVEPOINT cv_sp%1").arg(FDepth));
    // Raised only after the statement succeeded, so a failed begin opens no level. Nested calls
    // run the begin text, then SAVEPOINT cv_sp1, then cv_sp2.
    ++FDepth;
}

void TDbConnection::commit()
{
    if (FDepth <= 0)
        return;
    // The depth that the matching begin saw: at depth 2 this releases cv_sp1, at depth 1 it
    // commits the transaction.
    const int level = FDepth - 1;
    if (level == 0) {
        exec(QStringLiteral("COMMIT"));
    } else {
        try {
            exec(QStringLiteral("RELEASE SAVEPOINT cv_sp%1").arg(level));
        } catch (const EDatabaseError& e) {
            if (!isMissingSavepoint(e))
                throw;
        }
    }
    // Lowered last: when the statement raises, the level still counts as open and the caller can
    // roll it back.
    FDepth = level;
}

void TDbConnection::rollback() noexcept
{
    if (FDepth <= 0)
        return;
    // Lowered first, unlike in commit, because the level counts as gone even if the statements
    // below fail.
    const int level = --FDepth;
    try {
        if (!connected())
            return;
        if (level == 0) {
            exec(QStringLiteral("ROLLBACK"));
        } else {
            exec(QStringLiteral("ROLLBACK TO SAVEPOINT cv_sp%1").arg(level));
            // ROLLBACK TO undoes the changes but keeps the savepoint itself, so it is released as
            // well.
            exec(QStringLiteral("RELEASE SAVEPOINT cv_sp%1").arg(level));
        }
    } catch (...) {
    }
}

QString LowerText(const QString& text)
{
    return text.toLower();
}

// "db:3307" gives db and 3307, "[::1]:3307" gives ::1 and 3307. A bare "::1" has more than one
// colon and is taken whole as the host, with port 3306. On failure `host` and `port` may already
// have been changed.
bool SplitHostPort(const QString& text, QString& host, unsigned& port, QString& err)
{
    port = 3306;
    host = text.trimmed();
    QString portText;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            const QString inner = host.mid(1, close - 1);
            if (rest.startsWith(QLatin1Char(':')))
                portText = rest.mid(1);
            else if (!rest.isEmpty()) {
                err = QStringLiteral("Invalid server address \"%1\"").arg(text);
                return false;
            }
            host = inner;
        }
    } else if (host.count(QLatin1Char(':')) == 1) {
        const int colon = host.indexOf(QLatin1Char(':'));
        portText = host.mid(colon + 1);
        host = host.left(colon);
        // "db:" names no port after its colon; the dash fails the digit test below and gives the
        // message something to show.
        if (portText.isEmpty())
            portText = QStringLiteral("-");
    }
    if (!portText.isNull()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
        // toUInt alone would also accept a sign, as in "+3306"; the pattern allows plain digits
        // only.
        if (!ok || value < 1 || value > 65535 || !digits.match(portText).hasMatch()) {
            err = QStringLiteral("Invalid port \"%1\" in the server address").arg(portText);
            return false;
        }
        port = value;
    }
    return true;
}

namespace {

// Calls `onPlain(i)` for every character outside quotes, back-quotes and comments.
template <typename F>
void ScanOutsideQuotes(const QString& sql, F onPlain)
{
    // The quote character that is open, null outside quotes. Only the same character closes it, so
    // the apostrophe in "it's" within double quotes is plain content.
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\') && quote != QLatin1Char('`')) {
                ++i; // MySQL escapes inside string literals
            } else if (c == quote) {
                if (i + 1 < sql.size() && sql[i + 1] == quote)
                    ++i; // doubled quote
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            continue;
        }
        // `onPlain` returns the last index it has used up, and the loop goes on behind it.
        i = onPlain(i);
    }
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QString TranslateNamedParams(const QString& sql, QStringList& names)
{
    names.clear();
    QString out;
    out.reserve(sql.size());
    int copied = 0;
    ScanOutsideQuotes(sql, [&](int i) {
        if (sql[i] != QLatin1Char(':') || i + 1 >= sql.size() || !IsNameChar(sql[i + 1]))
            return i;
        // The second colon of "::" starts no parameter, so "x::int" stays as it is.
        if (i > 0 && sql[i - 1] == QLatin1Char(':'))
            return i;
        int end = i + 1;
        while (end < sql.size() && IsNameChar(sql[end]))
            ++end;
        out += QStringView(sql).mid(copied, i - copied);
        out += QLatin1Char('?');
        // Repeated names are listed each time: "a = :id OR b = :id" gives two "?" and id twice, so
        // values can be bound by position.
        names << sql.mid(i + 1, end - i - 1);
        copied = end;
        return end - 1;
    });
    out += QStringView(sql).mid(copied);
    return out;
}

QStringList SplitStatements(const QString& sql)
{
    QStringList parts;
    int start = 0;
    ScanOutsideQuotes(sql, [&](int i) {
        if (sql[i] == QLatin1Char(';')) {
            parts << sql.mid(start, i - start);
            start = i + 1;
        }
        return i;
    });
    // The last statement needs no ';'. "A; ;B;" gives A and B, since the blank parts are dropped
    // below.
    parts << sql.mid(start);
    QStringList result;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            result << p.trimmed();
    return result;
}

bool IsValidTableName(const QString& name)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return re.match(name).hasMatch();
}

QString QuoteIdentifier(const QString& name)
{
    QString n = name;
    // Doubled before the outer quotes are added, which must stay single.
    n.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

} // namespace db_backend
