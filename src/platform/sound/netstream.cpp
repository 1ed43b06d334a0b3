#include "netstream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <curl/curl.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "asciicase.h"
#include "filedecoder.h"
#include "soundnet.h"

namespace platform::sound::detail {

// ---- Parsing what servers send -------------------------------------------------------------

namespace {

std::string lower(std::string s) { return platform::AsciiLowered(std::move(s)); }

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// Metadata blocks are text: NUL padding at the end, no other control bytes.
bool isTextBlock(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    return !s.empty();
}

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr int kConnectTimeoutMs = 5000;
// What the format probe reads of a stream's body at most (FFmpeg's probe size).
constexpr std::int64_t kProbeBytes = 64 * 1024;
constexpr int kHeaderLimit = 64 * 1024;
constexpr int kPlaylistLimit = 64 * 1024;
constexpr int kMaxPlaylistDepth = 5;
constexpr int kDefaultKbps = 128;

} // namespace

bool IcyCutter::feed(const std::uint8_t* data, std::size_t size, const AudioSink& audio, const MetaSink& meta) {
    std::size_t i = 0;
    while (i < size) {
        if (audioLeft_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(audioLeft_, static_cast<std::int64_t>(size - i)));
            if (!audio(data + i, n)) return false;
            audioLeft_ -= static_cast<std::int64_t>(n);
            i += n;
            continue;
        }
        if (metaLeft_ < 0) {
            metaLeft_ = data[i++] * 16;
            ++metaBytes_;
            block_.clear();
            if (metaLeft_ == 0) {
                metaLeft_ = -1;
                audioLeft_ = metaInt_;
            }
            continue;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(metaLeft_), size - i);
        block_.append(reinterpret_cast<const char*>(data + i), n);
        metaLeft_ -= static_cast<int>(n);
        metaBytes_ += static_cast<std::int64_t>(n);
        i += n;
        if (metaLeft_ == 0) {
            std::string text = block_;
            while (!text.empty() && text.back() == '\0') text.pop_back();
            if (isTextBlock(text) && text != last_) {
                last_ = text;
                meta(text);
            }
            metaLeft_ = -1;
            audioLeft_ = metaInt_;
        }
    }
    return true;
}

std::vector<std::string> splitHeaderLines(const std::string& block) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < block.size()) {
        std::size_t e = block.find('\n', p);
        std::string line = block.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        lines.push_back(line);
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return lines;
}

std::string headerValue(const std::vector<std::string>& lines, const std::string& name) {
    const std::string key = lower(name) + ":";
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (startsWithNoCase(lines[i], key)) return trim(lines[i].substr(key.size()));
    return {};
}

