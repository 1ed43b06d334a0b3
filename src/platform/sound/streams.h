// Stream channels: files (decoded ahead by a worker thread), user procedures, push queues and
// dummies.
#pragma once
#include "channel.h"

namespace platform::sound::detail {

// Returns nullptr with `error` set on failure.
ChannelPtr makeFileChannel(const std::string& path, std::uint32_t flags, std::int64_t offset, std::int64_t length,
                           int& error);
ChannelPtr makeProcChannel(int rate, int channels, std::uint32_t flags, StreamProc proc);
ChannelPtr makePushChannel(int rate, int channels, std::uint32_t flags);
ChannelPtr makeDummyChannel(int rate, int channels, std::uint32_t flags);

// Push queue access (nullptr when `ch` is not a push stream).
class PushChannel;
PushChannel* asPush(Channel* ch);
std::int64_t pushBytes(PushChannel* p, const void* data, std::uint32_t bytes, bool end);

// Conversions between a channel's own sample format and floats.
void samplesToFloat(const void* in, bool isFloat, float* out, std::size_t samples);
void floatToSamples(const float* in, bool isFloat, void* out, std::size_t samples);

} // namespace platform::sound::detail
