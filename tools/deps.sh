#!/usr/bin/env bash
# The Debian packages each task needs, in one place; installs the missing ones.
#
#   bash tools/deps.sh PURPOSE...      install what PURPOSE needs and is missing
#   bash tools/deps.sh --list PURPOSE  print the packages, one a line
#
# Purposes: demo (build rompush and vrxsim), test (build and run every test),
# fuzz (libFuzzer runs), bench (the benchmarks), package (the .deb and lintian),
# wheel (the Python package in virtual environments),
# windows (the mingw-w64 cross build and Wine), arm (the Raspberry Pi's
# cross builds), npm (npm where Node.js lacks it, for the browser test), flaky
# (tests run again and again under load, tools/flaky.sh),
# ci (all of them but flaky).
#
# Runs apt-get as root, through sudo when that is available, and otherwise
# prints the command to run and fails.
set -euo pipefail

packages_for() {
  case $1 in
    # nlohmann-json: the header-only JSON library of --report-json (the
    # cross build takes the same header); OpenSSL 3 for the TLS port forms
    # (the ARM cross builds fetch their architecture's: tools/fetch_cross_openssl.sh);
    # Boost's headers for the HTTP server of --serve (Beast on Asio, header-only).
    demo) echo build-essential cmake g++ nlohmann-json3-dev libssl-dev libboost-dev ;;
    # GoogleTest; objcopy and srec_cat for the real-producer tests, cross
    # binutils for the ELF files of other targets, python3 with crcmod for the
    # CRC cross-check, groff for the manual-page check, ser2net for the network
    # port tests (openssl makes their certificates, gensio-bin's gtlssh-keygen
    # rehashes ser2net's client certificates), labgrid and pytest for the
    # labgrid driver's tests.
    test) packages_for demo
          # Debian's kernel, QEMU and busybox for the machine tests (real serial
          # drivers: the 8250 UART and ftdi_sio).
          # pybind11 and Python's headers for the Python module and its tests.
          # Chromium and Node.js for the browser test of --serve (npm ci
          # installs playwright-core from the npm registry; tools/check.sh).
          echo libgtest-dev libgmock-dev binutils srecord python3 python3-crcmod groff-base ser2net \
               pybind11-dev python3-dev \
               openssl gensio-bin \
               binutils-arm-none-eabi binutils-avr binutils-m68k-linux-gnu \
               python3-labgrid python3-pytest \
               qemu-system-x86 linux-image-amd64 busybox-static \
               chromium nodejs ;;
    fuzz) packages_for demo
          echo clang libclang-rt-14-dev ;;
    bench) packages_for demo
           echo srecord python3 python3-intelhex ser2net openssl ;;
    # cpack's DEB generator reads binaries with file and dpkg-shlibdeps.
    # The package holds the Python module: pybind11 and Python's headers.
    package) packages_for demo
             echo dpkg-dev file lintian pybind11-dev python3-dev ;;
    # GoogleTest's sources: the cross build compiles them for Windows.
    # openssl makes the certificates of the TLS scenarios under Wine.
    windows) packages_for demo
             echo g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 googletest openssl ;;
    # The Raspberry Pi's ABIs: cross compilers, GoogleTest's sources, qemu-user
    # for the 32-bit unit tests; QEMU's ARM boards for the 64-bit machine test
    # (its guest's kernel and busybox are fetched by
    # tests/machine/fetch_arm64_guest.sh: depmod indexes the modules, cpio
    # packs the initramfs).
    arm) packages_for demo
         echo g++-arm-linux-gnueabihf g++-aarch64-linux-gnu googletest qemu-user \
              qemu-system-arm kmod cpio ;;
    # The Python package: the wheel built offline by Debian's setuptools and
    # wheel, installed with pip into virtual environments (python3-venv).
    wheel) packages_for demo
           echo python3 python3-dev pybind11-dev python3-setuptools python3-wheel python3-pip \
                python3-venv python3-labgrid ;;
    # npm where Node.js came without it (Debian's nodejs; tools/check.sh asks).
    npm) echo npm ;;
    # The load beside the tests (CPU and I/O hogs).
    flaky) echo stress ;;
    # The coverage of src/ by the tests (a build with --coverage, gcovr).
    coverage) packages_for test
              echo gcovr ;;
    ci) for p in test fuzz bench package wheel windows arm; do packages_for "$p"; done ;;
    *) echo "tools/deps.sh: unknown purpose '$1' (demo, test, fuzz, bench, package, wheel, windows, arm, npm, flaky, coverage, ci)" >&2
       return 1 ;;
  esac
}

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
if [[ $# -eq 0 ]]; then
  echo "usage: bash tools/deps.sh [--list] demo|test|fuzz|bench|package|wheel|windows|arm|flaky|coverage|ci ..." >&2
  exit 2
fi

wanted=()
for purpose in "$@"; do
  list=$(packages_for "$purpose")
  for p in $list; do
    [[ " ${wanted[*]} " == *" $p "* ]] || wanted+=("$p")
  done
done

if ((list_only)); then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "tools/deps.sh: not a Debian-based system; install the equivalents of: ${wanted[*]}" >&2
  exit 0  # the build itself says what is missing
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

command=(apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}")
echo "Installing the missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "tools/deps.sh: these packages are missing and there is neither root nor sudo here." >&2
  echo "Run as root, then start again:" >&2
  echo "  apt-get update && ${command[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${command[@]}"
