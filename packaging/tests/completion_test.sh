#!/usr/bin/env bash
# The bash completion of rompush, called as bash calls it: the line up to the
# cursor is split at bash's word breaks, the function gets the last piece and
# its COMPREPLY is compared with what must be offered. Ports come from a fake
# sysfs and /dev tree made here.
set -u
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fake machine: ttyS0 with a UART, ttyS1 a phantom (type 0), ttyS2 without a
# type file, a USB adapter and a modem-class device, a virtual console without
# a device, two pseudo-terminals, the Raspberry Pi's serial0 link (offered:
# rompush follows it) and a serial1 link that leads nowhere (not offered).
sys=$work/sys
dev=$work/dev
for port in ttyS0 ttyS1 ttyS2 ttyUSB0 ttyACM0 ttyAMA0; do
  mkdir -p "$sys/$port/device"
done
echo 4 >"$sys/ttyS0/type"
echo 0 >"$sys/ttyS1/type"
mkdir -p "$sys/tty1" "$dev/pts"
touch "$dev/pts/3" "$dev/pts/7" "$dev/pts/ptmx" "$dev/ttyAMA0"
ln -s ttyAMA0 "$dev/serial0"
ln -s ttyAMA1 "$dev/serial1"
export ROMPUSH_COMPLETION_SYSFS=$sys ROMPUSH_COMPLETION_DEV=$dev

# Image files in any case, a folder, and files that are not offered; "-x"
# would be matched by an unquoted "-?".
files=$work/files
mkdir -p "$files/sub"
touch "$files/fw.HEX" "$files/a.s19" "$files/rom.Bin" "$files/app.elf" "$files/b.ihx" \
  "$files/notes.txt" "$files/-x"

# shellcheck source=/dev/null
source "$completion"
complete -p rompush >/dev/null || { echo "FAIL: no completion registered for rompush"; exit 1; }

failures=0
# check LINE EXPECTED [BREAKS]: completes LINE with the cursor at its end.
check() {
  local line=$1 expected=$2
  local breaks=${3-$' \t\n"\'><=;|&(:'}
  local cur=$line i
  for ((i = ${#line} - 1; i >= 0; i--)); do
    if [[ $breaks == *"${line:i:1}"* ]]; then
      cur=${line:i+1}
      break
    fi
  done
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _rompush rompush "$cur" "" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' (breaks $(printf %q "$breaks")): got '$got', want '$expected'"
    failures=$((failures + 1))
  fi
}

cd "$files" || exit 1
# EPROM types, stop bits, rates, banks; lower-case letters and the / prefix too.
check "rompush -E:" "1 2 3 4 5 6"
check "rompush x.hex -e:5" "5"
check "rompush -E:7" ""
check "rompush -S:1" "1 1,5"
check "rompush -S:1," "1,5"
check "rompush -B:" "110 115200 1200 128000 14400 19200 230400 2400 256000 300 38400 460800 4800 57600 600 921600 9600"
check "rompush -B:2" "230400 2400 256000"
check "rompush /M:" "1 2"
check "rompush -I:" "1 2"
# Ports: COM<n> only for ttyS with hardware, pseudo-terminals as PTS<n>, other
# ports by name, links that lead to a node, the start of the network forms;
# what was typed matches in any case.
check "rompush -C:" "COM1 COM3 PTS3 PTS7 rfc2217+tls:// rfc2217:// serial0 tcp:// tls:// ttyACM0 ttyAMA0 ttyUSB0"
check "rompush -C:RF" "rfc2217+tls:// rfc2217://"
check "rompush -C:SER" "serial0"
check "rompush -C:co" "COM1 COM3"
check "rompush -c:TTYU" "ttyUSB0"
check "rompush fw.hex -E:6 -C:p" "PTS3 PTS7"
# A port list: after the comma the next port, none named twice (bash
# replaces the word after ':', the list typed so far included).
check "rompush -C:PTS3," "PTS3,COM1 PTS3,COM3 PTS3,PTS7 PTS3,rfc2217+tls:// PTS3,rfc2217:// PTS3,serial0 PTS3,tcp:// PTS3,tls:// PTS3,ttyACM0 PTS3,ttyAMA0 PTS3,ttyUSB0"
check "rompush -C:pts3,COM1,t" "pts3,COM1,tcp:// pts3,COM1,tls:// pts3,COM1,ttyACM0 pts3,COM1,ttyAMA0 pts3,COM1,ttyUSB0"
check "rompush -C:PTS3,p" "-C:PTS3,PTS7" $' \t\n'
# Without ':' among the word breaks the whole word is replaced.
check "rompush -C:tty" "-C:ttyACM0 -C:ttyAMA0 -C:ttyUSB0" $' \t\n'
check "rompush -E:" "-E:1 -E:2 -E:3 -E:4 -E:5 -E:6" $' \t\n'
# Options.
check "rompush -" "--help --version -? -B: -C: -E: -I: -J: -M: -N: -O: -R: -S: -T: -V -W -X: -Z"
check "rompush -c" "-C:"
check "rompush --" "--help --lane= --lanes= --list-ports --map --map-svg --no-progress --report-json --serve --serve-root= --tls-ca --tls-cert --tls-key --trace --version --watch"
check "rompush --l" "--lane= --lanes= --list-ports"
check "rompush --lanes=" "1 2 4"
check "rompush --lanes=" "--lanes=1 --lanes=2 --lanes=4" $' \t\n'
# Options that take a number offer nothing (no "-" put in for them).
check "rompush -X:" ""
check "rompush -T:" ""
check "rompush /o:" ""
check "rompush -T:" "" $' \t\n'
# Values after a blank: the long option before it decides.
check "rompush --lanes " "1 2 4"
check "rompush --lane 2" "2"
check "rompush --lane " "0 1 2 3"
check "rompush --map " "a.s19 app.elf b.ihx fw.HEX rom.Bin sub"
check "rompush --report-json " "-x a.s19 app.elf b.ihx fw.HEX notes.txt rom.Bin sub"
check "rompush --tls-cert " "-x a.s19 app.elf b.ihx fw.HEX notes.txt rom.Bin sub"
# Device paths after -C: (the by-id links the README recommends).
mkdir -p "$dev/serial/by-id"
touch "$dev/serial/by-id/usb-FTDI_FT232R-if00-port0" "$dev/serial/by-id/usb-Prolific-port0"
check "rompush -C:$dev/serial/by-id/usb-F" "$dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
check "rompush -C:$dev/serial/by-id/" "$dev/serial/by-id/usb-FTDI_FT232R-if00-port0 $dev/serial/by-id/usb-Prolific-port0"
check "rompush -C:$dev/serial/by-id/usb-P" "-C:$dev/serial/by-id/usb-Prolific-port0" $' \t\n'
# Files: image extensions in any case and folders, nothing else.
check "rompush " "a.s19 app.elf b.ihx fw.HEX rom.Bin sub"
check "rompush -C:COM1 r" "rom.Bin"
check "rompush s" "sub"
check "rompush n" ""

# The ports of this machine: whatever there is, each is a name rompush takes.
unset ROMPUSH_COMPLETION_SYSFS ROMPUSH_COMPLETION_DEV
while read -r port; do
  [[ $port =~ ^(COM[1-9][0-9]*|PTS[0-9]+|[A-Za-z][A-Za-z0-9]*)$ ]] || {
    echo "FAIL: '$port' is not a port name"
    failures=$((failures + 1))
  }
done < <(_rompush_ports)

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "ok"
