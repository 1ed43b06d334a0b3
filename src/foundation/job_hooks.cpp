/*
 * Forwards calls to handlers that another subsystem registers, and holds one atomic flag for
 * shutdown. Each hook is a function-local static, built on first use, so registering does not
 * depend on the order in which static objects are built.
 */
#include "job_hooks.h"

#include <atomic>

#include "service_hooks.h"

namespace scheduler_hooks {
namespace {
service_hooks::Hook<TAddRunningEvent>& addHook() {
    static service_hooks::Hook<TAddRunningEvent> hook;
    return hook;
}
service_hooks::Hook<TRemoveRunningEvent>& removeHook() {
    static service_hooks::Hook<TRemoveRunningEvent> hook;
    return hook;
}
} // namespace

qint32 AddRunningEvent(const QString& AName) {
    if (auto handler = addHook().get()) return (*handler)(AName);
    return -1;
}

void RemoveRunningEvent(qint32 AId) {
    if (auto handler = removeHook().get()) (*handler)(AId);
}

void SetRunningEventHandlers(TAddRunningEvent AAdd, TRemoveRunningEvent ARemove) {
    addHook().set(std::move(AAdd));
    removeHook().set(std::move(ARemove));
}

} // namespace scheduler_hooks

namespace program_closing {
namespace {
std::atomic<bool> gClosing{false};
} // namespace

bool IsClosing() {
    return gClosing.load(std::memory_order_acquire);
}

void SetClosing(bool AClosing) {
    // Pairs with the acquire load in IsClosing: a thread that reads the new value also sees what
    // was written before it.
    gClosing.store(AClosing, std::memory_order_release);
}

} // namespace program_closing