int statusCode(const std::string& statusLine) {
    const std::size_t sp = statusLine.find(' ');
    if (sp == std::string::npos) return 0;
    int code = 0, digits = 0;
    for (std::size_t i = sp + 1; i < statusLine.size() && digits < 3; ++i, ++digits) {
        const char c = statusLine[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return digits == 3 ? code : 0;
}

bool isNetworkAddress(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") || startsWithNoCase(url, "ftp://") ||
           startsWithNoCase(url, "mms://");
}

std::string firstPlaylistEntry(const std::string& body) {
    std::size_t p = 0;
    while (p < body.size()) {
        std::size_t e = body.find('\n', p);
        std::string line = trim(body.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e == std::string::npos ? body.size() : e + 1;
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // ".pls": FileN=address; ".m3u": the address alone.
        if (startsWithNoCase(line, "file")) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) line = trim(line.substr(eq + 1));
        } else if (line.find('=') != std::string::npos && !isNetworkAddress(line)) {
            continue; // Title1=, Length1=, NumberOfEntries=, Version=
        }
        if (isNetworkAddress(line)) return line;
    }
    return {};
}

// ---- The download ---------------------------------------------------------------------------

namespace {

class NetChannel;

// What the download thread and the decoder share: the byte ring, the answer's headers, the
// last metadata text and the state of the connection.
struct NetSource {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::uint8_t> ring;
    std::size_t head = 0, count = 0, cap = 0;
    std::int64_t downloaded = 0, consumed = 0;
    bool headersDone = false, finished = false, timedOut = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> readerWaiting{false}; // the decoder waits for bytes
    std::atomic<bool> live{false};          // pulled live: the download thread raises its priority
    CURLcode result = CURLE_OK;
    std::string statusLine;
    std::vector<std::string> headers;
    bool icy = false;
    int kbps = 0;
    std::string meta;
    bool hasMeta = false;
    std::weak_ptr<Channel> channel;
    std::thread thread;

    // Download-thread state.
    std::string pre;        // an answer without HTTP headers (ICY) until its blank line
    bool preDone = false;
    std::unique_ptr<IcyCutter> cutter;
    // The read time-out bounds the time without audio, not the time between bytes: the
    // clock restarts only once another quarter second of audio has come (at the stream's
    // bit rate), or while the ring is full (the listener is behind, not the server). A
    // server that trickles a byte now and then times out as one that sends nothing.
    SteadyClock::time_point lastData = SteadyClock::now();
    std::size_t progressBytes = 0; // audio bytes since lastData
    std::size_t progressStep = 1000; // under m: audio bytes that restart the clock
    int readTimeoutMs = 0;

    void setCapacity(std::size_t bytes) { // under m
        bytes = std::max<std::size_t>(bytes, 4096);
        if (bytes <= cap && cap != 0) return;
        std::vector<std::uint8_t> r(bytes);
        for (std::size_t i = 0; i < count; ++i) r[i] = ring[(head + i) % cap];
        ring.swap(r);
        head = 0;
        cap = bytes;
    }

    // The audio bytes of the body into the ring, waiting for room. False once stopped.
    bool put(const std::uint8_t* data, std::size_t size) {
        std::unique_lock<std::mutex> lk(m);
        while (size > 0) {
            if (stop) return false;
            if (cap == 0) setCapacity(static_cast<std::size_t>(netBufferMs()) * kDefaultKbps / 8);
            if (count == cap) {
                cv.wait_for(lk, Ms(100));
                lastData = SteadyClock::now(); // waiting for room is no silence of the server
                continue;
            }
            const std::size_t tail = (head + count) % cap;
            const std::size_t n = std::min({size, cap - count, cap - tail});
            std::memcpy(ring.data() + tail, data, n);
            count += n;
            downloaded += static_cast<std::int64_t>(n);
            data += n;
            size -= n;
            progressBytes += n;
            if (progressBytes >= progressStep) {
                progressBytes = 0;
                lastData = SteadyClock::now();
            }
            cv.notify_all();
        }
        return true;
    }

    // A quarter second of audio at `kbpsKnown` (an assumed 32 kbit/s while it is unknown, so
    // that a stream of a low rate that does not announce it is not taken for a trickle).
    void setProgressRate(int kbpsKnown) { // under m
        progressStep = std::max<std::size_t>(256, static_cast<std::size_t>(kbpsKnown > 0 ? kbpsKnown : 32) * 1000 / 8 / 4);
    }

    void gotMeta(const std::string& text);

    void headersComplete() { // under m
        headersDone = true;
        lastData = SteadyClock::now(); // the body's time begins with the answer
        kbps = std::atoi(headerValue(headers, "icy-br").c_str());
        if (kbps <= 0 || kbps > 100000) kbps = 0;
        const int metaInt = std::atoi(headerValue(headers, "icy-metaint").c_str());
        if (metaInt > 0) cutter = std::make_unique<IcyCutter>(metaInt);
        setCapacity(static_cast<std::size_t>(netBufferMs()) * static_cast<std::size_t>(kbps ? kbps : kDefaultKbps) / 8);
        setProgressRate(kbps);
        cv.notify_all();
    }

    bool body(const std::uint8_t* data, std::size_t size) {
        if (cutter)
            return cutter->feed(
                data, size, [this](const std::uint8_t* d, std::size_t n) { return put(d, n); },
                [this](const std::string& t) { gotMeta(t); });
        return put(data, size);
    }

    static std::size_t headerCb(char* buf, std::size_t size, std::size_t n, void* ud) {
        auto* s = static_cast<NetSource*>(ud);
        std::string line(buf, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        std::lock_guard<std::mutex> g(s->m);
        if (s->headersDone) return size * n; // trailers
        if (startsWithNoCase(line, "http/")) {
            s->headers.clear();
            s->statusLine = line;
            s->headers.push_back(line);
        } else if (line.empty()) {
            const int code = statusCode(s->statusLine);
            if (code >= 100 && code < 200) return size * n;
            if (code >= 300 && code < 400 && !headerValue(s->headers, "location").empty()) return size * n;
            s->headersComplete();
        } else if (!s->headers.empty() && s->headers.size() < 1000) {
            s->headers.push_back(line);
        }
        return size * n;
    }

    static std::size_t writeCb(char* buf, std::size_t size, std::size_t n, void* ud) {
        auto* s = static_cast<NetSource*>(ud);
        const std::size_t total = size * n;
        const auto* data = reinterpret_cast<const std::uint8_t*>(buf);
        bool done;
        {
            std::lock_guard<std::mutex> g(s->m);
            done = s->headersDone;
        }
        if (!done) {
            // No HTTP headers came: an "ICY 200 OK" answer carries its own, FTP none.
            s->pre.append(buf, total);
            const bool icy = s->pre.size() < 4 ? std::string("ICY ").compare(0, s->pre.size(), s->pre) == 0
                                               : s->pre.compare(0, 4, "ICY ") == 0;
            std::string rest;
            if (icy) {
                std::size_t end = s->pre.find("\r\n\r\n");
                std::size_t skip = 4;
                if (end == std::string::npos) {
                    end = s->pre.find("\n\n");
                    skip = 2;
                }
                if (end == std::string::npos) return s->pre.size() > kHeaderLimit ? 0 : total;
                std::lock_guard<std::mutex> g(s->m);
                s->headers = splitHeaderLines(s->pre.substr(0, end + skip));
                s->statusLine = s->headers.empty() ? std::string() : s->headers.front();
                s->icy = true;
                s->headersComplete();
                rest = s->pre.substr(end + skip);
            } else {
                std::lock_guard<std::mutex> g(s->m);
                s->headersComplete();
                rest = s->pre;
            }
            s->pre.clear();
            s->pre.shrink_to_fit();
            if (!rest.empty() && !s->body(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size())) return 0;
            return total;
        }
        return s->body(data, total) ? total : 0;
    }

    void run(const std::string& url) {
        CURL* e = curl_easy_init();
        curl_slist* hdrs = curl_slist_append(nullptr, "Icy-MetaData: 1");
        CURLM* mh = curl_multi_init();
        if (e && mh) {
            const std::string agent = netAgent();
            const std::string proxy = netProxy();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, 15L);
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
            curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
            curl_easy_setopt(e, CURLOPT_USERAGENT, agent.empty() ? "Mozilla/5.0" : agent.c_str());
            if (!proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, hdrs);
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &NetSource::headerCb);
            curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &NetSource::writeCb);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
            curl_multi_add_handle(mh, e);
            lastData = SteadyClock::now();
            int running = 1;
            bool raised = false;
            while (running && !stop) {
                if (!raised && live.load(std::memory_order_relaxed)) {
                    rt::raiseCurrentThread(rt::Priority::Feeder);
                    raised = true;
                }
                if (curl_multi_perform(mh, &running) != CURLM_OK) break;
                if (!running) break;
                if (readTimeoutMs > 0 && SteadyClock::now() - lastData > Ms(readTimeoutMs)) {
                    std::lock_guard<std::mutex> g(m);
                    timedOut = true;
                    break;
                }
                curl_multi_poll(mh, nullptr, 0, 50, nullptr);
            }
            CURLcode rc = CURLE_OK;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(mh, &left))
                if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
            curl_multi_remove_handle(mh, e);
            std::lock_guard<std::mutex> g(m);
            result = rc;
        }
        if (mh) curl_multi_cleanup(mh);
        if (e) curl_easy_cleanup(e);
        curl_slist_free_all(hdrs);
        std::lock_guard<std::mutex> g(m);
        finished = true;
        cv.notify_all();
    }

    void start(const std::string& url) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        readTimeoutMs = netReadTimeoutMs();
        thread = std::thread([this, url] { run(url); });
    }

    void halt() {
        stop = true;
        {
            std::lock_guard<std::mutex> g(m);
            cv.notify_all();
        }
        if (thread.joinable()) thread.join();
    }

    // Reads up to `size` ring bytes, waiting for them until `deadline` (none when max) or a
    // cancel. 0 at the end of the download; -1 on time-out, cancel or stop.
    int read(std::uint8_t* buf, int size, SteadyClock::time_point deadline, const std::atomic<bool>* cancel) {
        std::unique_lock<std::mutex> lk(m);
        while (count == 0) {
            if (stop || (cancel && *cancel)) return -1;
            if (finished) return 0;
            if (SteadyClock::now() >= deadline) return -1;
            readerWaiting = true;
            cv.wait_for(lk, Ms(50));
        }
        readerWaiting = false;
        const std::size_t n = std::min({static_cast<std::size_t>(size), count, cap - head});
        std::memcpy(buf, ring.data() + head, n);
        head = (head + n) % cap;
        count -= n;
        consumed += static_cast<std::int64_t>(n);
        cv.notify_all();
        return static_cast<int>(n);
    }
};

