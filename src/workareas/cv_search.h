// The folder scan of the library search frame: a worker thread that lists the playable files
// of a folder and its subfolders with their library track ids (lengths measured into the tag
// cache where missing) and hands the list to its receiver by a queued call.
#pragma once
#include "BaseType.h"
#include "hv_thread.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TSearchLoadFolderThrd : public THvThread {
public:
    // Called on the receiver's thread with the finished list; true when the receiver took it.
    using TReceiver = std::function<void(std::shared_ptr<QList<TLibraryTrack>> AList)>;
    // AReceiver posts the list to its owner (it is called on the scan's thread).
    TSearchLoadFolderThrd(const QString& AFolder, TReceiver AReceiver);

    // Files found so far (any thread).
    int Count() const { return FCount.load(std::memory_order_relaxed); }
    QString Folder() const { return FFolder; }

protected:
    void Execute() override;

private:
    void Scan(const QString& AFolder, int ADepth);

    QString FFolder;
    TReceiver FReceiver;
    std::shared_ptr<QList<TLibraryTrack>> FList;
    std::atomic<int> FCount{0};
};
