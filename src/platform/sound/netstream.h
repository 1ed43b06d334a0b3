// Network streams of the sound layer: the pieces that read what a server sends (headers of
// an "ICY 200 OK" answer, metadata blocks cut out of the audio, playlist answers) and the
// channel made of a download thread, a byte ring and a decoder thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channel.h"

namespace platform::sound::detail {

// Cuts "icy-metaint" metadata blocks out of a stream body. Audio bytes go to `audio`, every
// complete block whose text is new goes to `meta` (text without its NUL padding). Blocks that
// are not text (control bytes) are dropped; a block cut off by the end of the data is never
// reported.
class IcyCutter {
public:
    using AudioSink = std::function<bool(const std::uint8_t* data, std::size_t size)>; // false: stop
    using MetaSink = std::function<void(const std::string& text)>;

    explicit IcyCutter(int metaInt) : metaInt_(metaInt), audioLeft_(metaInt) {}
    // False when the audio sink asked to stop.
    bool feed(const std::uint8_t* data, std::size_t size, const AudioSink& audio, const MetaSink& meta);
    std::int64_t metaBytes() const { return metaBytes_; }

private:
    int metaInt_;
    std::int64_t audioLeft_;
    int metaLeft_ = -1; // -1: the length byte comes next (when audioLeft_ is 0)
    std::string block_;
    std::string last_;
    std::int64_t metaBytes_ = 0;
};

// Splits a header block ("ICY 200 OK\r\nicy-name: x\r\n...") into lines without line ends;
// the blank line and what follows are not part of it.
std::vector<std::string> splitHeaderLines(const std::string& block);
// The value of header `name` (any case) in `lines`, trimmed; empty when absent.
std::string headerValue(const std::vector<std::string>& lines, const std::string& name);
// The status code of a status line ("HTTP/1.1 404 Not Found", "ICY 200 OK"); 0 when none.
int statusCode(const std::string& statusLine);
// The first http, https, ftp or mms entry of a ".pls" or ".m3u" body; empty when none.
std::string firstPlaylistEntry(const std::string& body);
// True for http, https, ftp and mms addresses (any case).
bool isNetworkAddress(const std::string& url);

// Opens a URL channel (see createURLStream).
ChannelPtr makeUrlChannel(const std::string& url, std::uint32_t flags, const NetStatusProc& status,
                          const std::atomic<bool>* cancel, int& error);
// -1 when `ch` is no network stream.
std::int64_t urlFilePosition(Channel* ch, FilePosition what);
// False when `ch` is no network stream or has no tags of that kind.
bool urlTags(Channel* ch, TagKind kind, std::vector<std::string>& tags);

} // namespace platform::sound::detail
