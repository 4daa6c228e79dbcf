#!/usr/bin/env bash
# Lays out a complete runtime in TARGET: the panel and its stand-ins of the Windows tools, the
# runtime's own files (runtime/ of this repository), Debian's Apache, MariaDB, PHP, htpasswd and
# Adminer behind small wrappers, and an initialised database. Runs again over an existing runtime
# without losing its database, its settings or the product's database settings.
#
#   scripts/layout-runtime.sh TARGET [--all] [--apache-port N] [--mysql-port N] [--build DIR]
#                             [--desktop-entry]
#
#   --all            the bundle of three products (quarno, vostrel, paldor) instead of quarno alone
#   --apache-port N  --mysql-port N   ports written to runner/config.user.json
#   --build DIR      the build folder holding src/runner, src/runnerctl and tools/posix/bin, or a
#                    folder holding runner-panel, runnerctl and runner-standin (default: build/ of
#                    this repository; for an installed copy, the programs it installed)
#   --desktop-entry  also a launcher of this runtime's panel in the user's applications menu
set -euo pipefail

# The script's own tree: the source tree, or share/runner of an installation (reached through the
# bin/runner-layout link as well).
repo=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
dist=$repo/runtime

die() {
  echo "layout-runtime: $*" >&2
  exit 1
}

usage() {
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The password the product ships with, as the distribution names it; it goes into SQL below.
default_password=$(sed -n "s/^defaultpassword=//p" "$dist/runner/config.ini")
[[ "$default_password" =~ ^[A-Za-z0-9_]+$ ]] || die "runtime/runner/config.ini names no plain defaultpassword"

target=
all=0
apache_port=
mysql_port=
desktop_entry=0
build=$repo/build
# Installed: the programs lie in lib/runner beside share/runner.
[ -d "$build" ] || [ ! -d "$repo/../../lib/runner" ] || build=$(cd "$repo/../../lib/runner" && pwd)
while [ $# -gt 0 ]; do
  case "$1" in
    --all) all=1 ;;
    --desktop-entry) desktop_entry=1 ;;
    --apache-port) apache_port=${2:-}; shift ;;
    --mysql-port) mysql_port=${2:-}; shift ;;
    --build) build=${2:-}; shift ;;
    -h|--help) usage ;;
    -*) echo "layout-runtime: unknown option $1" >&2; usage ;;
    *) [ -z "$target" ] || die "only one TARGET, not \"$target\" and \"$1\""; target=$1 ;;
  esac
  shift
done
[ -n "$target" ] || usage
for port in "$apache_port" "$mysql_port"; do
  if [ -n "$port" ] && { ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; }; then
    die "not a port number (1-65535): \"$port\""
  fi
done

