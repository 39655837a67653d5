#!/usr/bin/python3
"""Private servers for the OAuth 2.0 integration tests, all on 127.0.0.1.

Starts the authorization server of oauth_authority.py, Dovecot
POP3 whose only passdb is oauth2, validating every token against that server's introspection
endpoint (one instance offering OAUTHBEARER and XOAUTH2, one offering only XOAUTH2), and
SMTP servers on aiosmtpd that accept only a bearer token, checked through the same
introspection endpoint (one offering both mechanisms, one only XOAUTH2). No server accepts a
password. Prints one JSON line with ports and paths, then runs until its standard input closes
(or SIGTERM) and removes everything it made.

Needs root (Dovecot), dovecot-core, dovecot-pop3d, python3-aiosmtpd and openssl.
"""

import asyncio
import base64
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

from aiosmtpd.smtp import SMTP, AuthResult

from mail_servers import MAIL_UID, MAIL_GID, MaildirDelivery, free_port, make_certificates, wait_for_port
from oauth_authority import SCOPE, USER, description, start_authority


def start_dovecot(base, name, home, issuer, mechanisms):
    """Dovecot POP3 (STARTTLS) whose only passdb is oauth2 against the issuer's introspection."""
    folder = os.path.join(base, name)
    os.makedirs(folder)
    port = free_port()
    with open(os.path.join(folder, "users"), "w") as users:
        users.write("%s::%d:%d::%s::\n" % (USER, MAIL_UID, MAIL_GID, home))
    with open(os.path.join(folder, "oauth2.conf.ext"), "w") as oauth:
        oauth.write(f"""
introspection_mode = post
introspection_url = {issuer}/introspect
username_attribute = username
active_attribute = active
active_value = true
""")
    config = os.path.join(folder, "dovecot.conf")
    with open(config, "w") as conf:
        conf.write(f"""
base_dir = {folder}/run
state_dir = {folder}/state
log_path = {folder}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <{base}/server.pem
ssl_key = <{base}/server.key
ssl_min_protocol = TLSv1.2
auth_mechanisms = {mechanisms}
auth_failure_delay = 0
mail_location = maildir:~/Maildir
first_valid_uid = 1
passdb {{
  driver = oauth2
  mechanisms = {mechanisms}
  args = {folder}/oauth2.conf.ext
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {folder}/users
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener pop3s {{
    port = 0
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
""")
    log = os.path.join(folder, "dovecot.log")
    program = shutil.which("dovecot") or "/usr/sbin/dovecot"
    process = subprocess.Popen([program, "-F", "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for_port(port, process, log)
    return process, port


class BearerDelivery(MaildirDelivery):
    """Delivers into the Maildir; AUTH takes only a bearer token, which the issuer's
    introspection endpoint must call active for the user named with it."""

    def __init__(self, maildir, envelopes, issuer):
        super().__init__(maildir, envelopes)
        self.issuer = issuer

    def active(self, user, token):
        request = urllib.request.Request(self.issuer + "/introspect",
                                         data=urllib.parse.urlencode({"token": token}).encode())
        with urllib.request.urlopen(request, timeout=10) as reply:
            answer = json.load(reply)
        return answer.get("active") is True and answer.get("username") == user

    async def check(self, server, user, token, refusal):
        ok = await asyncio.get_running_loop().run_in_executor(None, self.active, user, token)
        if ok:
            return AuthResult(success=True, auth_data=user)
        if refusal is not None:
            # RFC 7628: the error comes as a challenge, which the client answers with ^A.
            await server.challenge_auth(json.dumps(refusal))
        return AuthResult(success=False, handled=False)

    async def initial(self, server, args):
        if len(args) > 1:
            return base64.b64decode(args[1])
        answer = await server.challenge_auth("")
        return answer if isinstance(answer, bytes) else None

    async def auth_XOAUTH2(self, server, args):
        data = await self.initial(server, args)
        fields = dict(part.split("=", 1) for part in (data or b"").decode().split("\x01") if "=" in part)
        token = fields.get("auth", "")
        if not token.startswith("Bearer "):
            return AuthResult(success=False, handled=False)
        return await self.check(server, fields.get("user", ""), token[7:], None)

    async def auth_OAUTHBEARER(self, server, args):
        data = (await self.initial(server, args) or b"").decode()
        header, _, rest = data.partition("\x01")
        user = next((part[2:] for part in header.split(",") if part.startswith("a=")), "")
        fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
        token = fields.get("auth", "")
        if not token.startswith("Bearer "):
            return AuthResult(success=False, handled=False)
        return await self.check(server, user, token[7:], {"status": "invalid_token", "scope": SCOPE})


def start_smtp(base, maildir, envelopes, issuer, exclude):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(base, "server.pem"), os.path.join(base, "server.key"))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    loop = asyncio.new_event_loop()
    handler = BearerDelivery(maildir, envelopes, issuer)

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True,
                    auth_required=True, auth_require_tls=True, auth_exclude_mechanism=["LOGIN", "PLAIN"] + exclude)

    ready = threading.Event()

    def serve():
        asyncio.set_event_loop(loop)
        loop.run_until_complete(loop.create_server(factory, sock=listener))
        ready.set()
        loop.run_forever()

    threading.Thread(target=serve, daemon=True).start()
    ready.wait(20)
    return loop, port


def main():
    base = tempfile.mkdtemp(prefix="orvex-oauth-servers-")
    os.chmod(base, 0o755)
    daemons = []
    loops = []
    authority = None
    try:
        make_certificates(base)
        home = os.path.join(base, "home", USER)
        maildir = os.path.join(home, "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        for root, dirs, files in os.walk(os.path.join(base, "home")):
            os.chown(root, MAIL_UID, MAIL_GID)
        envelopes = os.path.join(base, "envelopes.jsonl")
        authority, issuer = start_authority()
        dovecot, pop_port = start_dovecot(base, "dovecot", home, issuer, "oauthbearer xoauth2")
        daemons.append(dovecot)
        dovecot_x, pop_xoauth2_port = start_dovecot(base, "dovecot-xoauth2", home, issuer, "xoauth2")
        daemons.append(dovecot_x)
        loop, smtp_port = start_smtp(base, maildir, envelopes, issuer, [])
        loops.append(loop)
        loop, smtp_xoauth2_port = start_smtp(base, maildir, envelopes, issuer, ["OAUTHBEARER"])
        loops.append(loop)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        print(json.dumps(dict(description(issuer), **{
                          "pop": pop_port, "pop_xoauth2": pop_xoauth2_port,
                          "smtp": smtp_port, "smtp_xoauth2": smtp_xoauth2_port,
                          "ca": os.path.join(base, "ca.pem"), "maildir": maildir, "envelopes": envelopes})),
              flush=True)
        try:
            sys.stdin.read()
        except (ValueError, OSError):
            pass
    finally:
        for loop in loops:
            loop.call_soon_threadsafe(loop.stop)
        if authority is not None:
            authority.shutdown()
        for daemon in daemons:
            daemon.terminate()
            try:
                daemon.wait(15)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
