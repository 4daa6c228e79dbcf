#!/bin/sh
# Installs the Debian packages this runtime drives, when they are missing. Needs root. Debian's own
# services of these packages are not started: the panel runs its own, on the loopback address.
set -u
packages="apache2 apache2-utils libapache2-mod-php php-cli php-mysql mariadb-server mariadb-client"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root to install the missing packages:" >&2
  echo "  apt-get install -y --no-install-recommends $packages" >&2
  exit 1
fi
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod 755 "$policy"
  own_policy=1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update && apt-get install -y --no-install-recommends $packages
rc=$?
[ "$own_policy" -eq 1 ] && rm -f "$policy"
exit $rc
