// The library database module of the library benchmarks: on an SQLite file, or on a fresh
// database of the private MariaDB server of the test helpers.
#pragma once
#include <QString>
#include <cstdio>
#include <memory>
#include <string>

#include "db_sqlite.h"
#include "mariadb_server.h"

namespace benchlib {

// A connected module, errors printed to stderr; null (with the reason printed) when the
// database cannot be reached. A MariaDB database of that name is dropped first.
inline std::unique_ptr<TdmSQLite> OpenDatabase(bool mysql, const QString& sqliteFile, const char* database,
                                               bool ignoreAccents = false)
{
    TdmSQLite::ResetConnectionDefinitions();
    auto db = std::make_unique<TdmSQLite>();
    db->OnError = [](void*, const QString& text, TErrorNotificationEventType type) {
        if (type == ntError)
            fprintf(stderr, "database error: %s\n", qPrintable(text));
    };
    if (mysql) {
        std::string why;
        testutil::MariaDbServer* s = testutil::MariaDbServer::Shared(&why);
        if (!s) {
            fprintf(stderr, "MariaDB did not start: %s\n", why.c_str());
            return nullptr;
        }
        s->sql(std::string("DROP DATABASE IF EXISTS ") + database);
        db->Connect(QString::fromStdString(s->host()), QString::fromStdString(s->user()),
                    QString::fromStdString(s->password()), QString::fromUtf8(database));
    } else {
        db->SetSQLiteIgnoreAccents(ignoreAccents);
        db->Connect(sqliteFile);
    }
    if (!db->PingResult())
        return nullptr;
    return db;
}

} // namespace benchlib
