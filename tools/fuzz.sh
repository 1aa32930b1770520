#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60) from its seed corpus. Crashes are written to
# build-fuzz/findings/<target>/; copy them to tests/fuzz/regressions/ so the
# normal test build replays them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh fuzz
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROMPUSH_FUZZ=ON -DROMPUSH_TESTS=OFF -DROMPUSH_BENCH=OFF -DROMPUSH_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j2

status=0
for source in tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  seeds=tests/fuzz/corpus/$target
  work=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$work" "$findings"
  [ -d "$seeds" ] || seeds=
  dict=tests/fuzz/$target.dict
  [ -f "$dict" ] || dict=
  echo "== $target: ${seconds}s"
  # The option path writes its diagnostics ("rompush: ...") for every input;
  # they are dropped here so that the log shows libFuzzer and any finding.
  set +e
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 ${dict:+-dict="$dict"} "$work" ${seeds:+"$seeds"} \
    2>&1 | grep -v '^rompush: '
  result=${PIPESTATUS[0]}
  set -e
  if ((result != 0)); then
    echo "== $target: finding kept in $findings" >&2
    status=1
  fi
done
exit $status
