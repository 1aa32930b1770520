#!/bin/sh
# The init of the machine tests' guest: mounts the system folders, loads the
# USB serial modules, then runs the cases the host sends over the console.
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
stty -F /dev/ttyS0 raw -echo
for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod /modules/$module.ko || echo "@@BOOTERROR insmod $module"
done
printf "root:x:0:0::/:/bin/sh\nlab:x:1000:1000::/tmp:/bin/sh\n" > /etc/passwd
printf "root:x:0:\ndialout:x:20:\nlab:x:1000:\n" > /etc/group
mkdir -p /work
# The adapter is enumerated in the background: wait for its node (10 s at most).
tries=0
while [ ! -e /dev/ttyUSB0 ] && [ $tries -lt 200 ]; do
  usleep 50000
  tries=$((tries + 1))
done
[ -e /dev/ttyUSB0 ] || echo "@@BOOTERROR no /dev/ttyUSB0"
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