// ---- The channel ----------------------------------------------------------------------------

constexpr int kAvioBufferSize = 4096;

const char* const kFormatWhitelist = "mp3,ogg,aac,asf,asf_o,flac,wav,matroska,webm,mpegts,mov,mp4,m4a,3gp,3g2,mj2,mp2,mpeg";

int denyOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::vector<std::string> dictStrings(const AVDictionary* d) {
    std::vector<std::string> r;
    const AVDictionaryEntry* t = nullptr;
    while ((t = av_dict_get(d, "", t, AV_DICT_IGNORE_SUFFIX))) r.push_back(std::string(t->key) + "=" + t->value);
    return r;
}

class NetChannel final : public Channel {
public:
    NetChannel(ChannelType t, int r, int c, std::uint32_t f) : Channel(t, r, c, f) {}
    ~NetChannel() override { halt(); }
    void onFreed() override {
        if (!rt::isLive()) {
            halt();
            return;
        }
        // Freed on a live thread (an auto-free at its end): the threads are stopped there,
        // joined and closed on the helper.
        stopDecoder = true;
        if (intr) intr->stop = true;
        if (src) src->stop = true;
        auto self = std::static_pointer_cast<NetChannel>(shared_from_this());
        rt::runLater([self] { self->halt(); });
    }

    std::shared_ptr<NetSource> src; // nullptr for a stream the decoder opens itself (mms)
    AVFormatContext* fmt = nullptr;
    AVIOContext* avio = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool ogg = false;
    std::atomic<bool> stopDecoder{false};
    // Bytes the format probe may still read (-1: no limit once the stream is open): a body
    // that shows no audio within them is no stream.
    std::int64_t probeLeft = -1;
    // mms: the address the demuxer opens itself, once (FFmpeg's own opener behind it).
    std::string ownUrl;
    bool ownOpened = false;
    int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    // What FFmpeg's interrupt callback reads. FFmpeg copies the callback into the protocol
    // contexts it opens itself (mms), so this lives apart from the channel and goes with the
    // demuxer to the channel that takes it over.
    struct Interrupt {
        std::atomic<bool> stop{false};
        const std::atomic<bool>* cancel = nullptr;                        // while opening
        SteadyClock::time_point deadline = SteadyClock::time_point::max(); // while opening
    };
    std::unique_ptr<Interrupt> intr = std::make_unique<Interrupt>();

