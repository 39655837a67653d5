#!/usr/bin/env bash
# Installs the build tree given as $1 into staging folders and checks what a desktop needs.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "install-test: $*" >&2; exit 1; }

# An install under a prefix: the entry names the installed program and is registered for
# mailto: links in that prefix's handler cache.
prefix=$stage/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/orvexmail.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/mailto;' "$entry" || fail "the entry does not handle mailto: links"
grep -qx "Exec=\"$prefix/bin/orvexmail\" %u" "$entry" || fail "the entry does not start the installed program"
grep -qx 'Icon=orvexmail' "$entry" || fail "the entry names no icon"
for size in 32x32 64x64; do
  [[ -s $prefix/share/icons/hicolor/$size/apps/orvexmail.png ]] || fail "no $size icon"
done
grep -q '^x-scheme-handler/mailto=.*orvexmail.desktop' "$prefix/share/applications/mimeinfo.cache" \
  || fail "the entry is not registered as a mailto: handler"

# The installed host loads the installed library, not the one in the build tree.
library=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/orvexmail" | awk '$1 ~ /^liborvexmail\.so/ { print $3 }')
library=$(realpath -e "${library:-/nonexistent}" 2>/dev/null || true)
[[ $library == "$(realpath "$prefix")"/lib*/liborvexmail.so* ]] || fail "the installed host loads '${library:-nothing}'"
env -u LD_LIBRARY_PATH "$prefix/bin/orvexmail" --version | grep -q '^orvexmail ' || fail "the installed host does not run"

# A staged install (DESTDIR) puts everything below the stage, naming the final places.
DESTDIR=$stage/dest cmake --install "$build" --prefix /opt/orvexmail >/dev/null
grep -qx 'Exec="/opt/orvexmail/bin/orvexmail" %u' "$stage/dest/opt/orvexmail/share/applications/orvexmail.desktop" \
  || fail "a staged entry does not name the final program"
[[ -x $stage/dest/opt/orvexmail/bin/orvexmail ]] || fail "a staged install has no host"
echo "install-test: passed"
