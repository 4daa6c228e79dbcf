#!/usr/bin/env bash
# Runs one Windows test program under Wine: CMake's emulator for the cross build (ctest, test
# discovery). A program that Wine failed to start (it ends at once, unsuccessfully, without writing a
# byte: every test program writes its first line before its first test) is started again, at most
# twice, and each such retry is said on standard error and written to $RUNNER_WINE_RETRIES when set.
# A program that ran and failed is never started again.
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
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ $((SECONDS - start)) -gt 3 ] || [ "$attempt" -eq 3 ]; then
    exit "$rc"
  fi
  echo "wine-run: $(basename "$1") ended with $rc at once and wrote nothing: Wine did not start it; starting it again (retry $attempt)" >&2
  [ -z "${RUNNER_WINE_RETRIES:-}" ] || echo "$*: exit $rc" >> "$RUNNER_WINE_RETRIES"
done