    std::mutex tagMutex;
    std::vector<std::string> oggTags, wmaTags;

    std::int64_t position(FilePosition what) {
        if (what == FilePosition::WmaBuffer) {
            if (type != ChannelType::Wma) return -1;
            if (!src) return 100;
            std::lock_guard<std::mutex> g(src->m);
            return src->cap ? static_cast<std::int64_t>(src->count * 100 / src->cap) : 0;
        }
        if (!src) return what == FilePosition::Connected ? 1 : what == FilePosition::Complete ? 0 : -1;
        std::lock_guard<std::mutex> g(src->m);
        switch (what) {
        case FilePosition::Current: return decodedPosition();
        case FilePosition::Download: return src->downloaded;
        case FilePosition::End: return static_cast<std::int64_t>(src->cap);
        case FilePosition::Buffer: return src->downloaded - decodedPosition();
        case FilePosition::Connected: return src->finished ? 0 : 1;
        case FilePosition::Complete: return src->finished && !src->timedOut && src->result == CURLE_OK ? 1 : 0;
        default: return -1;
        }
    }

    // The ring bytes the decoder has taken (under src->m). The demuxer reads ahead of the
    // decoder: what it read while finding the format, and its read buffer, wait there as
    // packets or bytes not yet decoded, and still count as buffered. Once it waits for the
    // download on an empty ring, or the input ended, everything read is taken.
    std::int64_t decodedPosition() const {
        if ((src->count == 0 && src->readerWaiting) || inputEnded_) return src->consumed;
        return std::min(src->consumed, fedBytes_.load());
    }

    bool tags(TagKind kind, std::vector<std::string>& out) {
        out.clear();
        if (kind == TagKind::Ogg || kind == TagKind::Wma) {
            std::lock_guard<std::mutex> g(tagMutex);
            out = kind == TagKind::Ogg ? (ogg ? oggTags : std::vector<std::string>()) : wmaTags;
            return !out.empty();
        }
        if (!src) return false;
        std::lock_guard<std::mutex> g(src->m);
        if (kind == TagKind::Meta) {
            if (!src->hasMeta) return false;
            out.push_back(src->meta);
            return true;
        }
        if (!src->headersDone || src->headers.empty() || src->icy != (kind == TagKind::Icy)) return false;
        out = src->headers;
        return true;
    }

    bool starved() const override {
        if (!src || ended()) return false;
        {
            std::lock_guard<std::mutex> g(src->m);
            if (src->finished || src->count > 0 || !src->readerWaiting) return false;
        }
        std::lock_guard<std::mutex> g(pcmMutex_);
        return pcmCount_ == 0;
    }

    static int readCb(void* opaque, std::uint8_t* buf, int size) {
        auto* ch = static_cast<NetChannel*>(opaque);
        if (ch->stopDecoder) return AVERROR_EXIT;
        if (ch->probeLeft == 0) return AVERROR_EOF;
        if (ch->probeLeft > 0) size = static_cast<int>(std::min<std::int64_t>(size, ch->probeLeft));
        const int n = ch->src->read(buf, size, ch->intr->deadline, ch->intr->cancel);
        if (n < 0) return AVERROR_EXIT;
        if (n == 0) {
            // A download that ended by its read time-out: what it had sent before the silence
            // is stale by now, so the demuxer gets no end of input to play it out to.
            std::lock_guard<std::mutex> g(ch->src->m);
            return ch->src->timedOut ? AVERROR_EXIT : AVERROR_EOF;
        }
        if (ch->probeLeft > 0) ch->probeLeft -= n;
        return n;
    }
    static int interruptCb(void* opaque) {
        auto* i = static_cast<Interrupt*>(opaque);
        return i->stop || (i->cancel && *i->cancel) || SteadyClock::now() > i->deadline ? 1 : 0;
    }

    void startDecoder() {
        // Little is decoded ahead: what is not decoded stays in the byte ring, where the
        // buffer positions count it.
        pcmCap_ = std::max(2048, rate / 10);
        pcm_.resize(static_cast<std::size_t>(pcmCap_) * chans);
        intr->deadline = SteadyClock::time_point::max();
        intr->cancel = nullptr;
        swrInRate_ = rate;
        decoder_ = std::thread([this] { run(); });
    }

