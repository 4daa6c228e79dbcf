#!/usr/bin/env bash
# Starts the stack and stops it again at once, many times, on a runtime laid out for this run alone (a
# temporary folder, its own service registry and key folder, free ports below the kernel's range for
# outgoing connections), and checks that every stop ended MariaDB the clean way: its own
# "Shutdown complete" in its log after each stop, and no SIGKILL. Two kinds of round:
#   runnerctl  `runnerctl start`, then at once `runnerctl stop`, as a user or a script does
#   net        the stand-ins' `net start vozuzev`, then at once `net stop vozuzev`: the stop comes the
#              moment the server's port opens, the narrowest window there is
#
#   scripts/start-stop-rounds.sh [--rounds N] [--build DIR] [--keep]
#
#   --rounds N  rounds of each kind (50)
#   --build DIR the build folder (default build/ of this repository)
#   --keep      leave the temporary runtime in place (the services are stopped anyway)
# Prints for each kind: the rounds, those that ended with "Shutdown complete", the stops that needed
# SIGTERM more than once, the kills, and how long a stop took (min / median / max).
# Exit code 0 when every round ended with "Shutdown complete" and none needed a kill.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=50
build=$repo/build
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done

# --- a runtime of its own -------------------------------------------------------------------------
. "$repo/scripts/own-runtime.sh"
work=
cleanup() {
  [ -n "$work" ] || return 0
  if [ -x "$ctl" ]; then
    timeout 120 "$ctl" uninstall >/dev/null 2>&1 || true
  fi
  end_left_processes
  if [ $keep -eq 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
own_runtime rounds "$build" || exit 1
net=$rt/runner/bin/net

server_log=$rt/mysql/mysql_error.log
service_log=$RUNNER_SERVICES_DIR/vozuzev.log
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
failures=0

# One kind of round, N times: START and STOP are commands; after each stop the parts of the server's
# log and of the service's log written since the start are read.
run_rounds() {  # KIND START... -- STOP...
  local kind=$1 start=() stop=() i clean=0 repeated=0 killed=0 t0 t1 server_at service_at
  shift
  while [ "$1" != -- ]; do start+=("$1"); shift; done
  shift
  stop=("$@")
  : >"$work/$kind.ms"
  for i in $(seq 1 "$rounds"); do
    server_at=$(size "$server_log")
    service_at=$(size "$service_log")
    if ! "${start[@]}" </dev/null >"$work/$kind.start.out" 2>&1; then
      echo "  round $i: the start failed:" >&2
      tail -n 5 "$work/$kind.start.out" >&2
    fi
    t0=$(now_ms)
    "${stop[@]}" </dev/null >"$work/$kind.stop.out" 2>&1 || { echo "  round $i: the stop failed" >&2; }
    t1=$(now_ms)
    echo $((t1 - t0)) >>"$work/$kind.ms"
    if tail -c +$((server_at + 1)) "$server_log" | grep -q "Shutdown complete"; then
      clean=$((clean + 1))
    else
      echo "  round $i ($kind): no \"Shutdown complete\" after the stop" >&2
    fi
    local said
    said=$(tail -c +$((service_at + 1)) "$service_log" 2>/dev/null)
    grep -q "SIGTERM sent again" <<<"$said" && repeated=$((repeated + 1))
    grep -q "(SIGKILL)" <<<"$said" && killed=$((killed + 1))
  done
  local ms
  ms=$(sort -n "$work/$kind.ms" | awk '{ a[NR] = $1 } END { printf "%d / %d / %d", a[1], a[int((NR + 1) / 2)], a[NR] }')
  printf '%-9s rounds %d, "Shutdown complete" %d, SIGTERM repeated %d, killed %d, stop ms (min / median / max) %s\n' \
    "$kind" "$rounds" "$clean" "$repeated" "$killed" "$ms"
  [ $clean -eq "$rounds" ] && [ $killed -eq 0 ] || failures=$((failures + 1))
}

echo "runtime $rt, Apache $apache_port, MariaDB $mysql_port"
run_rounds runnerctl "$ctl" --no start -- "$ctl" stop
# The services are installed now: net starts and stops MariaDB's alone.
run_rounds net "$net" start vozuzev -- "$net" stop vozuzev
[ $failures -eq 0 ]
