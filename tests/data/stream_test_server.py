#!/usr/bin/env python3
"""Socket server for the network-stream tests. Listens on 127.0.0.1 on a free port, prints the
port on its first line and writes every answer itself (an HTTP library cannot answer
"ICY 200 OK").

Arguments: --dir FOLDER holding the served files (mp3, ogg, wma, png, feeds, any name);
--root QUERY: the query that "/" and "/listen" use.

Streams: /stream?file=NAME plus any of
  icy=1           answer "ICY 200 OK" instead of "HTTP/1.0 200 OK"
  metaint=N       ICY metadata block after every N audio bytes
  titles=A~B~C    StreamTitle of the blocks ("~" separates), each kept for `every` blocks
  raw=HEX~HEX     raw metadata texts (hex) in place of titles
  every=N         blocks per title (default 1); the last one stays
  burst=N         the first N audio bytes at once, then `bps` per second (0: unpaced)
  bps=N           pace after the burst (default 0)
  chunk=N         bytes per send (default 4096): with bps=1 and chunk=1 a trickle of one byte
                  a second
  limit=N         audio bytes sent in all; then `after`: close (default) or silent (the
                  socket stays open and nothing more comes)
  loop=0          send the file once (default: loop it)
  name=, desc=, br=  icy-name, icy-description, icy-br headers
  sc2=1           a "Server: Shoutcast v2.6" header
  ctype=TYPE      Content-Type (default audio/mpeg)
  caps=1          the icy- header names with capitals, as some servers send them
                  ("Icy-MetaInt", "Icy-Name", "Icy-Br", "Icy-Description")
Others: /status?code=N (that status, short body), /redirect (302 to itself), /hdrclose (the
connection closes inside the headers), /silent (accepts, reads the request, sends nothing),
/random?bps=N ("ICY 200 OK", then random bytes at N per second), /trickle?every=S (a feed's
headers, then one byte of its body every S seconds),
/file?name=NAME[&nolength=1][&ctype=T] (a whole file), /listen.pls (a ".pls" naming /listen),
/list.pls?target=PATH (a ".pls" whose
first entry is a file: address, the second this server's PATH), /playingart (the file
"cover.png"), /log (one line per earlier request: milliseconds since start, path),
/mms?file=NAME (an ASF file as Windows Media over HTTP, the framing FFmpeg's mmsh client
reads: "mms://" addresses to this path)."""
import argparse, os, socket, struct, sys, threading, time, urllib.parse

args = None
start = time.monotonic()
log = []
lock = threading.Lock()


def status_line(code):
    texts = {200: "OK", 302: "Found", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
             503: "Service Unavailable"}
    return "HTTP/1.0 %d %s" % (code, texts.get(code, "Status"))


def send_all(conn, data):
    try:
        conn.sendall(data)
        return True
    except OSError:
        return False


