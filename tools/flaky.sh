#!/usr/bin/env bash
# Runs test cases again and again under load, the way a busy shared CI
# machine runs them, to find the ones that depend on the load:
#
#   bash tools/flaky.sh [-n RUNS] [-c CPUS] [-b BUILD] PROGRAM:FILTER...
#
# Each PROGRAM:FILTER (test_e2e:'Signals/InterruptE2e.*') runs RUNS times
# (default 50, --gtest_repeat) in BUILD (default build), all of them at once,
# pinned with `stress` beside them to CPUS (default 0,1: a machine of two
# cores) with three CPU hogs and one I/O hog per core. Prints each one's
# passed and failed repeats, keeps its output in BUILD/flaky/, and exits 1
# when any repeat failed. Needs stress (tools/deps.sh flaky).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=50
cpus=0,1
build=build
while getopts n:c:b: option; do
  case $option in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -eq 0 ]]; then
  echo "usage: bash tools/flaky.sh [-n RUNS] [-c CPUS] [-b BUILD] PROGRAM:FILTER..." >&2
  exit 2
fi
command -v stress >/dev/null || { echo "tools/flaky.sh: stress is missing (bash tools/deps.sh flaky)" >&2; exit 1; }

count=$(( $(tr ',' '\n' <<<"$cpus" | wc -l) ))
out=$build/flaky
mkdir -p "$out"
taskset -c "$cpus" stress -c $((3 * count)) -i "$count" >/dev/null 2>&1 &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null || true' EXIT

pids=()
logs=()
for target in "$@"; do
  program=${target%%:*}
  filter=${target#*:}
  log=$out/$(tr -c 'A-Za-z0-9\n' '_' <<<"$program-$filter" | cut -c1-80).log
  taskset -c "$cpus" "$build/tests/$program" --gtest_filter="$filter" --gtest_repeat="$runs" \
    >"$log" 2>&1 &
  pids+=($!)
  logs+=("$log")
done

failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
  printf '%s: %d passed, %d failed (%s)\n' "${@:$((i + 1)):1}" \
    "$(grep -c '^\[       OK' "${logs[$i]}" || true)" \
    "$(grep -c '^\[  FAILED  \] .*ms)$' "${logs[$i]}" || true)" "${logs[$i]}"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
