#!/usr/bin/env bash
# Installs what is missing (as root), builds, lays out the demo runtime and opens the panel on it.
#
#   ./run.sh            with a display ($DISPLAY or $WAYLAND_DISPLAY): opens the panel;
#                       without one: starts the stack with runnerctl and prints where it is reachable
#   ./run.sh --xvfb     opens the panel on a virtual display (xvfb-run) even without a display
#   ./run.sh --stop     stops the demo's services and removes them
#
# The demo runtime lies in demo/rt (or $RUNNER_DEMO_DIR); its ports are chosen free (below the
# kernel's range for outgoing connections) the first time and kept afterwards. Laying it out again
# keeps its database and settings.
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)

mode=auto
for arg in "$@"; do
  case "$arg" in
    --xvfb) mode=xvfb ;;
    --stop) mode=stop ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$arg\" (see ./run.sh --help)" >&2; exit 2 ;;
  esac
done

demo=${RUNNER_DEMO_DIR:-$repo/demo/rt}
build=$repo/build
ctl=$demo/runnerctl

# runnerctl's lines are kept and shown only when it fails.
ctl_log=$(mktemp)
trap 'rm -f "$ctl_log"' EXIT
ctl_quietly() {
  if ! "$ctl" "$@" >"$ctl_log" 2>&1 </dev/null; then
    cat "$ctl_log" >&2
    echo "run.sh: \"runnerctl $*\" failed; its lines are above." >&2
    exit 1
  fi
}

if [ $mode = stop ]; then
  [ -x "$ctl" ] || { echo "run.sh: there is no demo runtime in $demo; nothing to stop."; exit 0; }
  ctl_quietly uninstall
  echo "The demo's services are stopped and removed."
  exit 0
fi

scripts/packages.sh

# The compiler launcher is chosen when the build folder is made, so a later run (or ./test.sh) on the
# same folder does not rebuild everything for a changed launcher.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ ! -e "$build/CMakeCache.txt" ] && command -v ccache >/dev/null; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target runner_standins runnerctl runner

. scripts/free-port.sh
first_layout=0
ports=()
if [ ! -e "$demo/runner/config.user.json" ]; then
  first_layout=1
  apache_port=$(free_port) || { echo "run.sh: no free port found for Apache" >&2; exit 1; }
  mysql_port=$(free_port "$apache_port") || { echo "run.sh: no free port found for MariaDB" >&2; exit 1; }
  ports=(--apache-port "$apache_port" --mysql-port "$mysql_port")
  echo "First layout of the demo runtime: Apache on 127.0.0.1:$apache_port, MariaDB on 127.0.0.1:$mysql_port."
fi
scripts/layout-runtime.sh "$demo" --build "$build" "${ports[@]}"

if [ $mode = auto ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$demo/runner-panel"
fi
if [ $mode = xvfb ]; then
  echo "Opening the panel on a virtual display (xvfb-run); it is not visible, end it with Ctrl+C."
  exec xvfb-run -a "$demo/runner-panel"
fi

# --- no display: the panel's main job through runnerctl ------------------------------------------
fact() {  # KEY: the value of "KEY: value" in the last runnerctl output
  sed -n "s/^$1: //p" "$ctl_log" | tail -n 1
}
echo
echo "There is no display, so the panel is not opened; runnerctl starts the stack instead."
password=
if [ $first_layout -eq 1 ]; then
  # A password of its own for the sites' access account, shown once below.
  ctl_quietly auth
  account=$(fact auth.account)
  password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 16 || true)
  if ! printf '%s\n' "$password" | "$ctl" auth set "$account" >"$ctl_log" 2>&1; then
    cat "$ctl_log" >&2
    echo "run.sh: setting the access account failed; its lines are above." >&2
    exit 1
  fi
fi
# --no: the offer to replace the database's default password is declined; the panel or
# "runnerctl db-password" changes it.
ctl_quietly --no start
ctl_quietly status
apache_port=$(fact apache.port)
mysql_port=$(fact mysql.port)
apache_status=$(fact apache.status)
mysql_status=$(fact mysql.status)
if [ "$apache_status" != running ] || [ "$mysql_status" != running ]; then
  cat "$ctl_log" >&2
  echo "run.sh: the services are not both running (Apache: $apache_status, MySQL: $mysql_status)." >&2
  exit 1
fi
ctl_quietly auth
account=$(fact auth.account)
protected=$(fact auth.enabled)
main=$(sed -n 's/^main=//p' "$demo/runner/config.ini" | head -n 1 | tr -d '\r')

echo
echo "The stack is running."
echo "  product:          http://127.0.0.1:$apache_port/$main"
echo "  database client:  http://127.0.0.1:$apache_port/adminer/  (MariaDB on 127.0.0.1:$mysql_port)"
echo "  document root:    http://127.0.0.1:$apache_port/  ($demo/htdocs)"
if [ "$protected" = on ]; then
  echo "  access account:   $account"
  if [ -n "$password" ]; then
    echo "  access password:  $password   (shown this once; change it with: $ctl auth set $account)"
  else
    echo "  access password:  as set before (change it with: $ctl auth set $account)"
  fi
else
  echo "  access protection is off (turn it on with: $ctl auth on)"
fi
echo
echo "Stop everything again with: ./run.sh --stop"
