// The remote-control server's life, its connections (plain or TLS), the password rule, the
// command lines and the dispatcher of GET actions.
#include "cv_remote.h"
#include "cv_remote_actions.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QDateTime>
#include <QFileInfo>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_report_types.h"
#include "cv_utils_commands.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "mainthread.h"
#include "service_hooks.h"

namespace cv_remote {

namespace {

constexpr int kSocketTimeoutSec = 5;
constexpr int kListenBacklog = SOMAXCONN;
constexpr size_t kSmallAnswerBytes = 16 * 1024; // well inside a loopback socket's send buffer

// The password copy and its lock.
std::mutex& PasswordLock() {
    static std::mutex m;
    return m;
}
QString g_password;

std::atomic<bool> g_stopping{false};
std::atomic<int> g_pending{0};

// Set on the accepting thread while it closes a connection beyond the limit.
thread_local bool tl_reject = false;
// The status line's text of the answer being sent on this thread (empty: the standard one).
thread_local std::string tl_reason;

// Replaces the text of the status line at the start of the header block.
std::string WithReason(const char* ptr, size_t size) {
    std::string block(ptr, size);
    if (block.compare(0, 9, "HTTP/1.1 ") != 0 || block.size() < 13) return block;
    const size_t eol = block.find("\r\n");
    if (eol == std::string::npos) return block;
    block.replace(13, eol - 13, tl_reason);
    return block;
}

QString OpenSslError() {
    QString msg;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!msg.isEmpty()) msg += QStringLiteral("; ");
        msg += QString::fromLatin1(buf);
    }
    return msg.isEmpty() ? QStringLiteral("unknown error") : msg;
}

// Frees this connection thread's place among the connections served (see TConnectionPool).
void ReleaseConnectionSlot();

