#!/usr/bin/env python3
"""Fails when our code calls or connects by name instead of through a typed seam.

A call by name compiles whatever the name says and fails only at run time, once the
method it names has been renamed or removed. Found here:

  - QMetaObject::invokeMethod with anything but a member-function pointer or a lambda
    as the method (a string literal, a char pointer, a byte array);
  - SIGNAL(...) and SLOT(...) string connections;
  - property("...") and setProperty("...") on our own objects;
  - looking a method or signal up by its signature (indexOfMethod, indexOfSignal,
    indexOfSlot).

EXCEPTIONS lists what may stay: the file, the text of the offending call and why.

Usage: calls-by-name.py DIR...       one line per finding (file:line: text); exit 1 on any
       calls-by-name.py --self-test    checks the patterns on a table of lines
"""

import os
import re
import sys

# (file as printed, e.g. "src/common/X.cpp", text the finding starts with, reason)
EXCEPTIONS = []

PATTERNS = [
    # The method argument is the second one; a pointer to member (&Class::name) or a
    # lambda ([...]) is typed, anything else names the method.
    re.compile(r'invokeMethod\s*\(\s*[^,()]*(?:\([^()]*\))?[^,()]*,\s*(?![&\[\s])'),
    re.compile(r'\b(?:SIGNAL|SLOT)\s*\('),
    re.compile(r'\b(?:set)?[Pp]roperty\s*\(\s*"'),
    re.compile(r'\bindexOf(?:Method|Signal|Slot)\s*\('),
]

SOURCE_SUFFIXES = ('.cpp', '.h')


def without_comments(text):
    """The text with comments blanked out, keeping line breaks and string literals."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def findings(top):
    found = []
    base = os.path.dirname(os.path.abspath(top))
    for root, _dirs, files in os.walk(top):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, base)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = without_comments(f.read())
            for pattern in PATTERNS:
                for match in pattern.finditer(text):
                    line = text.count('\n', 0, match.start()) + 1
                    snippet = text[match.start():].split('\n', 1)[0].strip()
                    if any(relative == file and snippet.startswith(start) for file, start, _ in EXCEPTIONS):
                        continue
                    found.append((relative, line, snippet))
    return sorted(found)


# Lines the patterns must (True) or must not (False) report.
SELF_TEST_CASES = [
    ('QMetaObject::invokeMethod(window, "EndWindow");', True),
    ('QMetaObject::invokeMethod(m_owner.data(), "InternetStatus", Qt::DirectConnection);', True),
    ('QMetaObject::invokeMethod(target, method.toLatin1().constData(), Qt::QueuedConnection);', True),
    ('QMetaObject::invokeMethod(main, command, Q_ARG(qint64, recNo));', True),
    ('QMetaObject::invokeMethod(\n    window,\n    "EndWindow");', True),
    ('connect(a, SIGNAL(done(bool)), b, SLOT(finish(bool)));', True),
    ('owner->property("MAILBOX").toString();', True),
    ('window.setProperty("CATTACHNAME", names);', True),
    ('meta->indexOfMethod("EndWindow()");', True),
    ('QMetaObject::invokeMethod(this, &DbTableModel::refresh, Qt::QueuedConnection);', False),
    ('QMetaObject::invokeMethod(\n    this,\n    [this] { tick(); },\n    Qt::QueuedConnection);', False),
    ('QMetaObject::invokeMethod(m_owner.data(), [owner] { owner->Run(); });', False),
    ('connect(a, &A::done, b, &B::finish);', False),
    ('// QMetaObject::invokeMethod(window, "EndWindow");', False),
    ('/* owner->property("MAILBOX") */', False),
    ('label->text();', False),
]


def self_test():
    failed = 0
    for line, reported in SELF_TEST_CASES:
        text = without_comments(line)
        found = any(pattern.search(text) for pattern in PATTERNS)
        if found != reported:
            failed += 1
            print(f'{"missed" if reported else "wrongly reported"}: {line!r}')
    print(f'{len(SELF_TEST_CASES) - failed} of {len(SELF_TEST_CASES)} cases right')
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) < 2:
        sys.stderr.write('usage: calls-by-name.py DIR...\n')
        return 2
    found = [finding for top in sys.argv[1:] for finding in findings(top)]
    for relative, line, snippet in found:
        print(f'{relative}:{line}: call by name: {snippet}')
    if found:
        print(f'{len(found)} call(s) by name; call through a typed interface instead '
              '(or list a documented entry point in scripts/calls-by-name.py)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