# The panel refuses to install its services from a folder whose path holds anything but ASCII
# letters, digits, "_", "/" and ":"; a runtime laid out there could never start.
case "$target" in
  /*) ;;
  *) target=$(pwd)/$target ;;
esac
target=${target%/}
if ! [[ "$target/" =~ ^[a-zA-Z0-9_/:]*$ ]]; then
  echo "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅包含数字、大小写字母或下划线，请修改路径后重试。" >&2
  echo "layout-runtime: refused TARGET \"$target\": only ASCII letters, digits, \"_\", \"/\" and \":\" may appear in its path." >&2
  exit 1
fi

if ! "$dist/runner/vc_detector_x64.sh" >/dev/null; then
  "$dist/runner/vc_detector_x64.sh" >&2 || true
  die "the Debian packages of the runtime are missing; run scripts/packages.sh (as root) first."
fi
# A program of ours: where a build puts it, or where an installation does.
program() {  # BUILD_RELATIVE INSTALLED_NAME
  if [ -x "$build/$1" ]; then
    echo "$build/$1"
  elif [ -x "$build/$2" ]; then
    echo "$build/$2"
  fi
}
standin=$(program tools/posix/bin/runner-standin runner-standin)
[ -n "$standin" ] || die "no stand-ins in $build; build them first: cmake --build $build --target runner_standins"
panel=$(program src/runner runner-panel)
runnerctl=$(program src/runnerctl runnerctl)
# The ports are written by runnerctl (below).
[ -z "$apache_port$mysql_port" ] || [ -n "$runnerctl" ] ||
  die "--apache-port and --mysql-port need runnerctl, which $build lacks; build it first: cmake --build $build --target runnerctl"
libphp=$(ls /usr/lib/apache2/modules/libphp*.so | head -n 1)
as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1
# Under root Apache's workers run as www-data (Apache does not serve as root): they must be able
# to enter the runtime. The runtime's folder is closed to everybody else.
web_group=$(id -gn)
[ $as_root -eq 1 ] && web_group=www-data

mkdir -p "$target"
chgrp "$web_group" "$target"
chmod 0750 "$target"

# Copies one file of the distribution (keeping its mode unless one is given), replacing the old copy
# only once the new one is complete.
install_file() {  # SOURCE DEST [MODE]
  local dir=${2%/*} temp=$2.layout-$$
  [ -d "$dir" ] || mkdir -p "$dir"
  cp "$1" "$temp"
  [ -z "${3:-}" ] || chmod "$3" "$temp"
  mv -f "$temp" "$2"
}

# Data that the panel or the user changes afterwards is copied only when missing.
install_missing() {  # SOURCE DEST [MODE]
  [ -e "$2" ] || install_file "$@"
}

install_tree() {  # SOURCE_DIR DEST_DIR
  local file
  while IFS= read -r -d '' file; do
    install_file "$file" "$2/${file#"$1"/}"
  done < <(find "$1" -type f -print0)
}

# --- the runtime's own files --------------------------------------------------------------------
install_tree "$dist/runner" "$target/runner"
install_tree "$dist/apache" "$target/apache"
install_tree "$dist/mysql" "$target/mysql"
install_tree "$dist/php" "$target/php"
install_tree "$dist/htdocs" "$target/htdocs"
# Debian's Apache module path of PHP is versioned; the template names the one installed here.
sed -i "s|@LIBPHP@|$libphp|" "$target/runner/res/apache/conf/httpd.conf"
install_file /usr/share/adminer/adminer.php "$target/adminer/index.php" 0644

install_product() {  # ID MYCONFIG_SOURCE MYCONFIG_RELATIVE VERSION_SOURCE
  local dir=$target/$1
  install_file "$4" "$dir/VERSION"
  install_missing "$2" "$dir/$3"
  install_file "$dist/quarno/www/index.php" "$dir/www/index.php"
  mkdir -p "$dir/bin" "$dir/backup" "$dir/tmp/log"
}

install_product quarno "$dist/quarno/config/my.php" config/my.php "$dist/quarno/VERSION"
tools_home=quarno
databases=(quarno)
if [ $all -eq 1 ]; then
  install_file "$dist/variants/all/runner/config.ini" "$target/runner/config.ini"
  install_product vostrel "$dist/variants/all/vostrel/system/config/my.php" system/config/my.php \
    "$dist/variants/all/vostrel/VERSION"
  install_product paldor "$dist/variants/all/paldor/config/my.php" config/my.php "$dist/variants/all/paldor/VERSION"
  tools_home=all
  databases=(quarno vostrel paldor)
  mkdir -p "$target/all/bin" "$target/all/backup"
fi
install_file "$dist/quarno/tools/backup.php" "$target/$tools_home/tools/backup.php"
install_file "$dist/quarno/tools/initbat.sh" "$target/$tools_home/tools/initbat.sh"

# --- the panel and the stand-ins -----------------------------------------------------------------
install_file "$standin" "$target/runner/bin/runner-standin"
for tool in sc net ipconfig explorer; do
  ln -sfn runner-standin "$target/runner/bin/$tool"
done
# The folder runner/ holds the panel's data, so the panel itself is runner-panel.
[ -z "$panel" ] || install_file "$panel" "$target/runner-panel"
[ -z "$runnerctl" ] || install_file "$runnerctl" "$target/runnerctl"
install_file "$repo/data/icons/runner.svg" "$target/runner/icons/runner.svg" 0644

# --- folders the servers write -------------------------------------------------------------------
mkdir -p "$target/apache/conf" "$target/apache/logs" "$target/apache/auth" "$target/php/logs" "$target/mysql/data" \
  "$target/mysql/run" "$target/mysql/tmp" "$target/php/tmp" "$target/mail"
# PHP's temporary folder (sessions, uploads, Adminer's login throttle) is the runtime's own and private.
chmod 0700 "$target/php/tmp"
# The password file is left to the first start-up, which makes it from the settings with the account.
chmod 0700 "$target/mysql/data" "$target/mysql/tmp"
if [ $as_root -eq 1 ]; then
  # What the web server writes: PHP's log and temporary folder, the products' own logs, the mail drop
  # and the web root (Apache's wrapper hands the web root over again at every start, with whatever
  # users dropped into it since).
  for dir in "$target/php/logs" "$target/php/tmp" "$target"/*/tmp "$target/mail" "$target/htdocs"; do
    [ -d "$dir" ] && chown -R www-data:www-data "$dir"
  done
