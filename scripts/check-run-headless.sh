#!/usr/bin/env bash
# ./run.sh as a newcomer over ssh would run it: no display, a demo runtime of its own (in a temporary
# folder, with a private service registry). The printed address must answer 401 without and 200 with
# the printed account, and ./run.sh --stop must leave nothing listening and nothing registered.
set -uo pipefail
cd "$(dirname "$0")/.."

tmp=$(mktemp -d /tmp/runner_runsh_XXXXXX)
chmod 0755 "$tmp"  # under root Apache's workers (www-data) enter the runtime
export RUNNER_DEMO_DIR=$tmp/rt RUNNER_SERVICES_DIR=$tmp/services XDG_CONFIG_HOME=$tmp/xdg
unset DISPLAY WAYLAND_DISPLAY
passed=0
failed=0

check() {  # WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}

cleanup() {
  [ -x "$RUNNER_DEMO_DIR/runnerctl" ] && ./run.sh --stop >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

closed() {  # PORT: nothing accepts connections on it
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
status_of() {  # URL [ACCOUNT:PASSWORD]
  curl -s -o /dev/null -w '%{http_code}' ${2:+-u "$2"} "$1"
}

out=$(./run.sh 2>&1)
code=$?
echo "$out" | sed -n '/^There is no display/,$p'
check "./run.sh without a display exits 0 (it gave $code)" test $code -eq 0

product=$(echo "$out" | sed -n 's/^  product: *//p')
client=$(echo "$out" | sed -n 's/^  database client: *\([^ ]*\).*/\1/p')
root=$(echo "$out" | sed -n 's/^  document root: *\([^ ]*\).*/\1/p')
account=$(echo "$out" | sed -n 's/^  access account: *//p')
password=$(echo "$out" | sed -n 's/^  access password: *\([^ ]*\).*/\1/p')
check "the product's address is printed" test -n "$product"
check "the account and its password are printed" test -n "$account" -a -n "$password"
for url in "$product" "$client" "$root"; do
  check "$url without the account gives 401" test "$(status_of "$url")" = 401
  check "$url with the printed account gives 200" test "$(status_of "$url" "$account:$password")" = 200
done
apache_port=$(echo "$product" | sed -n 's|^http://127.0.0.1:\([0-9]*\)/.*|\1|p')
mysql_port=$(echo "$out" | sed -n 's/.*MariaDB on 127.0.0.1:\([0-9]*\)).*/\1/p')
check "both ports are below 32768" test "${apache_port:-99999}" -lt 32768 -a "${mysql_port:-99999}" -lt 32768
check "the second run finds the stack running" bash -c './run.sh >/dev/null 2>&1'

stop=$(./run.sh --stop 2>&1)
check "./run.sh --stop exits 0 ($stop)" test $? -eq 0
check "nothing listens on Apache's port $apache_port" closed "$apache_port"
check "nothing listens on MariaDB's port $mysql_port" closed "$mysql_port"
check "no service is registered" test -z "$(ls "$RUNNER_SERVICES_DIR"/*.service 2>/dev/null)"

echo "headless: $passed passed, $failed failed"
[ $failed -eq 0 ]
