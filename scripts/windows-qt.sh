#!/usr/bin/env bash
# Qt for Windows, built once from Debian's own qt6-base source with the mingw-w64 -posix compilers,
# as shared DLLs, into a staging folder outside the work tree. Only what the panel and its tests use:
# Core, Gui, Widgets, Test, the windows platform plugin and the WindowsVista style (OpenGL stays on:
# the windows platform plugin of this Qt does not compile without it; it loads Windows' own
# opengl32.dll when asked). moc, rcc and uic come from Debian's Qt 6 of the same version.
# Later runs find the staging folder complete and do nothing.
#   scripts/windows-qt.sh                 the folder is $RUNNER_WIN_QT (default /var/cache/runner-win64-qt)
# The build (about 950 steps, 800 of them compiles of some 4.5 s of CPU each) keeps its log in
# $RUNNER_WIN_QT.build/build.log; an interrupted build resumes from where it stopped.
set -euo pipefail
PREFIX=${RUNNER_WIN_QT:-/var/cache/runner-win64-qt}
# The version Debian's source archive serves for this release; the host Qt must be the same one.
QT_VERSION=6.4.2+dfsg-10
# openbox: the panel's tests under Wine run with a window manager (without one, Wine waits on every
# window it shows and the tests take three times as long).
PACKAGES=(qt6-base-dev qt6-base-dev-tools ninja-build dpkg-dev openbox)

[ -f "$PREFIX/.complete" ] && exit 0

here=$(cd "$(dirname "$0")/.." && pwd)
# The cross compilers (and PCRE2, GoogleTest) first: the same toolchain file builds Qt.
"$here/scripts/windows-deps.sh"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages for Qt for Windows. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
if [ "$host_version" != "$QT_VERSION" ]; then
  echo "Qt for Windows is built against the host's Qt $QT_VERSION (its moc, rcc, uic); found $host_version" >&2
  exit 1
fi

work=$PREFIX.build
mkdir -p "$work"
src=$work/qtbase
if [ ! -f "$src/.extracted" ]; then
  # Debian's source package through a private deb-src list, as scripts/windows-deps.sh fetches PCRE2.
  . /etc/os-release
  apt_dir=$work/apt
  rm -rf "$apt_dir" "$src"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources" "$work/download"
  cat > "$apt_dir/sources/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(-o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null
            -o "Dir::Etc::SourceParts=$apt_dir/sources" -o "Dir::State::Lists=$apt_dir/lists")
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work/download" && apt-get "${apt_opts[@]}" source -qq --download-only "qt6-base=$QT_VERSION" &&
     dpkg-source -x --no-check qt6-base_*.dsc "$src" >/dev/null 2>&1)
  # The OpenGL widgets module is of no use to the panel; nothing else of this build needs it.
  sed -i 's/^\( *\)add_subdirectory(openglwidgets)/\1# add_subdirectory(openglwidgets)/' "$src/src/CMakeLists.txt"
  rm -rf "$work/download" "$apt_dir"
  touch "$src/.extracted"
fi

# Everything off that the panel does not use. Three switches are needed rather than chosen: Debian's
# copy lacks the tablet header wintab.h; OpenGL must stay on (see above); and with Direct2D off,
# DirectWrite 3 must go too: Qt 6.4.2 builds its DirectWrite font database into Gui only together with
# Direct2D, while the windows platform plugin refers to it whenever directwrite3 is on (the link of
# qwindows.dll then fails). The plugin uses the GDI font database, its default, either way.
off=(sql network dbus printsupport concurrent xml testlib_selfcover
     freetype fontconfig icu jpeg gif ico
     system_zlib system_pcre2 system_png system_harfbuzz system_doubleconversion system_libb2
     system_freetype system_jpeg system_textmarkdownreader
     tabletevent graphicsview direct2d direct2d1_1 directwrite3 vulkan
     textmarkdownreader textmarkdownwriter textodfwriter pdf)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done

# Through ccache when there is one: a rebuild (another build folder, another machine's cache) costs little.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

build=$work/build
# A build folder configured with other switches (an earlier version of this script) is configured
# again; the build then redoes only what the change touches.
[ "$(cat "$work/features" 2>/dev/null)" = "${features[*]} ${launcher[*]}" ] || rm -f "$build/build.ninja"
if [ ! -f "$build/build.ninja" ]; then
  # The build folder keeps a toolchain file of its own: a build resumed from another work tree (or
  # after this one is gone) finds it.
  cp "$here/cmake/mingw-w64.cmake" "$work/toolchain.cmake"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_FORCE_FIND_TOOLS=ON \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=ON "${features[@]}" "${launcher[@]}" > "$work/configure.log" 2>&1 || {
    echo "Qt for Windows: configure failed; see $work/configure.log" >&2
    exit 1
  }
  echo "${features[*]} ${launcher[*]}" > "$work/features"
fi
start=$SECONDS
if ! cmake --build "$build" -j"$(nproc)" > "$work/build.log" 2>&1; then
  echo "Qt for Windows: the build failed; see $work/build.log" >&2
  tail -n 30 "$work/build.log" >&2
  exit 1
fi
cmake --install "$build" > "$work/install.log" 2>&1
echo "Qt for Windows built in $((SECONDS - start)) s into $PREFIX"
touch "$PREFIX/.complete"
rm -rf "$work"
