#!/usr/bin/env bash
# The "missing DLL on a clean Windows" check of a folder made for Windows users: reads the import table
# of every .exe and .dll in it (subfolders too) and fails, naming the file and the DLL, on any DLL that
# is neither in the folder (beside the programs) nor part of Windows itself.
#   scripts/check-windows-imports.sh DIR
# Windows looks for a program's DLLs in the program's folder and in the system's; a plugin's DLLs are
# loaded from the folder of the program that loads the plugin, so every DLL is looked up beside the
# .exe files at the top of DIR.
set -euo pipefail
dir=${1:?usage: check-windows-imports.sh DIR}
[ -d "$dir" ] || { echo "check-windows-imports: no folder $dir" >&2; exit 2; }
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# What every Windows 10 and 11 has in system32 (lower case), of the DLLs a mingw-w64 program and Qt's
# windows platform plugin and styles import. The api-ms-win-* API sets are Windows' own by definition.
system_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d11.dll d3d9.dll
  dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll
  mpr.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll secur32.dll
  setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll
  winmm.dll winspool.drv ws2_32.dll wtsapi32.dll "
system_dlls=${system_dlls//$'\n'/ }

# The DLLs the folder provides: those beside the programs.
declare -A provided=()
while IFS= read -r -d '' f; do
  name=$(basename "$f")
  provided[${name,,}]=1
done < <(find "$dir" -maxdepth 1 -type f -iname '*.dll' -print0)

status=0
checked=0
while IFS= read -r -d '' f; do
  if ! imports=$("$objdump" -p "$f" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p'); then
    echo "check-windows-imports: cannot read the import table of ${f#"$dir"/}" >&2
    status=1
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    lower=${dll,,}
    lower=${lower%$'\r'}
    case "$lower" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    [[ "$system_dlls" == *" $lower "* ]] && continue
    [ -n "${provided[$lower]:-}" ] && continue
    echo "missing DLL: ${f#"$dir"/} imports $dll, which is neither in the folder nor part of Windows" >&2
    status=1
  done <<< "$imports"
done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

if [ "$checked" -eq 0 ]; then
  echo "check-windows-imports: no .exe or .dll in $dir" >&2
  exit 1
fi
[ $status -eq 0 ] && echo "check-windows-imports: the imports of $checked files are all in the folder or Windows' own"
exit $status
