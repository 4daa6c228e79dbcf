#!/usr/bin/env bash
# The Windows side of the build: installs the mingw-w64 cross compilers and Wine when missing (as
# root), then builds the Windows libraries into a staging folder outside the work tree, once:
# PCRE2 (8-bit, static) from Debian's own source package, GoogleTest from Debian's sources, and
# nlohmann-json from Debian's headers. Later runs find the staging folder complete and do nothing.
#   scripts/windows-deps.sh            prints nothing but errors; the folder is $RUNNER_WIN_DEPS
#   RUNNER_WIN_DEPS=/elsewhere scripts/windows-deps.sh
set -euo pipefail
PREFIX=${RUNNER_WIN_DEPS:-/var/cache/runner-win64}
# The version Debian's source archive serves for this release; the newest security revision's
# .dsc is not always there, so the pin names one that is.
PCRE2_VERSION=10.42-1
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
          googletest nlohmann-json3-dev cmake dpkg-dev xvfb xauth)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages for the Windows build. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ -f "$PREFIX/.complete" ] && exit 0

here=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$here/cmake/mingw-w64.cmake"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$PREFIX"
jobs=$(nproc)

# nlohmann-json: header-only; its headers and CMake package files, nothing from /usr/include else.
mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
cp -r /usr/include/nlohmann "$PREFIX/include/"
cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"

# PCRE2: Debian's source package through a private deb-src list, so the machine's own apt
# configuration stays untouched.
. /etc/os-release
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources"
cat > "$apt_dir/sources/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
          -o "Dir::State::Lists=$apt_dir/lists")
apt-get "${apt_opts[@]}" update -qq
(cd "$work" && apt-get "${apt_opts[@]}" source -qq --download-only "pcre2=$PCRE2_VERSION" &&
   dpkg-source -x --no-check pcre2_*.dsc pcre2-src >/dev/null)
cmake -S "$work/pcre2-src" -B "$work/pcre2-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/pcre2-build" -j"$jobs" >/dev/null
cmake --install "$work/pcre2-build" >/dev/null

# GoogleTest and GoogleMock from Debian's sources.
cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "$work/gtest-build" -j"$jobs" >/dev/null
cmake --install "$work/gtest-build" >/dev/null

touch "$PREFIX/.complete"
