#!/usr/bin/env bash
# Screenshots of runner.exe under Wine on a virtual display with a window manager, on a Windows runtime
# laid out from `cmake --install BUILD` with the stand-in servers and the shipped language files, in a
# private Wine prefix whose sc.exe is the tests' (as in the windows suite): the first open (Chinese),
# the running state (both services started with runnerctl.exe before the panel opens), English, and in
# debug mode the debug console beside the panel, the panel once the console is closed by its close
# button (through the window manager), and the run-command prompt. Each service's state is printed
# before and after the English window. Needs a Windows build with the panel (scripts/windows-qt.sh).
#   scripts/windows-panel-shots.sh BUILD_DIR OUT_DIR     (zh-first-open.png, zh-running.png, en.png,
#                                  debug-console.png, debug-console-closed.png, run-command-prompt.png)
set -uo pipefail
build=$(cd "${1:?usage: windows-panel-shots.sh BUILD_DIR OUT_DIR}" && pwd); out=$(mkdir -p "${2:?}" && cd "$2" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/runner_win_shots_XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
rt=$work/rt
cmake --install "$build" --prefix "$rt" > "$work/install.log" || { cat "$work/install.log"; exit 1; }
sb=$build/tools/win32/bin
mkdir -p "$rt/apache/bin" "$rt/mysql/bin" "$rt/php" "$rt/runner/res/apache/conf" "$rt/runner/res/mysql" \
  "$rt/runner/res/php" "$rt/runner/res/qnaccess" "$rt/apache/conf" "$rt/apache/logs" "$rt/php/logs" \
  "$rt/htdocs" "$rt/adminer" "$rt/quarno/www" "$rt/quarno/config"
cp "$sb/httpd.exe" "$sb/htpasswd.exe" "$rt/apache/bin/"; cp "$sb/mysqld.exe" "$sb/mysql.exe" "$rt/mysql/bin/"
cp "$sb/php.exe" "$rt/php/"
cp -r "$repo/runtime/runner/languages" "$rt/runner/"
printf '[debug]\r\nmode=0\r\n[product]\r\nid=quarno\r\ntitle=Quarno\r\nmain=index.php\r\n' > "$rt/runner/config.ini"
printf '@echo INSTALLED\r\n' > "$rt/runner/vc_detector_x64.bat"
printf 'ServerRoot "%%APP_LOCATION%%apache"\r\nListen 127.0.0.1:%%APACHE_PORT%%\r\n' > "$rt/runner/res/apache/conf/httpd.conf"
printf '[mysqld]\r\nport=%%MYSQL_PORT%%\r\n' > "$rt/runner/res/mysql/my.ini"
printf '[PHP]\r\n' > "$rt/runner/res/php/php.ini"
for n in adminer htdocs default; do printf '%%AUTH_CONFIG%%\r\n' > "$rt/runner/res/qnaccess/$n.qnaccess"; done
printf '12.3\r\n' > "$rt/quarno/VERSION"
printf "<?php\r\n\$config->db->port     = '3306';\r\n\$config->db->password = 'Vq7#pLx2!mZr';\r\n" > "$rt/quarno/config/my.php"
export rt work out sb
xvfb-run -a -s "-screen 0 1024x700x24" bash -c '
  set -u
  wine wineboot --init </dev/null >/dev/null 2>&1; wineserver -w
  # A persistent server: without it Wine ends with its last program, and the services with it.
  wineserver -p
  cp "$sb/sc.exe" "$WINEPREFIX/drive_c/windows/system32/sc.exe"
  wine reg add "HKCU\\Software\\Wine\\DllOverrides" /v sc.exe /d native /f >/dev/null 2>&1
  openbox >/dev/null 2>&1 &
  sleep 1
  shot() { sleep "$2"; xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$out/$1.png"; }
  panel() {  # NAME WAIT
    (cd "$rt" && wine runner.exe >"$work/$1.log" 2>&1) & local pid=$!
    shot "$1" "$2"
    wine taskkill /f /im runner.exe >/dev/null 2>&1 || kill $pid
    wait $pid 2>/dev/null; sleep 1
  }
  (cd "$rt" && wine runnerctl.exe ports --apache 21180 --mysql 21406 --auto off) >"$work/ports.log" 2>&1
  panel zh-first-open 12
  (cd "$rt" && wine runnerctl.exe --no start) >"$work/start.log" 2>&1; cat "$work/start.log" | tail -3
  panel zh-running 12
  sed -i "s/\"language\": *\"[a-z_]*\"/\"language\":\"en\"/" "$rt/runner/config.user.json"
  grep -o "\"language\":[^,]*" "$rt/runner/config.user.json"
  for s in vavireri vozuzev; do echo "$s before: $(cd "$rt" && wine sc query $s 2>&1 | grep STATE)"; done
  panel en 12
  for s in vavireri vozuzev; do echo "$s after: $(cd "$rt" && wine sc query $s 2>&1 | grep STATE)"; done
  # Debug mode: the console opens with the first log line, the run-command item is in the menu bar.
  sed -i "s/^mode=0/mode=1/" "$rt/runner/config.ini"
  (cd "$rt" && wine runner.exe >"$work/debug.log" 2>&1) & pid=$!
  shot debug-console 14
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "window $w: $(xdotool getwindowname "$w")"; done
  # The console window is named after its program; closed as by its close button, through the window
  # manager (Alt+F4 in openbox).
  console=$(xdotool search --onlyvisible --name "runner.exe" 2>/dev/null | head -1)
  echo "debug console window: ${console:-none}; panel process alive: $(kill -0 $pid 2>/dev/null && echo yes || echo no)"
  [ -z "$console" ] || { xdotool windowactivate --sync "$console"; sleep 1; xdotool key alt+F4; }
  shot debug-console-closed 4
  echo "after the close: panel process alive: $(kill -0 $pid 2>/dev/null && echo yes || echo no)"
  panelwin=$(xdotool search --name "Quarno" 2>/dev/null | head -1)
  # The run-command item, first in the menu bar, by its access key.
  [ -z "$panelwin" ] || { xdotool windowactivate --sync "$panelwin" 2>/dev/null; sleep 1; xdotool key --clearmodifiers alt+r; }
  sleep 6
  prompt=$(xdotool search --onlyvisible --name "Run commands" 2>/dev/null | tail -1)
  echo "run-command prompt window: ${prompt:-none}"
  [ -z "$prompt" ] || { xdotool windowactivate --sync "$prompt"; xdotool type --delay 80 "ver"; }
  shot run-command-prompt 6
  xdotool key Escape
  wine taskkill /f /im runner.exe >/dev/null 2>&1 || kill $pid
  wait $pid 2>/dev/null
  (cd "$rt" && wine runnerctl.exe --yes uninstall) >"$work/uninstall.log" 2>&1
  wineserver -k
'
rm -rf "$work"
