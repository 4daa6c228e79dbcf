#!/bin/sh
# Writes the product's start and stop scripts into bin/ beside this tools folder. Run by the control
# panel as
#     tools/initbat.sh <PHP interpreter> http[s]://<address>:<port>/<product>/
# (https while the runtime serves other computers: the check trusts the runtime's own authority.)
# Exit code 0 when both scripts were written.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 <PHP interpreter> http[s]://<address>:<port>/<product>/" >&2
  exit 2
fi
php=$1
address=$2
# Both values go into shell scripts: only plain paths and addresses are taken.
case "$php" in
  /*) ;;
  *) echo "initbat: the PHP interpreter must be an absolute path: $php" >&2; exit 2 ;;
esac
if printf '%s' "$php" | grep -q '[^A-Za-z0-9_/:.-]'; then
  echo "initbat: unexpected characters in the PHP path: $php" >&2
  exit 2
fi
if [ ! -x "$php" ]; then
  echo "initbat: not an executable PHP interpreter: $php" >&2
  exit 2
fi
if ! printf '%s' "$address" | grep -Eq '^https?://[0-9]{1,3}(\.[0-9]{1,3}){3}:[0-9]{1,5}/[A-Za-z0-9_]+/$'; then
  echo "initbat: not an address of the form http[s]://<IPv4>:<port>/<product>/: $address" >&2
  exit 2
fi

tools=$(cd "$(dirname "$0")" && pwd)
product=$(dirname "$tools")
runtime=$(dirname "$product")
bin=$product/bin
mkdir -p "$bin" || exit 1

# Each script is written beside its final name and renamed over it, so a failure leaves the old one.
write_script() {
  target=$bin/$1
  temp=$(mktemp "$bin/.$1.XXXXXX") || return 1
  cat > "$temp" || { rm -f "$temp"; return 1; }
  chmod 755 "$temp" && mv -f "$temp" "$target"
}

write_script start.sh <<SCRIPT || exit 1
#!/bin/sh
# Written by tools/initbat.sh on $(date '+%Y-%m-%d %H:%M:%S'): starts the runtime's services and
# shows whether the product answers at its address.
PHP="$php"
ADDRESS="$address"
AUTHORITY="$runtime/apache/conf/ssl/ca.crt"
"$runtime/runner/bin/net" start vavireri
"$runtime/runner/bin/net" start vozuzev
"\$PHP" -r '\$c = stream_context_create(["ssl" => ["cafile" => \$argv[2]]]); \$h = @get_headers(\$argv[1], false, \$c); echo \$argv[1], ": ", \$h ? \$h[0] : "no answer", PHP_EOL;' "\$ADDRESS" "\$AUTHORITY"
SCRIPT

write_script stop.sh <<SCRIPT || exit 1
#!/bin/sh
# Written by tools/initbat.sh on $(date '+%Y-%m-%d %H:%M:%S'): stops the runtime's services
# (the product at $address).
"$runtime/runner/bin/net" stop vavireri
"$runtime/runner/bin/net" stop vozuzev
SCRIPT

echo "Scripts for $address written to $bin: start.sh, stop.sh"
exit 0
