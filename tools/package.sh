#!/usr/bin/env bash
# Makes the Debian package, checks it with lintian and, with --install-test,
# installs it with apt, tries the installed files and removes it again (needs
# root or sudo).
#   bash tools/package.sh [--build DIR] [--install-test]
# --build DIR packages a build that is already there (CI packages the build
# tools/check.sh tested, made with the same flags); without it the package is
# built in build-deb/ with Debian's hardening flags and without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
install_test=0
build=
while (($#)); do
  case $1 in
    --install-test) install_test=1 ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    *) echo "usage: bash tools/package.sh [--build DIR] [--install-test]" >&2; exit 2 ;;
  esac
  shift
done

bash tools/deps.sh package
if [[ -z $build ]]; then
  build=build-deb
  jobs=$(nproc 2>/dev/null || echo 2)
  # The compiler and linker flags Debian builds its packages with, all
  # hardening on (fortify, stack protector, relro, bind-now).
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMPUSH_TESTS=OFF -DROMPUSH_BENCH=OFF \
    >/dev/null
  cmake --build "$build" -j"$jobs"
elif [[ ! -f $build/CMakeCache.txt ]]; then
  echo "tools/package.sh: $build is not a build folder" >&2
  exit 2
fi
rm -f "$build"/rompush_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/rompush_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
# Errors fail; the warnings README.md lists are accepted.
lintian --tag-display-limit 0 --display-info "$deb" || { echo "lintian reports errors" >&2; exit 1; }

if ((install_test)); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "== install"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
  # Every check runs; the package is removed again whatever they say.
  failed=0
  fail() { echo "FAIL: $*" >&2; failed=1; }
  /usr/bin/rompush '-?' >/dev/null || fail "rompush -? exits $?"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  got=$(/usr/bin/rompush --version 2>/dev/null | head -n 1 || true)
  [[ $got == "rompush $version" ]] || fail "rompush --version begins '$got', not 'rompush $version'"
  /usr/bin/vrxsim --help >/dev/null || fail "vrxsim --help exits $?"
  man -w rompush vrxsim || fail "man does not find the pages"
  test -f /usr/share/bash-completion/completions/rompush || fail "no bash completion"
  test -f /usr/share/doc/rompush/copyright || fail "no copyright file"
  test -f /usr/lib/udev/rules.d/60-rompush-latency.rules || fail "no udev rule"
  test -f /usr/include/rompush/rompush.h || fail "no public header"
  test -f /usr/share/doc/rompush/README.md || fail "no README beside the manual page"
  dpkg-deb -f "$deb" Recommends | grep -qw bash-completion || fail "bash-completion not recommended"
  /usr/bin/python3 -c 'import rompushdriver' || fail "the labgrid driver cannot be imported by its name"
  [[ -n $(find /usr/lib -path '*/cmake/rompush/rompushConfig.cmake' -print -quit) ]] ||
    fail "no CMake package of librompush"
  /usr/bin/python3 -c 'import rompush, sys; sys.exit(rompush.__version__ != sys.argv[1])' "$version" \
    || fail "Debian's python3 cannot import the rompush module of the package"
  echo "== remove"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q rompush
  left=$(dpkg -L rompush 2>/dev/null || true)
  for f in /usr/bin/rompush /usr/bin/vrxsim /usr/share/man/man1/rompush.1.gz \
      /usr/share/bash-completion/completions/rompush /usr/share/doc/rompush; do
    [[ ! -e $f ]] || { echo "$f is left after removal" >&2; exit 1; }
  done
  [[ -z $left ]] || { echo "dpkg still lists files of rompush" >&2; exit 1; }
  ((failed == 0)) || exit 1
  echo "installed and removed cleanly"
fi