// One request on one socket, read and written directly or through TLS.
class TConnectionStream : public httplib::Stream {
public:
    TConnectionStream(int AFd, SSL* ASsl) : FFd(AFd), FSsl(ASsl) {}
    bool is_readable() const override {
        if (FBufPos < FBufLen) return true;
        if (FSsl && SSL_pending(FSsl) > 0) return true;
        timeval tv{kSocketTimeoutSec, 0};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(FFd, &set);
        return ::select(FFd + 1, &set, nullptr, nullptr, &tv) > 0;
    }
    bool is_writable() const override {
        timeval tv{kSocketTimeoutSec, 0};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(FFd, &set);
        return ::select(FFd + 1, nullptr, &set, nullptr, &tv) > 0;
    }
    // The request line and headers are read a byte at a time: they come from a buffer that
    // one receive fills, not from a system call per byte.
    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (FBufPos == FBufLen) {
            if (size >= sizeof FBuf) return Receive(ptr, size);
            const ssize_t n = Receive(FBuf, sizeof FBuf);
            if (n <= 0) return n;
            FBufPos = 0;
            FBufLen = size_t(n);
        }
        const size_t take = std::min(size, FBufLen - FBufPos);
        std::memcpy(ptr, FBuf + FBufPos, take);
        FBufPos += take;
        return ssize_t(take);
    }
    // The answer's header block is held back and goes out with the first piece of the body
    // (or at Flush), so a small answer leaves in one send and one segment. An interim
    // "100 Continue" goes out at once: the client waits for it before sending its body.
    ssize_t write(const char* ptr, size_t size) override {
        std::string block;
        if (!tl_reason.empty()) {
            block = WithReason(ptr, size);
            tl_reason.clear();
        }
        const char* data = block.empty() ? ptr : block.data();
        const size_t len = block.empty() ? size : block.size();
        if (!FHeaderDone && IsFinalHeaderBlock(data, len)) {
            FHeaderDone = true;
            FHeld.assign(data, len);
            return ssize_t(size);
        }
        if (!FHeld.empty()) {
            const std::string held = std::move(FHeld);
            FHeld.clear();
            ReleaseBeforeLastSend(held.size() + len);
            return SendAll(held.data(), held.size(), data, len) ? ssize_t(size) : -1;
        }
        if (!block.empty()) return SendAll(data, len, nullptr, 0) ? ssize_t(size) : -1;
        return WriteRaw(ptr, size);
    }
    // Sends a header block still held back (an answer without a body).
    bool Flush() {
        if (FHeld.empty()) return true;
        const std::string held = std::move(FHeld);
        FHeld.clear();
        ReleaseBeforeLastSend(held.size());
        return SendAll(held.data(), held.size(), nullptr, 0);
    }
    ssize_t WriteRaw(const char* ptr, size_t size) {
        if (FSsl) {
            const int n = SSL_write(FSsl, ptr, int(std::min<size_t>(size, INT32_MAX)));
            return n > 0 ? n : -1;
        }
        ssize_t n;
        do n = ::send(FFd, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return FFd; }

private:
    ssize_t Receive(char* ptr, size_t size) {
        if (FSsl) {
            const int n = SSL_read(FSsl, ptr, int(std::min<size_t>(size, INT32_MAX)));
            return n > 0 ? n : -1;
        }
        ssize_t n;
        do n = ::recv(FFd, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    // A small answer leaves in one send that does not wait for the client, so its place is
    // freed just before: a client that reads it and comes straight back with its next request
    // must find the place free, not be closed at once. A larger answer keeps its place until
    // it is sent.
    static void ReleaseBeforeLastSend(size_t ABytes) {
        if (ABytes <= kSmallAnswerBytes) ReleaseConnectionSlot();
    }
    static bool IsFinalHeaderBlock(const char* ptr, size_t size) {
        return size >= 16 && std::memcmp(ptr, "HTTP/1.", 7) == 0 && ptr[9] != '1' &&
               std::memcmp(ptr + size - 4, "\r\n\r\n", 4) == 0;
    }
    // Both pieces in full: one gathered send in plain HTTP, one TLS record through OpenSSL.
    bool SendAll(const char* A, size_t ALen, const char* B, size_t BLen) {
        if (FSsl) {
            std::string all;
            all.reserve(ALen + BLen);
            all.append(A, ALen);
            if (B) all.append(B, BLen);
            for (size_t off = 0; off < all.size();) {
                const ssize_t n = WriteRaw(all.data() + off, all.size() - off);
                if (n <= 0) return false;
                off += size_t(n);
            }
            return true;
        }
        iovec iov[2] = {{const_cast<char*>(A), ALen}, {const_cast<char*>(B), B ? BLen : 0}};
        int first = 0;
        while (first < 2) {
            msghdr msg{};
            msg.msg_iov = iov + first;
            msg.msg_iovlen = size_t(2 - first);
            const ssize_t n = ::sendmsg(FFd, &msg, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return iov[0].iov_len + iov[1].iov_len == 0;
            size_t left = size_t(n);
            while (first < 2 && left >= iov[first].iov_len) left -= iov[first++].iov_len;
            if (first < 2) {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
            while (first < 2 && iov[first].iov_len == 0) ++first;
        }
        return true;
    }
    // Numeric address and port of either end, as the request's remote and local address.
    void Address(bool APeer, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int rc = APeer ? ::getpeername(FFd, reinterpret_cast<sockaddr*>(&addr), &len)
                             : ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) return;
        char host[INET6_ADDRSTRLEN];
        if (addr.ss_family == AF_INET) {
            const auto* a4 = reinterpret_cast<const sockaddr_in*>(&addr);
            if (!::inet_ntop(AF_INET, &a4->sin_addr, host, sizeof host)) return;
            port = ntohs(a4->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&addr);
            if (!::inet_ntop(AF_INET6, &a6->sin6_addr, host, sizeof host)) return;
            port = ntohs(a6->sin6_port);
        } else {
            return;
        }
        ip = host;
    }
    int FFd;
    SSL* FSsl;
    char FBuf[4096];
    size_t FBufPos = 0, FBufLen = 0;
    std::string FHeld;        // the answer's header block, not sent yet
    bool FHeaderDone = false; // the answer's header block has been written
};

// The server: every connection is served once (no keep-alive) on a connection thread, in TLS
// when a context is set.
class TRemoteHttpServer : public httplib::Server {
public:
    SSL_CTX* Ctx = nullptr; // owned by the server state

private:
    bool process_and_close_socket(socket_t sock) override {
        if (tl_reject) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
        // Not inherited by programs the player starts (they would hold the connection open).
        // Close-on-exec is the only descriptor flag, so it is set without reading the others.
        // The receive and send timeouts were set on the socket when it was accepted.
        ::fcntl(sock, F_SETFD, FD_CLOEXEC);
        bool ok = false;
        bool closed = false;
        SetCurrentRequest(TRequestInfo{false, Ctx != nullptr});
        if (Ctx) {
            if (SSL* ssl = SSL_new(Ctx)) {
                SSL_set_fd(ssl, sock);
                if (SSL_accept(ssl) == 1) {
                    TConnectionStream strm(sock, ssl);
                    ok = process_request(strm, true, closed, nullptr);
                    if (!strm.Flush()) ok = false;
                    SSL_shutdown(ssl);
                }
                SSL_free(ssl);
            }
            ERR_clear_error();
        } else {
            TConnectionStream strm(sock, nullptr);
            ok = process_request(strm, true, closed, nullptr);
            if (!strm.Flush()) ok = false;
        }
        // The answer is complete: before the client can see the connection end (and come
        // back with its next request), its place counts as free again.
        ReleaseConnectionSlot();
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

// At most kMaxConnections connection threads; a connection beyond them is closed at once on
// the accepting thread.
class TConnectionPool : public httplib::TaskQueue {
public:
    TConnectionPool() {
        for (int i = 0; i < kMaxConnections; ++i) FThreads.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lk(FLock);
        if (FBusy >= kMaxConnections || FShutdown) {
            lk.unlock();
            tl_reject = true;
            fn();
            tl_reject = false;
            return;
        }
        ++FBusy;
        FJobs.push_back(std::move(fn));
        lk.unlock();
        FWake.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> g(FLock);
            FShutdown = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            if (t.joinable()) t.join();
    }

    // A connection's place is freed once its answer is complete (ReleaseConnectionSlot),
    // else when its job ends.
    void Release() {
        if (!tl_slotHeld) return;
        tl_slotHeld = false;
        std::lock_guard<std::mutex> g(FLock);
        --FBusy;
    }
    static thread_local TConnectionPool* tl_pool;

private:
    static thread_local bool tl_slotHeld;
    void Work() {
        tl_pool = this;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lk(FLock);
                FWake.wait(lk, [this] { return FShutdown || !FJobs.empty(); });
                if (FJobs.empty()) return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            tl_slotHeld = true;
            job();
            Release();
        }
    }
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FJobs;
    std::vector<std::thread> FThreads;
    int FBusy = 0;
    bool FShutdown = false;
};
thread_local TConnectionPool* TConnectionPool::tl_pool = nullptr;
thread_local bool TConnectionPool::tl_slotHeld = false;

void ReleaseConnectionSlot() {
    if (TConnectionPool::tl_pool) TConnectionPool::tl_pool->Release();
}

struct TServerState {
    std::unique_ptr<TRemoteHttpServer> Server;
    SSL_CTX* Ctx = nullptr;
    std::thread Listener;
    std::atomic<bool> ListenDone{false};
    int Port = 0;
    int ListenFd = -1; // the listening socket, owned by the server
    bool LocalOnly = false;
    QString CertStamp;
    ~TServerState() {
        if (Ctx) SSL_CTX_free(Ctx);
    }
};
std::unique_ptr<TServerState> g_server;

QString CertFile(const char* AName) { return com_settings::DataFolder() + QLatin1String(AName); }

// What the certificate files look like now: a change recreates the server.
QString CertStamp() {
    QString s;
    for (const char* name : {"cert.pem", "cert.key", "root.pem"}) {
        const QFileInfo fi(CertFile(name));
        s += fi.exists() ? QStringLiteral("%1:%2:%3;").arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch()).arg(name)
                         : QStringLiteral("-;");
    }
    return s;
}

// The TLS context from cert.pem, cert.key and root.pem; raises with the reason.
SSL_CTX* CreateTlsContext() {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw std::runtime_error(("Unable to create the TLS context: " + OpenSslError()).toStdString());
    const auto fail = [ctx](const QString& AWhat) {
        const QString why = OpenSslError();
        SSL_CTX_free(ctx);
        throw std::runtime_error((AWhat + QStringLiteral(": ") + why).toStdString());
    };
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    const QByteArray cert = QFile::encodeName(CertFile("cert.pem"));
    const QByteArray key = QFile::encodeName(CertFile("cert.key"));
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1) fail(QStringLiteral("Unable to read cert.pem"));
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1)
        fail(QStringLiteral("Unable to read cert.key"));
    if (SSL_CTX_check_private_key(ctx) != 1) fail(QStringLiteral("cert.key does not match cert.pem"));
    const QString root = CertFile("root.pem");
    if (QFileInfo::exists(root)) {
        // Chain certificates sent to clients; no client is asked for a certificate.
        BIO* bio = BIO_new_file(QFile::encodeName(root).constData(), "r");
        if (!bio) fail(QStringLiteral("Unable to read root.pem"));
        int added = 0;
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            const bool ok = SSL_CTX_add1_chain_cert(ctx, x) == 1;
            X509_free(x);
            if (!ok) {
                BIO_free(bio);
                fail(QStringLiteral("Unable to use root.pem"));
            }
            ++added;
        }
        BIO_free(bio);
        if (added == 0) fail(QStringLiteral("Unable to read root.pem"));
        ERR_clear_error(); // the end of the file reads as an error
    }
    return ctx;
}

