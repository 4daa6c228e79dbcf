#!/usr/bin/env bash
# Kills runnerctl at random moments and runs pairs of commands at the same time, on a runtime laid out
# for this run alone (a temporary folder, its own service registry and key folder, free ports below
# the kernel's range for outgoing connections), and counts what went wrong:
#   torn   a shared file found incomplete right after a kill (settings, password file, access files,
#          server configuration, the product's my.php)
#   empty  every site locked: the access files demand an account while the password file is empty
#   lost   a setting or access password that a command reported as changed, no longer in force
# Then, with the stack running, `db-password` and `auth on`/`auth off` are killed at random moments,
# each followed by one `status` (which only looks, and settles what a kill left unfinished), and it counts:
#   disagree  after that start-up, the server's root password and the product's my.php differ, or the
#             product's page does not reach its database
#   left      after that start-up, a database password of the change in a file other than my.php
#             (the runtime and the temporary folder runnerctl was given; the database's own data
#             folder is searched once at the end)
#   open      right after the kill, before any further command: the settings say protected and a
#             site answers without a login
# and tells where in each command the kills landed (what the kill left, before the next command).
# The real Apache and MariaDB are started and stopped; everything is stopped and removed at the end.
#
#   scripts/stress-runnerctl.sh [--kills N] [--pairs N] [--db-kills N] [--auth-kills N] [--build DIR]
#                               [--keep]
#
#   --kills N       runs of ports, auth set/on/off, start and stop killed at a random moment (1000)
#   --pairs N       pairs of commands run at the same time (100)
#   --db-kills N    kills of db-password at a random moment while it runs (500); a run that ends
#                   before its kill does not count, and another is made (at most 4N runs in all)
#   --auth-kills N  kills of auth on / auth off at a random moment while it runs (500), counted so
#   --build DIR     the build folder (default build/ of this repository)
#   --keep          leave the temporary runtime in place (the services are stopped anyway)
# Exit code 0 when all six counts are 0.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
kills=1000
pairs=100
db_kills=500
auth_kills=500
build=$repo/build
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills=${2:?}; shift ;;
    --pairs) pairs=${2:?}; shift ;;
    --db-kills) db_kills=${2:?}; shift ;;
    --auth-kills) auth_kills=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
for tool in htpasswd curl mariadb; do
  command -v $tool >/dev/null || { echo "stress: $tool is missing" >&2; exit 1; }
done

