#!/usr/bin/env bash
# The end-to-end tests once more, run by an ordinary user: a desktop user is not root, may not listen
# below port 1024 and lays out a runtime that it owns. Under root this makes (once) the account
# runner-it and runs the tests as it; as any other user the whole suite already runs that way.
#
#   as_ordinary_user.sh INTEGRATION_TESTS_BINARY
#
# Exit 77 (skipped, with the reason) when no ordinary account can be had or it cannot reach the build.
set -euo pipefail
binary=$1
account=runner-it

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [ "$(id -u)" -ne 0 ]; then
  skip "this suite already runs as the ordinary user $(id -un); nothing to add."
fi
if ! id -u "$account" >/dev/null 2>&1; then
  command -v useradd >/dev/null || skip "useradd is not available to make the account $account."
  useradd --system --create-home --home-dir "/var/lib/$account" --shell /usr/sbin/nologin "$account" ||
    skip "useradd could not make the account $account."
fi
command -v runuser >/dev/null || skip "runuser is not available to run as $account."
home=$(getent passwd "$account" | cut -d: -f6)
if ! runuser -u "$account" -- test -x "$binary"; then
  skip "the account $account cannot run $binary (every folder above it needs o+x, the build o+r)."
fi

# A clean environment of that user's own: its home, no display, none of root's settings. The runtime and
# the service registry are a test world of its own, made in a folder of this run's own (RUNNER_IT_TMP),
# never the shared world of the root run. Every process of the run carries that folder's path in its
# environment: what the tests start inherits RUNNER_IT_TMP, and each server the stand-ins start is
# marked with its registry in that folder.
run=$(mktemp -d /tmp/runner_it_run_XXXXXX)
chmod 0755 "$run"
chown "$account" "$run"
trap 'rm -rf "$run"' EXIT
rc=0
runuser -u "$account" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$account" \
  LANG=C.UTF-8 RUNNER_IT_TMP="$run" "$binary" --private-world || rc=$?

# Nothing of the run may outlive it, whatever became of the tests: whatever of this run the account
# still runs (a server of a test that failed half-way) is ended here, and named. Processes of another
# run under the same account (another build's, beside this one) carry another folder and are left alone.
# (An ended process not yet reaped by its parent, a zombie, runs nothing and is not counted.)
ours() {
  local pid stat
  while read -r pid stat; do
    [[ $stat == Z* ]] && continue
    if grep -qzE -- "^RUNNER_IT_TMP=$run\$|=$run/" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
  done < <(ps -u "$account" -o pid=,stat=)
}
left=$(ours)
if [ -n "$left" ]; then
  echo "left running by the tests as $account, now ended:"
  ps -o pid=,stat=,args= -p "$(echo $left | tr ' ' ',')" || true
  kill -TERM $left 2>/dev/null || true
  for _ in $(seq 1 100); do [ -n "$(ours)" ] || break; sleep 0.1; done
  left=$(ours)
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"
