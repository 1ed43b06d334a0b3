#include "com_settings_current.h"

#include <atomic>

namespace com_settings {

namespace {
std::atomic<TProfile*> g_profile{nullptr};
}

TProfile* CurrentProfile() {
    return g_profile.load(std::memory_order_acquire);
}

void SetCurrentProfile(TProfile* profile) {
    g_profile.store(profile, std::memory_order_release);
}

} // namespace com_settings
