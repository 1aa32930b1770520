#!/usr/bin/env bash
# The build-system examples (examples/flash) against the simulator: `make
# flash` and the CMake `flash` target each load the demo image, and a failed
# load fails the build.
#   run.sh ROMPUSH_BIN VRXSIM_BIN SOURCE_DIR WORK_DIR
set -euo pipefail
rompush=$1 vrxsim=$2 source=$3 work=$4
examples=$source/examples/flash
image=$source/examples/demo.hex
rm -rf "$work" && mkdir -p "$work"

sim_pid=
stop_sim() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap stop_sim EXIT

# Starts vrxsim with the given options; sets port to the name it prints.
start_sim() {
  : >"$work/sim.out"
  "$vrxsim" --record "$work/record.txt" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 500); do  # up to 10 s
    port=$(head -n1 "$work/sim.out")
    [[ $port == PTS* ]] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.02
  done
  echo "FAIL: vrxsim printed no port: $(cat "$work/sim.err")"
  exit 1
}

# Stops vrxsim and checks that it received the whole image and started it.
expect_loaded() {
  stop_sim
  local record
  record=$(cat "$work/record.txt")
  for line in "data-complete yes" "crc-received 1C7A" "verify yes" "jump 00000000"; do
    if ! grep -qx "$line" <<<"$record"; then
      echo "FAIL ($1): the record has no '$line'"
      grep -v '^log' <<<"$record"
      exit 1
    fi
  done
  echo "ok: $1"
}

start_sim
make -s -C "$examples" flash ROMPUSH="$rompush" FIRMWARE="$image" PORT="$port" >"$work/make.out"
expect_loaded "make flash"

# The defaults of the source tree: its built rompush and the demo image.
start_sim
make -s -C "$examples" flash PORT="$port" >"$work/make-defaults.out"
expect_loaded "make -C examples/flash flash PORT=... (the tree's defaults)"

start_sim --fault block=2,nack
if make -s -C "$examples" flash ROMPUSH="$rompush" FIRMWARE="$image" PORT="$port" >"$work/make-nack.out" 2>&1; then
  echo "FAIL: make flash succeeded with an emulator that refuses a block"
  exit 1
fi
grep -q "Receive NACK" "$work/make-nack.out" || { echo "FAIL: no NACK line"; cat "$work/make-nack.out"; exit 1; }
stop_sim
echo "ok: make flash fails when the load fails"

start_sim
cmake -S "$examples" -B "$work/cmake" -DROMPUSH="$rompush" -DFIRMWARE_IMAGE="$image" \
      -DROMPUSH_PORT="$port" >"$work/cmake-configure.out"
cmake --build "$work/cmake" --target flash >"$work/cmake-flash.out"
expect_loaded "cmake --build --target flash"

start_sim
cmake -S "$examples" -B "$work/cmake-defaults" -DROMPUSH_PORT="$port" >"$work/cmake-defaults.out"
cmake --build "$work/cmake-defaults" --target flash >"$work/cmake-defaults-flash.out"
expect_loaded "cmake --build --target flash (the tree's defaults)"
