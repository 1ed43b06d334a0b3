#include "encoder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "castnet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern char** environ;

namespace platform::sound::cast {

namespace {
thread_local int tlsError = 0;
bool fail(int code) {
    tlsError = code;
    return false;
}
} // namespace

int lastError() { return tlsError; }
void setLastError(int code) { tlsError = code; }

// ---- PCM for the encoder's input ---------------------------------------------------------

void packPcmOneByOne(const float* samples, std::size_t count, int bits, char* out) {
    const int bytes = bits / 8;
    for (std::size_t i = 0; i < count; ++i) {
        float v = samples[i];
        if (!(v == v)) v = 0.0f; // NaN
        v = std::clamp(v, -1.0f, 1.0f);
        if (bytes == 2) {
            const int s = int(std::lrintf(v * 32767.0f));
            *out++ = char(s & 0xff);
            *out++ = char((s >> 8) & 0xff);
        } else {
            const int s = int(std::lrint(double(v) * 8388607.0));
            *out++ = char(s & 0xff);
            *out++ = char((s >> 8) & 0xff);
            *out++ = char((s >> 16) & 0xff);
        }
    }
}

void packPcm(const float* samples, std::size_t count, int bits, char* out) {
    std::size_t done = 0;
#if defined(__SSE2__)
    if (bits == 16) {
        // Eight samples a step: NaN to 0, clamped, scaled and rounded by the current rounding
        // mode (to nearest, ties to even: what lrintf does), then packed to little-endian
        // 16-bit (the values already fit, so the saturating pack changes none).
        const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
        auto scaled = [&](const float* p) {
            __m128 v = _mm_loadu_ps(p);
            v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
            v = _mm_min_ps(_mm_max_ps(v, lo), hi);
            return _mm_cvtps_epi32(_mm_mul_ps(v, scale));
        };
        for (; done + 8 <= count; done += 8) {
            const __m128i a = scaled(samples + done), b = scaled(samples + done + 4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done * 2), _mm_packs_epi32(a, b));
        }
    }
#endif
    packPcmOneByOne(samples + done, count - done, bits, out + done * std::size_t(bits / 8));
}

// ---- The encoder object -------------------------------------------------------------------

struct Encoder {
    EncHandle handle = 0;
    EncoderSpec spec;
    pid_t pid = 0;
    int inFd = -1;
    int outFd = -1;
    std::atomic<bool> paused{true};
    std::atomic<bool> stopping{false};
    std::atomic<bool> aborted{false};  // encodeAbort: a finish does not wait for the program
    std::atomic<bool> notified{false};
    std::atomic<std::int64_t> countOut{0};  // bytes read from the program
    std::atomic<std::int64_t> countCast{0}; // bytes sent to a server connection
    std::mutex m;        // notify, sink, target, server
    std::mutex writeM;   // one writer at a time on the program's input (and inPending)
    std::mutex sendM;    // keeps the stream's bytes in order on their way to the sink
    NotifyProc notify;
    int pendingStatus = 0; // a failure seen while no procedure was set
    std::shared_ptr<Sink> sink;
    std::string pending; // output read before a sink was set
    std::shared_ptr<CastTarget> target;
    std::shared_ptr<Server> server;
    std::thread reader;
    std::string inPending; // converted input the program has not taken yet (under writeM)
    // Steady-clock ms since when input has been waiting for a program that takes none (0: it
    // takes what it is given).
    std::atomic<std::int64_t> inBlockedSince{0};
    // The reader's pause between reads; stop() cuts it short.
    std::mutex pauseM;
    std::condition_variable pauseCv;

    void wakeReader() {
        { std::lock_guard lock(pauseM); }
        pauseCv.notify_all();
    }

    void fireNotify(int status);
    void readLoop();
};

