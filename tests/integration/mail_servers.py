#!/usr/bin/python3
"""Private mail servers for the integration tests, all on 127.0.0.1.

Starts Dovecot (POP3 with STARTTLS, and POP3S), an SMTP server on aiosmtpd that
requires STARTTLS and AUTH and delivers every message into the Maildir that Dovecot
serves, and Postfix, a real MTA that offers AUTH (through Dovecot's auth socket) only
after STARTTLS, refuses a second EHLO before it, delivers mail for ann@localhost into the
same Maildir and refuses every other recipient. The certificate comes from a CA made here; the test trusts it through the
setting Email_CaFile. Prints one JSON line with ports and paths, then runs until its
standard input closes (or SIGTERM) and removes everything it made.

Also starts GNU Mailutils pop3d (POP3 with STARTTLS; its greeting carries an APOP timestamp)
serving an mbox file the test fills.

Needs root (Dovecot, Postfix, pop3d), dovecot-core, dovecot-pop3d, postfix, mailutils-pop3d,
python3-aiosmtpd and openssl.
"""

import asyncio
import json
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

warnings.filterwarnings("ignore", category=DeprecationWarning)

USER = "ann"
PASSWORD = "pop and smtp secret"
MAIL_UID = 65534  # mail files belong to a non-root user
MAIL_GID = 65534


def run(*command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(base):
    with open(os.path.join(base, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Orvex Mail Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=base)
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1", cwd=base)
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=base)
    os.chmod(os.path.join(base, "server.key"), 0o600)


handed_out = set()


def free_port():
    """A port nobody listens on, never one handed out before: the kernel may offer the port it
    just gave again, and two servers told the same port fail to start."""
    while True:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port not in handed_out:
            handed_out.add(port)
            return port


def wait_for_port(port, process, log):
    name = os.path.basename(log)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if process.poll() is not None:
            said = process.stderr.read().decode(errors="replace") if process.stderr else ""
            raise RuntimeError(name + " stopped: " + said + (open(log).read() if os.path.exists(log) else ""))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("%s: nothing listens on %d" % (name, port))


def start_dovecot(base, home):
    pop_port, pops_port = free_port(), free_port()
    with open(os.path.join(base, "users"), "w") as users:
        users.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (USER, PASSWORD, MAIL_UID, MAIL_GID, home))
    config = os.path.join(base, "dovecot.conf")
    with open(config, "w") as conf:
        conf.write(f"""
base_dir = {base}/run
state_dir = {base}/state
log_path = {base}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <{base}/server.pem
ssl_key = <{base}/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
mail_location = maildir:~/Maildir
first_valid_uid = 1
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {base}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {base}/users
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {pop_port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {pops_port}
    ssl = yes
  }}
}}
service auth {{
  unix_listener {base}/auth-postfix {{
    mode = 0666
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
    log = os.path.join(base, "dovecot.log")
    program = shutil.which("dovecot") or "/usr/sbin/dovecot"
    process = subprocess.Popen([program, "-F", "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for_port(pop_port, process, log)
    wait_for_port(pops_port, process, log)
    return process, pop_port, pops_port


POSTFIX_SERVICES = """
{listen} inet n - n - - smtpd
pickup unix n - n 60 1 pickup
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
proxywrite unix - - n - 1 proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
local unix - n n - - local
virtual unix - n n - - virtual
lmtp unix - - n - - lmtp
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
"""


def start_postfix(base, home):
    """Postfix from a private configuration directory, queue and log, on its own port."""
    port = free_port()
    config = os.path.join(base, "postfix")
    queue = os.path.join(base, "postfix-queue")
    data = os.path.join(base, "postfix-data")
    for folder in (config, queue, data):
        os.makedirs(folder)
    owner = pwd.getpwnam("postfix")
    os.chown(data, owner.pw_uid, owner.pw_gid)
    with open(os.path.join(config, "mailboxes"), "w") as mailboxes:
        mailboxes.write("%s@localhost %s/\n" % (USER, os.path.relpath(os.path.join(home, "Maildir"), base)))
    with open(os.path.join(config, "main.cf"), "w") as main:
        main.write(f"""
compatibility_level = 3.6
queue_directory = {queue}
data_directory = {data}
mail_owner = postfix
setgid_group = postdrop
maillog_file_prefixes = {base}
maillog_file = {base}/postfix.log
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = localhost
mydomain = localdomain
myorigin = localhost
mydestination =
mynetworks = 192.0.2.1/32
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = no
virtual_mailbox_domains = localhost
virtual_mailbox_base = {base}
virtual_mailbox_maps = texthash:{config}/mailboxes
virtual_uid_maps = static:{MAIL_UID}
virtual_gid_maps = static:{MAIL_GID}
smtpd_tls_cert_file = {base}/server.pem
smtpd_tls_key_file = {base}/server.key
smtpd_tls_security_level = may
smtpd_tls_auth_only = yes
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = {base}/auth-postfix
smtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination
""")
    with open(os.path.join(config, "master.cf"), "w") as master:
        master.write(POSTFIX_SERVICES.format(listen="127.0.0.1:%d" % port))
    program = shutil.which("postfix") or "/usr/sbin/postfix"
    log = os.path.join(base, "postfix.log")
    process = subprocess.Popen([program, "-c", config, "start-fg"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    wait_for_port(port, process, log)
    return process, config, port


def stop_postfix(process, config):
    program = shutil.which("postfix") or "/usr/sbin/postfix"
    subprocess.run([program, "-c", config, "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class MaildirDelivery:
    """Delivers each accepted message into the user's Maildir and notes its envelope."""

    def __init__(self, maildir, envelopes):
        self.maildir = maildir
        self.envelopes = envelopes

    async def handle_DATA(self, server, session, envelope):
        name = "%d.%s.orvex" % (time.time(), uuid.uuid4().hex)
        temporary = os.path.join(self.maildir, "tmp", name)
        with open(temporary, "wb") as out:
            out.write(envelope.original_content)
        os.chown(temporary, MAIL_UID, MAIL_GID)
        os.rename(temporary, os.path.join(self.maildir, "new", name))
        with open(self.envelopes, "a") as log:
            log.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos}) + "\n")
        return "250 Message accepted for delivery"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == USER.encode()
          and auth_data.password == PASSWORD.encode())
    return AuthResult(success=ok, handled=False)


