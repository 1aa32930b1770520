#!/usr/bin/env bash
# The Python package: builds the wheel offline with Debian's python3 and
# setuptools (build-wheel/dist/), installs it into a fresh virtual environment
# that has nothing else and checks it there (tests/wheel/venv_check.py: the
# import, a download to vrxsim, the version, the type stubs, the labgrid
# driver); then `pip install --no-build-isolation .` from the checkout into a
# second environment, as the README says, and the same checks.
#   bash tools/wheel.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ ${1:-} != --no-install ]]; then
  bash tools/deps.sh wheel
fi
stamp() { echo "== [$(date +%T)] wheel: $*"; }
# Debian's python3 with Debian's setuptools and wheel, not another python3
# that happens to be first on PATH.
python=/usr/bin/python3
pip=(-m pip --disable-pip-version-check --no-input)

# The program (its version) and the simulator: the tree tools/check.sh built
# when it is there, else a new one.
stamp "programs"
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DROMPUSH_WERROR=ON >/dev/null
fi
cmake --build build -j"$(nproc)" --target rompush vrxsim >/dev/null
check() { # environment
  (cd "$1" && "$1/bin/python" "$root/tests/wheel/venv_check.py" "$root" \
     "$root/build/tools/vrxsim/vrxsim" "$root/build/src/rompush")
}

stamp "wheel"
rm -rf build-wheel/dist build-wheel/venv-wheel build-wheel/venv-checkout
mkdir -p build-wheel
ROMPUSH_WHEEL_JOBS=$(nproc) "$python" "${pip[@]}" wheel --no-build-isolation --no-deps \
  -w build-wheel/dist . >build-wheel/wheel.log 2>&1 || { cat build-wheel/wheel.log >&2; exit 1; }
wheel=$(ls build-wheel/dist/rompush-*.whl)
ls -l "$wheel"

stamp "the wheel in a fresh environment"
"$python" -m venv build-wheel/venv-wheel
build-wheel/venv-wheel/bin/python "${pip[@]}" install --no-index --no-deps "$wheel" >/dev/null
check "$root/build-wheel/venv-wheel"

stamp "pip install . in an environment"
# setuptools and wheel of the build come from Debian's python3 (offline: no
# build isolation, which would fetch them).
"$python" -m venv --system-site-packages build-wheel/venv-checkout
build-wheel/venv-checkout/bin/python "${pip[@]}" install --no-build-isolation --no-deps . \
  >build-wheel/install.log 2>&1 || { cat build-wheel/install.log >&2; exit 1; }
check "$root/build-wheel/venv-checkout"
stamp "passed"
