#!/usr/bin/env bash
# Kills runnerctl at random moments and runs pairs of commands at the same time, on a runtime laid out
# for this run alone (a temporary folder, its own service registry and key folder, free ports below
# the kernel's range for outgoing connections), and counts what went wrong:
#   torn   a shared file found incomplete right after a kill (settings, password file, access files,
#          server configuration, the product's my.php)
#   empty  every site locked: the access files demand an account while the password file is empty
#   lost   a setting or access password that a command reported as changed, no longer in force
# The real Apache and MariaDB are started and stopped; everything is stopped and removed at the end.
#
#   scripts/stress-runnerctl.sh [--kills N] [--pairs N] [--build DIR] [--keep]
#
#   --kills N   runs of ports, auth set/on/off, start and stop killed at a random moment (1000)
#   --pairs N   pairs of commands run at the same time (100)
#   --build DIR the build folder (default build/ of this repository)
#   --keep      leave the temporary runtime in place (the services are stopped anyway)
# Exit code 0 when all three counts are 0.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
kills=1000
pairs=100
build=$repo/build
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills=${2:?}; shift ;;
    --pairs) pairs=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
command -v htpasswd >/dev/null || { echo "stress: htpasswd (apache2-utils) is missing" >&2; exit 1; }

# --- a runtime of its own -------------------------------------------------------------------------
work=$(mktemp -d /tmp/runner_stress_XXXXXX)
chmod 0755 "$work"  # Apache's workers (www-data) enter the runtime below
rt=$work/rt
export RUNNER_SERVICES_DIR=$work/services
export XDG_CONFIG_HOME=$work/config
unset DISPLAY WAYLAND_DISPLAY
ctl=$rt/runnerctl