bool ConstantTimeEquals(const QByteArray& A, const QByteArray& B) {
    // Length differences are not hidden; the contents are compared in full.
    unsigned char diff = A.size() == B.size() ? 0 : 1;
    const qsizetype n = std::max(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char a = i < A.size() ? uchar(A[i]) : 0;
        const unsigned char b = i < B.size() ? uchar(B[i]) : 0;
        diff |= a ^ b;
    }
    return diff == 0;
}

bool IsLoopback(const std::string& AAddr) {
    return AAddr == "127.0.0.1" || AAddr == "::1" || AAddr == "::ffff:127.0.0.1";
}

// Answers up to this size are copied into the response and leave with their header block.
constexpr qsizetype kWholeBodyBytes = 1 << 20;

void Send(const TAnswer& A, httplib::Response& res) {
    res.status = A.Status;
    if (!A.Post) res.set_header("Access-Control-Allow-Origin", "*");
    tl_reason.clear();
    if (!A.Reason.isEmpty()) {
        // One line of printable text.
        for (const char c : A.Reason) tl_reason += (uchar(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
    if (A.Kind == TAnswer::akEmpty && A.Body.isEmpty()) return;
    QByteArray type = A.ContentType;
    if (type.isEmpty()) type = A.Post ? "text/plain" : "text/plain; charset=UTF-8";
    if (A.Body.size() <= kWholeBodyBytes) {
        res.set_content(A.Body.constData(), size_t(A.Body.size()), type.constData());
        return;
    }
    // A large answer (a library listing of tens of megabytes) goes out in pieces straight from
    // the answer, which the provider shares: no second copy of it in the response.
    const QByteArray body = A.Body;
    res.set_content_provider(size_t(body.size()), type.toStdString(),
                             [body](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                 return ASink.write(body.constData() + AOffset,
                                                    std::min(ALength, size_t(kWholeBodyBytes)));
                             });
}

// The header block is capped: httplib caps single lines only.
bool HeadersTooLarge(const httplib::Request& req) {
    size_t total = 0;
    for (const auto& [k, v] : req.headers) total += k.size() + v.size() + 4;
    return total > size_t(kMaxHeaderBytes);
}

void InstallHandlers(TRemoteHttpServer& S) {
    S.set_keep_alive_max_count(1);
    S.set_read_timeout(kSocketTimeoutSec, 0);
    S.set_write_timeout(kSocketTimeoutSec, 0);
    const TPlayerIni* ini = com_settings::PlayerIni();
    const qint64 maxBody = ini ? qint64(ini->RemoteMaxPostSizeKB) * 1024 : qint64(50) * 1024 * 1024;
    S.set_payload_max_length(size_t(std::max<qint64>(0, maxBody)));
    S.new_task_queue = [] { return new TConnectionPool; };
    S.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (HeadersTooLarge(req)) {
            res.status = 431;
            return httplib::Server::HandlerResponse::Handled;
        }
        // POST bodies are read by the POST route below.
        if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        const std::string& target = req.target;
        const size_t q = target.find('?');
        const QByteArray raw = q == std::string::npos ? QByteArray() : QByteArray::fromStdString(target.substr(q + 1));
        Send(DispatchGet(raw, IsLoopback(req.remote_addr)), res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // The body is handed over in pieces as it arrives (an upload goes to disk, not to memory).
    S.Post(".*", [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        TAnswer a;
        try {
            TRequestInfo info = CurrentRequest();
            info.Loopback = IsLoopback(req.remote_addr);
            SetCurrentRequest(info);
            const size_t q = req.target.find('?');
            const QByteArray raw =
                q == std::string::npos ? QByteArray() : QByteArray::fromStdString(req.target.substr(q + 1));
            // A multipart body is not read (the framed-message path then finds no body).
            const bool multipart = req.is_multipart_form_data();
            const auto body = [&reader, multipart](const std::function<bool(const char*, size_t)>& ASink) {
                if (multipart) return true;
                return reader([&ASink](const char* data, size_t len) { return ASink(data, len); });
            };
            if (Hooks().ProcessPost)
                a = Hooks().ProcessPost(raw, QByteArray::fromStdString(req.get_header_value("Content-Type")), body);
            else {
                body([](const char*, size_t) { return true; });
                a.Status = 400;
            }
        } catch (const std::exception& e) {
            a = TAnswer::Error500(QString::fromUtf8(e.what()));
        }
        // A body too large for the limit was refused by the reader itself.
        if (res.status == 413) return;
        a.Post = true;
        Send(a, res);
    });
}

} // namespace

// ---- Answers --------------------------------------------------------------------------

TAnswer TAnswer::Text(const QString& S) {
    TAnswer a;
    a.Kind = akText;
    a.Body = S.toUtf8();
    a.ContentType = "text/plain; charset=UTF-8";
    return a;
}

TAnswer TAnswer::Xml(const QStringList& Lines) {
    TAnswer a;
    a.Kind = akXml;
    a.ContentType = "text/xml; charset=UTF-8";
    a.Body = QByteArray("\xEF\xBB\xBF");
    qsizetype size = 3;
    for (const QString& l : Lines) size += l.size() + 2;
    a.Body.reserve(size);
    for (const QString& l : Lines) {
        a.Body += l.toUtf8();
        a.Body += "\r\n";
    }
    return a;
}

TAnswer TAnswer::Error500(const QString& Message) {
    TAnswer a = Text(Message);
    a.Status = 500;
    return a;
}

QString XmlPrologue() { return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"); }

THooks& Hooks() {
    static THooks h;
    return h;
}

// ---- Main-thread steps ----------------------------------------------------------------

void RunStep(const std::function<void()>& AStep) {
    static const char* kStopping = "The remote-control server is stopping.";
    if (g_stopping.load()) throw std::runtime_error(kStopping);
    ++g_pending;
    struct Done {
        ~Done() { --g_pending; }
    } done;
    platform::runInMainThread([&AStep] {
        if (g_stopping.load()) throw std::runtime_error(kStopping);
        AStep();
    });
}

int PendingSteps() { return g_pending.load(); }

bool PasswordMatches(const QString& AGiven, bool ALoopbackPeer) {
    QString password;
    {
        std::lock_guard<std::mutex> g(PasswordLock());
        password = g_password;
    }
    return ConstantTimeEquals(AGiven.toUtf8(), password.toUtf8()) && (!password.isEmpty() || ALoopbackPeer);
}

void IntWriteReport(const QString& Text) {
    RunStep([&Text] { cv_report::AddReport(Text, rtSystem); });
}

qint32 IntExecCmd(const QString& Cmd) {
    const qint32 n = cv_utils::ParseCommand(Cmd);
    if (n == 0) return 0;
    if (!CommandAllowed(Cmd)) {
        if (n != 8) return 0;
        // A playlist the remote rule refuses is not loaded, with the executor's report of a
        // list that cannot be loaded.
        QString text = Cmd;
        cv_utils::StripQuotes(text);
        RunStep([&text] { cv_utils::ReportPlaybackError(QStringLiteral("Unable to load playlist ") + text.mid(5)); });
        return n;
    }
    qint32 code = 0;
    RunStep([&] {
        TdmPlayer* dm = dm_player::Module();
        if (!dm) throw std::runtime_error("The player is not ready.");
        const TScheduleCmdRes res = dm->ExecCmd(Cmd, -1, TCmdOrigin::Remote);
        // A line the executor refuses for a remote caller counts as no command.
        code = res.ErrMsg == QLatin1String("Command not allowed for remote control.") ? 0 : res.Code;
    });
    return code;
}

// ---- Dispatch -------------------------------------------------------------------------

namespace {

TAnswer RunAction(const QString& Action, const TParams& P) {
    const auto text = [](const QString& S) { return TAnswer::Text(S); };
    if (Action == QLatin1String("playbackinfo")) return GetPlaybackInfo();
    if (Action == QLatin1String("status")) return GetStatus();
    if (Action == QLatin1String("trackinfo")) return GetTrackInfo(IntParam(P, QStringLiteral("pos"), -1));
    if (Action == QLatin1String("getplaylist"))
        return GetPlaylist(qint64(IntParam(P, QStringLiteral("from"), 0)) - 1, qint64(IntParam(P, QStringLiteral("to"), 0)) - 1);
    if (Action == QLatin1String("getplaylist2")) return GetPlaylistFast(IntParam(P, QStringLiteral("cnt"), 0));
    if (Action == QLatin1String("getlastplayed"))
        return GetLastPlayedXML(Param(P, QStringLiteral("filter")) == QLatin1String("1"));
    if (Action == QLatin1String("about")) return text(AboutText());
    if (Action == QLatin1String("inserttrack")) {
        InsertTrack(Param(P, QStringLiteral("filename")), Param(P, QStringLiteral("streamingtitle")),
                    IntParam(P, QStringLiteral("pos"), -2));
        return text(QStringLiteral("OK"));
    }
    if (Action == QLatin1String("delete")) {
        DeleteTrack(Param(P, QStringLiteral("pos")));
        return text(QStringLiteral("OK"));
    }
    if (Action == QLatin1String("move")) {
        MoveTrack(IntParam(P, QStringLiteral("pos1"), -1), IntParam(P, QStringLiteral("pos2"), -1));
        return text(QStringLiteral("OK"));
    }
    if (Action == QLatin1String("setnexttrack")) {
        const QString r = SetNextTrack(IntParam(P, QStringLiteral("pos"), -1), IntParam(P, QStringLiteral("queue"), 1));
        return r.isEmpty() ? TAnswer::Empty() : text(r);
    }
    if (Action == QLatin1String("playlistload"))
        return text(DoLoadPlaylist(Param(P, QStringLiteral("fn")), IntParam(P, QStringLiteral("type"), 0))
                        ? QStringLiteral("OK")
                        : QStringLiteral("Failed loading playlist"));
    if (Action == QLatin1String("toggleshuffle")) {
        ToggleShuffle();
        return TAnswer::Empty();
    }
    if (Action == QLatin1String("togglequeuemode")) {
        ToggleQueueMode();
        return TAnswer::Empty();
    }
    if (Action == QLatin1String("mic")) {
        const QString on = Param(P, QStringLiteral("on"));
        if (!on.isEmpty()) {
            SetMicOn(on != QLatin1String("0"));
            return text(QStringLiteral("OK"));
        }
        return text(GetMICStatus());
    }
    TAnswer extra;
    if (Hooks().ExtraAction && Hooks().ExtraAction(Action, P, extra)) return extra;
    return text(QStringLiteral("E005: Unknown action"));
}

} // namespace

TAnswer DispatchGet(const QByteArray& RawQuery, bool ALoopbackPeer) {
    TRequestInfo info = CurrentRequest();
    info.Loopback = ALoopbackPeer;
    SetCurrentRequest(info);
    try {
        const TParams p = DecodeQuery(RawQuery);
        QString password;
        {
            std::lock_guard<std::mutex> g(PasswordLock());
            password = g_password;
        }
        const bool passOk = ConstantTimeEquals(Param(p, QStringLiteral("pass")).toUtf8(), password.toUtf8()) &&
                            (!password.isEmpty() || ALoopbackPeer);
        if (!passOk) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWrongPasswordDelayMs));
            return TAnswer::Text(QStringLiteral("E001: Wrong password"));
        }
        const QString cmd = Param(p, QStringLiteral("cmd"));
        if (!cmd.isEmpty()) {
            const qint32 r = IntExecCmd(cmd);
            if (r != 0) IntWriteReport(QStringLiteral("Command (API): ") + cmd);
            return TAnswer::Text(r != 0 ? QStringLiteral("OK") : QStringLiteral("E002: Invalid command"));
        }
        QString action = Param(p, QStringLiteral("action"));
        MapReservedAction(action);
        if (action.isEmpty()) return TAnswer::Text(QStringLiteral("E003: Nothing to do"));
        return RunAction(action, p);
    } catch (const std::exception& e) {
        return TAnswer::Error500(QString::fromUtf8(e.what()));
    }
}

// ---- Server life ----------------------------------------------------------------------

void SetRemoteControlActive(bool Active) {
    if (Active) StartRemoteControl();
    else StopRemoteControl();
}

void StartRemoteControl() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini) return;
    {
        std::lock_guard<std::mutex> g(PasswordLock());
        g_password = ini->RemotePassword;
    }
    const int port = ini->RemotePort;
    const bool localOnly = ini->RemoteLocalhostOnly;
    const QString stamp = CertStamp();
    if (g_server && !g_server->ListenDone.load() && g_server->Port == port && g_server->LocalOnly == localOnly &&
        g_server->CertStamp == stamp)
        return;
    StopRemoteControl();
    try {
        std::signal(SIGPIPE, SIG_IGN);
        auto st = std::make_unique<TServerState>();
        st->Port = port;
        st->LocalOnly = localOnly;
        st->CertStamp = stamp;
        if (QFileInfo::exists(CertFile("cert.pem"))) st->Ctx = CreateTlsContext();
        st->Server = std::make_unique<TRemoteHttpServer>();
        st->Server->Ctx = st->Ctx;
        InstallHandlers(*st->Server);
        // SO_REUSEADDR, not the library's SO_REUSEPORT: the port can be bound again at once
        // after the player ends (its closed connections wait in TIME_WAIT), while a second
        // process cannot share the port and take part of the requests. The listening socket
        // stays with this process: a program the player starts (an encoder, a "run" command)
        // would otherwise keep the port bound after the player ends.
        st->Server->set_socket_options([raw = st.get()](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::fcntl(sock, F_SETFD, ::fcntl(sock, F_GETFD) | FD_CLOEXEC);
            raw->ListenFd = sock;
        });
        const std::string host = localOnly ? "127.0.0.1" : "0.0.0.0";
        errno = 0;
        if (port <= 0 || port > 65535 || !st->Server->bind_to_port(host, port)) {
            const int err = errno;
            throw std::runtime_error(QStringLiteral("Could not bind socket to %1:%2 (%3)")
                                         .arg(QString::fromStdString(host))
                                         .arg(port)
                                         .arg(err ? QString::fromLocal8Bit(std::strerror(err))
                                                  : QStringLiteral("invalid port"))
                                         .toStdString());
        }
        // The library listens with a queue of 5 pending connections: a burst of new
        // connections (every request comes on its own) overflows it, and the dropped ones
        // wait a second or more for the client's retry. Listening again sets a longer queue;
        // the connection limit is kept by the accepting thread.
        if (st->ListenFd >= 0) ::listen(st->ListenFd, kListenBacklog);
        g_stopping = false;
        TServerState* raw = st.get();
        st->Listener = std::thread([raw] {
            raw->Server->listen_after_bind();
            raw->ListenDone = true;
            platform::wakeMainThreadWaiters();
        });
        // The server's stop() only reaches a loop that has started.
        while (!raw->Server->is_running() && !raw->ListenDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_server = std::move(st);
        if (ini->RemotePassword.isEmpty())
            cv_report::AddReport(QStringLiteral("Remote Control: no password is set; only requests from this "
                                                "computer (127.0.0.1) are accepted"),
                                 rtSystem);
    } catch (const std::exception& e) {
        cv_report::AddReport(QStringLiteral("Remote Control error: ") + QString::fromUtf8(e.what()), rtError);
    }
}

void StopRemoteControl() {
    std::unique_ptr<TServerState> st = std::move(g_server);
    if (!st) return;
    // Steps still waiting for the main thread fail at once; the connection threads end.
    g_stopping = true;
    st->Server->stop();
    platform::waitServingMainThread([&st] { return st->ListenDone.load(); });
    if (st->Listener.joinable()) st->Listener.join();
    st.reset();
    g_stopping = false;
}

bool IsRunning() { return g_server && !g_server->ListenDone.load(); }

int ListeningPort() { return IsRunning() ? g_server->Port : 0; }

} // namespace cv_remote
