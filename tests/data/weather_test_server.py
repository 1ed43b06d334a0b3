#!/usr/bin/env python3
"""Loopback HTTPS server for the weather tests. Listens on 127.0.0.1 on a free port and prints
the port on its first line. Replies come from the folder given with --dir, read again for
every request so that a test can change them between runs: the path of the request (without
its query) with "/" replaced by "_" names the body file; an optional "<name>.status" holds
the status code (default 200, 404 when the body file is missing). Every request line (path and
query) is appended to "<dir>/requests.log"."""
import argparse, http.server, os, ssl, threading

lock = threading.Lock()
root = "."

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as f:
                f.write(self.path + "\n")
        name = self.path.split("?", 1)[0].replace("/", "_")
        body_file = os.path.join(root, name)
        code = 200
        body = b""
        if os.path.isfile(body_file):
            with open(body_file, "rb") as f:
                body = f.read()
            status_file = body_file + ".status"
            if os.path.isfile(status_file):
                with open(status_file) as f:
                    code = int(f.read().strip())
        else:
            code = 404
            body = b"not here"
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

def main():
    global root
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    a = p.parse_args()
    root = a.dir
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()

if __name__ == "__main__":
    main()
