#!/usr/bin/env python3
"""Fails when code outside src/store/ drives a cursor on the mail index.

Everything above the store reaches the mail index through the mailbox service (Mailbox) and
the store's readers (MailboxListing, IndexRecords); only the store walks the table. Reported:
  - a record call on the module-wide index (MailIndex->GoTo, ->FieldGet, ->Commit, ...);
  - a cursor of the index's own type (an EmailStore object, pointer or reference), which
    could only be there to be walked. Static members (EmailStore::Name) are allowed.
Comments are not read. Usage: mail-index-calls.py SRC_DIR   (exit 1 and the lines found)
"""
import os
import re
import sys

CURSOR_CALLS = (
    "GoTo GoTop GoBottom Skip Seek SetRecNo RecNo LastRec Eof BOF FieldGet FieldPut Append Commit "
    "DiscardChanges Delete Deleted Pack FlushToDisk SetOrder OrderTopScope OrderBottomScope "
    "ClearOrderScope InScope MessageAt GoToMessage CurrentMessage GetEMail ReadEMail MailSize AddEmail "
    "AddReceivedEmail AddEmailForTransmission MakeDurable Close Generation RenumberedRecNo"
).split()
INDEX_CALL = re.compile(r"\bMailIndex\s*->\s*(%s)\s*\(" % "|".join(CURSOR_CALLS))
CURSOR_TYPE = re.compile(r"\bEmailStore\b(?!\s*::)")
EXEMPT = ("store", "platform")


def code_of(line, in_block):
    """The line without its comments, and whether a block comment is still open after it."""
    out = ""
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return out, True
            i, in_block = end + 2, False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
        else:
            out += line[i]
            i += 1
    return out, in_block


def findings(src):
    found = []
    for folder, dirs, files in os.walk(src):
        rel = os.path.relpath(folder, src)
        if rel.split(os.sep)[0] in EXEMPT:
            dirs[:] = []
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            in_block = False
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    code, in_block = code_of(line, in_block)
                    if code.lstrip().startswith("#include") or code.lstrip().startswith("class EmailStore;"):
                        continue
                    if INDEX_CALL.search(code) or CURSOR_TYPE.search(code):
                        found.append("%s:%d: %s" % (os.path.relpath(path, src), number, line.strip()))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = findings(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print("%d cursor call(s) on the mail index outside src/store/: use the mailbox service" % len(found),
              file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