fi

# --- the user's ports ----------------------------------------------------------------------------
# The runtime's runnerctl writes them into the settings file, whose format it alone writes: only the
# two ports change, every other member the file holds stays as it is, and nothing else of the runtime
# is opened or made (the first start-up does that).
if [ -n "$apache_port$mysql_port" ]; then
  preset=()
  [ -z "$apache_port" ] || preset+=(--apache "$apache_port")
  [ -z "$mysql_port" ] || preset+=(--mysql "$mysql_port")
  if ! said=$("$target/runnerctl" preset-ports "${preset[@]}" 2>&1); then
    echo "$said" >&2
    die "cannot write the ports into $target/runner/config.user.json; it is left as it was."
  fi
fi

# --- the database --------------------------------------------------------------------------------
# A temporary server on a private socket, without networking and without grant checks, opens no TCP
# port and needs no password, so an existing database is extended without knowing its password.
setup_database() {
  private=$(mktemp -d "$target/mysql/.layout.XXXXXX")
  chmod 0700 "$private"
  server_pid=
  cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
      kill -TERM "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$private"
  }
  trap cleanup EXIT

  defaults=$private/my.cnf
  sed -e "s|%APP_LOCATION%|$target/|g" -e "s|%MYSQL_PORT%|3306|g" "$dist/runner/res/mysql/my.ini" > "$defaults"
  cat >> "$defaults" <<EOF
