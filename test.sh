#!/usr/bin/env bash
# Installs what is missing (as root), checks the formatting, configures, builds and runs every test,
# then the unit and process suites again under the address and undefined-behaviour sanitizers, and the
# Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"

# How long each part took, printed at the end (and when a part fails): its wall time and the CPU time
# (user + system) of everything it ran, which on a shared or bigger machine tells what the part costs.
times=()
report_times() {
  [ ${#times[@]} -gt 0 ] || return 0
  echo "== times of ./test.sh's parts on $(nproc) cores (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '  %s\n' "${times[@]}"
}
trap 'report_times; rm -f "$cpu_file"' EXIT
# The CPU seconds of the ended children of this shell so far, into cpu_now (bash's `times`, run in
# this shell itself: in a $(...) it would count the subshell's children).
cpu_file=$(mktemp)
cpu_now=0
children_cpu() {
  times > "$cpu_file"
  cpu_now=$(sed -n 2p "$cpu_file" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } printf "%d", s }')
}
part() {  # NAME COMMAND...
  local name=$1 start=$SECONDS cpu
  children_cpu
  cpu=$cpu_now
  shift
  local rc=0
  "$@" || rc=$?
  children_cpu
  times+=("$(printf '%-32s %5d s wall %6d s CPU' "$name" $((SECONDS - start)) $((cpu_now - cpu)))$([ $rc -eq 0 ] || echo "  FAILED")")
  return $rc
}

scripts/packages.sh
# First: a formatting slip or an include against src/layers.txt fails in seconds, not after the builds.
part "format check" scripts/check-format.sh
part "include direction check" python3 scripts/check-includes.py
part "main build" eval 'cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_WERROR=ON &&
  cmake --build build -j"$(nproc)"'
# ./run.sh on a machine without a display, on a demo runtime of its own.
part "run.sh without a display" scripts/check-run-headless.sh
# Tests run side by side, one per core: each picks free ports of its own and works in folders of its
# own; those that share something say so with a resource lock (the end-to-end world).
part "tests" eval '(cd build && QT_QPA_PLATFORM=offscreen ctest -j"$(nproc)" --output-on-failure --timeout 900)'

# The unit and process suites under the sanitizers, in a build folder of their own, without the panel
# (every test program is built, so a new suite cannot be left out; only the two labels run).
export ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
part "sanitizer build" eval 'cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_WERROR=ON \
  -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_GUI=OFF -DRUNNER_BUILD_BENCH=OFF && cmake --build build-asan -j"$(nproc)"'
part "sanitizer tests" eval '(cd build-asan && ctest -j"$(nproc)" -L "^(unit|process)$" --output-on-failure --timeout 900)'

# The Windows build under Wine (label "windows"), the panel included: cross tools, Wine, the Windows
# dependencies and Qt for Windows are installed and built on first use. RUNNER_WINDOWS_TESTS=0 leaves
# it out; RUNNER_WINDOWS_PANEL=0 leaves out the panel alone.
if [ "${RUNNER_WINDOWS_TESTS:-1}" = 1 ]; then
  part "windows (cross build + Wine)" scripts/windows-tests.sh build-win
fi
