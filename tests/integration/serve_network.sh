#!/usr/bin/env bash
# Serving other computers, seen from another computer: two network namespaces of this test joined by
# a veth pair, a "server" side that runs a runtime laid out for this test and a "colleague" side, with
# addresses of the benchmarking range 198.18.0.0/15 that exist inside the namespaces only (nothing
# leaves them). From the colleague side:
#   - serving this machine only (the default), nothing answers at Apache's port;
#   - serving other computers: 401 without the account, 200 with it over HTTPS with the runtime's own
#     authority as the only one trusted, plain HTTP refused, TLS 1.1 refused, the MySQL port closed,
#     an application's .htaccess that grants everyone still behind the account;
#   - turned off again (and started again), nothing answers at all.
# From the server side the product's generated start.sh reports the product answering at the
# address it was given. The private keys are readable by their owner only.
#
#   serve_network.sh BUILD_DIR
#
# Needs root (network namespaces); exit 77 (skipped, with the reason) where they cannot be made.
set -uo pipefail

build=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root (ip netns); run as root (CI does)."
command -v ip >/dev/null || skip "ip (iproute2) is not installed."
command -v curl >/dev/null || skip "curl is not installed."

# Short names: an interface name has at most 15 characters.
tag=$$
server=runner-srv-$tag
colleague=runner-col-$tag
server_if=rnsv$tag
colleague_if=rncl$tag
server_ip=198.18.0.1
colleague_ip=198.18.0.2

