/*
 * Keeps one replaceable callback that lists the outputs, and turns each non-zero initialisation
 * code in that list into a playback error report; with no callback installed a report request does
 * nothing.
 */
#include "cv_utils_devices.h"

#include "cv_utils_state.h"
#include "hv_utils_text.h"

#include <mutex>

namespace cv_utils {

namespace {
std::mutex gProviderLock;
TOutputInitProvider gProvider;
} // namespace

void SetOutputInitProvider(TOutputInitProvider Provider) {
    std::lock_guard lock(gProviderLock);
    gProvider = std::move(Provider);
}

void ReportDeviceInitErrors(qint32 Index) {
    TOutputInitProvider provider;
    {
        // The provider is copied so that it runs after the lock is released; it may then call
        // SetOutputInitProvider itself without a deadlock.
        std::lock_guard lock(gProviderLock);
        provider = gProvider;
    }
    if (!provider) return;
    const QList<TOutputInitState> outputs = provider();
    for (int i = 0; i < outputs.size(); ++i) {
        if (Index != -1 && i != Index) continue;
        const TOutputInitState& o = outputs[i];
        if (o.InitResult == 0) continue;
        ReportPlaybackError(QStringLiteral("'%1' Device init error: %2 (%3)")
                                .arg(o.Name, hv_utils::GetErrorText(o.InitResult, false))
                                .arg(o.InitResult));
    }
}

} // namespace cv_utils
