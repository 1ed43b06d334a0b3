// Shared pieces of the library database tests: a module with its messages recorded.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "db_sqlite.h"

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

} // namespace dbtest
