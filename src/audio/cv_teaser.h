// The teaser builder as the teaser engine sees it. The builder itself (montage of hooks of the
// upcoming tracks with their jingles) lives in the automation layer, which installs it here
// at start-up; until then a teaser item gets no stream and error 900.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

namespace cv_teaser {

// Error codes of the teaser builder (texts in hv_utils::GetErrorText).
constexpr quint32 kTeaserBuilding = 900;   // still building, or no builder installed
constexpr quint32 kTeaserBadString = 901;
constexpr quint32 kTeaserNotEnoughTracks = 902;

struct TTeaserBuilder {
    // Parses the "teaser=" string, makes a 48 kHz stereo decoding mixer and starts filling it
    // in the background from AUpcoming (one file name per line); 0 on failure, the calling
    // thread's error code then tells why.
    std::function<quint32(const QString& ATeaserStr, std::uint32_t AFlags, const QString& AUpcoming)> CreateTeaserStream;
    // True once the end part of the teaser whose mixer is AMixer plays (APosMs its position,
    // AEndMs where it ends), or once the teaser finished without an end part (1 and 0).
    std::function<bool(quint32 AMixer, qint64& APosMs, qint64& AEndMs)> GetTeaserEndInfo;
    // The calling thread's last teaser error code (0 none).
    std::function<quint32()> GetTeaserError;
};

// Installs the builder (an empty one uninstalls it). Main thread, at start-up and shutdown.
void SetTeaserBuilder(TTeaserBuilder ABuilder);

quint32 CreateTeaserStream(const QString& ATeaserStr, std::uint32_t AFlags, const QString& AUpcoming);
bool GetTeaserEndInfo(quint32 AMixer, qint64& APosMs, qint64& AEndMs);
quint32 GetTeaserError();

} // namespace cv_teaser