def serve_stream(conn, q, host):
    name = q.get("file", "a.mp3")
    data = open(os.path.join(args.dir, name), "rb").read()
    icy = q.get("icy") == "1"
    metaint = int(q.get("metaint", "0"))
    titles = q["titles"].split("~") if "titles" in q else []
    raws = [bytes.fromhex(h) for h in q["raw"].split("~")] if "raw" in q else []
    every = max(1, int(q.get("every", "1")))
    burst = int(q.get("burst", "0"))
    bps = int(q.get("bps", "0"))
    limit = int(q.get("limit", "-1"))
    chunk = max(1, int(q.get("chunk", "4096")))
    loop = q.get("loop", "1") != "0"
    caps = q.get("caps") == "1"
    def icy_name(name):
        return "Icy-" + {"name": "Name", "description": "Description", "br": "Br", "metaint": "MetaInt"}[name] if caps \
            else "icy-" + name
    head = ["ICY 200 OK" if icy else "HTTP/1.0 200 OK", "Content-Type: " + q.get("ctype", "audio/mpeg")]
    if "name" in q: head.append(icy_name("name") + ": " + q["name"])
    if "desc" in q: head.append(icy_name("description") + ": " + q["desc"])
    if "br" in q: head.append(icy_name("br") + ": " + q["br"])
    if q.get("sc2") == "1": head.append("Server: Shoutcast v2.6.1.777")
    if metaint: head.append(icy_name("metaint") + ": %d" % metaint)
    if not send_all(conn, ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")):
        return
    sent = 0       # audio bytes
    pos = 0        # in the file
    block = 0      # metadata blocks sent
    since_meta = 0
    t0 = time.monotonic()
    while True:
        if limit >= 0 and sent >= limit:
            break
        if pos >= len(data):
            if not loop:
                break
            pos = 0
        n = chunk
        if metaint:
            n = min(n, metaint - since_meta)
        if limit >= 0:
            n = min(n, limit - sent)
        n = min(n, len(data) - pos)
        if sent >= burst and bps > 0:
            due = t0 + (sent - burst) / bps
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        elif sent < burst:
            n = min(n, burst - sent)
        if not send_all(conn, data[pos:pos + n]):
            return
        pos += n
        sent += n
        since_meta += n
        if sent == burst:
            t0 = time.monotonic()
        if metaint and since_meta == metaint:
            since_meta = 0
            text = b""
            if raws:
                text = raws[min(block // every, len(raws) - 1)]
            elif titles:
                text = ("StreamTitle='%s';StreamUrl='http://x/';" % titles[min(block // every, len(titles) - 1)]).encode("latin-1")
            blocks = (len(text) + 15) // 16
            if not send_all(conn, bytes([blocks]) + text + b"\0" * (blocks * 16 - len(text))):
                return
            block += 1
    if q.get("after") == "silent":
        time.sleep(600)


ASF_FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
ASF_DATA = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")


def serve_mms(conn, q):
    """The ASF header (up to the data object's own 50 bytes) in a "$H" chunk, each data
    packet in a "$D" chunk, then "$E". A chunk is type, length (of the rest), and for $H/$D
    an 8-byte extension: sequence number, 2 bytes, the length again."""
    data = open(os.path.join(args.dir, os.path.basename(q.get("file", "a.wma"))), "rb").read()
    props = data.find(ASF_FILE_PROPERTIES)
    start = data.find(ASF_DATA)
    if props < 0 or start < 0:
        return
    packet = struct.unpack_from("<I", data, props + 92)[0]
    end = min(len(data), start + struct.unpack_from("<Q", data, start + 16)[0])

    def chunk(kind, seq, payload):
        n = len(payload) + 8
        return struct.pack("<HHIHH", kind, n, seq, 0, n) + payload

    out = [b"HTTP/1.0 200 OK\r\nContent-Type: application/x-mms-framed\r\nServer: Cougar/9.01.01.3814\r\n\r\n",
           chunk(0x4824, 0, data[:start + 50])]
    seq = 0
    for pos in range(start + 50, end, packet):
        out.append(chunk(0x4424, seq, data[pos:min(pos + packet, end)]))
        seq += 1
    out.append(struct.pack("<HHI", 0x4524, 4, seq))
    send_all(conn, b"".join(out))


def handle(conn):
    try:
        req = b""
        while b"\r\n\r\n" not in req and len(req) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            req += chunk
        line = req.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        with lock:
            log.append("%d %s" % (int((time.monotonic() - start) * 1000), target))
        url = urllib.parse.urlsplit(target)
        path = url.path
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        host = "127.0.0.1:%d" % args.port
        if path in ("/", "/listen") and args.root:
            q = dict(urllib.parse.parse_qsl(args.root, keep_blank_values=True))
            path = "/stream"
        if path == "/stream":
            serve_stream(conn, q, host)
        elif path == "/status":
            code = int(q.get("code", "404"))
            body = b"error page"
            send_all(conn, ("%s\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % (status_line(code), len(body))).encode() + body)
        elif path == "/redirect":
            send_all(conn, b"HTTP/1.0 302 Found\r\nLocation: /redirect\r\nContent-Length: 0\r\n\r\n")
        elif path == "/hdrclose":
            send_all(conn, b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-na")
        elif path == "/silent":
            time.sleep(600)
        elif path == "/random":
            # "ICY 200 OK" and then random bytes (no audio) at `bps` bytes per second.
            bps = int(q.get("bps", "16000"))
            if send_all(conn, b"ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-name: Noise\r\n\r\n"):
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline and send_all(conn, os.urandom(bps // 10)):
                    time.sleep(0.1)
        elif path == "/trickle":
            # A feed whose body comes one byte every `every` seconds.
            every = float(q.get("every", "5"))
            if send_all(conn, b"HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n"):
                for b in b"<?xml version='1.0'?><rss><channel><title>slow</title>" * 10:
                    if not send_all(conn, bytes([b])):
                        break
                    time.sleep(every)
        elif path == "/file" or path == "/playingart":
            name = "cover.png" if path == "/playingart" else q.get("name", "")
            data = open(os.path.join(args.dir, os.path.basename(name)), "rb").read()
            head = "HTTP/1.0 200 OK\r\nContent-Type: %s\r\n" % q.get("ctype", "application/octet-stream")
            if q.get("nolength") != "1":
                head += "Content-Length: %d\r\n" % len(data)
            send_all(conn, (head + "\r\n").encode() + data)
        elif path == "/listen.pls":
            body = ("[playlist]\nFile1=http://%s/listen\n" % host).encode()
            send_all(conn, ("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body)
        elif path == "/list.pls":
            body = ("[playlist]\nNumberOfEntries=2\nFile1=file:///etc/passwd\nTitle1=local\nFile2=http://%s%s\n"
                    % (host, q.get("target", "/stream"))).encode()
            send_all(conn, ("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body)
        elif path == "/mms":
            serve_mms(conn, q)
        elif path == "/log":
            with lock:
                body = ("\n".join(log[:-1]) + "\n").encode()
            send_all(conn, ("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body)
        else:
            body = b"not found"
            send_all(conn, ("HTTP/1.0 404 Not Found\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body)
    except Exception as e:  # the test sees the closed connection
        print("error: %r" % e, file=sys.stderr, flush=True)
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--root", default="")
    args = p.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(64)
    args.port = srv.getsockname()[1]
    print(args.port, flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
