#!/usr/bin/env bash
# The Windows side of ./test.sh: cross-builds the core, runnerctl, the stand-ins, the panel (unless
# RUNNER_WINDOWS_PANEL=0, see below) and the tests with mingw-w64, makes the zip a user downloads,
# and runs the "windows" label under Wine, in a private prefix kept warm for the run (wineserver -p)
# and ended afterwards (wineserver -k), on a virtual display for the console test and the panel.
#   scripts/windows-tests.sh [BUILD_DIR]     (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
scripts/windows-deps.sh
# The panel (runner.exe) needs Qt for Windows, built on first use (about 1,450 s of CPU, through
# ccache); RUNNER_WINDOWS_PANEL=0 leaves the panel out.
qt=${RUNNER_WIN_QT:-/var/cache/runner-win64-qt}
panel=${RUNNER_WINDOWS_PANEL:-1}
if [ "$panel" = 1 ]; then
  scripts/windows-qt.sh
  gui=(-DRUNNER_BUILD_GUI=ON)
else
  echo "windows-tests: the panel is left out (RUNNER_WINDOWS_PANEL=$panel)"
  gui=(-DRUNNER_BUILD_GUI=OFF)
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A new build folder is a Release one (no debug information: smaller programs, quicker links).
type=()
[ -f "$build/CMakeCache.txt" ] || type=(-DCMAKE_BUILD_TYPE=Release)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DRUNNER_BUILD_BENCH=OFF \
  -DRUNNER_WIN_QT="$qt" "${gui[@]}" "${type[@]}" "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"
# The zip a user downloads, and its size.
(cd "$build" && cpack -G ZIP > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
zip=$(ls "$build"/runner-*-windows-x64.zip)
echo "windows-tests: $zip: $(stat -c %s "$zip") bytes ($(du -h "$zip" | cut -f1))"

export WINEPREFIX=$(cd "$build" && pwd)/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset WINEARCH
# Wine's own processes (services.exe, explorer.exe) inherit what they are started with: never let
# them hold a pipe of ours, or whoever reads it waits for ever.
# A test program that Wine failed to start is started again (scripts/wine-run.sh); each retry is
# listed here and counted at the end. A test that ran and failed is never retried.
export RUNNER_WINE_RETRIES=$(cd "$build" && pwd)/wine-retries.log
: > "$RUNNER_WINE_RETRIES"
rc=0
xvfb-run -a bash -c '
  set -eu
  # The prefix is booted in a session of its own, ended before the tests: services installed in the
  # session that booted a new prefix read as missing, or fail to start, until the server is restarted.
  mkdir -p "$WINEPREFIX"
  wine wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w
  trap "wineserver -k || true" EXIT
  # The persistent server for the tests: started while one runs already, it refuses (exit 2).
  wineserver -p
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  # The panel'"'"'s windows: with a window manager, as on a desktop (Wine otherwise waits on each
  # window it shows).
  if [ "$1" = 1 ]; then openbox </dev/null >/dev/null 2>&1 & trap "kill $! 2>/dev/null; wineserver -k || true" EXIT; fi
  cd "$0" && ctest -L windows --output-on-failure --timeout 900
' "$build" "$panel" || rc=$?
echo "windows-tests: $(wc -l < "$RUNNER_WINE_RETRIES") test program start(s) that Wine failed retried$(
  [ -s "$RUNNER_WINE_RETRIES" ] && printf ':\n' && sed 's/^/  /' "$RUNNER_WINE_RETRIES")"
exit $rc
