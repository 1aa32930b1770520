#!/usr/bin/env bash
# Runs the labgrid driver's pytest tests with Debian's python3, or says why
# they are skipped (exit 77, which ctest counts as skipped).
#   run.sh PYTHON ROMPUSH_BIN VRXSIM_BIN SOURCE_DIR TEMP_DIR [MODULE_DIR]
# With MODULE_DIR (the build's Python package) the driver is tested on both
# paths: the program and the module in-process.
set -euo pipefail
python=$1
export ROMPUSH_BIN=$2 VRXSIM_BIN=$3 ROMPUSH_SOURCE_DIR=$4
if [[ -n ${6:-} ]]; then
  export PYTHONPATH=$6
fi
if [[ ! -x $python ]]; then
  echo "skipped: $python is not there (bash tools/deps.sh test)"
  exit 77
fi
for module in labgrid pytest; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "skipped: $python cannot import $module (python3-labgrid, python3-pytest: bash tools/deps.sh test)"
    exit 77
  fi
done
if ! command -v ser2net >/dev/null; then
  echo "skipped: ser2net is not installed (bash tools/deps.sh test)"
  exit 77
fi
rm -rf "$5"
exec "$python" -m pytest -q -p no:cacheprovider --basetemp="$5" "$ROMPUSH_SOURCE_DIR/tests/labgrid"
