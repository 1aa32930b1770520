#!/usr/bin/env bash
# Builds the machine tests' initramfs: busybox, rompush with the shared
# libraries it links, the kernel modules the guest loads (with the modules
# they depend on) and the guest's init.
#
#   make_initramfs.sh OUTPUT INIT ROMPUSH BUSYBOX MODULES_DIR SYSROOT DATA_DIR MODULE...
#
# SYSROOT empty: rompush is a program of the build machine, its libraries
# are the ones ldd names. Otherwise rompush is built for another
# architecture: its libraries are its NEEDED entries (and theirs) found in
# SYSROOT/lib, its loader the interpreter it names. MODULE... are loaded in
# the order given, each after the modules it depends on (modules.dep of
# MODULES_DIR); the guest reads the order from /modules/order. The files of
# DATA_DIR (may be empty) go to /data in the guest.
#
# Prints nothing on success; fails with the reason on stderr.
set -euo pipefail

output=$1 init=$2 rompush=$3 busybox=$4 modules=$5 sysroot=$6 data=$7
shift 7

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"  # the guest's other user must reach /bin
mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,modules}
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"  # the guest's init installs the other applets
cp "$rompush" "$root/bin/rompush"

copy_library() {  # the file at $1 to the guest's path $2
  mkdir -p "$root$(dirname "$2")"
  cp -L "$1" "$root$2"
}

if [[ -z $sysroot ]]; then
  # The dynamic loader and every library, at the paths the binary asks for.
  while read -r line; do
    path=
    case $line in
      *'=> /'*) path=${line#*=> }; path=${path%% (*} ;;
      /*) path=${line%% (*} ;;
    esac
    [[ -n $path ]] && copy_library "$path" "$path"
  done < <(ldd "$rompush")
else
  # ldd cannot run a foreign binary: its NEEDED entries, and theirs, come
  # from the sysroot to the guest's /lib, where the loader looks.
  # (binutils' readelf reads the ELF files of every architecture.)
  interpreter=$(readelf -l "$rompush" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  copy_library "$sysroot/lib/$(basename "$interpreter")" "$interpreter"
  pending=("$rompush")
  while ((${#pending[@]})); do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    for library in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ -e $root/lib/$library ]] && continue
      [[ -e $sysroot/lib/$library ]] || { echo "library $library not found in $sysroot/lib" >&2; exit 1; }
      copy_library "$sysroot/lib/$library" "/lib/$library"
      pending+=("$sysroot/lib/$library")
    done
  done
fi

# The modules in load order: each one's dependencies (modules.dep lists them
# nearest first) before it, every module once.
order=()
add_module() {  # the modules.dep path of a module
  local file=$1 k
  [[ " ${order[*]} " == *" $file "* ]] && return 0
  local line
  line=$(grep -E "^$file:" "$modules/modules.dep")
  local dependencies=(${line#*:})
  for ((k = ${#dependencies[@]} - 1; k >= 0; k--)); do add_module "${dependencies[k]}"; done
  order+=("$file")
}
for module in "$@"; do
  file=$(grep -E "^kernel/.*/$module\.ko(\.xz|\.zst)?:" "$modules/modules.dep" | head -n1 | cut -d: -f1)
  [[ -n $file ]] || { echo "module $module not found in $modules" >&2; exit 1; }
  add_module "$file"
done
for file in "${order[@]}"; do
  name=$(basename "$file")
  name=${name%%.ko*}
  case $file in
    *.xz) xz -dc "$modules/$file" > "$root/modules/$name.ko" ;;
    *.zst) zstd -qdc "$modules/$file" > "$root/modules/$name.ko" ;;
    *) cp "$modules/$file" "$root/modules/$name.ko" ;;
  esac
  echo "$name" >> "$root/modules/order"
done

if [[ -n $data ]]; then
  mkdir -p "$root/data"
  cp -R "$data"/. "$root/data/"
fi
cp "$init" "$root/init"
chmod 755 "$root/init"
# The archive is written by the build machine's cpio, or its busybox's.
if command -v cpio >/dev/null; then
  cpio=(cpio --quiet)
else
  cpio=("$(command -v busybox)" cpio)
fi
(cd "$root" && find . | LC_ALL=C sort | "${cpio[@]}" -o -H newc 2>/dev/null) | gzip -1 > "$output"
