// What the loudness and tempo measurements share: the file as a decoding float stream of the
// sound layer, read in blocks of 131,072 bytes with the abort test asked after each block.
#pragma once
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sound.h"

namespace measure_stream {

inline constexpr std::uint32_t kBlockBytes = 131072;
inline constexpr std::size_t kBlockValues = kBlockBytes / 4;

// The stream, freed on every path.
class TMeasureStream {
public:
    explicit TMeasureStream(const QString& FN)
        : FHandle(platform::sound::createFileStream(FN.toStdString(),
                                                    platform::sound::FlagDecode | platform::sound::FlagFloat)) {}
    ~TMeasureStream() {
        if (FHandle) platform::sound::freeChannel(FHandle);
    }
    TMeasureStream(const TMeasureStream&) = delete;
    TMeasureStream& operator=(const TMeasureStream&) = delete;
    platform::sound::Handle handle() const { return FHandle; }

private:
    platform::sound::Handle FHandle;
};

inline bool Aborted(const std::function<bool()>& Abort) { return Abort && Abort(); }

} // namespace measure_stream
