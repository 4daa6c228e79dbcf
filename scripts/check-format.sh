#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it (.clang-format at the
# root), and names each such file. With --fix it reformats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
elif [ $# -gt 0 ]; then
  echo "usage: scripts/check-format.sh [--fix]" >&2
  exit 2
fi
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "clang-format is not installed: run scripts/packages.sh (as root) first." >&2
  exit 1
fi
mapfile -d '' files < <(find src tools tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ $fix -eq 1 ]; then
  "$formatter" -i -- "${files[@]}"
  exit 0
fi
# One run over every file; its complaints begin "FILE:LINE:COLUMN: error: code should be clang-formatted".
status=0
report=$("$formatter" --dry-run --Werror -- "${files[@]}" 2>&1) || status=$?
mapfile -t drift < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ $status -ne 0 ] && [ ${#drift[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "clang-format failed (exit $status) before it could check the files." >&2
  exit 1
fi
if [ ${#drift[@]} -gt 0 ]; then
  echo "These files are not formatted as .clang-format asks ($("$formatter" --version | head -1)):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  echo "Reformat them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format asks."
