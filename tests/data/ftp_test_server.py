#!/usr/bin/env python3
"""Small FTP server for the download tests: serves the folder given as its argument on
127.0.0.1 on a free port (printed on the first line), to the anonymous user and to user
"user" with password "pass", both read-only."""
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

def main():
    root = sys.argv[1]
    auth = DummyAuthorizer()
    auth.add_user("user", "pass", root, perm="elr")
    auth.add_anonymous(root, perm="elr")
    handler = FTPHandler
    handler.authorizer = auth
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()

if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.ERROR)
    main()
