#!/usr/bin/python3
"""Runs every workload of orvexmail-bench once at a small size.

Each must finish and print its figures; no figure is judged (speed is measured by running
the benchmarks by hand at their full sizes). The send and download workloads talk to the
private mail servers of the integration tests (tests/integration/mail_servers.py, which
needs root): send queues and sends a few messages, download fetches them back.

Usage: bench-smoke.py PATH/TO/orvexmail-bench
"""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVERS = os.path.join(SOURCE_DIR, "tests", "integration", "mail_servers.py")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures", "mail")
# The servers need Debian's own Python with its packages (python3-aiosmtpd).
SERVER_PYTHON = "/usr/bin/python3"
FIGURE = re.compile(r"\b\w+=[-0-9.]+")


def run(bench, args):
    shown = ["***" if i > 0 and args[i - 1] == "--password" else arg for i, arg in enumerate(args)]
    print("orvexmail-bench " + " ".join(shown), flush=True)
    done = subprocess.run([bench] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900)
    sys.stdout.write(done.stdout)
    sys.stdout.write(done.stderr)
    if done.returncode != 0:
        raise SystemExit("bench smoke: %s ended with %d" % (args[0], done.returncode))
    if not FIGURE.search(done.stdout):
        raise SystemExit("bench smoke: %s printed no figures" % args[0])


def start_servers():
    servers = subprocess.Popen([SERVER_PYTHON, SERVERS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = servers.stdout.readline()
    if not line:
        servers.wait()
        raise SystemExit("bench smoke: the mail servers did not start")
    return servers, json.loads(line)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    bench = os.path.abspath(sys.argv[1])
    messages = sorted(glob.glob(os.path.join(FIXTURES, "*.eml")))
    with tempfile.TemporaryDirectory(prefix="orvex-bench-smoke-") as work:
        def folder(name):
            return os.path.join(work, name)

        run(bench, ["table", "--rows", "2000", "--dir", folder("table")])
        run(bench, ["shared-table", "--rows", "2000", "--foreign", "200", "--dir", folder("shared-table")])
        run(bench, ["parse", "--data-dir", folder("parse")] + messages)
        run(bench, ["large-text", "--size-mb", "4", "--data-dir", folder("large-text")])
        run(bench, ["open-folder", "--data-dir", folder("open-folder"), "--box", "BOX01", "--fill", "500"])
        run(bench, ["filter", "--rows", "500", "--dir", folder("filter")])
        servers, ports = start_servers()
        try:
            account = ["--host", "127.0.0.1", "--user", ports["user"], "--password", ports["password"],
                       "--security", "1", "--ca-file", ports["ca"]]
            run(bench, ["send", "--count", "5", "--port", str(ports["smtp"]), "--data-dir", folder("send")] + account)
            run(bench, ["download", "--port", str(ports["pop"]), "--data-dir", folder("download"), "--delete"] + account)
            run(bench, ["download-large", "--megabytes", "1", "--maildir", ports["maildir"], "--port", str(ports["pop"]),
                        "--data-dir", folder("download-large")] + account)
        finally:
            servers.stdin.close()
            servers.wait(60)


if __name__ == "__main__":
    main()
