#!/usr/bin/env bash
# The folder a Windows user gets from `cmake --install`: exactly the programs, Qt's DLLs, plugin, style
# and translations, and the compiler's runtime, all stripped, and the same files in the zip a user
# downloads; runner.exe carrying its icon, version and manifest; and no import that a clean Windows
# would miss, which the check must also catch when a DLL is taken away.
#   distribution_test.sh BUILD_DIR VERSION CHECK_SCRIPT
set -euo pipefail
build=$1 version=$2 check=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$dir/runner" > "$dir/install.log" || { cat "$dir/install.log"; fail "install"; }
folder=$dir/runner

expected="libgcc_s_seh-1.dll
libstdc++-6.dll
libwinpthread-1.dll
platforms/qwindows.dll
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
runner.exe
runnerctl.exe
styles/qwindowsvistastyle.dll
translations/qtbase_en.qm
translations/qtbase_zh_CN.qm
translations/qtbase_zh_TW.qm"
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort -f)
[ "$actual" = "$(LC_ALL=C sort -f <<< "$expected")" ] ||
  fail "the folder holds other files than expected:$(diff <(LC_ALL=C sort -f <<< "$expected") <(echo "$actual"))"

# The panel's resources, read back from the executable.
rc=$(x86_64-w64-mingw32-windres -i "$folder/runner.exe" -O rc 2>&1) || fail "windres cannot read runner.exe: $rc"
IFS=. read -r major minor patch <<< "$version"
grep -qE "FILEVERSION $major, ?$minor, ?$patch, ?0" <<< "$rc" || fail "no VERSIONINFO $version in runner.exe"
grep -qE '^1 14 ' <<< "$rc" || fail "no icon in runner.exe"
icons=$(grep -cE '^[0-9]+ 3 ' <<< "$rc" || true)
[ "$icons" -eq 7 ] || fail "runner.exe's icon holds $icons sizes, not the 7 the panel draws"
x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$folder/runner.exe" "$dir/rsrc"
manifest=$(tr -d '\0' < "$dir/rsrc")
for want in 'level="requireAdministrator"' '>UTF-8</activeCodePage>' '>PerMonitorV2, PerMonitor</dpiAwareness>'; do
  grep -qF "$want" <<< "$manifest" || fail "runner.exe's manifest lacks $want"
done

# Stripped: no program or DLL carries debug information.
for file in $(cd "$folder" && find . -name '*.exe' -o -name '*.dll'); do
  ! x86_64-w64-mingw32-objdump -h "$folder/$file" | grep -q ' \.debug_' || fail "$file carries debug information"
done

# The zip a user downloads holds the same files at its top level.
(cd "$build" && cpack -G ZIP -B "$dir/package" > "$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; fail "cpack"; }
zip=$dir/package/runner-$version-windows-x64.zip
[ -f "$zip" ] || fail "no $(basename "$zip") made: $(ls "$dir/package")"
listed=$(python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' "$zip" | LC_ALL=C sort -f)
[ "$listed" = "$(LC_ALL=C sort -f <<< "$expected")" ] ||
  fail "the zip holds other files than the folder:$(diff <(LC_ALL=C sort -f <<< "$expected") <(echo "$listed"))"
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print("  %10d  %10d  %s" % (i.file_size, i.compress_size, i.filename))' "$zip"

"$check" "$folder" || fail "the import check refused the installed folder"
# Taken away, a DLL the programs need is named.
rm "$folder/Qt6Gui.dll"
if out=$("$check" "$folder" 2>&1); then fail "the import check passed without Qt6Gui.dll"; fi
grep -q "runner.exe imports Qt6Gui.dll" <<< "$out" || fail "the import check did not name Qt6Gui.dll: $out"
echo "the Windows folder holds what it should, and its imports are complete"
