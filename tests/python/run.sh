#!/usr/bin/env bash
# Runs the Python module's pytest tests with Debian's python3 and the module
# of the build tree, or says why they are skipped (exit 77, which ctest counts
# as skipped).
#   run.sh PYTHON MODULE_DIR VRXSIM_BIN SOURCE_DIR TEMP_DIR ROMPUSH_BIN API_RUNNER
set -euo pipefail
python=$1
export PYTHONPATH=$2 VRXSIM_BIN=$3 ROMPUSH_SOURCE_DIR=$4 ROMPUSH_BIN=$6 ROMPUSH_API_RUNNER=$7
if ! "$python" -c "import pytest" 2>/dev/null; then
  echo "skipped: $python cannot import pytest (python3-pytest: bash tools/deps.sh test)"
  exit 77
fi
rm -rf "$5"
exec "$python" -m pytest -q -p no:cacheprovider --basetemp="$5" "$ROMPUSH_SOURCE_DIR/tests/python"