    void halt() {
        stopDecoder = true;
        if (intr) intr->stop = true;
        if (src) {
            src->stop = true;
            std::lock_guard<std::mutex> g(src->m);
            src->cv.notify_all();
        }
        {
            std::lock_guard<std::mutex> g(pcmMutex_);
            pcmCv_.notify_all();
        }
        if (decoder_.joinable() && decoder_.get_id() != std::this_thread::get_id()) decoder_.join();
        if (src) src->halt();
        if (swr_) swr_free(&swr_);
        if (frame) av_frame_free(&frame);
        if (pkt) av_packet_free(&pkt);
        if (dec) avcodec_free_context(&dec);
        if (fmt) avformat_close_input(&fmt);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }

    void readLinkTags(bool announce) {
        AVStream* st = fmt->streams[stream];
        std::vector<std::string> t = dictStrings(st->metadata);
        if (t.empty()) t = dictStrings(fmt->metadata);
        {
            std::lock_guard<std::mutex> g(tagMutex);
            if (ogg)
                oggTags = t;
            else
                wmaTags = t;
        }
        if (announce && ogg) fireSyncs(SyncType::OggChange, 0);
    }

protected:
    int produce(float* out, int frames) override {
        // A live pull takes what is decoded and never waits for the decoder (nor for its lock).
        const bool live = rt::isLive();
        if (live && !live_.load(std::memory_order_relaxed)) {
            live_.store(true, std::memory_order_relaxed);
            if (src) src->live.store(true, std::memory_order_relaxed);
        }
        std::unique_lock<std::mutex> g(pcmMutex_, std::defer_lock);
        if (live) {
            if (!g.try_lock()) {
                rt::countSourceUnderrun();
                return 0;
            }
        } else {
            g.lock();
        }
        // While the decoder has bytes to work on, wait for it: a consumer faster than real
        // time (offline rendering) gets every frame there is, no gaps.
        const auto until = SteadyClock::now() + Ms(500);
        int done = 0;
        for (;;) {
            const int n = std::min(frames - done, pcmCount_);
            for (int i = 0; i < n; ++i) {
                std::copy_n(pcm_.data() + static_cast<std::size_t>(pcmHead_) * chans, chans,
                            out + static_cast<std::size_t>(done + i) * chans);
                pcmHead_ = (pcmHead_ + 1) % pcmCap_;
            }
            pcmCount_ -= n;
            done += n;
            if (n > 0) pcmCv_.notify_all();
            if (done == frames || decoderEnded_ || stopDecoder || (src && src->readerWaiting) || live ||
                SteadyClock::now() >= until)
                break;
            pcmCv_.wait_for(g, Ms(2));
        }
        if (pcmCount_ == 0 && decoderEnded_)
            eod_ = true;
        else if (done < frames && live && !(src && src->readerWaiting))
            rt::countSourceUnderrun(); // decoded too slowly (a stream waiting for its server is starved, not late)
        return done;
    }

private:
    void push(const float* data, int frames) {
        std::unique_lock<std::mutex> lk(pcmMutex_);
        int done = 0;
        while (done < frames) {
            if (stopDecoder) return;
            if (pcmCount_ == pcmCap_) {
                pcmCv_.wait_for(lk, Ms(100));
                continue;
            }
            int tail = (pcmHead_ + pcmCount_) % pcmCap_;
            const int n = std::min(frames - done, std::min(pcmCap_ - pcmCount_, pcmCap_ - tail));
            std::copy_n(data + static_cast<std::size_t>(done) * chans, static_cast<std::size_t>(n) * chans,
                        pcm_.data() + static_cast<std::size_t>(tail) * chans);
            pcmCount_ += n;
            done += n;
            pcmCv_.notify_all();
        }
    }

    void deliverFrame() {
        const int ch = frame->ch_layout.nb_channels;
        const int n = frame->nb_samples;
        if (ch <= 0 || n <= 0 || ch > 32) return;
        conv_.resize(static_cast<std::size_t>(n) * ch);
        toFloat(frame, ch, conv_.data());
        const float* data = conv_.data();
        if (ch != chans) {
            mapped_.resize(static_cast<std::size_t>(n) * chans);
            mapChannels(conv_.data(), ch, mapped_.data(), chans, n, true);
            data = mapped_.data();
        }
        // A link of a chained stream may change the sample rate: it is resampled to the
        // channel's rate (the first link's), which the owner's mixer was told.
        const int inRate = frame->sample_rate > 0 ? frame->sample_rate : rate;
        if (inRate != swrInRate_) switchResampler(inRate);
        if (!swr_) {
            push(data, n);
            return;
        }
        resampled_.resize(static_cast<std::size_t>(swr_get_out_samples(swr_, n) + 16) * chans);
        auto* outp = reinterpret_cast<std::uint8_t*>(resampled_.data());
        const auto* inp = reinterpret_cast<const std::uint8_t*>(data);
        const int got = swr_convert(swr_, &outp, static_cast<int>(resampled_.size() / chans), &inp, n);
        if (got > 0) push(resampled_.data(), got);
    }

