#!/usr/bin/env bash
# Installs the packages the tests need when they are missing, builds rompush
# with warnings as errors and runs every test; then builds it again with the
# address and undefined-behaviour sanitizers and runs the tests once more.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash tools/deps.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMPUSH_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DROMPUSH_WERROR=ON -DROMPUSH_SANITIZE=ON -DROMPUSH_BENCH=OFF
cmake --build build-asan -j"$jobs"
# The fault campaign ran above; under the sanitizers it would only take longer.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE campaign
