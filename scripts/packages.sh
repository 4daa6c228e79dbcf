#!/usr/bin/env bash
# Debian packages the build, the tests and the demo runtime need; installed when missing.
# As root it installs them; otherwise it prints the one sudo line to run and fails.
set -euo pipefail
PACKAGES=(
  cmake g++ make pkg-config ccache python3
  libpcre2-dev nlohmann-json3-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  apache2 apache2-utils libapache2-mod-php php-cli php-mysql mariadb-server mariadb-client adminer
  # The PHP extensions common applications check for (opcache comes with PHP itself).
  php-mbstring php-zip php-gd php-curl php-xml php-intl php-bcmath php-imagick
  curl xvfb xauth fonts-noto-cjk procps
  openssl iproute2
  # The order of a command's file calls, read by the durability test.
  strace
  clang-format
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them as the administrator, then run this again:" >&2
  echo "  sudo sh -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
  exit 1
fi
# Installing apache2 or mariadb-server must not start Debian's own services: they would listen on
# all addresses and on the standard ports. The tests start their own servers on loopback.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod 755 "$policy"
  own_policy=1
fi
trap '[ $own_policy -eq 1 ] && rm -f "$policy"' EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
