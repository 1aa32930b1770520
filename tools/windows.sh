#!/usr/bin/env bash
# The Windows leg: cross-builds rompush.exe and its unit tests with mingw-w64
# (warnings as errors), runs the tests under Wine, runs rompush.exe under Wine
# against the Linux simulator, and packs the release zip.
#   bash tools/windows.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ ${1:-} != --no-install ]]; then
  bash tools/deps.sh windows
fi
stamp() { echo "== [$(date +%T)] windows: $*"; }

# A private Wine prefix, made once, and a wineserver that stays up so that
# each test program starts fast. Everything below that runs a Windows program,
# the build's test listing included, runs in it; nothing writes ~/.wine.
export WINEPREFIX=$root/build-win/wineprefix WINEDEBUG=-all
mkdir -p "$root/build-win"
# Wine programs run with the address space laid out alike each time
# (setarch -R; see cmake/mingw-w64.cmake).
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  setarch -R wineboot -i >/dev/null 2>&1
fi
wineserver -p </dev/null >/dev/null 2>&1 || true
# The first Wine program a new wineserver sees starts the prefix's services
# (services.exe, winedevice.exe, rpcss.exe, ...), which inherit its standard
# streams and live as long as the server. Started by a test under ctest, they
# would hold that test's output pipe open, and ctest would wait for it until
# the test's timeout: start them here, away from any pipe.
setarch -R wineboot </dev/null >/dev/null 2>&1
stop_wineserver() { wineserver -k 2>/dev/null || true; }
trap stop_wineserver EXIT

# The Linux programs the end-to-end runs compare with and talk to: the tree
# tools/check.sh built when it is there, else a new one.
stamp "Linux programs"
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DROMPUSH_WERROR=ON >/dev/null
fi
cmake --build build -j2 --target rompush vrxsim
stamp "cross build"

cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROMPUSH_WERROR=ON -DROMPUSH_BENCH=OFF -DROMPUSH_UNITY_BUILD=ON -DROMPUSH_LINUX_BUILD_DIR="$root/build"
cmake --build build-win -j2

stamp "unit tests under Wine"
ctest --test-dir build-win --output-on-failure -j2 -LE wine_e2e
stamp "end-to-end runs under Wine"
ctest --test-dir build-win --output-on-failure -L wine_e2e

stamp "zip"
(cd build-win && cpack -G ZIP >/dev/null)
ls -l build-win/rompush-*.zip
