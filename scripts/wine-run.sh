#!/usr/bin/env bash
# Runs one Windows test program under Wine: CMake's emulator for the cross build (ctest, test
# discovery). A program that Wine failed to start (it ends at once, unsuccessfully, without writing a
# byte: every test program writes its first line before its first test) is started again, at most
# twice, and so is one whose failure was Wine's CreateProcess answering "Internal error. (1359)" for a
# program it should start; each such retry is said on standard error and written to
# $RUNNER_WINE_RETRIES when set. A program that ran and failed otherwise is never started again.
#   wine-run.sh PROGRAM [ARGUMENTS...]        (Wine: $RUNNER_WINE, else wine64 as Debian installs it)
set -uo pipefail
wine=${RUNNER_WINE:-}
[ -n "$wine" ] || wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=$(command -v wine)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  start=$SECONDS
  "$wine" "$@" | tee "$out"
  rc=${PIPESTATUS[0]}
  [ "$rc" -ne 0 ] && [ "$attempt" -lt 3 ] || exit "$rc"
  if [ ! -s "$out" ] && [ $((SECONDS - start)) -le 3 ]; then
    echo "wine-run: $(basename "$1") ended with $rc at once and wrote nothing: Wine did not start it; starting it again (retry $attempt)" >&2
  elif grep -q "Internal error. (1359)" "$out"; then
    # Wine's CreateProcess now and then answers ERROR_INTERNAL_ERROR for a program it then never starts
    # (seen for sc and net, one start in several thousand): the test did not fail, Wine did.
    echo "wine-run: $(basename "$1") failed where Wine could not start a program (Internal error. (1359)); starting it again (retry $attempt)" >&2
  else
    exit "$rc"
  fi
  [ -z "${RUNNER_WINE_RETRIES:-}" ] || echo "$*: exit $rc" >> "$RUNNER_WINE_RETRIES"
done
