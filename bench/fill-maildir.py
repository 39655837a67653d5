#!/usr/bin/python3
"""Fills a Maildir with generated messages for the download benchmark.

    fill-maildir.py MAILDIR [--count 2000] [--megabytes 61] [--owner UID:GID]

The same arguments always give the same messages: plain text, text with an HTML
alternative, and messages with a base64 attachment, sized so that the whole mailbox is
about the given size. Files go to MAILDIR/new and belong to --owner when it is given.
"""

import argparse
import base64
import os
import random

WORDS = ("mail server message client table index header body store ledger account "
         "download retrieve delete report window folder inbox outbox sent deleted").split()


def paragraph(rng, size):
    words = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    lines = []
    line = []
    for word in words:
        line.append(word)
        if sum(len(w) + 1 for w in line) > 70:
            lines.append(" ".join(line))
            line = []
    lines.append(" ".join(line))
    # A line that starts with a dot is dot-stuffed by the server.
    if rng.random() < 0.3:
        lines.insert(len(lines) // 2, ".a line with a leading dot")
    return "\r\n".join(lines) + "\r\n"


def headers(rng, number, content_type):
    return ("Return-Path: <sender%d@example.org>\r\n"
            "Received: from relay.example.org by mx.example.net; Sun, 13 Dec 2026 04:%02d:%02d +0000\r\n"
            "Date: Sun, 13 Dec 2026 %02d:%02d:%02d +0000\r\n"
            "From: Sender %d <sender%d@example.org>\r\n"
            "To: Ann <ann@example.net>\r\n"
            "Subject: Benchmark message %d about the %s\r\n"
            "Message-ID: <bench-%d@example.org>\r\n"
            "MIME-Version: 1.0\r\n"
            "%s\r\n\r\n") % (number % 97, number % 60, number % 60, number % 24, number % 60, (number * 7) % 60,
                             number % 97, number % 97, number, rng.choice(WORDS), number, content_type)


def message(rng, number, size):
    kind = number % 3
    if kind == 0:
        return headers(rng, number, "Content-Type: text/plain; charset=us-ascii") + paragraph(rng, size)
    boundary = "=_bench_%d" % number
    if kind == 1:
        text = paragraph(rng, size // 2)
        html = "<html><body><p>" + paragraph(rng, size // 2).replace("\r\n", "<br>\r\n") + "</p></body></html>\r\n"
        return (headers(rng, number, 'Content-Type: multipart/alternative; boundary="%s"' % boundary) +
                "--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s" % (boundary, text) +
                "--%s\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n%s" % (boundary, html) +
                "--%s--\r\n" % boundary)
    text = paragraph(rng, min(2000, size // 4))
    payload = base64.encodebytes(rng.randbytes(max(1, (size - len(text)) * 3 // 4))).decode().replace("\n", "\r\n")
    return (headers(rng, number, 'Content-Type: multipart/mixed; boundary="%s"' % boundary) +
            "--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s" % (boundary, text) +
            "--%s\r\nContent-Type: application/octet-stream; name=\"file%d.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"file%d.bin\"\r\n\r\n%s" % (boundary, number, number, payload) +
            "--%s--\r\n" % boundary)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("maildir")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--megabytes", type=float, default=61)
    parser.add_argument("--owner")
    args = parser.parse_args()
    rng = random.Random(20261213)
    # Headers, markup, base64 line ends and CRLF add about 1100 bytes to each message.
    average = max(1000, int(args.megabytes * 1024 * 1024 / max(1, args.count)) - 1100)
    target = os.path.join(args.maildir, "new")
    os.makedirs(target, exist_ok=True)
    owner = tuple(int(part) for part in args.owner.split(":")) if args.owner else None
    total = 0
    for number in range(1, args.count + 1):
        size = max(600, int(rng.expovariate(1.0 / average)) if number % 3 == 2 else average // 2 + rng.randrange(average))
        data = message(rng, number, size).encode()
        path = os.path.join(target, "%010d.%06d.bench" % (1765600000 + number, number))
        with open(path, "wb") as out:
            out.write(data)
        if owner:
            os.chown(path, *owner)
        total += len(data)
    print("%d messages, %.1f MB" % (args.count, total / 1024 / 1024))


if __name__ == "__main__":
    main()