    // Ends the resampling of the link before (its last frames pushed) and starts one from
    // `inRate`, none when that is the channel's rate.
    void switchResampler(int inRate) {
        if (swr_) {
            resampled_.resize(static_cast<std::size_t>(swr_get_out_samples(swr_, 0) + 16) * chans);
            auto* outp = reinterpret_cast<std::uint8_t*>(resampled_.data());
            const int got = swr_convert(swr_, &outp, static_cast<int>(resampled_.size() / chans), nullptr, 0);
            if (got > 0) push(resampled_.data(), got);
            swr_free(&swr_);
        }
        swrInRate_ = inRate;
        if (inRate == rate) return;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, chans);
        if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLT, rate, &layout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0) {
            // Without a resampler the link plays at the channel's rate rather than not at all.
            if (swr_) swr_free(&swr_);
        }
        av_channel_layout_uninit(&layout);
    }

    void run() {
        bool inputEnded = false;
        bool raised = false;
        while (!stopDecoder) {
            if (!raised && live_.load(std::memory_order_relaxed)) {
                rt::raiseCurrentThread(rt::Priority::Feeder);
                raised = true;
            }
            int r = avcodec_receive_frame(dec, frame);
            if (r == 0) {
                deliverFrame();
                av_frame_unref(frame);
                continue;
            }
            if (r != AVERROR(EAGAIN) || inputEnded) break;
            r = av_read_frame(fmt, pkt);
            if (r < 0) {
                inputEnded = true;
                inputEnded_ = true;
                if (src && sourceTimedOut()) {
                    // The stream went silent: the decoder's and the channel's held samples
                    // are not played after the gap.
                    std::lock_guard<std::mutex> g(pcmMutex_);
                    pcmCount_ = 0;
                    break;
                }
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            AVStream* st = fmt->streams[stream];
            std::size_t sz = 0;
            const std::uint8_t* sd =
                pkt->stream_index == stream ? av_packet_get_side_data(pkt, AV_PKT_DATA_METADATA_UPDATE, &sz) : nullptr;
            if (ogg && sd) {
                // The demuxer hands each link's comments with its first packet; the first
                // link's were read at the open.
                if (oggUpdates_++ > 0) {
                    AVDictionary* d = nullptr;
                    if (av_packet_unpack_dictionary(sd, sz, &d) == 0) {
                        std::lock_guard<std::mutex> g(tagMutex);
                        oggTags = dictStrings(d);
                    }
                    av_dict_free(&d);
                    fireSyncs(SyncType::OggChange, 0);
                }
            } else if (!ogg && ((st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) ||
                                (fmt->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED))) {
                st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
                fmt->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
                readLinkTags(false);
            }
            if (pkt->stream_index == stream) {
                // Packets carry their byte position in the ring's stream; those that do not
                // (inside an Ogg page) follow the one before.
                const std::int64_t fed = fedBytes_.load();
                fedBytes_.store(std::max(fed, pkt->pos >= 0 ? pkt->pos + pkt->size : fed + pkt->size));
                avcodec_send_packet(dec, pkt); // a damaged packet is skipped
            }
            av_packet_unref(pkt);
        }
        if (swr_ && !stopDecoder) switchResampler(rate); // the last link's tail
        std::lock_guard<std::mutex> g(pcmMutex_);
        decoderEnded_ = true;
    }

    bool sourceTimedOut() const {
        std::lock_guard<std::mutex> g(src->m);
        return src->timedOut;
    }

    mutable std::mutex pcmMutex_;
    std::atomic<bool> live_{false}; // pulled live: the decoder raises its priority
    std::condition_variable pcmCv_;
    std::vector<float> pcm_, conv_, mapped_;
    int pcmCap_ = 0, pcmHead_ = 0, pcmCount_ = 0;
    bool decoderEnded_ = false;
    SwrContext* swr_ = nullptr; // decoder thread only
    int swrInRate_ = 0;
    std::vector<float> resampled_;
    std::atomic<std::int64_t> fedBytes_{0}; // ring bytes up to the end of the last packet decoded
    std::atomic<bool> inputEnded_{false};
    int oggUpdates_ = 0;
    std::thread decoder_;
};

void NetSource::gotMeta(const std::string& text) {
    {
        std::lock_guard<std::mutex> g(m);
        meta = text;
        hasMeta = true;
    }
    if (auto ch = channel.lock()) ch->fireSyncs(SyncType::Metadata, 0);
}

int curlError(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return ErrTimeout;
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrProtocol;
    default: return ErrFileOpen;
    }
}

// The opener of an mms stream while it opens: its own address once, nothing else.
int openOwnAddressOnly(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    auto* ch = static_cast<NetChannel*>(s->opaque);
    if (!ch || ch->ownOpened || !ch->defaultOpen || !url || ch->ownUrl != url) return AVERROR(EPERM);
    ch->ownOpened = true;
    return ch->defaultOpen(s, pb, url, flags, options);
}

