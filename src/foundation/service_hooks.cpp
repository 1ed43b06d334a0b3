/*
 * Relays calls to whichever service has registered for them. The report and listener hooks hand
 * out a shared pointer, so a handler runs outside the hook's mutex and stays alive until its call
 * ends, even if it is replaced meanwhile.
 */
#include "service_hooks.h"

#include <algorithm>
#include <atomic>

namespace {

service_hooks::Hook<cv_report::TReportHandler>& reportHook() {
    static service_hooks::Hook<cv_report::TReportHandler> hook;
    return hook;
}

service_hooks::Hook<std::function<qint32()>>& listenersHook() {
    static service_hooks::Hook<std::function<qint32()>> hook;
    return hook;
}

} // namespace

namespace cv_report {

void AddReport(const QString& Text, TReportType Kind, const QString& FileName, const TPlaylistEntry* TrackInfo,
               qint32 PlaylistItemId) {
    if (auto handler = reportHook().get()) (*handler)(Text, Kind, FileName, TrackInfo, PlaylistItemId);
}

void SetReportHandler(TReportHandler handler) {
    reportHook().set(std::move(handler));
}

} // namespace cv_report

namespace broadcast_stats {

qint32 GetListeners() {
    return std::max(GetKnownListeners(), qint32(0));
}

qint32 GetKnownListeners() {
    // Values below -1 are raised to -1, so callers have a single "not counted" value; GetListeners
    // then turns that -1 into 0.
    if (auto provider = listenersHook().get()) return std::max((*provider)(), qint32(-1));
    return -1;
}

void SetListenersProvider(std::function<qint32()> provider) {
    listenersHook().set(std::move(provider));
}

} // namespace broadcast_stats

namespace cv_taglist_hooks {
namespace {
std::atomic<TInitTagFormCallback> gInitFormCallback{nullptr};
} // namespace

void SetInitFormCallback(TInitTagFormCallback ACallback) {
    gInitFormCallback = ACallback;
}

void CallInitFormCallback(QObject* AForm) {
    // The pointer is loaded once, so the one tested is the one called even if another thread
    // clears it in between.
    if (TInitTagFormCallback callback = gInitFormCallback) callback(AForm);
}

} // namespace cv_taglist_hooks
