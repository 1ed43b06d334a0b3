// Inside the casting layer: connections, the source protocols and the built-in server.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"

namespace platform::sound::cast {

void setLastError(int code);

// Where the encoded stream goes.
class Sink {
public:
    virtual ~Sink() = default;
    // Sends all bytes; false when the destination failed. Gives up when `stop` turns true.
    virtual bool send(const char* data, size_t size, const std::atomic<bool>& stop) = 0;
    virtual void close() {}
    // What it sends counts as sent to a server (the built-in server's copies do not).
    virtual bool countsAsCast() const { return true; }
    // A connection whose closing by the other end shows on this descriptor (POLLRDHUP), even
    // while nothing is sent; -1 when there is none to watch.
    virtual int watchFd() const { return -1; }
};

class SocketSink : public Sink {
public:
    // A send that moves no byte for this long fails (the connection counts as closed).
    static constexpr int kSendStallMs = 30000;
    explicit SocketSink(int fd) : m_fd(fd) {}
    ~SocketSink() override;
    bool send(const char* data, size_t size, const std::atomic<bool>& stop) override;
    void close() override;
    int watchFd() const override { return m_fd; }

private:
    int m_fd;
    std::atomic<bool> m_closed{false};
};

// The parsed server text of a source connection.
struct CastTarget {
    int kind = 1; // 0 Shoutcast v1, 1 Icecast, 2 Shoutcast v2
    std::string host;
    int port = 8000;
    std::string mount; // Icecast: "/live"
    std::string sid = "1";
    std::string user = "source";
    std::string password;      // Icecast: the password part; Shoutcast: the whole text
};

// What a server answered to a source login (kind as in CastTarget): 0 accepted, CastErrDenied
// for a refused password, CastErrProtocol for anything else. `status` gets the status code of
// an HTTP or ICY answer (0 when there is none).
int loginAnswer(int kind, const std::string& answer, int& status);

// Follows an Ogg stream as it is written: where its pages start, and the header pages of the
// current logical stream (from its first page up to the first page that carries audio), which
// a listener joining later needs before anything else. Bytes that are not pages are skipped.
class OggPages {
public:
    // The next bytes of the stream (stream offsets count every byte fed).
    void feed(const char* data, size_t size);
    const std::string& headers() const { return m_headers; }
    // Stream offset just past the header pages.
    std::int64_t headersEnd() const { return m_headersEnd; }
    // The first complete page starting at or after `offset`; -1 when there is none yet.
    std::int64_t pageStartFrom(std::int64_t offset) const;
    // The start of the last complete page; -1 when there is none.
    std::int64_t lastPageStart() const { return m_starts.empty() ? -1 : m_starts.back(); }
    // Page starts before `offset` are no longer asked for.
    void forgetBefore(std::int64_t offset);

private:
    static constexpr size_t kMaxHeaders = 1u << 20;
    std::string m_buf;         // bytes of an incomplete page
    std::int64_t m_bufAt = 0;  // stream offset of m_buf[0]
    std::string m_headers;
    bool m_inHeaders = false;
    std::int64_t m_headersEnd = 0;
    std::deque<std::int64_t> m_starts;
};

bool parseCastServer(const std::string& server, const std::string& password, CastTarget& t, int& err);
// Opens the source connection and completes the login; the connected socket in `fd`.
bool sourceConnect(const CastTarget& t, const CastInfo& info, int& fd, int& err);
bool sendTitle(const CastTarget& t, const std::string& title, int& err);
bool readIcecastClients(const CastTarget& t, std::string& xml, int& err);

// A TCP connection to host:port within `timeoutMs`; -1 with `err` set.
int tcpConnect(const std::string& host, int port, int timeoutMs, int& err);
// A plain HTTP/1.0 GET; status and body. False when the exchange itself failed.
bool httpGet(const std::string& host, int port, const std::string& pathQuery, const std::string& authUser,
             const std::string& authPassword, int& status, std::string& body, int& err);
std::string base64(const std::string& s);

// The built-in listener server of one encoder.
class Server : public std::enable_shared_from_this<Server> {
public:
    // At most this many connections wait for their request (read by the accepting thread;
    // a thread is started only for a complete request): a new one beyond them lets the one
    // waiting longest go.
    static constexpr int kMaxWaiting = 64;
    static std::shared_ptr<Server> create(EncHandle enc, const ServerInfo& info, ClientProc proc, int& err);
    ~Server();
    // Appends encoded bytes for the listeners.
    void push(const char* data, size_t size);
    void setTitle(const std::string& title);
    int clientCount() const { return m_clients.load(); }
    void stop();

private:
    Server() = default;
    void acceptLoop();
    // A connection whose request has come: served on a thread of its own.
    void startClient(int fd, std::string client, std::string req);
    void serveClient(int fd, const std::string& client, const std::string& req);

    EncHandle m_enc = 0;
    ServerInfo m_info;
    ClientProc m_proc;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptThread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_clients{0};

    std::mutex m_lock; // ring, title, client threads
    std::condition_variable m_cv;
    std::vector<char> m_ring;
    std::int64_t m_total = 0; // bytes pushed so far
    std::string m_title;
    std::uint64_t m_titleSeq = 0;
    int m_running = 0; // client threads still serving (detached; stop() waits for them)
    std::vector<int> m_fds;
    bool m_ogg = false; // Ogg streams: listeners get the header pages and start on a page
    OggPages m_pages;
};

class ServerSink : public Sink {
public:
    explicit ServerSink(std::shared_ptr<Server> s) : m_server(std::move(s)) {}
    bool send(const char* data, size_t size, const std::atomic<bool>&) override {
        m_server->push(data, size);
        return true;
    }
    bool countsAsCast() const override { return false; }

private:
    std::shared_ptr<Server> m_server;
};

} // namespace platform::sound::cast