namespace {
std::mutex gRegLock;
std::map<EncHandle, std::shared_ptr<Encoder>> gEncoders;
EncHandle gNextHandle = 0x40000000u;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void markBlocked(Encoder& e) {
    std::int64_t none = 0;
    e.inBlockedSince.compare_exchange_strong(none, std::max<std::int64_t>(1, steadyMs()));
}

// Writes the encoder's pending input (the caller holds writeM): 1 all written, 0 the time
// ran out first (timeoutMs >= 0), -1 the program's input failed or the encoder stops. The
// input is non-blocking; a wait polls in short steps so that a stop is seen at once.
int writePending(Encoder& e, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    size_t off = 0;
    int result = 1;
    while (off < e.inPending.size()) {
        if (e.inFd < 0 || e.stopping) {
            result = -1;
            break;
        }
        const ssize_t w = ::write(e.inFd, e.inPending.data() + off, e.inPending.size() - off);
        if (w > 0) {
            off += size_t(w);
            e.inBlockedSince = 0;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            markBlocked(e);
            int wait = 100;
            if (timeoutMs >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    result = 0;
                    break;
                }
                wait = int(std::min<std::int64_t>(wait, left));
            }
            pollfd p{e.inFd, POLLOUT, 0};
            ::poll(&p, 1, wait); // an error shows in the next write
            continue;
        }
        result = -1;
        break;
    }
    e.inPending.erase(0, off);
    return result;
}

std::shared_ptr<Encoder> find(EncHandle h) {
    std::lock_guard lock(gRegLock);
    auto it = gEncoders.find(h);
    if (it == gEncoders.end()) return nullptr;
    return it->second;
}

// coreutils' stdbuf, found in an absolute folder of PATH ("" when it is not installed).
const std::string& stdbufProgram() {
    static const std::string path = [] {
        const char* env = getenv("PATH");
        const std::string dirs = env && *env ? env : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string dir = dirs.substr(at, end - at);
            at = end + 1;
            if (dir.empty() || dir[0] != '/') continue;
            const std::string file = dir + "/stdbuf";
            if (access(file.c_str(), X_OK) == 0) return file;
        }
        return std::string();
    }();
    return path;
}

void ignoreSigPipe() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}
} // namespace

void Encoder::fireNotify(int status) {
    if (status != NotifyCastTimeout && notified.exchange(true)) return;
    NotifyProc proc;
    {
        std::lock_guard lock(m);
        proc = notify;
        if (!proc && status != NotifyCastTimeout) pendingStatus = status;
    }
    if (!proc || stopping) return;
    const EncHandle h = handle;
    std::thread([proc, h, status] { proc(h, status); }).detach();
}

// Encoders write their stream a frame or a page at a time (lame --flush: about 38 writes a
// second at 44.1 kHz). The reader takes what has come after a pause, so that one wake-up and
// one send carry a quarter of a second of frames: a send to a server costs about as much as the
// encoder's own work on a quarter second of audio, and a stopped station sends all the time.
// Listeners' buffers hold seconds; the pipe holds far more than a pause's worth of any stream.
constexpr auto kReadPause = std::chrono::milliseconds(250);
// How often a reader waiting for output looks again for a connection to watch (the connection
// is made after the program started).
constexpr int kWatchMs = 250;

void Encoder::readLoop() {
    std::vector<char> buf(65536);
    bool first = true;
    for (;;) {
        if (!first && !stopping) {
            std::unique_lock lock(pauseM);
            pauseCv.wait_for(lock, kReadPause, [this] { return stopping.load(); });
        }
        first = false;
        // Waits for the program's output, watching the connection meanwhile: a program may
        // write nothing for longer than a server waits for a source (one that hangs, or makes
        // almost nothing of what it is fed), and a server that closes the connection then is
        // noticed now, not at a send that may not come.
        for (;;) {
            std::shared_ptr<Sink> watched;
            {
                std::lock_guard lock(m);
                watched = sink;
            }
            const int peer = watched ? watched->watchFd() : -1;
            pollfd p[2] = {{outFd, POLLIN, 0}, {peer, POLLRDHUP, 0}};
            const int r = ::poll(p, peer >= 0 ? 2 : 1, kWatchMs);
            if (r < 0 && errno != EINTR) break; // the read says what failed
            if (r > 0 && peer >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
                if (!stopping) fireNotify(NotifyCastClosed);
                return;
            }
            if (r > 0 && p[0].revents) break;
        }
        const ssize_t n = ::read(outFd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!stopping) fireNotify(NotifyEncoderEnded);
            return;
        }
        countOut += n;
        std::lock_guard order(sendM);
        std::shared_ptr<Sink> s;
        std::string early;
        {
            std::lock_guard lock(m);
            s = sink;
            if (!s) {
                // Output before the connection stands (the stream headers some encoders write
                // at once) waits for it.
                if (pending.size() < (1u << 20)) pending.append(buf.data(), size_t(n));
                continue;
            }
            early.swap(pending);
        }
        if (!early.empty() && !s->send(early.data(), early.size(), stopping)) {
            if (!stopping) fireNotify(NotifyCastClosed);
            return;
        }
        if (s->countsAsCast()) countCast += std::int64_t(early.size());
        if (!s->send(buf.data(), size_t(n), stopping)) {
            if (!stopping) fireNotify(NotifyCastClosed);
            return;
        }
        if (s->countsAsCast()) countCast += n;
    }
}

