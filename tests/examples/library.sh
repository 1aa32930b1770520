#!/usr/bin/env bash
# The library example (examples/library) against librompush as cmake
# --install puts it in place: find_package(rompush) in a project of its own,
# built, then run against the simulator; and the Python package of the same
# install imported by Debian's python3 from there.
#   library.sh BUILD_DIR VRXSIM_BIN SOURCE_DIR WORK_DIR PYTHON_SUBDIR
set -euo pipefail
build=$1 vrxsim=$2 source=$3 work=$4 python_dir=${5:-}
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.out"

cmake -S "$source/examples/library" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" \
  >"$work/configure.out"
cmake --build "$work/example" >"$work/build.out" || { cat "$work/build.out"; exit 1; }

"$vrxsim" --record "$work/record.txt" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill -TERM $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 500); do  # up to 10 s
  port=$(head -n1 "$work/sim.out")
  [[ $port == PTS* ]] && break
  sleep 0.02
done
[[ $port == PTS* ]] || { echo "FAIL: vrxsim printed no port"; exit 1; }
"$work/example/load_image_example" "$source/examples/demo.hex" "$port" >"$work/example.out"
grep -qx "8192 bytes, CRC16 1C7A" "$work/example.out" || { echo "FAIL: example printed:"; cat "$work/example.out"; exit 1; }
kill -TERM $sim_pid; wait $sim_pid || true
grep -qx "data-complete yes" "$work/record.txt" || { echo "FAIL: the simulator did not get the image"; exit 1; }
echo "ok: the example built with find_package(rompush) loaded the demo image"

if [[ -n $python_dir ]]; then
  PYTHONPATH="$work/prefix/$python_dir/.." /usr/bin/python3 -c \
    'import rompush, sys; sys.exit(0 if rompush.load_image(sys.argv[1]).crc16 == 0x1C7A else 1)' \
    "$source/examples/demo.hex" || { echo "FAIL: the installed Python package"; exit 1; }
  echo "ok: the installed Python package loads the demo image"
  if /usr/bin/python3 -c 'import labgrid' 2>/dev/null; then
    PYTHONPATH="$work/prefix/$python_dir/.." /usr/bin/python3 -c 'import rompushdriver' \
      || { echo "FAIL: the installed labgrid driver cannot be imported by its name"; exit 1; }
    echo "ok: the installed labgrid driver imports by its name"
  fi
fi
