#!/usr/bin/env bash
# Installs what is missing (as root), configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# ./run.sh on a machine without a display, on a demo runtime of its own.
scripts/check-run-headless.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900)
# Then the Windows build under Wine (label "windows").
scripts/windows-tests.sh build-win