EncHandle encodeStart(const EncoderSpec& spec) {
    ignoreSigPipe();
    if ((spec.bits != 16 && spec.bits != 24) || spec.channels < 1 || spec.channels > 8 || spec.rate < 1000)
        return fail(CastErrParam), 0;
    auto e = std::make_shared<Encoder>();
    e->spec = spec;
    if (!spec.argv.empty()) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return fail(CastErrCreate), 0;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return fail(CastErrCreate), 0;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) posix_spawn_file_actions_adddup2(&fa, devnull, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &def);
        // A process group of its own: a stop reaches what the program started in turn (a
        // script's commands), which would otherwise hold its output open.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        std::vector<std::string> argv = spec.argv;
        // stdbuf runs the program in its own process (same id) with the setting in place.
        if (spec.unbufferedOutput && !stdbufProgram().empty()) argv.insert(argv.begin(), {stdbufProgram(), "-o0"});
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (devnull >= 0) close(devnull);
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            close(in[1]);
            close(out[0]);
            return fail(CastErrCreate), 0;
        }
        // The program runs at the player's own priority.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (errno == 0) setpriority(PRIO_PROCESS, id_t(pid), nice);
        e->pid = pid;
        // Our end of the program's input does not block: writes wait in short polled steps,
        // so no thread is held by a program that stops reading.
        fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
        e->inFd = in[1];
        e->outFd = out[0];
    }
    {
        std::lock_guard lock(gRegLock);
        e->handle = ++gNextHandle;
        gEncoders[e->handle] = e;
    }
    if (e->outFd >= 0) e->reader = std::thread([e] { e->readLoop(); });
    tlsError = 0;
    return e->handle;
}

bool encodeWrite(EncHandle enc, const float* samples, int frames, int timeoutMs) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    if (e->paused || e->inFd < 0 || frames <= 0) return true;
    std::lock_guard lock(e->writeM);
    if (e->inFd < 0 || e->stopping) return fail(CastErrHandle);
    const size_t n = size_t(frames) * size_t(e->spec.channels);
    const size_t at = e->inPending.size();
    e->inPending.resize(at + n * size_t(e->spec.bits / 8));
    packPcm(samples, n, e->spec.bits, e->inPending.data() + at);
    if (writePending(*e, timeoutMs) < 0) return fail(CastErrHandle);
    return true;
}

bool encodeReady(EncHandle enc, int timeoutMs) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    if (e->paused || e->inFd < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    std::lock_guard lock(e->writeM);
    if (e->inFd < 0 || e->stopping) return fail(CastErrHandle);
    const int r = writePending(*e, timeoutMs);
    if (r < 0) return fail(CastErrHandle);
    if (r == 0) return fail(CastErrTimeout);
    for (;;) {
        if (e->stopping) return fail(CastErrHandle);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{e->inFd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(std::clamp<std::int64_t>(left, 0, 100)));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return fail(CastErrHandle);
        if (n > 0 && (p.revents & POLLOUT)) {
            e->inBlockedSince = 0;
            tlsError = 0;
            return true;
        }
        markBlocked(*e);
        if (left <= 0) return fail(CastErrTimeout);
    }
}