. "$repo/scripts/own-runtime.sh"
work=
made_ns=0
cleanup() {
  if [ -n "$work" ] && [ -x "${ctl:-}" ] && [ $made_ns -eq 1 ]; then
    timeout 120 ip netns exec "$server" "$ctl" uninstall >/dev/null 2>&1 || true
  fi
  [ -z "$work" ] || end_left_processes
  ip netns del "$server" 2>/dev/null || true
  ip netns del "$colleague" 2>/dev/null || true
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$server" 2>/dev/null || skip "ip netns add failed (no network namespaces here)."
made_ns=1
ip netns add "$colleague" || exit 1
ip link add "$server_if" type veth peer name "$colleague_if" || skip "no veth pair can be made here."
ip link set "$server_if" netns "$server"
ip link set "$colleague_if" netns "$colleague"
ip -n "$server" addr add "$server_ip/24" dev "$server_if"
ip -n "$colleague" addr add "$colleague_ip/24" dev "$colleague_if"
for ns in "$server" "$colleague"; do ip -n "$ns" link set lo up; done
ip -n "$server" link set "$server_if" up
ip -n "$colleague" link set "$colleague_if" up

own_runtime serve_network "$build" || exit 1
authority=$rt/apache/conf/ssl/ca.crt
product=https://$server_ip:$apache_port/quarno/

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
on_server() { ip netns exec "$server" "$@"; }
on_colleague() { ip netns exec "$colleague" "$@"; }
# The HTTP status a colleague's request gets, or 000 when nothing answered.
status() { on_colleague curl -s -o /dev/null -w '%{http_code}' --connect-timeout 3 --max-time 10 "$@"; }
ctl_ok() {  # WHAT COMMAND...
  local what=$1 out
  shift
  out=$(on_server timeout 180 "$ctl" "$@" 2>&1) || { fail "$what: runnerctl $* failed:"; echo "$out"; return 1; }
}
nothing_answers() {  # WHEN
  local got
  for url in "http://$server_ip:$apache_port/quarno/" "https://$server_ip:$apache_port/quarno/"; do
    got=$(status -k "$url")
    [ "$got" = 000 ] || fail "$1: $url answered $got from the colleague's side"
  done
  on_colleague bash -c "exec 3<>/dev/tcp/$server_ip/$mysql_port" 2>/dev/null &&
    fail "$1: the MySQL port $mysql_port is reachable from the colleague's side"
}

echo 'S3cret pass' | on_server timeout 60 "$ctl" auth set admin >/dev/null 2>&1 || fail "auth set"

# --- this machine only: the default ----------------------------------------------------------------
echo "serving this machine only (Apache $apache_port, MySQL $mysql_port)"
ctl_ok "start serving this machine only" --no start
nothing_answers "serving this machine only"
ctl_ok "stop" stop

# --- serving other computers -----------------------------------------------------------------------
echo "serving other computers at $product"
ctl_ok "network on" network on
ctl_ok "start serving other computers" --no start
got=$(status --cacert "$authority" "$product")
[ "$got" = 401 ] || fail "without the account: $got, expected 401"
got=$(status --cacert "$authority" -u 'admin:S3cret pass' "$product")
[ "$got" = 200 ] || fail "with the account over HTTPS: $got, expected 200"
got=$(status --cacert "$authority" -u 'admin:wrong' "$product")
[ "$got" = 401 ] || fail "with a wrong password: $got, expected 401"
# The system's authorities alone do not know the runtime's.
got=$(status "$product")
[ "$got" = 000 ] || fail "trusting only the system's authorities: $got, expected a refused certificate"
got=$(status -u 'admin:S3cret pass' "http://$server_ip:$apache_port/quarno/")
[ "$got" = 400 ] || fail "plain HTTP with the account: $got, expected 400 (refused)"
got=$(status --cacert "$authority" --tlsv1.1 --tls-max 1.1 -u 'admin:S3cret pass' "$product")
[ "$got" = 000 ] || fail "TLS 1.1: $got, expected the handshake refused"
on_colleague bash -c "exec 3<>/dev/tcp/$server_ip/$mysql_port" 2>/dev/null &&
  fail "serving other computers: the MySQL port $mysql_port is reachable from the colleague's side"
for key in "$rt/apache/conf/ssl/private/ca.key" "$rt/apache/conf/ssl/private/server.key"; do
  mode=$(stat -c %a "$key" 2>/dev/null)
  [ "$mode" = 600 ] || fail "$key has mode ${mode:-missing}, expected 600"
done
# An application's own .htaccess cannot open a folder to the network.
mkdir -p "$rt/htdocs/open"
echo 'open page' > "$rt/htdocs/open/index.html"
printf 'Require all granted\n' > "$rt/htdocs/open/.htaccess"
chmod -R a+rX "$rt/htdocs/open"
got=$(status --cacert "$authority" "https://$server_ip:$apache_port/open/")
[ "$got" = 401 ] || fail "a folder whose .htaccess grants all: $got without the account, expected 401"
got=$(status --cacert "$authority" -u 'admin:S3cret pass' "https://$server_ip:$apache_port/open/")
[ "$got" = 200 ] || fail "a folder whose .htaccess grants all: $got with the account, expected 200"
# The account cannot be turned off while other computers are served.
on_server timeout 60 "$ctl" auth off >/dev/null 2>&1 && fail "auth off was accepted while serving other computers"
got=$(status --cacert "$authority" "$product")
[ "$got" = 401 ] || fail "after the refused auth off: $got, expected 401"

# The product's scripts, from the server side: the address they carry answers.
ctl_ok "scripts" --no scripts
report=$(on_server timeout 120 "$rt/quarno/bin/start.sh" 2>&1)
grep -qF "$product: HTTP/1.1 401" <<<"$report" || fail "start.sh does not report the product answering: $report"

# --- off again -------------------------------------------------------------------------------------
echo "serving this machine only again"
ctl_ok "stop" stop
ctl_ok "network off" network off
ctl_ok "start serving this machine only again" --no start
nothing_answers "turned off again"
got=$(on_server curl -s -o /dev/null -w '%{http_code}' -u 'admin:S3cret pass' "http://127.0.0.1:$apache_port/quarno/")
[ "$got" = 200 ] || fail "this machine itself: $got over plain HTTP on loopback, expected 200"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
