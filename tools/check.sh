#!/usr/bin/env bash
# Installs the packages the tests need when they are missing, builds rompush
# with warnings as errors (and Debian's hardening flags, so that
# tools/package.sh --build build packages exactly what was tested) and runs
# every test; then builds it with the address and undefined-behaviour
# sanitizers and runs the tests once more, all but the fault campaign.
#   bash tools/check.sh [-j N]
# -j N: N build and test jobs at once (default: every core, nproc); on a
# machine that others share, give fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
while (($#)); do
  case $1 in
    -j) jobs=${2:?-j needs a number}; shift ;;
    -j*) jobs=${1#-j} ;;
    *) echo "usage: bash tools/check.sh [-j N]" >&2; exit 2 ;;
  esac
  shift
done
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "tools/check.sh: -j takes a number of jobs above 0, not '$jobs'" >&2
  exit 2
fi

# The tests build ELF files with x86 toolchains and boot QEMU's PC with
# Debian's amd64 kernel: they are the tests of an x86_64 machine.
if [[ $(uname -m) != x86_64 ]]; then
  echo "tools/check.sh: the tests run on x86_64 only (x86 toolchains, QEMU's PC with Debian's amd64 kernel); this is $(uname -m)." >&2
  echo "On ARM, bash tools/demo.sh builds rompush and runs the demo; on x86_64, bash tools/arm.sh cross-builds and tests the ARM builds." >&2
  exit 1
fi

stamp() { echo "== [$(date +%T)] check: $*"; }

bash tools/deps.sh test

flags=()
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
         -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
fi

stamp "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMPUSH_WERROR=ON "${flags[@]}" >/dev/null
cmake --build build -j"$jobs"
stamp "tests"
ctest --test-dir build --output-on-failure -j"$jobs"
# The page of --serve in Debian's Chromium, driven by npm's playwright-core
# (installed from the committed lock); its screenshots go to build/browser-test/.
# A machine whose npm cannot reach the registry skips it and says why, unless
# ROMPUSH_BROWSER_TEST=required (CI) makes that a failure.
stamp "browser test"
command -v npm >/dev/null 2>&1 || bash tools/deps.sh npm
if npm ci --prefix tests/browser --no-audit --no-fund >build/npm-ci.log 2>&1; then
  node tests/browser/page_test.mjs build build/browser-test
elif [[ ${ROMPUSH_BROWSER_TEST:-} == required ]]; then
  cat build/npm-ci.log >&2
  echo "tools/check.sh: the browser test needs playwright-core from the npm registry" >&2
  exit 1
else
  echo "tools/check.sh: browser test skipped: npm could not install playwright-core" \
       "($(grep -m1 -E 'npm (ERR!|error) (code|request)' build/npm-ci.log || echo 'see build/npm-ci.log'))" >&2
fi

stamp "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DROMPUSH_WERROR=ON -DROMPUSH_SANITIZE=ON \
  -DROMPUSH_BENCH=OFF -DROMPUSH_UNITY_BUILD=ON >/dev/null
cmake --build build-asan -j"$jobs"
stamp "sanitizer tests"
# The fault campaign ran above; under the sanitizers it would only take longer.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE campaign
stamp "done"
