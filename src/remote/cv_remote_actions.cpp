// The action table behind the dispatcher's ExtraAction seam.
#include "cv_remote_actions.h"

#include <QHash>
#include "cv_remote_post.h"
#include <mutex>

namespace cv_remote {

namespace {

// Guards every access to Table(). Both are function-local statics, built on first use, so
// registering needs no static set up earlier.
std::mutex& TableLock() {
    static std::mutex m;
    return m;
}
QHash<QString, TActionHandler>& Table() {
    static QHash<QString, TActionHandler> t;
    return t;
}
// One copy per thread; a value stays until the next SetCurrentRequest on the same thread, so it
// must be set anew for each request.
thread_local TRequestInfo tl_request;

} // namespace

TRequestInfo CurrentRequest() { return tl_request; }
void SetCurrentRequest(const TRequestInfo& AInfo) { tl_request = AInfo; }

void RegisterAction(const QString& AName, TActionHandler AHandler) {
    std::lock_guard<std::mutex> g(TableLock());
    Table().insert(AName, std::move(AHandler));
}

void ClearActions() {
    std::lock_guard<std::mutex> g(TableLock());
    Table().clear();
}

bool RunRegisteredAction(const QString& AAction, const TParams& AParams, TAnswer& AAnswer) {
    // The handler is copied under the lock and called after its release: a slow handler then holds
    // up no other lookup, and one that registers an action can't deadlock on the non-recursive
    // mutex.
    TActionHandler h;
    {
        std::lock_guard<std::mutex> g(TableLock());
        const auto it = Table().constFind(AAction);
        if (it == Table().constEnd()) return false;
        h = it.value();
    }
    AAnswer = h(AParams);
    return true;
}

void InstallActions() {
    RegisterLibraryActions();
    RegisterScheduleActions();
    RegisterOutputActions();
    Hooks().ExtraAction = [](const QString& AAction, const TParams& AParams, TAnswer& AAnswer) {
        return RunRegisteredAction(AAction, AParams, AAnswer);
    };
    Hooks().ProcessPost = ProcessPost;
}

} // namespace cv_remote
