#!/usr/bin/env bash
# Fetches OpenSSL 3 for a cross build: Debian's libssl-dev and libssl3 of the
# foreign architecture, downloaded with apt with its lists and cache in DIR
# (the system's architectures and package state stay as they are) and
# unpacked there, not installed. The cross build links the static libraries
# (nothing to find at run time under qemu-user or in the ARM machine).
#
#   bash tools/fetch_cross_openssl.sh ARCH DIR      (ARCH: armhf, arm64)
#
# DIR then holds usr/include/openssl (with the architecture's configuration
# headers) and usr/lib/<triple>/libssl.a, libcrypto.a. Returns at once when
# they are there; remove DIR to fetch a newer version.
set -euo pipefail

arch=${1:?usage: fetch_cross_openssl.sh ARCH DIR}
dir=${2:?usage: fetch_cross_openssl.sh ARCH DIR}
case $arch in
  armhf) triple=arm-linux-gnueabihf ;;
  arm64) triple=aarch64-linux-gnu ;;
  *) echo "fetch_cross_openssl.sh: unknown architecture '$arch' (armhf, arm64)" >&2; exit 2 ;;
esac
if [[ -f $dir/usr/lib/$triple/libssl.a && -f $dir/usr/include/openssl/configuration.h ]]; then
  exit 0
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt_dir=$dir/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
# As root, apt downloads as its _apt user: give it these folders.
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
  chown -R _apt "$apt_dir"
fi
apt_options=(-q -o APT::Architecture="$arch" -o APT::Architectures="$arch"
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o Dir::State::status=/dev/null)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$apt_dir/debs" && apt-get "${apt_options[@]}" download libssl-dev libssl3 >/dev/null)
for deb in "$apt_dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
# The architecture's own headers beside the common ones, so that one include
# folder holds them all.
cp "$dir/usr/include/$triple/openssl/"* "$dir/usr/include/openssl/"
rm -rf "$apt_dir"
[[ -f $dir/usr/lib/$triple/libssl.a ]] || { echo "fetch_cross_openssl.sh: no libssl.a for $arch" >&2; exit 1; }
