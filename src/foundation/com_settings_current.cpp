/*
 * Keeps the current profile pointer in an atomic and the effects record in a function-local
 * static.
 */
#include "com_settings_current.h"

#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"

#include <QFont>
#include <atomic>

namespace com_settings {

namespace {
std::atomic<TProfile*> g_profile{nullptr};
}

TProfile* CurrentProfile() {
    return g_profile.load(std::memory_order_acquire);
}

void SetCurrentProfile(TProfile* profile) {
    // Pairs with the acquire load in CurrentProfile: a thread that sees the pointer also sees
    // earlier writes to the profile.
    g_profile.store(profile, std::memory_order_release);
}

TFXParams& FXParams() {
    static TFXParams params;
    return params;
}

void ApplyAuxFont(QWidget* Form) {
    const TProfile* profile = CurrentProfile();
    if (!profile || !Form)
        return;
    hv_utils::SetFormFont(Form, hv_utils::FontFromDesc(profile->AuxFont), false);
}

} // namespace com_settings