std::int64_t encodeInputStalledMs(EncHandle enc) {
    auto e = find(enc);
    if (!e) return 0;
    const std::int64_t since = e->inBlockedSince.load();
    return since ? std::max<std::int64_t>(0, steadyMs() - since) : 0;
}

bool encodeSetPaused(EncHandle enc, bool paused) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    e->paused = paused;
    return true;
}

bool encodeSetNotify(EncHandle enc, NotifyProc proc) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    int pending = 0;
    {
        std::lock_guard lock(e->m);
        e->notify = std::move(proc);
        if (e->notify) std::swap(pending, e->pendingStatus);
    }
    if (pending && !e->stopping) {
        NotifyProc p;
        {
            std::lock_guard lock(e->m);
            p = e->notify;
        }
        const EncHandle h = e->handle;
        std::thread([p, h, pending] { p(h, pending); }).detach();
    }
    return true;
}

bool encodeIsActive(EncHandle enc) {
    auto e = find(enc);
    return e && !e->notified && !e->stopping;
}

int encodePid(EncHandle enc) {
    auto e = find(enc);
    return e ? int(e->pid) : 0;
}

std::int64_t encodeGetCount(EncHandle enc, EncodeCount which) {
    auto e = find(enc);
    if (!e) return -1;
    return which == EncodeCount::Out ? e->countOut.load() : e->countCast.load();
}

bool encodeFinish(EncHandle enc, int waitMs, EncodeEnd* end) {
    EncodeEnd result;
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    {
        std::lock_guard lock(e->m);
        e->notify = nullptr; // a finish is no freeing: nothing is told
    }
    const auto start = std::chrono::steady_clock::now();
    {
        // What a timed write left over goes first; then the input ends.
        std::lock_guard lock(e->writeM);
        if (e->inFd >= 0) {
            writePending(*e, waitMs);
            close(e->inFd);
        }
        e->inFd = -1;
    }
    e->stopping = true;
    e->wakeReader();
    if (e->pid > 0) {
        int status = 0;
        const int left = waitMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        for (int waited = 0; waited < left && !e->aborted; waited += 5) {
            const pid_t r = waitpid(e->pid, &status, WNOHANG);
            if (r == e->pid || r < 0) {
                // Reaped here: its status (none when somebody else reaped it).
                result.known = r == e->pid && (WIFEXITED(status) || WIFSIGNALED(status));
                result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
                result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                e->pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        result.known = true; // no program: nothing that could fail
    }
    // A program that has not ended by itself (a hung disk, a stopped process) is killed by
    // the stop: the finish failed.
    result.ended = e->pid <= 0;
    encodeStop(enc);
    if (end) *end = result;
    if (!result.ended) return fail(CastErrTimeout);
    return true;
}

bool encodeAbort(EncHandle enc) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    e->aborted = true;
    e->stopping = true; // a write waiting for the program's input gives up
    e->wakeReader();
    return true;
}

bool encodeStop(EncHandle enc) {
    std::shared_ptr<Encoder> e;
    {
        std::lock_guard lock(gRegLock);
        auto it = gEncoders.find(enc);
        if (it == gEncoders.end()) return fail(CastErrHandle);
        e = it->second;
        gEncoders.erase(it);
    }
    e->stopping = true;
    e->wakeReader();
    std::shared_ptr<Sink> sink;
    std::shared_ptr<Server> server;
    NotifyProc freed; // a procedure still set hears that the encoder was freed
    {
        std::lock_guard lock(e->m);
        freed = std::move(e->notify);
        e->notify = nullptr;
        sink = e->sink;
        server = e->server;
    }
    if (sink) sink->close();
    // The program's group (its id is the program's, which is not reaped before the signals).
    if (e->pid > 0) ::kill(-e->pid, SIGTERM);
    {
        std::lock_guard lock(e->writeM);
        if (e->inFd >= 0) close(e->inFd);
        e->inFd = -1;
    }
    // The program goes before its output reader is joined: a program that does not end on
    // SIGTERM (a stopped one, one that ignores it) would hold the reader's read for ever.
    if (e->pid > 0) {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(e->pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (waitpid(e->pid, &status, WNOHANG) == 0) {
            ::kill(-e->pid, SIGKILL);
            waitpid(e->pid, &status, 0);
        }
        e->pid = 0;
    }
    if (e->reader.joinable()) e->reader.join();
    if (e->outFd >= 0) close(e->outFd);
    e->outFd = -1;
    if (server) server->stop();
    // One notification per encoder: none when an ending was already reported.
    if (freed && !e->notified.exchange(true)) std::thread([freed, enc] { freed(enc, NotifyFreed); }).detach();
    tlsError = 0;
    return true;
}

// ---- Casting --------------------------------------------------------------------------------

int castServerKind(const std::string& server) {
    const auto colon = server.find(':');
    if (colon == std::string::npos) return 1;
    if (server.find('/', colon) != std::string::npos) return 1;
    if (server.find(',') != std::string::npos) return 2;
    return 0;
}

bool castInit(EncHandle enc, const CastInfo& info) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    auto target = std::make_shared<CastTarget>();
    int err = 0;
    if (!parseCastServer(info.server, info.password, *target, err)) return fail(err);
    int fd = -1;
    if (!sourceConnect(*target, info, fd, err)) return fail(err);
    auto sink = std::make_shared<SocketSink>(fd);
    {
        // What the program wrote before the connection stood (the stream's header pages)
        // goes out now: the server knows the stream's format before the first audio comes.
        std::lock_guard order(e->sendM);
        std::string early;
        {
            std::lock_guard lock(e->m);
            e->sink = sink;
            e->target = target;
            early.swap(e->pending);
        }
        // A failed send here fails the reader's next one, which reports the closed connection.
        if (!early.empty() && sink->send(early.data(), early.size(), e->stopping)) e->countCast += std::int64_t(early.size());
    }
    tlsError = 0;
    return true;
}

namespace {

// A stream title is one line wherever it goes (a listener's ICY block, a server's request):
// each line break (a run of CR and LF) becomes a blank.
std::string titleLine(const std::string& title) {
    std::string out;
    out.reserve(title.size());
    bool lineBreak = false;
    for (const char c : title) {
        if (c == '\r' || c == '\n') {
            lineBreak = true;
            continue;
        }
        if (lineBreak) out += ' ';
        lineBreak = false;
        out += c;
    }
    if (lineBreak) out += ' ';
    return out;
}

} // namespace

bool castSetTitle(EncHandle enc, const std::string& rawTitle) {
    const std::string title = titleLine(rawTitle);
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    std::shared_ptr<CastTarget> target;
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(e->m);
        target = e->target;
        server = e->server;
    }
    if (server) {
        server->setTitle(title);
        tlsError = 0;
        return true;
    }
    if (!target) return fail(CastErrHandle);
    int err = 0;
    if (!sendTitle(*target, title, err)) return fail(err);
    tlsError = 0;
    return true;
}