// Opens the demuxer and decoder over `ch`'s source (or over `url` itself for mms). 0 or an
// error code.
int openDecoder(NetChannel& probe, const std::string& url, const std::atomic<bool>* cancel, SteadyClock::time_point deadline) {
    quietLogs();
    probe.fmt = avformat_alloc_context();
    if (!probe.fmt) return ErrMemory;
    probe.intr->cancel = cancel;
    probe.intr->deadline = deadline;
    probe.fmt->interrupt_callback.callback = &NetChannel::interruptCb;
    probe.fmt->interrupt_callback.opaque = probe.intr.get();
    probe.defaultOpen = probe.fmt->io_open;
    probe.fmt->io_open = &denyOpen; // nothing the stream names is opened
    probe.fmt->format_whitelist = av_strdup(kFormatWhitelist);
    probe.fmt->probesize = kProbeBytes;
    probe.fmt->max_analyze_duration = 500000;
    AVDictionary* opts = nullptr;
    std::string target = url;
    if (probe.src) {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kAvioBufferSize));
        probe.avio = avio_alloc_context(buffer, kAvioBufferSize, 0, &probe, &NetChannel::readCb, nullptr, nullptr);
        if (!probe.avio) {
            av_free(buffer);
            return ErrMemory;
        }
        probe.avio->seekable = 0;
        probe.fmt->pb = probe.avio;
        probe.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        target = "stream";
    } else {
        probe.fmt->protocol_whitelist = av_strdup("mmsh,mmst,tcp,http");
        av_dict_set(&opts, "timeout", "5000000", 0);
        // The demuxer opens the address through io_open: that one open is let through.
        probe.ownUrl = target;
        probe.fmt->opaque = &probe;
        probe.fmt->io_open = &openOwnAddressOnly;
    }
    const int r = avformat_open_input(&probe.fmt, target.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r >= 0) {
        probe.fmt->io_open = &denyOpen;
        probe.fmt->opaque = nullptr;
    }
    if (r < 0) {
        probe.fmt = nullptr; // freed by FFmpeg on failure
        if (r == AVERROR_EXIT) return (cancel && *cancel) ? ErrFileOpen : ErrTimeout;
        return probe.src ? ErrFileFormat : ErrFileOpen;
    }
    if (avformat_find_stream_info(probe.fmt, nullptr) < 0) return ErrFileFormat;
    const AVCodec* codec = nullptr;
    probe.stream = av_find_best_stream(probe.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (probe.stream < 0 || !codec) return probe.stream == AVERROR_DECODER_NOT_FOUND ? ErrCodec : ErrFileFormat;
    for (unsigned i = 0; i < probe.fmt->nb_streams; ++i)
        if (static_cast<int>(i) != probe.stream) probe.fmt->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = probe.fmt->streams[probe.stream];
    probe.dec = avcodec_alloc_context3(codec);
    if (!probe.dec || avcodec_parameters_to_context(probe.dec, st->codecpar) < 0) return ErrCodec;
    probe.dec->pkt_timebase = st->time_base;
    if (avcodec_open2(probe.dec, codec, nullptr) < 0) return ErrCodec;
    probe.pkt = av_packet_alloc();
    probe.frame = av_frame_alloc();
    if (!probe.pkt || !probe.frame) return ErrMemory;
    return 0;
}

std::int64_t decoderKbps(const NetChannel& c) {
    std::int64_t br = c.dec ? c.dec->bit_rate : 0;
    if (br <= 0 && c.fmt && c.stream >= 0) br = c.fmt->streams[c.stream]->codecpar->bit_rate;
    if (br <= 0 && c.fmt) br = c.fmt->bit_rate;
    return br > 0 ? br / 1000 : 0;
}

} // namespace

