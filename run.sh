#!/usr/bin/env bash
# Installs what is missing (as root), builds, lays out the demo runtime and opens the panel on it.
#
#   ./run.sh            open the panel on this desktop ($DISPLAY or $WAYLAND_DISPLAY)
#   ./run.sh --xvfb     open it on a virtual display (xvfb-run), e.g. over ssh without X forwarding
#
# The demo runtime lies in demo/rt (or $RUNNER_DEMO_DIR); its ports are chosen free and high the
# first time and kept afterwards. Laying it out again keeps its database and settings.
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)

xvfb=0
for arg in "$@"; do
  case "$arg" in
    --xvfb) xvfb=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$arg\" (see ./run.sh --help)" >&2; exit 2 ;;
  esac
done

demo=${RUNNER_DEMO_DIR:-$repo/demo/rt}
build=$repo/build

scripts/packages.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target runner_standins runnerctl runner

# A port on which nothing on this machine accepts connections.
port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
free_port() {  # FIRST LAST
  local port
  for _ in $(seq 1 200); do
    port=$((RANDOM % ($2 - $1 + 1) + $1))
    if port_is_free "$port"; then
      echo "$port"
      return 0
    fi
  done
  echo "run.sh: no free port between $1 and $2" >&2
  return 1
}

ports=()
if [ ! -e "$demo/runner/config.user.json" ]; then
  apache_port=$(free_port 20000 29999)
  mysql_port=$(free_port 30000 39999)
  ports=(--apache-port "$apache_port" --mysql-port "$mysql_port")
  echo "First layout of the demo runtime: Apache on 127.0.0.1:$apache_port, MariaDB on 127.0.0.1:$mysql_port."
fi
scripts/layout-runtime.sh "$demo" --build "$build" "${ports[@]}"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$demo/runner-panel"
fi
if [ $xvfb -eq 1 ]; then
  echo "Opening the panel on a virtual display (xvfb-run); it is not visible, end it with Ctrl+C."
  exec xvfb-run -a "$demo/runner-panel"
fi
echo
echo "There is no display (neither \$DISPLAY nor \$WAYLAND_DISPLAY is set), so the panel cannot be shown."
echo "  - run ./run.sh from a desktop session, or over ssh with X forwarding (ssh -X);"
echo "  - or run ./run.sh --xvfb to open it on a virtual display;"
echo "  - or use the terminal front end: $demo/runnerctl"
exit 1
