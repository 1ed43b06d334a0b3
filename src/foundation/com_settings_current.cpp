#include "com_settings_current.h"

#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"

#include <QFont>
#include <atomic>
#include <cstdlib>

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

TFXParams& FXParams() {
    static TFXParams params;
    return params;
}

void ApplyAuxFont(QWidget* Form) {
    const TProfile* profile = CurrentProfile();
    if (!profile || !Form)
        return;
    const TFontDesc& d = profile->AuxFont;
    QFont font(d.Name);
    // Stored heights are pixels (negative: character height, positive: cell height).
    font.setPixelSize(std::max(1, std::abs(d.Height)));
    font.setBold(d.Style.testFlag(TFontDesc::fsBold));
    font.setItalic(d.Style.testFlag(TFontDesc::fsItalic));
    font.setUnderline(d.Style.testFlag(TFontDesc::fsUnderline));
    font.setStrikeOut(d.Style.testFlag(TFontDesc::fsStrikeOut));
    hv_utils::SetFormFont(Form, font, false);
}

} // namespace com_settings
