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
/badfeed.xml: malformed feed XML.
/web/one.html and /web/two.html: HTML pages, each one link to the other filling the page (id "next").

Transfers of the update and bug-report tests:
/file/N/NAME: N bytes (byte i is i % 251) with a Content-Length; /file/N/NAME.sha256: their
SHA-256 as sha256sum writes it. /nolength/N/NAME: the same bytes without a length (the
connection closes at the end). /drop/N/NAME: announces N bytes, sends half and closes.
/more/N/NAME: announces N bytes and sends 1000 more. A body rate in bytes per second may
follow a /rate/R prefix (/rate/65536/file/N/NAME).
POST /control with the JSON {"path", "status", "body", "delay", "location"} makes later requests
of that path (any method) answer so: after `delay` seconds, with a Location when given.
Every other POST is recorded with its multipart parts; GET /uploads lists them as JSON
(path, content type, and per part its name, file name, type, size and base64 bytes)."""
import argparse, base64, email.parser, email.policy, hashlib, http.server, json, ssl, sys, threading, time

log = []
uploads = []
overrides = {}
hosts = []  # "host/path" of every GET that could be overridden
lock = threading.Lock()


def pattern(n):
    """The n bytes the transfer paths send."""
    block = bytes(i % 251 for i in range(251 * 261))  # 65511 bytes, a whole number of cycles
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


def multipart_parts(content_type, body):
    """The parts of a multipart/form-data body, as dictionaries."""
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    if not msg.is_multipart():
        return parts
    for part in msg.iter_parts():
        data = part.get_payload(decode=True) or b""
        parts.append({"name": part.get_param("name", header="content-disposition"),
                      "filename": part.get_filename(), "type": part.get_content_type(),
                      "size": len(data), "data": base64.b64encode(data).decode()})
    return parts

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, code, body, headers=(), content_type="text/plain; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", content_type)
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

    def send_bytes(self, data, announced, rate=0):
        """`data`, announcing `announced` bytes (None: no length, closed at the end)."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announced is not None:
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        step = max(rate // 20, 1) if rate else 1 << 20
        try:
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                if rate:
                    time.sleep(0.05)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass

    def transfer(self):
        """The /file, /nolength, /drop and /more paths; False for other paths."""
        path, rate = self.path, 0
        if path.startswith("/rate/"):
            rate_text, _, rest = path[6:].partition("/")
            rate, path = int(rate_text), "/" + rest
        kind, _, rest = path[1:].partition("/")
        if kind not in ("file", "nolength", "drop", "more"):
            return False
        count, _, name = rest.partition("/")
        data = pattern(int(count))
        if kind == "file" and name.endswith(".sha256"):
            self.send(200, hashlib.sha256(data).hexdigest() + "  " + name[:-7] + "\n")
        elif kind == "file":
            self.send_bytes(data, len(data), rate)
        elif kind == "nolength":
            self.send_bytes(data, None, rate)
        elif kind == "drop":
            self.send_bytes(data[: len(data) // 2], len(data), rate)
        else:
            self.send_bytes(data + b"\x00" * 1000, len(data), rate)
        return True

    def override(self):
        """Answers from /control (by "host/path" before "/path"); False when the path has none."""
        host = (self.headers.get("Host") or "").split(":")[0]
        with lock:
            if self.command == "GET":
                hosts.append(host + self.path)
            o = overrides.get(host + self.path) or overrides.get(self.path)
        if o is None:
            return False
        time.sleep(float(o.get("delay") or 0))
        headers = [("Location", o["location"])] if o.get("location") else []
        self.send(int(o.get("status") or 200), o.get("body") or "", headers)
        return True

    def do_GET(self):
        if self.path == "/hosts":
            with lock:
                self.send(200, "\n".join(hosts))
            return
        if self.path == "/uploads":
            with lock:
                self.send(200, json.dumps(uploads))
            return
        if self.override() or self.transfer():
            return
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
        elif self.path in ("/web/one.html", "/web/two.html"):
            this, other = ("One", "two") if self.path == "/web/one.html" else ("Two", "one")
            self.send(200, '<!DOCTYPE html><html><head><title>Page %s</title></head>'
                      '<body style="margin:0"><a id="next" href="/web/%s.html" style="display:block;'
                      'width:100vw;height:100vh;font-size:40px">Page %s</a></body></html>' % (this, other, this),
                      content_type="text/html; charset=utf-8")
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
        raw = self.rfile.read(n) if n else b""
        body = raw.decode("utf-8", "replace")
        content_type = self.headers.get("Content-Type") or "-"
        if self.path == "/control":
            o = json.loads(body)
            with lock:
                overrides[o["path"]] = o
            self.send(200, "ok")
            return
        with lock:
            if content_type.startswith("multipart/"):
                log.append("POST " + self.path + " " + content_type + " (%d bytes)" % len(raw))
                uploads.append({"path": self.path, "type": content_type,
                                "parts": multipart_parts(content_type, raw)})
            else:
                log.append("POST " + self.path + " " + content_type + " " + body)
        if self.override():
            return
        if content_type.startswith("multipart/"):
            self.send(200, "ok")
        elif self.path.startswith("/notify"):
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
