#!/usr/bin/env python3
"""Small HTTP(S) server for the HTTP client tests. Listens on 127.0.0.1 on a free port and
prints the port on its first line. With --cert/--key it serves HTTPS.

Paths: /hello (text), /redirect (302 to /hello), /auth (Basic user:pass, 401 challenge
otherwise), /missing (404), /slow (answers after 20 s), /log (the Authorization header of
each earlier request, one per line, "-" when none)."""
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
        elif self.path == "/slow":
            time.sleep(20)
            self.send(200, "late")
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