def start_smtp(base, maildir, envelopes):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(base, "server.pem"), os.path.join(base, "server.key"))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    loop = asyncio.new_event_loop()
    handler = MaildirDelivery(maildir, envelopes)

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True,
                    auth_required=True, auth_require_tls=True, authenticator=authenticate)

    ready = threading.Event()

    def serve():
        asyncio.set_event_loop(loop)
        loop.run_until_complete(loop.create_server(factory, sock=listener))
        ready.set()
        loop.run_forever()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    ready.wait(20)
    return loop, thread, port


def start_mailutils(base):
    """GNU Mailutils pop3d with STLS, whose greeting carries an APOP timestamp while no APOP
    secret exists: a client must log on with USER/PASS. The user is USER@localhost of a
    virtual domain; the mailbox is the mbox file INBOX in its home, which the test fills."""
    port = free_port()
    home = os.path.join(base, "mailutils", "home")
    passwords = os.path.join(base, "mailutils", "passwd")
    os.makedirs(home)
    os.makedirs(passwords)
    inbox = os.path.join(home, "INBOX")
    open(inbox, "w").close()
    os.chmod(inbox, 0o666)
    for path in (home, inbox):
        os.chown(path, MAIL_UID, MAIL_GID)
    hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=PASSWORD.encode(), check=True,
                            stdout=subprocess.PIPE).stdout.decode().strip()
    with open(os.path.join(passwords, "localhost"), "w") as users:
        users.write("%s:%s:%d:%d::%s:/bin/false\n" % (USER, hashed, MAIL_UID, MAIL_GID, home))
    config = os.path.join(base, "mailutils", "pop3d.conf")
    with open(config, "w") as conf:
        conf.write(f"""
mode daemon;
foreground yes;
pidfile {base}/mailutils/pop3d.pid;
logging {{ syslog no; }};
auth {{ authentication generic; authorization virtdomain; }};
virtdomain {{ passwd-dir {passwords}; }};
server 127.0.0.1:{port} {{
  tls-mode stls;
  tls {{
    ssl-certificate-file {base}/server.pem;
    ssl-key-file {base}/server.key;
  }};
}};
""")
    log = os.path.join(base, "mailutils", "pop3d.log")
    process = subprocess.Popen(["pop3d", "--config-file=" + config, "--foreground"], stdin=subprocess.DEVNULL,
                               stdout=open(log, "w"), stderr=subprocess.STDOUT)
    wait_for_port(port, process, log)
    return process, port, USER + "@localhost", inbox


def main():
    base = tempfile.mkdtemp(prefix="orvex-mail-servers-")
    os.chmod(base, 0o755)
    dovecot = None
    postfix = None
    mailutils = None
    loop = None
    try:
        make_certificates(base)
        home = os.path.join(base, "home", USER)
        maildir = os.path.join(home, "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        for root, dirs, files in os.walk(os.path.join(base, "home")):
            os.chown(root, MAIL_UID, MAIL_GID)
        envelopes = os.path.join(base, "envelopes.jsonl")
        dovecot, pop_port, pops_port = start_dovecot(base, home)
        loop, thread, smtp_port = start_smtp(base, maildir, envelopes)
        postfix, postfix_config, postfix_port = start_postfix(base, home)
        mailutils, mailutils_port, mailutils_user, mailutils_inbox = start_mailutils(base)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        print(json.dumps({"pop": pop_port, "pops": pops_port, "smtp": smtp_port, "ca": os.path.join(base, "ca.pem"),
                          "user": USER, "password": PASSWORD, "maildir": maildir, "envelopes": envelopes,
                          "postfix": postfix_port, "mailutils": mailutils_port, "mailutils_user": mailutils_user,
                          "mailutils_inbox": mailutils_inbox}),
              flush=True)
        try:
            sys.stdin.read()
        except (ValueError, OSError):
            pass
    finally:
        if postfix is not None:
            stop_postfix(postfix, postfix_config)
        if loop is not None:
            loop.call_soon_threadsafe(loop.stop)
        for daemon in (mailutils, dovecot):
            if daemon is None:
                continue
            daemon.terminate()
            try:
                daemon.wait(15)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
