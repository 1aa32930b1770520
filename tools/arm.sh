#!/usr/bin/env bash
# The Raspberry Pi's builds, cross-compiled with warnings as errors: 32-bit
# ARM (armhf, build-armhf/) with its unit tests run under qemu-user, and
# 64-bit ARM (arm64, build-arm64/) for the programs, whose rompush then runs
# in an emulated ARM machine with real serial drivers.
#
#   bash tools/arm.sh [--no-install]
#
# qemu-user runs a program of another architecture but does not translate
# the TCGETS2 ioctl of the serial back end, and a test program cannot start
# rompush or vrxsim (no binfmt handler): tests that open a port or run the
# programs are left to the native build.
set -euo pipefail
cd "$(dirname "$0")/.."

[[ ${1:-} == --no-install ]] || bash tools/deps.sh arm

jobs=$(nproc)
stamp() { echo "== [$(date +%T)] arm: $*"; }
# The unit test programs of the folders whose tests need no port; every test
# in them that opens one or runs a program is excluded by name below.
suites=(console cli app image emulator link)
targets=(rompush)
for suite in "${suites[@]}"; do targets+=("test_$suite"); done

# The ARM machine's kernel and busybox download while the compilers work.
mkdir -p build-arm64
bash tests/machine/fetch_arm64_guest.sh build-arm64/machine-guest > build-arm64/fetch.log 2>&1 &
fetch_pid=$!
stop_fetch() { [[ -z $fetch_pid ]] || kill "$fetch_pid" 2>/dev/null || true; }
trap stop_fetch EXIT

# OpenSSL of each architecture for TLS (apt with private lists, nothing installed).
stamp "OpenSSL for armhf and arm64"
bash tools/fetch_cross_openssl.sh armhf build-armhf/openssl
bash tools/fetch_cross_openssl.sh arm64 build-arm64/openssl

stamp "armhf build"
cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake \
  -DCMAKE_BUILD_TYPE=Release -DROMPUSH_WERROR=ON -DROMPUSH_BENCH=OFF -DROMPUSH_UNITY_BUILD=ON \
  -DROMPUSH_CROSS_OPENSSL="$PWD/build-armhf/openssl" >/dev/null
cmake --build build-armhf -j"$jobs" --target "${targets[@]}"
# What qemu-user cannot run: tests that start rompush (transcripts, --map and --map-svg,
# --list-ports) and the serial back end's tests on pseudo-terminals (TCGETS2),
# the library's among them (its Emulator opens its port).
excluded=(
  '^Transcript\.'
  '^MapOption\.'
  '^MapSvgOption\.'
  '^DownloadTranscript\.'
  '^SerialPortList\.ListPortsOptionPrintsNoBanner$'
  '^PtyTest\.'
  '^LibraryApi\.DownloadSettingsOutOfRangeSendNothing$'
)
stamp "armhf unit tests under qemu-user"
label=$(IFS='|'; echo "^(${suites[*]})\$")
ctest --test-dir build-armhf -j"$jobs" -L "$label" -E "$(IFS='|'; echo "${excluded[*]}")" \
  --output-on-failure

stamp "arm64 build"
cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMPUSH_WERROR=ON -DROMPUSH_TESTS=OFF -DROMPUSH_BENCH=OFF \
  -DROMPUSH_UNITY_BUILD=ON -DROMPUSH_CROSS_OPENSSL="$PWD/build-arm64/openssl" >/dev/null
cmake --build build-arm64 -j"$jobs"

# The serial path on an ARM kernel: the arm64 rompush in QEMU's virt board
# with Debian's arm64 kernel, over its PL011 UART (ttyAMA0) and an FTDI
# adapter, wired to simulators here. The test program is the native build's
# (tools/check.sh made it; built here when it is missing).
stamp "arm64 machine"
fetched=0
wait "$fetch_pid" || fetched=$?
fetch_pid=
if ((fetched != 0)); then
  cat build-arm64/fetch.log >&2
  echo "tools/arm.sh: fetching the ARM machine's kernel and busybox failed (above)" >&2
  exit 1
fi
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DROMPUSH_WERROR=ON >/dev/null
fi
cmake --build build -j"$jobs" --target test_machine
ROMPUSH_ARM64_BUILD_DIR=$PWD/build-arm64 ctest --test-dir build -R '^MachineArm64$' --output-on-failure
stamp "done"
