/*
 * Forwards teaser calls to an installed set of callbacks, held as an immutable shared object
 * behind a mutex. Each call takes its own reference first and runs the callback outside the lock,
 * so replacing the builder meanwhile cannot destroy the functions in use.
 */
#include "cv_teaser.h"

#include <memory>
#include <mutex>

namespace cv_teaser {

namespace {
std::mutex GLock;
std::shared_ptr<const TTeaserBuilder>& Builder() {
    static std::shared_ptr<const TTeaserBuilder> b;
    return b;
}
std::shared_ptr<const TTeaserBuilder> Current() {
    std::lock_guard lock(GLock);
    return Builder();
}
} // namespace

void SetTeaserBuilder(TTeaserBuilder ABuilder) {
    std::lock_guard lock(GLock);
    // CreateTeaserStream alone decides whether a builder counts as installed; the other two
    // callbacks may be empty and are tested at each call.
    if (ABuilder.CreateTeaserStream)
        Builder() = std::make_shared<const TTeaserBuilder>(std::move(ABuilder));
    else
        Builder().reset();
}

quint32 CreateTeaserStream(const QString& ATeaserStr, std::uint32_t AFlags, const QString& AUpcoming) {
    const auto b = Current();
    return b && b->CreateTeaserStream ? b->CreateTeaserStream(ATeaserStr, AFlags, AUpcoming) : 0;
}

bool GetTeaserEndInfo(quint32 AMixer, qint64& APosMs, qint64& AEndMs) {
    const auto b = Current();
    return b && b->GetTeaserEndInfo && b->GetTeaserEndInfo(AMixer, APosMs, AEndMs);
}

quint32 GetTeaserError() {
    const auto b = Current();
    if (!b || !b->GetTeaserError) return kTeaserBuilding;
    return b->GetTeaserError();
}

} // namespace cv_teaser
