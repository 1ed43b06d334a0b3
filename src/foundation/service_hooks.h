// Calls from the foundation and the playback core into services of later subsystems (the
// event log, the listener statistics). The owning service registers its handler at
// start-up; until then, and after it unregisters, the calls do nothing or give 0.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include <QString>
#include <QtGlobal>

#include "cv_report_types.h"

struct TPlaylistEntry;
class QObject;

namespace service_hooks {

// A registered handler, swapped as a whole so that a call in progress keeps the handler
// it started with while another thread unregisters it.
template <typename F>
class Hook {
public:
    // An empty handler unregisters.
    void set(F f)
    {
        auto p = f ? std::make_shared<const F>(std::move(f)) : nullptr;
        std::lock_guard lock(FMutex);
        FHandler = std::move(p);
    }
    // The handler, nullptr when none is registered.
    std::shared_ptr<const F> get() const
    {
        std::lock_guard lock(FMutex);
        return FHandler;
    }

private:
    mutable std::mutex FMutex;
    std::shared_ptr<const F> FHandler;
};

} // namespace service_hooks

namespace cv_report {

using TReportHandler = std::function<void(const QString& Text, TReportType Kind, const QString& FileName,
                                          const TPlaylistEntry* TrackInfo, qint32 PlaylistItemId)>;

// Passes one entry to the event log when one is registered; does nothing otherwise.
// TrackInfo may be nullptr; PlaylistItemId -1 = none.
void AddReport(const QString& Text, TReportType Kind, const QString& FileName = QString(),
               const TPlaylistEntry* TrackInfo = nullptr, qint32 PlaylistItemId = -1);

// Registers the event log's handler; an empty handler unregisters it.
void SetReportHandler(TReportHandler handler);

} // namespace cv_report

namespace broadcast_stats {

// The current total listener count over all outputs; 0 while no provider is registered or
// no output is counted.
qint32 GetListeners();

// The same count, -1 when nobody counts listeners (no provider, or the provider counted no
// output in its last pass): what is stored with a played track.
qint32 GetKnownListeners();

// Registers the provider of the listener count (-1 for "not counted"); an empty one
// unregisters it.
void SetListenersProvider(std::function<qint32()> provider);

} // namespace broadcast_stats

namespace cv_taglist_hooks {

// Prepares a dialog of the track-tag layer before it is shown (the settings start-up installs
// the translation from the language file).
using TInitTagFormCallback = void (*)(QObject* AForm);

// Stores the preparation hook (nullptr: none).
void SetInitFormCallback(TInitTagFormCallback ACallback);
// Calls the stored hook with AForm; does nothing when none is stored.
void CallInitFormCallback(QObject* AForm);

} // namespace cv_taglist_hooks
