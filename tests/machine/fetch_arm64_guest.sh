#!/usr/bin/env bash
# Fetches what the 64-bit ARM machine test boots: Debian's newest arm64
# kernel (the one the linux-image-arm64 package depends on) with the modules
# the guest loads, and busybox-static for arm64. The packages are downloaded
# with apt for the foreign architecture, with apt's lists and cache in
# GUEST_DIR, so the system's architectures and package state stay as they
# are, and unpacked there (not installed).
#
#   bash tests/machine/fetch_arm64_guest.sh GUEST_DIR
#
# GUEST_DIR then holds vmlinuz, busybox, lib/modules/<release> (with its
# modules.dep) and the release's name in "release". Returns at once when
# they are already there; remove GUEST_DIR to fetch a newer kernel.
set -euo pipefail

guest=${1:?usage: fetch_arm64_guest.sh GUEST_DIR}
if [[ -s $guest/release && -f $guest/vmlinuz && -x $guest/busybox ]]; then
  exit 0
fi

mkdir -p "$guest"
guest=$(cd "$guest" && pwd)
apt_dir=$guest/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
# As root, apt downloads as its _apt user: give it these folders (and nobody
# else). As another user, apt downloads as that user.
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
  chown -R _apt "$apt_dir"
fi
apt_options=(-q -o APT::Architecture=arm64 -o APT::Architectures=arm64
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o Dir::State::status=/dev/null)
apt-get "${apt_options[@]}" update >/dev/null
kernel_package=$(apt-cache "${apt_options[@]}" depends linux-image-arm64 |
                 sed -n 's/^ *Depends: \(linux-image-[0-9].*-arm64\)$/\1/p' | head -n1)
[[ -n $kernel_package ]] || { echo "fetch_arm64_guest.sh: no arm64 kernel package found" >&2; exit 1; }
(cd "$apt_dir/debs" && apt-get "${apt_options[@]}" download "$kernel_package" busybox-static >/dev/null)

release=${kernel_package#linux-image-}
unpacked=$apt_dir/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
# The kernel image and the driver folders the guest's modules are in
# (virtio for the console, usb for xHCI and the FTDI adapter).
dpkg-deb --fsys-tarfile "$apt_dir/debs/$kernel_package"_*.deb |
  tar -x -C "$unpacked" --wildcards "./boot/vmlinuz-$release" "./lib/modules/$release/modules.*" \
      "./lib/modules/$release/kernel/drivers/virtio/*" "./lib/modules/$release/kernel/drivers/char/*" \
      "./lib/modules/$release/kernel/drivers/usb/*"
dpkg-deb -x "$apt_dir/debs"/busybox-static_*.deb "$unpacked"
depmod -b "$unpacked" "$release"

rm -rf "$guest/lib"
mkdir -p "$guest/lib/modules"
mv "$unpacked/lib/modules/$release" "$guest/lib/modules/"
mv "$unpacked/boot/vmlinuz-$release" "$guest/vmlinuz"
mv "$unpacked/bin/busybox" "$guest/busybox"
rm -rf "$apt_dir"
echo "$release" > "$guest/release"