cleanup() {
  if [ -x "$ctl" ]; then
    timeout 120 "$ctl" stop >/dev/null 2>&1 || true
  fi
  # Whatever a killed command left behind carries the registry's marker in its environment.
  local pid
  for pid in $(grep -lsa "RUNNER_SERVICE=$RUNNER_SERVICES_DIR/" /proc/[0-9]*/environ 2>/dev/null |
               sed 's|/proc/\([0-9]*\)/environ|\1|'); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ $keep -eq 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ephemeral_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
free_port() {
  local port
  for _ in $(seq 1 500); do
    port=$((10000 + RANDOM % (ephemeral_low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ "$port" != "${1:-}" ]; then
      echo "$port"
      return 0
    fi
  done
  return 1
}
apache_port=$(free_port) || { echo "stress: no free port" >&2; exit 1; }
mysql_port=$(free_port "$apache_port") || { echo "stress: no free port" >&2; exit 1; }
"$repo/scripts/layout-runtime.sh" "$rt" --build "$build" --apache-port "$apache_port" \
  --mysql-port "$mysql_port" >"$work/layout.log" 2>&1 || { cat "$work/layout.log" >&2; exit 1; }

settings=$rt/runner/config.user.json
pwfile=$rt/apache/auth/.htaccess
access_files=("$rt/htdocs/.qnaccess" "$rt/adminer/.qnaccess" "$rt/quarno/www/.qnaccess")
myphp=$rt/quarno/config/my.php
last_line() { tail -n 1 "$1" | tr -d '\r'; }
myphp_end=$(last_line "$myphp")

# "apache mysql auto auth account" from the settings file; "TORN" when it is not a JSON object.
read_settings() {
  php -r '
    $d = json_decode(@file_get_contents($argv[1]), true);
    if (!is_array($d)) { echo "TORN"; exit; }
    $b = function ($v) { return ($v === true || $v === "true") ? "on" : (($v === false || $v === "false") ? "off" : "?"); };
    printf("%s %s %s %s %s", $d["apache"]["port"] ?? "-", $d["mysql"]["port"] ?? "-",
           $b($d["AutoChangePort"] ?? false), $b($d["EnableApacheAuth"] ?? true), $d["ApacheAuthAccount"] ?? "-");
  ' "$settings"
}

torn=0 empty=0 lost=0 failed=0 done_runs=0
note() { echo "  [$1] $2" >>"$work/findings.log"; }

# The shared files are each complete: a kill must never leave half a file behind.
check_torn() {  # WHEN
  local f bad=""
  [ "$(read_settings)" = TORN ] && bad="$bad settings"
  if [ -s "$pwfile" ] && ! grep -qE '^[^:]+:\S+$' "$pwfile"; then bad="$bad password-file"; fi
  for f in "${access_files[@]}"; do
    [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] && grep -q Require "$f" || bad="$bad $f"
  done
  [ "$(last_line "$myphp")" = "$myphp_end" ] || bad="$bad my.php"
  for f in "$rt/apache/conf/httpd.conf" "$rt/mysql/my.ini"; do
    [ ! -e "$f" ] || [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || bad="$bad $f"
  done
  if [ -n "$bad" ]; then torn=$((torn + 1)); note "$1" "torn:$bad"; fi
  if grep -q "valid-user" "${access_files[0]}" && [ ! -s "$pwfile" ]; then
    empty=$((empty + 1)); note "$1" "password file empty while the sites demand an account"
  fi
}

# What the model allows for each setting: the values a completed command set, or, after a killed or
# failed one, the old value and the new one.
declare -A allowed
allow() { allowed[$1]="${allowed[$1]} $2 "; }
settle() { allowed[$1]=" $2 "; }
allowed_has() { [[ "${allowed[$1]}" == *" $2 "* || "${allowed[$1]}" == *" * "* ]]; }

# The settings are among the allowed; with "password", after a complete `status` has made the
# password file again from them, so is the access password in force.
check_lost() {  # WHEN [password]
  local s apache mysql auto auth account p ok
  s=$(read_settings)
  read -r apache mysql auto auth account <<<"$s"
  for pair in "apache:$apache" "mysql:$mysql" "auto:$auto" "auth:$auth"; do
    if ! allowed_has "${pair%%:*}" "${pair#*:}"; then
      lost=$((lost + 1)); note "$1" "lost ${pair%%:*}: $s, allowed${allowed[${pair%%:*}]}"
    fi
    settle "${pair%%:*}" "${pair#*:}"
  done
  if [ "${2:-}" = password ] && [ "$auth" = on ]; then
    ok=""
    for p in ${allowed[password]}; do
      if htpasswd -vb "$pwfile" admin "$p" >/dev/null 2>&1; then ok=$p; fi
    done
    if [ -z "$ok" ]; then
      lost=$((lost + 1)); note "$1" "lost password: none of${allowed[password]} opens the password file"
    else
      settle password "$ok"
    fi
  fi
}

status_quietly() { "$ctl" status >/dev/null 2>&1; }

# --- the starting point ---------------------------------------------------------------------------
status_quietly || { echo "stress: the first status failed" >&2; "$ctl" status >&2; exit 1; }
password=p$RANDOM$RANDOM
echo "$password" | "$ctl" auth set admin >/dev/null 2>&1 || { echo "stress: auth set failed" >&2; exit 1; }
settle apache "$apache_port"; settle mysql "$mysql_port"; settle auto off; settle auth on
settle password "$password"

# One command with the change it makes: sets cmd (words), input, and what it changes (field value).
pick() {
  local r=$((RANDOM % 100))
  [ $r -ge 75 ] && [ $((RANDOM % 3)) -eq 0 ] && r=$((RANDOM % 75))
  input="" field="" value=""
  if [ $r -lt 25 ]; then
    if [ $((RANDOM % 2)) -eq 0 ]; then
      value=$(free_port "$mysql_port"); cmd=(ports --apache "$value"); field=apache
    else
      value=$(free_port "$apache_port"); cmd=(ports --mysql "$value"); field=mysql
    fi
  elif [ $r -lt 35 ]; then
    value=$([ $((RANDOM % 2)) -eq 0 ] && echo on || echo off); cmd=(ports --auto "$value"); field=auto
  elif [ $r -lt 55 ]; then
    value=p$RANDOM$RANDOM; input=$value; cmd=(auth set admin); field=password
  elif [ $r -lt 75 ]; then
    value=$([ $((RANDOM % 2)) -eq 0 ] && echo on || echo off); cmd=(auth "$value"); field=auth
  elif [ $r -lt 88 ]; then
    cmd=(start)  # a start runs for seconds: fewer of them, but each killed anywhere in its run
  else
    cmd=(stop)
  fi
}

# How long each kind of command runs here, so that kills fall anywhere in a run.
declare -A span_ms
measure() {  # NAME WORDS...
  local name=$1 t0 t1
  shift
  t0=$(date +%s%N)
  echo "m$RANDOM" | "$ctl" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  span_ms[$name]=$(((t1 - t0) / 1000000 + 50))
}
measure ports ports --auto off
measure auth auth on
measure start start
measure stop stop
status_quietly
check_lost "after measuring" password
echo "runtime $rt, Apache $apache_port, MariaDB $mysql_port; one run takes about: ports ${span_ms[ports]} ms," \
  "auth ${span_ms[auth]} ms, start ${span_ms[start]} ms, stop ${span_ms[stop]} ms"

# --- kills at random moments -----------------------------------------------------------------------
for i in $(seq 1 "$kills"); do
  pick
  case "${cmd[0]}" in
    ports) span=${span_ms[ports]} ;;
    auth) span=${span_ms[auth]} ;;
    *) span=${span_ms[${cmd[0]}]} ;;
  esac
  delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % span))
  # With automatic port change a start may move a busy port, and save it.
  if [ "${cmd[0]}" = start ] && allowed_has auto on; then allow apache "*"; allow mysql "*"; fi
  if [ -n "$field" ]; then
    [ "$field" = apache ] && apache_port=$value
    [ "$field" = mysql ] && mysql_port=$value
    allow "$field" "$value"
  fi
  printf '%s\n' "$input" | "$ctl" "${cmd[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' $((delay % 1000)))"
  [ $delay -ge 1000 ] && sleep $((delay / 1000))
  if kill -KILL "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    rc=$?
    done_runs=$((done_runs + 1))
    if [ $rc -eq 0 ] && [ -n "$field" ]; then settle "$field" "$value"; fi
    [ $rc -ne 0 ] && failed=$((failed + 1))
  fi
  sleep 0.05  # what the killed command had started (the password tool) ends
  check_torn "kill $i: ${cmd[*]} after ${delay} ms"
  # Every fifth time a complete start-up in between, and the access password checked.
  if [ $((i % 5)) -eq 0 ]; then
    status_quietly
    check_lost "kill $i: ${cmd[*]} after ${delay} ms" password
  else
    check_lost "kill $i: ${cmd[*]} after ${delay} ms"
  fi
  if [ $((i % 50)) -eq 0 ]; then
    echo "kills $i/$kills: torn $torn, empty $empty, lost $lost (runs that ended before the kill: $done_runs)"
  fi
