#!/usr/bin/env bash
# Builds the machine tests' initramfs: busybox, rompush with the shared
# libraries it links (from ldd), the USB serial modules of the installed
# Debian kernel and the guest's init.
#
#   make_initramfs.sh ROMPUSH KERNEL_RELEASE INIT OUTPUT [DATA_DIR]
#
# The files of DATA_DIR go to /data in the guest.
#
# Prints nothing on success; fails with the reason on stderr.
set -euo pipefail

rompush=$1 release=$2 init=$3 output=$4 data=${5:-}
modules=/lib/modules/$release
busybox=$(command -v busybox)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"  # the guest's other user must reach /bin
mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,modules}
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"  # the guest's init installs the other applets
cp "$rompush" "$root/bin/rompush"

# The dynamic loader and every library, at the paths the binary asks for.
while read -r line; do
  path=
  case $line in
    *'=> /'*) path=${line#*=> }; path=${path%% (*} ;;
    /*) path=${line%% (*} ;;
  esac
  [[ -n $path ]] || continue
  mkdir -p "$root$(dirname "$path")"
  cp -L "$path" "$root$path"
done < <(ldd "$rompush")

# The modules in load order (xhci-pci needs xhci-hcd, everything usbcore).
for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  file=$(grep -E "^kernel/.*/$module\.ko(\.xz|\.zst)?:" "$modules/modules.dep" | head -n1 | cut -d: -f1)
  [[ -n $file ]] || { echo "module $module not found in $modules" >&2; exit 1; }
  case $file in
    *.xz) xz -dc "$modules/$file" > "$root/modules/$module.ko" ;;
    *.zst) zstd -qdc "$modules/$file" > "$root/modules/$module.ko" ;;
    *) cp "$modules/$file" "$root/modules/$module.ko" ;;
  esac
done

if [[ -n $data ]]; then
  mkdir -p "$root/data"
  cp -R "$data"/. "$root/data/"
fi
cp "$init" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | LC_ALL=C sort | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 > "$output"
