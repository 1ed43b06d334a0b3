// Shared pieces of the library database tests: a module with its messages recorded.
#pragma once
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "db_sqlite.h"
#include "mariadb_server.h"
#include "test_util.h"

namespace dbtest {

// The module's messages, recorded from any thread.
class TMessages {
public:
    void Attach(TdmSQLite& db)
    {
        db.OnError = [this](void*, const QString& text, TErrorNotificationEventType type) {
            std::lock_guard lock(FLock);
            FItems.emplace_back(text, type);
        };
    }
    std::vector<std::pair<QString, TErrorNotificationEventType>> Items() const
    {
        std::lock_guard lock(FLock);
        return FItems;
    }
    QStringList Texts(TErrorNotificationEventType type) const
    {
        QStringList out;
        for (const auto& [text, t] : Items())
            if (t == type)
                out << text;
        return out;
    }
    QStringList Errors() const { return Texts(ntError); }
    QStringList Infos() const { return Texts(ntInfo); }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FItems.clear();
    }

private:
    mutable std::mutex FLock;
    std::vector<std::pair<QString, TErrorNotificationEventType>> FItems;
};

// The rows of a query through the module, one text per row (columns joined by '|').
inline QStringList Query(TdmSQLite& db, const QString& sql, const db_backend::TDbParams& params = {})
{
    QStringList out;
    EXPECT_TRUE(db.RunInTransaction([&](db_backend::TDbConnection& q) {
        for (const auto& row : q.query(sql, params).Rows) {
            QStringList cells;
            for (const auto& v : row)
                cells << v.asText();
            out << cells.join(QLatin1Char('|'));
        }
    }));
    return out;
}

// Base of the module fixtures: a module with its messages recorded and a temporary folder.
// The connection definitions (kept once per process) are forgotten around each test.
template <class Base = ::testing::Test>
class TDbFixture : public Base {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        TdmSQLite::ResetConnectionDefinitions();
        FDb = std::make_unique<TdmSQLite>();
        FMessages.Attach(*FDb);
    }
    void TearDown() override
    {
        FDb.reset();
        TdmSQLite::ResetConnectionDefinitions();
    }
    QString DbPath() const { return FDir.filePath(QStringLiteral("tracks.db")); }
    // Connects to "tracks.db" in the temporary folder, or with `mysql` to a database of that
    // name created afresh on the shared MariaDB server (started when it is down).
    void ConnectFresh(bool mysql = false, const char* database = "")
    {
        if (mysql) {
            std::string why;
            testutil::MariaDbServer* server = testutil::MariaDbServer::Shared(&why);
            ASSERT_NE(server, nullptr) << why;
            if (!server->running()) {
                ASSERT_TRUE(server->restart(&why)) << why;
            }
            ASSERT_TRUE(server->sql(std::string("DROP DATABASE IF EXISTS ") + database));
            FDb->Connect(QString::fromStdString(server->host()), QString::fromStdString(server->user()),
                         QString::fromStdString(server->password()), QString::fromUtf8(database));
        } else {
            FDb->Connect(DbPath());
        }
        ASSERT_TRUE(FDb->PingResult()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
    }
    // The first cell of the query's first row; `none` when it gives no row.
    QString Scalar(const QString& sql, const db_backend::TDbParams& params = {}, const QString& none = {})
    {
        QString out;
        EXPECT_TRUE(FDb->RunInTransaction([&](db_backend::TDbConnection& q) {
            const auto rows = q.query(sql, params);
            out = rows.empty() ? none : rows.Rows[0][0].asText();
        }));
        return out;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TdmSQLite> FDb;
    TMessages FMessages;
};

// Writes a small file (its content `content`).
inline void Touch(const QString& fn, const QByteArray& content = "x")
{
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Runs SQL on a file with the sqlite3 program; its trimmed output.
inline QString Cli(const QString& file, const QString& sql)
{
    QString out;
    EXPECT_TRUE(testutil::runTool(QStringLiteral("sqlite3"), {file, sql}, &out)) << out.toStdString();
    return out.trimmed();
}

} // namespace dbtest
