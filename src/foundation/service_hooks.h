// Calls from the foundation and the playback core into services of later subsystems (the
// event log, the listener statistics). The owning service registers its handler at
// start-up; until then, and after it unregisters, the calls do nothing or give 0.
#pragma once
#include <functional>

#include <QString>
#include <QtGlobal>

#include "cv_report_types.h"

struct TPlaylistEntry;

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

// The current total listener count over all outputs; 0 while no provider is registered.
qint32 GetListeners();

// Registers the provider of the listener count; an empty one unregisters it.
void SetListenersProvider(std::function<qint32()> provider);

} // namespace broadcast_stats
