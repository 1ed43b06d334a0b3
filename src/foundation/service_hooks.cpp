#include "service_hooks.h"

#include <memory>
#include <mutex>

namespace {

// A registered handler, swapped as a whole so that a call in progress keeps the handler
// it started with while another thread unregisters it.
template <typename F>
class Hook {
public:
    void set(F f) {
        auto p = f ? std::make_shared<const F>(std::move(f)) : nullptr;
        std::lock_guard lock(FMutex);
        FHandler = std::move(p);
    }
    std::shared_ptr<const F> get() const {
        std::lock_guard lock(FMutex);
        return FHandler;
    }

private:
    mutable std::mutex FMutex;
    std::shared_ptr<const F> FHandler;
};

Hook<cv_report::TReportHandler>& reportHook() {
    static Hook<cv_report::TReportHandler> hook;
    return hook;
}

Hook<std::function<qint32()>>& listenersHook() {
    static Hook<std::function<qint32()>> hook;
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
    if (auto provider = listenersHook().get()) return (*provider)();
    return 0;
}

void SetListenersProvider(std::function<qint32()> provider) {
    listenersHook().set(std::move(provider));
}

} // namespace broadcast_stats
