// What network-stream servers send: the input is cut by its first byte into an ICY metadata
// interval, then read as a stream body with metadata blocks, as a header block, as a ".pls"
// or ".m3u" answer, as an ICY metadata text and as a podcast feed.
// fuzz-cap: 20971520
#include "fuzz_common.h"

#include <QDate>
#include <string>

#include "audio_netstream.h"
#include "netstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    using namespace platform::sound::detail;
    IcyCutter cut(1 + data[0] % 64);
    std::size_t audio = 0;
    cut.feed(data + 1, size - 1, [&](const std::uint8_t*, std::size_t n) { audio += n; return true; },
             [](const std::string& t) { bool p = false; (void)audio_netstream::IcyStreamTitle(QByteArray::fromStdString(t), p); });
    const auto lines = splitHeaderLines(in);
    (void)headerValue(lines, "icy-metaint");
    if (!lines.empty()) (void)statusCode(lines.front());
    (void)firstPlaylistEntry(in);
    bool present = false;
    (void)audio_netstream::IcyStreamTitle(QByteArray::fromStdString(in), present);
    QString feedTitle, episodeTitle;
    (void)audio_netstream::ChooseEpisode(QByteArray::fromStdString(in), feedTitle, episodeTitle, data[0] & 1, QDate(2024, 3, 5));
    (void)audio_netstream::ShoutcastCoverURL(QString::fromLatin1(in), QString::fromLatin1(in).split('\n'));
    return 0;
}
