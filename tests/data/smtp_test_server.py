#!/usr/bin/env python3
"""Small SMTP server for the notification tests. Listens on 127.0.0.1 on a free port and prints
the port on its first line. Each accepted message is appended to --out as one JSON line
(mail_from, rcpt_tos, data). With --cert/--key it offers STARTTLS and requires it; with
--user/--password it requires AUTH (PLAIN or LOGIN) with those credentials."""
import argparse, asyncio, json, ssl, sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, out):
        self.out = out

    async def handle_DATA(self, server, session, envelope):
        with open(self.out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                                "data": envelope.content.decode("utf-8", "replace")}) + "\n")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    a = p.parse_args()

    ctx = None
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, handled=False)

    handler = Recorder(a.out)

    def factory():
        kw = {}
        if ctx:
            kw.update(tls_context=ctx, require_starttls=True)
        if a.user:
            kw.update(authenticator=authenticator, auth_required=True, auth_require_tls=bool(ctx))
        return SMTP(handler, hostname="test.local", **kw)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