ChannelPtr makeUrlChannel(const std::string& address, std::uint32_t flags, const NetStatusProc& status,
                          const std::atomic<bool>* cancel, int& error) {
    std::string url = trim(address);
    if (!isNetworkAddress(url)) {
        error = url.find("://") != std::string::npos ? ErrProtocol : ErrFileOpen;
        return nullptr;
    }
    const int waitMs = kConnectTimeoutMs + (netReadTimeoutMs() > 0 ? netReadTimeoutMs() : 15000);
    for (int depth = 0;; ++depth) {
        if (startsWithNoCase(url, "mms://")) {
            // Windows Media over mmsh, then mmst, read by the decoder itself.
            for (const char* scheme : {"mmsh://", "mmst://"}) {
                auto probe = std::make_unique<NetChannel>(ChannelType::Wma, 44100, 2, flags);
                const std::string target = scheme + url.substr(6);
                error = openDecoder(*probe, target, cancel, SteadyClock::now() + Ms(waitMs));
                if (error == 0) {
                    auto out = std::make_shared<NetChannel>(ChannelType::Wma, probe->dec->sample_rate,
                                                            probe->dec->ch_layout.nb_channels, flags);
                    std::swap(out->fmt, probe->fmt);
                    std::swap(out->dec, probe->dec);
                    std::swap(out->pkt, probe->pkt);
                    std::swap(out->frame, probe->frame);
                    std::swap(out->intr, probe->intr);
                    out->stream = probe->stream;
                    out->readLinkTags(false);
                    out->fileName = address;
                    out->startDecoder();
                    return out;
                }
            }
            return nullptr;
        }

        auto src = std::make_shared<NetSource>();
        src->start(url);
        // The connection and the server's answer (status line and headers) share the
        // connection time-out; the body then has the read time-out too.
        const auto started = SteadyClock::now();
        const auto deadline = started + Ms(waitMs);
        const auto answerDeadline = started + Ms(kConnectTimeoutMs);
        {
            std::unique_lock<std::mutex> lk(src->m);
            while (!src->headersDone && !src->finished) {
                if ((cancel && *cancel) || SteadyClock::now() >= answerDeadline) break;
                src->cv.wait_for(lk, Ms(20));
            }
        }
        std::string line;
        bool headersDone, finished;
        CURLcode rc;
        std::vector<std::string> headers;
        {
            std::lock_guard<std::mutex> g(src->m);
            line = src->statusLine;
            headersDone = src->headersDone;
            finished = src->finished;
            rc = src->result;
            headers = src->headers;
        }
        if (status && !line.empty()) status(line);
        if (!headersDone) {
            src->halt();
            bool timedOut;
            {
                std::lock_guard<std::mutex> g(src->m);
                timedOut = src->timedOut;
            }
            error = (cancel && *cancel) ? ErrFileOpen : timedOut ? ErrTimeout : finished ? curlError(rc) : ErrTimeout;
            return nullptr;
        }
        const int code = statusCode(line);
        if (code >= 400 || (code != 0 && code < 200)) {
            src->halt();
            error = (code == 401 || code == 403) ? ErrDenied : ErrFileOpen;
            return nullptr;
        }
        // A playlist answer: its first network entry.
        const std::string ctype = lower(headerValue(headers, "content-type"));
        std::string path = url.substr(0, url.find_first_of("?#"));
        const bool listType = ctype.find("scpls") != std::string::npos || ctype.find("mpegurl") != std::string::npos ||
                              endsWithNoCase(path, ".pls") || endsWithNoCase(path, ".m3u") || endsWithNoCase(path, ".m3u8");
        if (listType && netPlaylist() != 0) {
            std::string body;
            std::uint8_t buf[4096];
            for (;;) {
                const int n = src->read(buf, sizeof buf, deadline, cancel);
                if (n <= 0) break;
                body.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
                if (body.size() > kPlaylistLimit) break;
            }
            src->halt();
            const std::string entry = firstPlaylistEntry(body);
            if (entry.empty() || depth >= kMaxPlaylistDepth) {
                error = ErrFileFormat;
                return nullptr;
            }
            url = entry;
            continue;
        }

        auto probe = std::make_unique<NetChannel>(ChannelType::Stream, 44100, 2, flags);
        probe->src = src;
        probe->probeLeft = kProbeBytes;
        error = openDecoder(*probe, url, cancel, deadline);
        if (error != 0) {
            // No audio came within the read time-out, whether nothing came or a trickle.
            std::lock_guard<std::mutex> g(src->m);
            if (src->timedOut) error = ErrTimeout;
        }
        if (error != 0) {
            probe->halt();
            return nullptr;
        }
        const bool asf = std::string(probe->fmt->iformat->name).find("asf") != std::string::npos;
        const int rate = probe->dec->sample_rate, chans = probe->dec->ch_layout.nb_channels;
        if (rate <= 0 || chans <= 0 || chans > 32) {
            probe->halt();
            error = ErrFileFormat;
            return nullptr;
        }
        auto out = std::make_shared<NetChannel>(asf ? ChannelType::Wma : typeOf(probe->dec->codec_id), rate, chans, flags);
        out->src = std::move(probe->src);
        std::swap(out->fmt, probe->fmt);
        std::swap(out->avio, probe->avio);
        std::swap(out->dec, probe->dec);
        std::swap(out->pkt, probe->pkt);
        std::swap(out->frame, probe->frame);
        out->stream = probe->stream;
        out->avio->opaque = out.get();
        out->avio->eof_reached = 0; // the probe's limit does not end the stream
        std::swap(out->intr, probe->intr);
        out->ogg = std::string(out->fmt->iformat->name) == "ogg";
        out->fmt->streams[out->stream]->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        out->fmt->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
        out->readLinkTags(false);
        out->fileName = address;
        {
            std::lock_guard<std::mutex> g(out->src->m);
            if (out->src->kbps == 0) {
                const std::int64_t kbps = decoderKbps(*out);
                if (kbps > 0 && kbps < 100000) {
                    out->src->setCapacity(static_cast<std::size_t>(netBufferMs()) * static_cast<std::size_t>(kbps) / 8);
                    out->src->setProgressRate(static_cast<int>(kbps));
                }
            }
        }
        out->src->channel = out;
        // Pre-buffering, when asked for.
        if (const int pct = netPrebuffer(); pct > 0) {
            std::unique_lock<std::mutex> lk(out->src->m);
            while (!out->src->finished && out->src->count * 100 < out->src->cap * static_cast<std::size_t>(pct)) {
                if ((cancel && *cancel) || SteadyClock::now() >= deadline) break;
                out->src->cv.wait_for(lk, Ms(20));
            }
        }
        out->startDecoder();
        return out;
    }
}

std::int64_t urlFilePosition(Channel* ch, FilePosition what) {
    auto* n = dynamic_cast<NetChannel*>(ch);
    return n ? n->position(what) : -1;
}

bool urlTags(Channel* ch, TagKind kind, std::vector<std::string>& tags) {
    auto* n = dynamic_cast<NetChannel*>(ch);
    return n && n->tags(kind, tags);
}

} // namespace platform::sound::detail
