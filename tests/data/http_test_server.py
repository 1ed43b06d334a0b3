#!/usr/bin/env python3
"""Small HTTP(S) server for the HTTP client tests. Listens on 127.0.0.1 on a free port and
prints the port on its first line. With --cert/--key it serves HTTPS.

Paths: /hello (text), /redirect (302 to /hello), /auth (Basic user:pass, 401 challenge
otherwise), /missing (404), /slow (answers after 20 s), /log (the Authorization header of
each earlier request, one per line, "-" when none).
Replies that must be cut short by the client: /endless (bytes as fast as the client takes
them, no length, like a live audio mount), /trickle (endless, 16 kB/s), /oversized (a declared
length of 64 MiB, then bytes until the client leaves), /redirect-endless (302 to /endless),
/bytes/N (exactly N bytes, for throughput). /notify... answers "ok" (the notification tests
read path and query back from /log), /notifyslow... after 1.5 s. A POST is logged as "POST <path> <content type> <body>". /podcast-old.xml: an RSS feed whose one episode (an
enclosure of /bytes/1000) is from 2001; /noenclosure.xml: a feed whose one item has no enclosure;
/badfeed.xml: malformed feed XML."""
import argparse, base64, http.server, ssl, sys, threading, time

log = []
lock = threading.Lock()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, code, body, headers=()):
        data = body.encode("utf-8")
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stream(self, length, rate):
        """Writes bytes until the client goes away; `rate` bytes per second when not 0."""
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"\xff" * (rate // 10 if rate else 65536)
        try:
            while True:
                self.wfile.write(chunk)
                if rate:
                    time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass

    def do_GET(self):
        if self.path == "/log":
            with lock:
                self.send(200, "\n".join(log))
            return
        with lock:
            log.append(self.path + " " + (self.headers.get("Authorization") or "-"))
        if self.path == "/hello":
            self.send(200, "Hello, Grüße")
        elif self.path == "/redirect":
            self.send(302, "moved", [("Location", "/hello")])
        elif self.path == "/auth":
            expected = "Basic " + base64.b64encode(b"user:pass").decode()
            if self.headers.get("Authorization") == expected:
                self.send(200, "secret ok")
            else:
                self.send(401, "who are you", [("WWW-Authenticate", 'Basic realm="test"')])
        elif self.path in ("/endless", "/trickle"):
            self.stream(None, 16384 if self.path == "/trickle" else 0)
        elif self.path == "/oversized":
            self.stream(64 << 20, 0)
        elif self.path == "/redirect-endless":
            self.send(302, "moved", [("Location", "/endless")])
        elif self.path.startswith("/bytes/"):
            n = int(self.path[7:])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            block = b"\x55" * 65536
            while n > 0:
                k = min(n, len(block))
                self.wfile.write(block[:k])
                n -= k
        elif self.path == "/podcast-old.xml":
            host = self.headers.get("Host")
            self.send(200, '<?xml version="1.0"?><rss version="2.0"><channel><title>Old</title><item>'
                      '<title>Episode 1</title><pubDate>Mon, 01 Jan 2001 08:00:00 +0000</pubDate>'
                      '<enclosure url="http://%s/bytes/1000" type="audio/mpeg" length="1000"/>'
                      '</item></channel></rss>' % host, [("X-Kind", "feed")])
        elif self.path == "/noenclosure.xml":
            self.send(200, '<?xml version="1.0"?><rss version="2.0"><channel><title>Text</title><item>'
                      '<title>Notes</title><pubDate>Mon, 01 Jan 2001 08:00:00 +0000</pubDate>'
                      '</item></channel></rss>', [("X-Kind", "feed")])
        elif self.path == "/badfeed.xml":
            self.send(200, '<?xml version="1.0"?><rss><channel><item><enclosure url="http://')
        elif self.path.startswith("/notifyslow"):
            time.sleep(1.5)
            self.send(200, "ok")
        elif self.path.startswith("/notify"):
            self.send(200, "ok")
        elif self.path == "/slow":
            time.sleep(20)
            self.send(200, "late")
        else:
            self.send(404, "not here")

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode("utf-8", "replace") if n else ""
        with lock:
            log.append("POST " + self.path + " " + (self.headers.get("Content-Type") or "-") + " " + body)
        if self.path.startswith("/notify"):
            self.send(200, "ok")
        else:
            self.send(404, "not here")

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()

if __name__ == "__main__":
    main()