# --- a runtime of its own -------------------------------------------------------------------------
. "$repo/scripts/own-runtime.sh"
work=
cleanup() {
  [ -n "$work" ] || return 0
  if [ -x "$ctl" ]; then
    timeout 120 "$ctl" stop >/dev/null 2>&1 || true
  fi
  end_left_processes
  if [ $keep -eq 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# A run ended early (Ctrl-C, a time limit) still reports what it counted so far.
trap 'summary; exit 130' INT TERM
own_runtime stress "$build" || exit 1
# runnerctl's temporary folder lies in the run's own folder, where a password left behind is found.
# Open to all as /tmp is: the database server, which runs as its own account, inherits it too.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"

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

torn=0 empty=0 lost=0 failed=0 done_runs=0 pair_lost=0 kills_run=0 pairs_run=0
disagree=0 left=0 open=0 db_done=0 auth_done=0 db_run=0 auth_run=0
declare -A landed
note() { echo "  [$1] $2" >>"$work/findings.log"; }

summary() {
  echo
  echo "kills: $kills_run of $kills (runs that ended before their kill: $done_runs), pairs: $pairs_run of" \
    "$pairs, failed runs: $failed"
  echo "torn files: $torn, empty password files: $empty, lost settings: $lost (of them in pairs: $pair_lost)"
  echo "db-password kills while it ran: $((db_run - db_done)) of $db_kills (runs: $db_run, ended before" \
    "their kill: $db_done), auth on/off kills while it ran: $((auth_run - auth_done)) of $auth_kills (runs:" \
    "$auth_run, ended before their kill: $auth_done)"
  echo "disagreements after the next start-up: $disagree, passwords left outside my.php: $left," \
    "protected in the settings with a site open: $open"
  if [ ${#landed[@]} -gt 0 ]; then
    echo "where the kills landed (what each left before the next command):"
    for where in "${!landed[@]}"; do printf '  %5d  %s\n' "${landed[$where]}" "$where"; done | sort -k2
  fi
  [ -s "$work/findings.log" ] && { echo "findings:"; head -n 40 "$work/findings.log"; }
  return 0
}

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

# The settings are among the allowed; with "password", after a complete start-up has made the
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

# status only looks, but settles what a killed command left unfinished.
status_quietly() { "$ctl" status >/dev/null 2>&1; }
# A complete start-up that writes: the automatic port change set to what the file
# holds, which changes no setting.
startup_quietly() {
  local s apache mysql auto rest
  s=$(read_settings)
  read -r apache mysql auto rest <<<"$s"
  [ "$auto" = on ] || auto=off
  "$ctl" ports --auto "$auto" >/dev/null 2>&1
}

# --- the starting point ---------------------------------------------------------------------------
startup_quietly || { echo "stress: the first start-up failed" >&2; "$ctl" ports >&2; exit 1; }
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
startup_quietly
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
    startup_quietly
    check_lost "kill $i: ${cmd[*]} after ${delay} ms" password
  else
    check_lost "kill $i: ${cmd[*]} after ${delay} ms"
  fi
  kills_run=$i
  if [ $((i % 50)) -eq 0 ]; then
    echo "kills $i/$kills: torn $torn, empty $empty, lost $lost (runs that ended before the kill: $done_runs)"
  fi
done

# --- pairs at the same time -----------------------------------------------------------------------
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
      "$ctl" stop >/dev/null 2>&1 & p2=$!  # saves settings it did not change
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
  pairs_run=$i
done

# --- db-password and auth on/off killed, with the stack running --------------------------------------
land() { landed[$1]=$(( ${landed[$1]:-0} + 1 )); }

# The password line of my.php, unescaped (the passwords of this run are letters and digits).
myphp_password() { sed -n "s/^[$]config->db->password *= *'\(.*\)';\r\{0,1\}\$/\1/p" "$myphp" | head -n 1; }
# Whether the server lets root in with the password; the option file is a pipe, so no copy is left.
server_takes() {  # PASSWORD
  mariadb --defaults-extra-file=<(printf '[client]\npassword="%s"\n' "$1") --user=root --host=127.0.0.1 \
    --port="$mysql_port" --batch --skip-column-names -e 'SELECT 1' >/dev/null 2>&1
}
# Which of the two passwords the server takes: old, new or none.
server_password() {  # OLD NEW
  if server_takes "$2"; then echo new; elif server_takes "$1"; then echo old; else echo none; fi
}
# The product's page, logged in: "DB OK ..." when it reaches its database.
product_page() { curl -s -m 20 -u "admin:$password" "http://127.0.0.1:$apache_port/quarno/" | sed -n 2p; }
# Files other than my.php holding any of the given texts; the database's data folder is left to the end.
files_holding() {  # TEXT...
  local args=() t
  for t in "$@"; do args+=(-e "$t"); done
  grep -rlsF --binary-files=text --exclude-dir=data "${args[@]}" "$rt" "$TMPDIR" | grep -vxF "$myphp"
}
# How the sites answer without a login: "open", "protected" or "mixed".
sites_without_login() {
  local site code opened=0 closed=0
  for site in / /adminer/ /quarno/; do
    code=$(curl -s -m 20 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$apache_port$site")
    if [ "$code" = 401 ]; then closed=$((closed + 1)); else opened=$((opened + 1)); fi
  done
  if [ $closed -eq 0 ]; then echo open; elif [ $opened -eq 0 ]; then echo protected; else echo mixed; fi
}
# Every other kill falls after the start-up that every command runs first (from FROM_MS on), where the
# command does its own work; the others anywhere in the run.
kill_at_random() {  # FROM_MS SPAN_MS INPUT WORDS... ; sets delay and ended (1: the run ended first)
  local from=$1 span=$2 input=$3
  shift 3
  [ $((RANDOM % 2)) -eq 0 ] && [ "$from" -lt "$span" ] || from=0
  delay=$(( from + (RANDOM * 32768 + RANDOM) % (span - from) ))
  printf '%s\n' "$input" | "$ctl" "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  ended=0
  if kill -KILL "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null; else wait "$pid"; ended=1; fi
  sleep 0.05  # what the killed command had started (a client, the password tool) ends
}

if [ "$db_kills" -gt 0 ] || [ "$auth_kills" -gt 0 ]; then
  "$ctl" start >/dev/null 2>&1 </dev/null || { echo "stress: the stack does not start" >&2; "$ctl" status >&2; exit 1; }
  echo on | "$ctl" auth on >/dev/null 2>&1
  password=a$RANDOM$RANDOM
  echo "$password" | "$ctl" auth set admin >/dev/null 2>&1 || { echo "stress: auth set failed" >&2; exit 1; }
  # The median of three runs each: a single one on a busy machine may take twice as long.
  median_ms() {  # INPUT WORDS...
    local input=$1 t0 t1 times=()
    shift
    for _ in 1 2 3; do
      t0=$(date +%s%N)
      printf "$input\n" "$RANDOM$RANDOM" | "$ctl" "$@" >/dev/null 2>&1
      t1=$(date +%s%N)
      times+=($(((t1 - t0) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
  }
  db_span=$(median_ms 'm%s0000000' db-password)
  span_ms[auth]=$(median_ms '%.0s' auth on)
  startup_ms=$(($(median_ms '%.0s' logs) * 8 / 10))  # a start-up and next to nothing else
  echo "stack running; one run takes about: db-password $db_span ms, auth ${span_ms[auth]} ms," \
    "a start-up alone $((startup_ms * 10 / 8)) ms (half the kills fall after ${startup_ms} ms)"
fi

i=0
while [ $((db_run - db_done)) -lt "$db_kills" ] && [ "$i" -lt $((db_kills * 4)) ]; do
  i=$((i + 1))
  old=$(myphp_password)
  new=$(printf 'd%05d%05d%s' "$RANDOM" "$RANDOM" "$i")  # at least eight characters, as the panel asks
  kill_at_random "$startup_ms" "$db_span" "$new" db-password
  db_done=$((db_done + ended))
  record=-; [ -e "$rt/runner/db-password.pending" ] && record=record
  server=$(server_password "$old" "$new")
  product=$(myphp_password)
  [ "$product" = "$old" ] && product=old
  [ "$product" = "$new" ] && product=new
  case "$record $server $product" in
    "- old old") land "db-password: before the change was recorded (start-up)" ;;
    "record old old") land "db-password: recorded, the server not yet changed" ;;
    "record new old") land "db-password: the server changed, my.php not yet" ;;
    "record new new") land "db-password: my.php changed, the record not yet removed" ;;
    "- new new") land "db-password: complete" ;;
    *) land "db-password: other ($record, server $server, my.php $product)" ;;
  esac
  status_quietly
  server=$(server_password "$old" "$new")
  product=$(myphp_password)
  page=$(product_page)
  if { [ "$server" = new ] && [ "$product" != "$new" ]; } || { [ "$server" = old ] && [ "$product" != "$old" ]; } ||
     [ "$server" = none ] || [[ "$page" != "DB OK"* ]]; then
    disagree=$((disagree + 1)); note "db kill $i after ${delay} ms" "disagree: server $server, page \"$page\""
  fi
  if found=$(files_holding "$old" "$new"); then
    left=$((left + 1)); note "db kill $i after ${delay} ms" "password left in: $(echo $found)"
  fi
  db_run=$i
  if [ $((i % 50)) -eq 0 ]; then
    echo "db-password runs $i, kills while it ran $((i - db_done))/$db_kills: disagree $disagree, left $left"
  fi
done

i=0
while [ $((auth_run - auth_done)) -lt "$auth_kills" ] && [ "$i" -lt $((auth_kills * 4)) ]; do
  i=$((i + 1))
  before=$(read_settings | cut -d' ' -f4)
  target=$([ "$before" = on ] && echo off || echo on)
  kill_at_random "$startup_ms" "${span_ms[auth]}" "" auth "$target"
  auth_done=$((auth_done + ended))
  flag=$(read_settings | cut -d' ' -f4)
  sites=$(sites_without_login)
  land "auth $target: settings $flag, sites $sites"
  if [ "$flag" = on ] && [ "$sites" != protected ]; then
    open=$((open + 1)); note "auth kill $i: $target after ${delay} ms" "settings on, sites $sites"
  fi
  check_torn "auth kill $i: $target after ${delay} ms"
  status_quietly
  flag=$(read_settings | cut -d' ' -f4)
  sites=$(sites_without_login)
  if { [ "$flag" = on ] && [ "$sites" != protected ]; } || { [ "$flag" = off ] && [ "$sites" != open ]; }; then
    disagree=$((disagree + 1)); note "auth kill $i: $target after ${delay} ms" "after status: settings $flag, sites $sites"
  fi
  auth_run=$i
  if [ $((i % 50)) -eq 0 ]; then
    echo "auth runs $i, kills while it ran $((i - auth_done))/$auth_kills: open $open, disagree $disagree"
  fi
done

if [ "$db_kills" -gt 0 ]; then
  # The database's own files, once: the passwords of the last change.
  if found=$(grep -rlsF --binary-files=text -e "$(myphp_password)" "$rt/mysql/data"); then
    left=$((left + 1)); note "end" "the current password in the database's files: $(echo $found)"
  fi
fi

summary
[ $torn -eq 0 ] && [ $empty -eq 0 ] && [ $lost -eq 0 ] && [ $disagree -eq 0 ] && [ $left -eq 0 ] && [ $open -eq 0 ]
