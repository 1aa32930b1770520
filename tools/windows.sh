#!/usr/bin/env bash
# The Windows leg: cross-builds rompush.exe and its unit tests with mingw-w64
# (warnings as errors), runs the tests under Wine, runs rompush.exe under Wine
# against the Linux simulator, and packs the release zip.
#   bash tools/windows.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ ${1:-} != --no-install ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends \
    cmake g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 googletest
fi

# The Linux programs the end-to-end runs compare with and talk to.
cmake -S . -B build -DROMPUSH_WERROR=ON >/dev/null
cmake --build build -j2 --target rompush vrxsim

cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROMPUSH_WERROR=ON -DROMPUSH_BENCH=OFF -DROMPUSH_LINUX_BUILD_DIR="$root/build"
cmake --build build-win -j2

# A private Wine prefix, made once, and a wineserver that stays up so that
# each test program starts fast.
export WINEPREFIX=$root/build-win/wineprefix WINEDEBUG=-all
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot -i >/dev/null 2>&1
fi
wineserver -p 2>/dev/null || true
stop_wineserver() { wineserver -k 2>/dev/null || true; }
trap stop_wineserver EXIT

# A test that hangs under Wine (seen once in a loaded run, never twice in a
# row) is stopped at its timeout and run again, at most three times in all.
ctest --test-dir build-win --output-on-failure -j2 -LE wine_e2e --repeat until-pass:3
ctest --test-dir build-win --output-on-failure -L wine_e2e

(cd build-win && cpack -G ZIP >/dev/null)
ls -l build-win/rompush-*.zip
