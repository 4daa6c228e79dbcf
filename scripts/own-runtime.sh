# Sourced by the long-running scripts (stress-runnerctl.sh, start-stop-rounds.sh): a runtime of the
# run's own in a new temporary folder, with its own service registry and key folder, on free ports
# below the kernel's range for outgoing connections.
#   own_runtime NAME BUILD    sets work, rt, ctl, apache_port, mysql_port; lays the runtime out
#   end_left_processes        kills whatever the run's services or a killed command left behind
# The caller sets its traps (they differ: what a run reports when it ends early).
. "$(dirname "${BASH_SOURCE[0]}")/free-port.sh"

own_runtime() {  # NAME BUILD
  local name=$1 build=$2 repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  work=$(mktemp -d "/tmp/runner_${name}_XXXXXX")
  chmod 0755 "$work"  # Apache's workers (www-data) and MariaDB (mysql) enter the runtime below
  rt=$work/rt
  ctl=$rt/runnerctl
  export RUNNER_SERVICES_DIR=$work/services
  export XDG_CONFIG_HOME=$work/config
  unset DISPLAY WAYLAND_DISPLAY
  apache_port=$(free_port) || { echo "$name: no free port" >&2; return 1; }
  mysql_port=$(free_port "$apache_port") || { echo "$name: no free port" >&2; return 1; }
  "$repo/scripts/layout-runtime.sh" "$rt" --build "$build" --apache-port "$apache_port" \
    --mysql-port "$mysql_port" >"$work/layout.log" 2>&1 || { cat "$work/layout.log" >&2; return 1; }
  [ -x "$ctl" ] || { echo "$name: $build has no runnerctl" >&2; return 1; }
}

# Whatever a killed command or a service of this registry left behind carries the registry's marker in
# its environment.
end_left_processes() {
  local pid
  for pid in $(grep -lsa "RUNNER_SERVICE=$RUNNER_SERVICES_DIR/" /proc/[0-9]*/environ 2>/dev/null |
               sed 's|/proc/\([0-9]*\)/environ|\1|'); do
    kill -KILL "$pid" 2>/dev/null || true
  done
}
