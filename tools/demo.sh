#!/usr/bin/env bash
# The demo: installs the build tools when they are missing, builds rompush and
# the emulator simulator if needed, starts the simulator on a pseudo-terminal,
# downloads examples/demo.hex to it with rompush, shows what the simulator
# received and stops it. Exits with rompush's exit status.
#   bash tools/demo.sh [--install-test]
# --install-test (CI): then `cmake --install build-demo --strip`, as the README
# says, into a folder of its own (DESTDIR), and runs the installed rompush.
set -euo pipefail
cd "$(dirname "$0")/.."
install_test=0
case ${1:-} in
  --install-test) install_test=1 ;;
  "") ;;
  *) echo "usage: bash tools/demo.sh [--install-test]" >&2; exit 2 ;;
esac

bash tools/deps.sh demo

# Its own build folder without the tests (no GoogleTest): the programs and
# what `cmake --install` puts beside them (the library, the Python module
# where pybind11 is installed).
build=build-demo
if [[ ! -f $build/CMakeCache.txt ]]; then
  echo "Configuring the build in $build/ ..."
  if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMPUSH_TESTS=OFF \
      -DROMPUSH_BENCH=OFF >"$build.log" 2>&1; then
    cat "$build.log" >&2
    echo "Configuring failed (see above)" >&2
    rm -f "$build/CMakeCache.txt"
    exit 1
  fi
fi
echo "Building rompush and vrxsim in $build/ ..."
if ! cmake --build "$build" -j2 >"$build.log" 2>&1; then
  cat "$build.log" >&2
  exit 1
fi
rm -f "$build.log"

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator prints the port name as its first line, then runs until
# SIGTERM; it writes its record when it ends.
coproc SIM { exec "$build/tools/vrxsim/vrxsim" --record "$work/record.txt" --save "$work/received.bin"; }
sim_pid=$SIM_PID
port=
if ! read -r -t 10 port <&"${SIM[0]}" || [[ -z $port ]]; then
  echo "vrxsim did not start" >&2
  exit 1
fi
echo "vrxsim plays a VRX2 on $port"
echo
echo "\$ rompush examples/demo.hex -C:$port -E:6 -W"

status=0
"$build/src/rompush" examples/demo.hex "-C:$port" -E:6 -W || status=$?

kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=

echo "rompush exit status: $status"
echo
echo "What the simulator received:"
grep -v -e '^log ' -e '^port ' "$work/record.txt" | sed 's/^/  /'
echo "  received image: $(wc -c <"$work/received.bin") bytes"
echo
echo "Traffic (one line per command; data blocks summed up):"
awk '/^log block / { blocks++; next }
     /^log / { if (blocks) { printf "  %d data blocks\n", blocks; blocks = 0 }
               sub(/^log /, ""); print "  " $0 }' "$work/record.txt"
if ((install_test)); then
  echo
  echo "\$ DESTDIR=$work/stage cmake --install $build --strip"
  DESTDIR=$work/stage cmake --install "$build" --strip >"$work/install.log" ||
    { cat "$work/install.log" >&2; echo "cmake --install $build --strip failed" >&2; exit 1; }
  installed=$(find "$work/stage" -path '*/bin/rompush' -type f)
  if [[ -z $installed ]] || ! "$installed" --version | head -1; then
    echo "the installed rompush does not run" >&2
    exit 1
  fi
fi
exit "$status"