bool castGetStats(EncHandle enc, std::string& xml) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    std::shared_ptr<CastTarget> target;
    {
        std::lock_guard lock(e->m);
        target = e->target;
    }
    if (!target || target->kind != 1) return fail(CastErrHandle);
    int err = 0;
    if (!readIcecastClients(*target, xml, err)) return fail(err);
    tlsError = 0;
    return true;
}

bool serverInit(EncHandle enc, const ServerInfo& info, ClientProc proc) {
    auto e = find(enc);
    if (!e) return fail(CastErrHandle);
    if (info.port <= 0 || info.port > 65535) return fail(CastErrParam);
    int err = 0;
    auto server = Server::create(enc, info, std::move(proc), err);
    if (!server) return fail(err);
    {
        std::lock_guard order(e->sendM);
        std::string early;
        {
            std::lock_guard lock(e->m);
            e->server = server;
            e->sink = std::make_shared<ServerSink>(server);
            early.swap(e->pending);
        }
        if (!early.empty()) server->push(early.data(), early.size());
    }
    tlsError = 0;
    return true;
}

int serverClientCount(EncHandle enc) {
    auto e = find(enc);
    if (!e) return -1;
    std::lock_guard lock(e->m);
    return e->server ? e->server->clientCount() : -1;
}

} // namespace platform::sound::cast
