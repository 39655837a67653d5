#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the checkout differs from the style in .clang-format.
# `make format` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "check-format: no C++ files found" >&2
  exit 1
fi
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 >/dev/null || true)
mapfile -t differing < <(grep -o '^[^:]*\.\(cpp\|h\):[0-9]*:[0-9]*: error: code should be clang-formatted' <<<"$report" | cut -d: -f1 | sort -u)
if ((${#differing[@]} > 0)); then
  echo "check-format: ${#differing[@]} file(s) differ from .clang-format; lay them out with clang-format -i:" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
if [[ -n $report ]]; then
  echo "$report" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
