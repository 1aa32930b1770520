#!/bin/sh
# The init of the machine tests' guest: mounts the system folders, loads the
# modules (the console's when it is one, xHCI, the USB serial driver), then
# runs the cases the host sends over the console.
#
# The console's device comes from the kernel's command line
# (guestconsole=ttyS0): where the console is a module (virtio's hvc0), the
# kernel starts this init without one, and it opens the device once its
# module is loaded.
#
# The host sends a case as its script's lines followed by "@@RUN <name>";
# the guest runs it in /work (stdin the console, so that a case can wait for
# the host) and answers with "@@OUT <name>", its stdout in base64,
# "@@ERR <name>", its stderr in base64, and "@@EXIT <name> <status>".
# "@@POWEROFF" ends the machine.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
echo 1 > /proc/sys/kernel/printk
# Waits for a device node that a driver makes in the background (10 s at most).
await_node() {
  tries=0
  while [ ! -e "$1" ] && [ $tries -lt 200 ]; do
    usleep 50000
    tries=$((tries + 1))
  done
  [ -e "$1" ]
}
errors=
for module in $(cat /modules/order); do
  insmod /modules/$module.ko || errors="$errors insmod-$module"
done
if [ ! -t 0 ]; then
  await_node /dev/$guestconsole
  exec < /dev/$guestconsole > /dev/$guestconsole 2>&1
fi
stty -F /dev/$guestconsole raw -echo
[ -z "$errors" ] || echo "@@BOOTERROR$errors"
printf "root:x:0:0::/:/bin/sh\nlab:x:1000:1000::/tmp:/bin/sh\n" > /etc/passwd
printf "root:x:0:\ndialout:x:20:\nlab:x:1000:\n" > /etc/group
mkdir -p /work
await_node /dev/ttyUSB0 || echo "@@BOOTERROR no /dev/ttyUSB0"
echo "@@READY"
while :; do
  : > /tmp/case.sh
  name=
  while IFS= read -r line; do
    case $line in
      "@@RUN "*) name=${line#@@RUN }; break ;;
      "@@POWEROFF") poweroff -f ;;
    esac
    printf '%s\n' "$line" >> /tmp/case.sh
  done
  [ -n "$name" ] || continue
  (cd /work && sh /tmp/case.sh > /tmp/out 2> /tmp/err)
  status=$?
  echo "@@OUT $name"; base64 /tmp/out
  echo "@@ERR $name"; base64 /tmp/err
  echo "@@EXIT $name $status"
done
