#!/usr/bin/env bash
# Concurrency of the runtime's Apache beside Debian's default configuration of the same Apache, on the
# same page, in one run: ab with keep-alive (-k) at several numbers of concurrent clients, the two
# servers taken in turns, each round preceded by a warm-up of the same size. Prints requests/s
# (min/median/max over the rounds), failed and non-2xx requests, and the longest request, for each.
#
#   bench/keepalive-ab.sh [--build DIR] [--rounds N] [--requests N] [--clients "1 8 32 64"]
#
# The runtime is laid out by scripts/layout-runtime.sh in a temporary folder and started by its
# runnerctl, measured with its one account on (ab logs in with it, as a colleague's browser would) and
# with protection off (what the account costs). Debian's
# configuration is /etc/apache2 as installed (prefork with mod_php), with only its Listen line moved to
# a free loopback port and its DocumentRoot to a folder holding the same page. Both listen on
# 127.0.0.1 only; both are stopped at the end. Needs apache2-utils (ab). Run it on a quiet machine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
rounds=3
requests=20000
clients="1 8 32 64"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --requests) requests=$2; shift ;;
    --clients) clients=$2; shift ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--requests N] [--clients \"1 8 32 64\"]" >&2; exit 2 ;;
  esac
  shift
done
command -v ab >/dev/null || { echo "ab is missing (package apache2-utils)" >&2; exit 1; }
[ -d /etc/apache2 ] || { echo "Debian's Apache configuration /etc/apache2 is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/runner_bench_XXXXXX)
chmod 0755 "$work"
rt=$work/rt
debian_pid=
cleanup() {
  [ -x "$rt/runnerctl" ] && XDG_CONFIG_HOME=$work/xdg RUNNER_SERVICES_DIR=$work/services "$rt/runnerctl" uninstall >/dev/null 2>&1 || true
  if [ -n "$debian_pid" ] && kill -0 "$debian_pid" 2>/dev/null; then
    kill -TERM "$debian_pid"
    wait "$debian_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Two free loopback ports below 32768.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    ss -Hltn "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
rt_port=$(free_port)
debian_port=$(free_port)
while [ "$debian_port" = "$rt_port" ]; do debian_port=$(free_port); done
db_port=$(free_port)

# The page: a small PHP page, the same for both.
page='<?php header("Content-Type: text/html; charset=utf-8"); ?><!doctype html><title>bench</title><p>Hello from <?= htmlspecialchars(PHP_SAPI) ?>, <?= date("Y-m-d") ?></p>'

# --- the runtime --------------------------------------------------------------------------------
export XDG_CONFIG_HOME=$work/xdg RUNNER_SERVICES_DIR=$work/services
"$repo/scripts/layout-runtime.sh" "$rt" --build "$build" --apache-port "$rt_port" --mysql-port "$db_port" >"$work/layout.log" 2>&1 ||
  { cat "$work/layout.log" >&2; exit 1; }
mkdir -p "$rt/htdocs/bench"
printf '%s' "$page" > "$rt/htdocs/bench/index.php"
chmod -R a+rX "$rt/htdocs/bench"
"$rt/runnerctl" --no start >"$work/start.log" 2>&1 || { cat "$work/start.log" >&2; exit 1; }
account=$("$rt/runnerctl" auth | sed -n 's/^auth.account: //p')
# The password is stored protected: a new one, known here, is set for the run.
password=bench$RANDOM$RANDOM
echo "$password" | "$rt/runnerctl" auth set "$account" >/dev/null

# --- Debian's default configuration ---------------------------------------------------------------
etc=$work/debian/etc
mkdir -p "$work/debian/run" "$work/debian/lock" "$work/debian/log" "$work/debian/www"
cp -a /etc/apache2 "$etc"
sed -i "s|^Listen 80\$|Listen 127.0.0.1:$debian_port|" "$etc/ports.conf"
sed -i "s|<VirtualHost \*:80>|<VirtualHost *:$debian_port>|; s|/var/www/html|$work/debian/www|" "$etc/sites-enabled/000-default.conf"
sed -i "s|/var/www/|$work/debian/www/|" "$etc/apache2.conf"
printf '%s' "$page" > "$work/debian/www/index.php"
chmod -R a+rX "$work/debian"
chown -R www-data: "$work/debian/log" 2>/dev/null || true
# A session of its own: Apache's prefork parent ends its whole process group when it stops.
setsid env APACHE_RUN_USER=www-data APACHE_RUN_GROUP=www-data APACHE_PID_FILE=$work/debian/run/apache2.pid \
  APACHE_RUN_DIR=$work/debian/run APACHE_LOCK_DIR=$work/debian/lock APACHE_LOG_DIR=$work/debian/log LANG=C \
  /usr/sbin/apache2 -d "$etc" -f "$etc/apache2.conf" -DFOREGROUND >"$work/debian/out.log" 2>&1 &
debian_pid=$!
for _ in $(seq 1 100); do
  curl -fs "http://127.0.0.1:$debian_port/index.php" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fs "http://127.0.0.1:$debian_port/index.php" >/dev/null || { cat "$work/debian/out.log" "$work/debian/log/error.log" >&2; exit 1; }
curl -fs -u "$account:$password" "http://127.0.0.1:$rt_port/bench/index.php" >/dev/null ||
  { echo "the runtime does not serve the page" >&2; exit 1; }

# --- the runs -------------------------------------------------------------------------------------
# One ab run; prints "requests/s failed non2xx longest_ms".
ab_run() {  # URL CLIENTS [AUTH]
  local out
  out=$(ab -k -q -n "$requests" -c "$2" ${3:+-A "$3"} -s 30 "$1" 2>&1) || { echo "$out" >&2; echo "0 $requests 0 0"; return; }
  awk '
    /^Requests per second:/ { rps = $4 }
    /^Failed requests:/ { failed = $3 }
    /^Non-2xx responses:/ { non2xx = $3 }
    /100%/ { longest = $2 }
    END { printf "%s %d %d %s\n", rps, failed, non2xx, longest }' <<<"$out"
}

declare -A results
for c in $clients; do
  for round in $(seq 1 "$rounds"); do
    for server in runtime open debian; do
      case $server in
        runtime)
          "$rt/runnerctl" auth on >/dev/null
          url=http://127.0.0.1:$rt_port/bench/index.php auth=$account:$password ;;
        open)
          "$rt/runnerctl" auth off >/dev/null
          url=http://127.0.0.1:$rt_port/bench/index.php auth= ;;
        debian) url=http://127.0.0.1:$debian_port/index.php auth= ;;
      esac
      ab_run "$url" "$c" "$auth" >/dev/null  # warm-up: the workers this load needs
      results[$server,$c]+="$(ab_run "$url" "$c" "$auth")"$'\n'
    done
  done
done

summary() {  # LINES
  awk '
    { rps[NR] = $1; failed += $2; non2xx += $3; if ($4 > longest) longest = $4 }
    END {
      n = asort(rps)
      printf "%9.0f %9.0f %9.0f %7d %7d %8d\n", rps[1], rps[int((n + 1) / 2)], rps[n], failed, non2xx, longest
    }'
}

echo "ab -k, $requests requests per run, $rounds rounds, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$(apache2 -v | head -n 1). runtime: the runtime with its account (ab logs in); open: the runtime"
echo "with protection off; debian: Debian's default configuration (no login)"
printf "%-8s %-8s %9s %9s %9s %7s %7s %8s\n" clients server "min r/s" "median" "max r/s" failed non-2xx "longest"
for c in $clients; do
  for server in runtime open debian; do
    printf "%-8s %-8s %s\n" "$c" "$server" "$(printf '%s' "${results[$server,$c]}" | summary)"
  done
done
echo "(longest: the longest request of all rounds, in ms)"