[mysqld]
skip-networking
socket=$private/mysqld.sock
pid-file=$private/mysqld.pid
EOF
  # The short-lived private server runs as root; what it wrote goes to the database's account below.
  user_option=()
  [ $as_root -eq 1 ] && user_option=(--user=root)

  fresh=0
  if [ ! -d "$target/mysql/data/mysql" ]; then
    fresh=1
    echo "Initialising the database in $target/mysql/data ..."
    mariadb-install-db --defaults-file="$defaults" "${user_option[@]}" --auth-root-authentication-method=normal \
      --skip-test-db >"$private/install.log" 2>&1 || { cat "$private/install.log" >&2; die "mariadb-install-db failed."; }
  fi

  /usr/sbin/mariadbd --defaults-file="$defaults" "${user_option[@]}" --skip-grant-tables \
    --log-error="$private/server.log" 2>>"$private/server.log" &
  server_pid=$!
  for _ in $(seq 1 300); do
    [ -S "$private/mysqld.sock" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$private/server.log" >&2; die "the temporary database server ended."; }
    sleep 0.1
  done
  [ -S "$private/mysqld.sock" ] || die "the temporary database server did not open its socket."

  sql=$private/layout.sql
  : > "$sql"
  for db in "${databases[@]}"; do
    echo "CREATE DATABASE IF NOT EXISTS \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;" >> "$sql"
  done
  if [ $fresh -eq 1 ]; then
    # The product's default password for root (every host entry; the panel reaches it at 127.0.0.1)
    # and for the account quarno; the panel offers to replace it after the first start.
    # With skip-name-resolve accounts are matched by address: root@<hostname> could never log in.
    cat >> "$sql" <<EOF
FLUSH PRIVILEGES;
DELETE FROM mysql.global_priv WHERE User='' OR (User='root' AND Host NOT IN ('localhost','127.0.0.1','::1'));
FLUSH PRIVILEGES;
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
EOF
    for host in localhost 127.0.0.1 ::1; do
      echo "ALTER USER IF EXISTS 'root'@'$host' IDENTIFIED VIA mysql_native_password USING PASSWORD('$default_password');" >> "$sql"
    done
    for host in localhost 127.0.0.1; do
      echo "CREATE USER IF NOT EXISTS 'quarno'@'$host' IDENTIFIED VIA mysql_native_password USING PASSWORD('$default_password');" >> "$sql"
      for db in "${databases[@]}"; do
        echo "GRANT ALL PRIVILEGES ON \`$db\`.* TO 'quarno'@'$host';" >> "$sql"
      done
    done
    echo "FLUSH PRIVILEGES;" >> "$sql"
  fi
  # Named time zones (CONVERT_TZ(..., 'UTC', 'Asia/Shanghai')) need the server's time-zone tables,
  # loaded once from the system's zone files (before the accounts' statements, whose FLUSH
  # PRIVILEGES turns the grant checks on).
  local zones
  zones=$(mariadb --no-defaults --socket="$private/mysqld.sock" -uroot --batch --skip-column-names \
    -e "SELECT COUNT(*) FROM mysql.time_zone_name") || die "reading the database's time zones failed."
  if [ "$zones" = 0 ]; then
    [ -d /usr/share/zoneinfo ] || die "no time-zone files in /usr/share/zoneinfo (package tzdata)."
    echo "Loading the time zones from /usr/share/zoneinfo into the database ..."
    { mariadb-tzinfo-to-sql /usr/share/zoneinfo 2>"$private/zones.log" ||
      { cat "$private/zones.log" >&2; die "mariadb-tzinfo-to-sql failed."; }; } |
      mariadb --no-defaults --socket="$private/mysqld.sock" -uroot mysql ||
      die "loading the time zones into the database failed."
  fi
  mariadb --no-defaults --socket="$private/mysqld.sock" -uroot < "$sql" || die "setting up the database failed."
  kill -TERM "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# The runtime's own server may be running (the panel started it): a second server on the same data
# would be refused, and the database it serves is set up already.
pid_file=$target/mysql/run/mysqld.pid
if [ -d "$target/mysql/data/mysql" ] && [ -s "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; then
  echo "The database server of this runtime is running; its database is left as it is."
else
  setup_database
fi
if [ $as_root -eq 1 ]; then
  # The database server runs as the database's system account (mysql/bin/mysqld); its data are its own.
  chown -R mysql:mysql "$target/mysql/data" "$target/mysql/run" "$target/mysql/tmp"
fi

# --- can the web server's workers read the runtime? ----------------------------------------------
if [ $as_root -eq 1 ] && ! runuser -u www-data -- test -r "$target/htdocs/index.html"; then
  echo "layout-runtime: warning: the account www-data cannot reach $target (Apache's workers run as" >&2
  echo "  www-data). Every folder above it needs o+x, e.g.: chmod o+x $(dirname "$target")" >&2
fi

# --- the launcher in the applications menu ------------------------------------------------------
# One per runtime, named after its folder, so launchers of several runtimes stand side by side.
write_desktop_entry() {
  [ -x "$target/runner-panel" ] || die "no panel in $target to launch; build it first: cmake --build $build --target runner"
  local apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
  local id=runner${target//[\/:]/-}
  local entry=$apps/$id.desktop
  mkdir -p "$apps"
  local temp
  temp=$(mktemp "$apps/.$id.XXXXXX")
  # The path holds only letters, digits, "_", "/" and ":" (checked above): nothing in it needs quoting.
  sed -e "s|@TARGET@|$target|g" -e "s|@NAME@|${target##*/}|g" -e "s|@ICON@|$target/runner/icons/runner.svg|g" \
    "$repo/data/runner.desktop.in" > "$temp"
  chmod 0644 "$temp"
  mv -f "$temp" "$entry"
  echo "  launcher: $entry"
}

echo "Runtime laid out in $target/"
if [ -x "$target/runner-panel" ]; then
  echo "  panel:    $target/runner-panel"
fi
if [ -x "$target/runnerctl" ]; then
  echo "  terminal: $target/runnerctl"
fi
[ $desktop_entry -eq 0 ] || write_desktop_entry
