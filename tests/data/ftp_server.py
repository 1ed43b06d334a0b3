#!/usr/bin/env python3
"""FTP server of the download and upload tests: serves the folder given as its argument on
127.0.0.1 on a free port (printed on the first line) to user "user" with password "pass",
writable; with --read-only to that user and to the anonymous user, both read-only. With
--cert/--key it requires explicit TLS on the control and the data connections and refuses
plain sessions."""
import argparse, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler

class EarlyHandshakeDTP(TLS_DTPHandler):
    """libcurl starts the data connection's TLS handshake before it sends the transfer
    command; pyftpdlib would close such a connection as idle."""
    def readable(self):
        if getattr(self, "_ssl_accepting", False) and not self.receive:
            return True
        return super().readable()
from pyftpdlib.servers import FTPServer

def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--read-only", action="store_true")
    a = p.parse_args()
    auth = DummyAuthorizer()
    if a.read_only:
        auth.add_user("user", "pass", a.root, perm="elr")
        auth.add_anonymous(a.root, perm="elr")
    else:
        auth.add_user("user", "pass", a.root, perm="elradfmw")
    if a.cert:
        from OpenSSL import SSL
        handler = TLS_FTPHandler
        handler.certfile = a.cert
        handler.keyfile = a.key
        # A session id context, so that the data connections may resume the control
        # connection's session (libcurl does).
        ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
        ctx.use_certificate_chain_file(a.cert)
        ctx.use_privatekey_file(a.key)
        ctx.set_session_id(b"corvanta-ftp-test")
        handler.ssl_context = ctx
        handler.dtp_handler = EarlyHandshakeDTP
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
    handler.authorizer = auth
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()

if __name__ == "__main__":
    logging.basicConfig(level=logging.ERROR)
    main()
