// Encoding and casting: command-line encoders fed with raw PCM on their standard input, the
// encoded stream read from their standard output and sent to a Shoutcast or Icecast server
// (our own source clients) or served to listeners by the built-in server.
//
// An encoder is a 32-bit handle (0 = failure, with the calling thread's last error code of
// the sound layer's numbering). Notifications come on a thread of their own, never on the
// thread that called into the encoder, so a notification procedure may stop the encoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::sound::cast {

using EncHandle = std::uint32_t;

// Error codes besides the sound layer's: refused login (49), unreachable or bad address (2),
// time-out (40), a server answer that is not the protocol (48), port in use (46).
enum CastError : int {
    CastErrAddress = 2,
    CastErrHandle = 5,
    CastErrParam = 20,
    CastErrNotAvail = 37, // the server does not take a title for the mount (yet)
    CastErrTimeout = 40,
    CastErrCreate = 44,   // the encoder program could not be started
    CastErrBusy = 46,
    CastErrProtocol = 48,
    CastErrDenied = 49,
};
int lastError();

// Notification statuses.
enum NotifyStatus : int {
    NotifyEncoderEnded = 1,      // the encoder program ended
    NotifyCastClosed = 2,        // the server connection failed
    NotifyCastTimeout = 0x10000, // sending is stalled (informational)
    NotifyFreed = 0x10002,       // the encoder was stopped while its notification was set
};
using NotifyProc = std::function<void(EncHandle encoder, int status)>;

struct EncoderSpec {
    // Program and arguments; empty: no program (statistics-only outputs: the handle only
    // marks the output as running and nothing is encoded).
    std::vector<std::string> argv;
    int bits = 16;      // 16 or 24: signed little-endian PCM written to the program
    int channels = 2;
    int rate = 44100;
    // The program's standard output unbuffered (it is started through coreutils' stdbuf when
    // that is installed): what it writes reaches the reader as it is made. A program that
    // writes through the C library's buffer otherwise holds 4 KiB, seconds of a quiet or
    // low-bitrate stream.
    bool unbufferedOutput = false;
};

// Starts the program (not before; the handle starts paused: write() drops data until
// setPaused(false)). The program runs with this process's nice value. Error 44 when the
// program cannot be started; 20 for a bad spec.
EncHandle encodeStart(const EncoderSpec& spec);
// Converts float frames (spec.channels interleaved) and writes them to the program. With
// timeoutMs -1 it blocks while the program does not read; otherwise it waits at most that
// long and what the program has not taken by then stays with the encoder and goes first at
// the next write or encodeReady (the stream is never cut inside a frame). False when the
// encoder is gone or ended.
bool encodeWrite(EncHandle enc, const float* samples, int frames, int timeoutMs = -1);
// Waits at most timeoutMs until the encoder takes the next write at once: what an earlier
// write left over is written first, then the program's input must have room. False when it
// is still busy (last error 40) or gone (last error 5). Paused encoders and encoders without
// a program are always ready.
bool encodeReady(EncHandle enc, int timeoutMs);
// Milliseconds the program has been taking no input while input was waiting for it (0 while
// it takes what it is given).
std::int64_t encodeInputStalledMs(EncHandle enc);
bool encodeSetPaused(EncHandle enc, bool paused);
// Replaces the notification procedure (empty removes it).
bool encodeSetNotify(EncHandle enc, NotifyProc proc);
// Stops the program, closes the connection or server, and frees the handle. A notification
// procedure still set then gets NotifyFreed (unless the encoder's ending was already
// notified); callers that stop on purpose remove the procedure first.
bool encodeStop(EncHandle enc);
// How an encoder's program ended at encodeFinish.
struct EncodeEnd {
    bool ended = false;  // it ended by itself within the wait (or there was no program)
    bool known = false;  // its end was read: an exit status or a signal
    int exitStatus = 0;  // the exit status, when it exited
    int signal = 0;      // the signal that ended it (0: it exited)
    // True for a program that did its work: it exited with status 0 (or there was none).
    bool succeeded() const { return ended && known && signal == 0 && exitStatus == 0; }
};
// Ends the program's input and lets it finish its file (up to waitMs), then stops as
// encodeStop does. For encoders that write a file themselves: no notification is raised.
// True when the program ended by itself within waitMs (else last error 40, and it is killed);
// `end` then says how it ended, which only the caller can judge.
bool encodeFinish(EncHandle enc, int waitMs, EncodeEnd* end = nullptr);
// Ends an encoder's work from any thread: it takes no more input, and an encodeFinish that
// waits for its program (or is still to come) stops waiting at once and stops the program as
// encodeStop does (`ended` false: the finish failed). False when the handle is gone.
bool encodeAbort(EncHandle enc);
bool encodeIsActive(EncHandle enc);
// Process id of the encoder program (0 when none).
int encodePid(EncHandle enc);
// Bytes of this encoder since its start: what the program produced (read from its output),
// and what went to the server (a server connection; the built-in server counts none).
// -1 for a handle that does not exist (any more).
enum class EncodeCount { Out, Cast };
std::int64_t encodeGetCount(EncHandle enc, EncodeCount which);