done

# --- pairs at the same time -----------------------------------------------------------------------
pair_lost=0
for i in $(seq 1 "$pairs"); do
  case $((i % 4)) in
    0)
      a=$(free_port "$mysql_port"); b=$(free_port "$a")
      "$ctl" ports --apache "$a" >/dev/null 2>&1 & p1=$!
      "$ctl" ports --mysql "$b" >/dev/null 2>&1 & p2=$!
      wait $p1; r1=$?; wait $p2; r2=$?
      apache_port=$a mysql_port=$b
      settle apache "$a"; settle mysql "$b"
      ;;
    1)
      a=p$RANDOM$RANDOM
      echo "$a" | "$ctl" auth set admin >/dev/null 2>&1 & p1=$!
      "$ctl" status >/dev/null 2>&1 & p2=$!
      wait $p1; r1=$?; wait $p2; r2=$?
      settle password "$a"
      ;;
    2)
      a=$([ $((RANDOM % 2)) -eq 0 ] && echo on || echo off)
      b=$(free_port "$mysql_port")
      "$ctl" auth "$a" >/dev/null 2>&1 & p1=$!
      "$ctl" ports --apache "$b" >/dev/null 2>&1 & p2=$!
      wait $p1; r1=$?; wait $p2; r2=$?
      apache_port=$b
      settle auth "$a"; settle apache "$b"
      ;;
    3)
      a=p$RANDOM$RANDOM
      b=$([ $((RANDOM % 2)) -eq 0 ] && echo on || echo off)
      echo "$a" | "$ctl" auth set admin >/dev/null 2>&1 & p1=$!
      "$ctl" ports --auto "$b" >/dev/null 2>&1 & p2=$!
      wait $p1; r1=$?; wait $p2; r2=$?
      settle password "$a"; settle auto "$b"
      ;;
  esac
  if [ $r1 -ne 0 ] || [ $r2 -ne 0 ]; then failed=$((failed + 1)); note "pair $i" "exit codes $r1 $r2"; fi
  before=$lost
  check_torn "pair $i"
  check_lost "pair $i" password
  pair_lost=$((pair_lost + lost - before))
done

echo
echo "kills: $kills (runs that ended before their kill: $done_runs), pairs: $pairs, failed runs: $failed"
echo "torn files: $torn, empty password files: $empty, lost settings: $lost (of them in pairs: $pair_lost)"
[ -s "$work/findings.log" ] && { echo "findings:"; head -n 40 "$work/findings.log"; }
[ $torn -eq 0 ] && [ $empty -eq 0 ] && [ $lost -eq 0 ]