// The encoder's input from float samples: NaN as 0, clamped to [-1, 1], scaled to 32767
// (16 bits) or 8388607 (24 bits), rounded to nearest with ties to even, signed little-endian.
// `out` takes count * bits / 8 bytes. packPcm does blocks of 16-bit samples several at a
// time; packPcmOneByOne converts sample by sample and gives the same bytes.
void packPcm(const float* samples, std::size_t count, int bits, char* out);
void packPcmOneByOne(const float* samples, std::size_t count, int bits, char* out);

// ---- Source clients ----------------------------------------------------------------------

struct CastInfo {
    std::string server;   // "host:port" Shoutcast v1, "host:port,sid" v2, "host:port/mount" Icecast
    std::string password; // "password" or "user:password"
    std::string contentType;
    std::string name, url, genre, description; // already in the encoding the server expects
    std::string headers;  // extra header lines, each ending CR LF
    int bitrate = 0;
    bool isPublic = false;
};
// Connects the encoder's output to a server (blocking, about 10 s at most). Error 49 when
// the server refuses the password, 2 when it cannot be reached or the address is bad, 40
// on a time-out, 48 when its answer is not the protocol.
bool castInit(EncHandle enc, const CastInfo& info);
// Sends a title: Icecast /admin/metadata, Shoutcast /admin.cgi, or the built-in server's
// listeners. `title` are the bytes to send (already in the wanted encoding), on one line: each
// line break in it (a run of CR and LF) goes as a blank. Error 37 when
// Icecast answers that the mount takes no title: an Ogg mount before Icecast has read the
// stream's first header page, or a codec whose titles Icecast cannot carry.
bool castSetTitle(EncHandle enc, const std::string& title);
// Icecast listener statistics of the connected mount (the /admin/listclients XML page).
bool castGetStats(EncHandle enc, std::string& xml);
// Server kind of a server text: 0 Shoutcast v1, 1 Icecast, 2 Shoutcast v2.
int castServerKind(const std::string& server);

// ---- Built-in server ---------------------------------------------------------------------

// Called on the server's thread for every connect (true) and disconnect (false); the
// result of a connect allows or refuses the client. `client` is "address:port".
using ClientProc = std::function<bool(EncHandle enc, bool connect, const std::string& client)>;
struct ServerInfo {
    int port = 0;
    bool localOnly = false;   // bind 127.0.0.1 instead of every address
    int bufferBytes = 65536;  // kept for slow listeners, beyond the burst
    int burstBytes = 65536;   // sent at once to a new listener
    bool meta = true;         // ICY metadata for listeners that ask for it
    std::string contentType;
    std::string name, genre, url; // ICY headers
    int bitrate = 0;
};
bool serverInit(EncHandle enc, const ServerInfo& info, ClientProc proc);
// Listeners connected now.
int serverClientCount(EncHandle enc);

// ---- Intro and helpers -------------------------------------------------------------------

// Percent-encodes bytes for a query value (unreserved characters stay).
std::string urlEncode(const std::string& bytes);
// Masks the value of any "pass=" parameter and any user:password@ in a URL.
std::string maskUrl(const std::string& url);

} // namespace platform::sound::cast
