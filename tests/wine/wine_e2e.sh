#!/usr/bin/env bash
# rompush.exe under Wine against the Linux emulator simulator: each scenario
# runs once with the Windows exe (the simulator's pseudo-terminal mapped to
# COM5) and once with the Linux binary on a fresh simulator. The exe's stdout
# with its CRs removed must equal the Linux binary's (the port name in the
# upload line aside), and its exit code must be the result itself; Wine hands
# a Unix parent only the low 8 bits of it.
#
#   tests/wine/wine_e2e.sh LINUX_BUILD_DIR WINDOWS_EXE
# WINEPREFIX must name a prefix made with `wineboot -i`.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(cd "$1" && pwd)
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX WINEDEBUG=-all
# Wine hands the Windows program its arguments as wide characters decoded
# from the locale's encoding: UTF-8, so that non-ASCII file names arrive.
export LC_ALL=C.UTF-8
# Wine with the address space laid out alike each time: randomized, it now
# and then cannot map its shared user data and the program never starts
# (cmake/mingw-w64.cmake runs the unit tests the same way).
wine() { setarch -R "$(type -P wine)" "$@"; }

rompush=$linux_build/src/rompush
vrxsim=$linux_build/tools/vrxsim/vrxsim
for program in "$rompush" "$vrxsim" "$exe"; do
  [[ -x $program || -f $program ]] || { echo "missing $program" >&2; exit 2; }
done

work=$(mktemp -d)
# COM5 and COM6 name these symlinks; each scenario points them at its simulators.
link=$work/com5
link6=$work/com6
sim_pids=()
sim_fds=()
s2n_pid=
stop_ser2net() {
  if [[ -n $s2n_pid ]] && kill -0 "$s2n_pid" 2>/dev/null; then
    kill -TERM "$s2n_pid" 2>/dev/null || true
    wait "$s2n_pid" 2>/dev/null || true
  fi
  s2n_pid=
}
stop_sim() {
  local pid fd
  for pid in "${sim_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  for fd in "${sim_fds[@]}"; do
    exec {fd}<&- 2>/dev/null || true
  done
  sim_pids=()
  sim_fds=()
}
cleanup() {
  stop_ser2net
  stop_sim
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1 || true
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM6 /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts one more simulator with the given options (the ones running go on);
# sets port (PTS<n>). Its first line (the port) is read from a FIFO with a
# deadline; the FIFO stays open while the simulator runs.
add_sim() {
  local fifo=$work/sim${#sim_pids[@]}.fifo fd
  rm -f "$fifo"
  mkfifo "$fifo"
  "$vrxsim" "$@" >"$fifo" 2>"$work/sim.err" &
  sim_pids+=($!)
  exec {fd}<"$fifo"
  sim_fds+=("$fd")
  port=
  if ! read -r -t 10 port <&"$fd" || [[ $port != PTS* ]]; then
    echo "vrxsim did not start: $(cat "$work/sim.err")" >&2
    exit 2
  fi
}
# The only simulator: the ones before it are stopped.
start_sim() {
  stop_sim
  add_sim "$@"
}
# The Windows code that a Linux exit status stands for, low 8 bits: 2xx are
# the link codes 0x60200xxx, everything else is the result itself.
windows_low_byte() {
  local status=$1
  if ((status >= 200 && status <= 213)); then
    echo $((16#${status:1:2}))
  else
    echo $((status & 255))
  fi
}

# The upload line names the port; everything else must match byte for byte.
normalise() { tr -d '\r' | sed -E 's/ over (COM[56]|PTS[0-9]+) \.\.\. +\*$/ over PORT .../'; }

# Map COM5 and COM6 once, through the symlinks, and restart the wineserver so
# that it reads the mapping.
start_sim
ln -sfn "/dev/pts/${port#PTS}" "$link"
ln -sfn "/dev/pts/${port#PTS}" "$link6"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$link6" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p </dev/null >/dev/null 2>&1
# The new server's services start now, away from the scenarios' output files
# (they inherit the standard streams of the first Wine program).
setarch -R wineboot </dev/null >/dev/null 2>&1

failures=0
# Starts the simulator of a scenario with the options $1, and with a port
# list a second one with the options $2; points COM5 (and COM6) at them and
# sets lin_port to the port option the Linux binary gets.
start_sims() {
  # shellcheck disable=SC2086
  start_sim $1
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  lin_port=-C:$port
  if [[ $win_port == *COM6 ]]; then
    # shellcheck disable=SC2086
    add_sim $2
    ln -sfn "/dev/pts/${port#PTS}" "$link6"
    lin_port+=,$port
  fi
}
# scenario NAME "SIM OPTIONS" ROMPUSH ARGS... (PORT stands for the port option)
# With SIM OPTIONS "A | B" two simulators run, one with A and one with B, and
# PORT stands for the list of both ports (-C:COM5,COM6), one per byte lane.
scenario() {
  local name=$1 sim_options=$2
  shift 2
  local -a win_args=() lin_args=()
  local first=${sim_options%%|*} second= win_port=-C:COM5 lin_port
  if [[ $sim_options == *"|"* ]]; then
    second=${sim_options#*|}
    win_port=-C:COM5,COM6
  fi

  start_sims "$first" "$second"
  for arg in "$@"; do win_args+=("${arg//PORT/$win_port}"); done
  local win_status=0
  (cd "$root" && wine "$exe" "${win_args[@]}" >"$work/win.out" 2>"$work/win.err") || win_status=$?

  start_sims "$first" "$second"
  for arg in "$@"; do lin_args+=("${arg//PORT/$lin_port}"); done
  local lin_status=0
  (cd "$root" && "$rompush" "${lin_args[@]}" >"$work/lin.out" 2>"$work/lin.err") || lin_status=$?
  stop_sim

  local expected
  expected=$(windows_low_byte "$lin_status")
  if ! diff <(normalise <"$work/win.out") <(normalise <"$work/lin.out") >"$work/diff"; then
    echo "FAIL $name: stdout differs"
    cat "$work/diff"
    failures=$((failures + 1))
  elif [[ $win_status != "$expected" ]]; then
    echo "FAIL $name: exit $win_status under Wine, expected $expected (Linux $lin_status)"
    failures=$((failures + 1))
  else
    echo "ok   $name (Linux exit $lin_status, Windows low byte $win_status)"
  fi
}

# Starts ser2net with a telnet(rfc2217) accepter on a free loopback port in
# front of the current simulator; sets s2n_url. Waits (bounded) until it
# listens. With s2n_tls set to a certificate's name (made below), the accepter
# is inside TLS with it and s2n_url is rfc2217+tls://.
s2n_tls=
# With s2n_authdir set too, the accepter wants a client certificate it finds
# there (clientauth: <authdir>/<the client's CN>/allowed_certs).
s2n_authdir=
start_ser2net() {
  local tcp_port hex layers=telnet\(rfc2217\) scheme=rfc2217 options=
  tcp_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if [[ -n $s2n_tls ]]; then
    layers+=",ssl(key=$work/$s2n_tls.key,cert=$work/$s2n_tls.crt${s2n_authdir:+,clientauth})"
    scheme=rfc2217+tls
  fi
  if [[ -n $s2n_authdir ]]; then
    options="  options:\n    authdir: $s2n_authdir\n"
  fi
  printf "connection: &emu\\n  accepter: %s,tcp,127.0.0.1,%s\\n  connector: serialdev,/dev/pts/%s,115200n82,local\\n$options" \
    "$layers" "$tcp_port" "${port#PTS}" >"$work/ser2net.yaml"
  ser2net -n -c "$work/ser2net.yaml" 2>"$work/ser2net.err" &
  s2n_pid=$!
  hex=$(printf '0100007F:%04X' "$tcp_port")
  for _ in $(seq 200); do
    awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp && break
    sleep 0.05
  done
  s2n_url=$scheme://127.0.0.1:$tcp_port
}

# network_scenario NAME ROMPUSH ARGS... (PORT stands for the port option): the
# exe and the Linux binary, one after the other, through the same ser2net to
# one simulator.
network_scenario() {
  local name=$1
  shift
  local -a args=()
  start_sim
  start_ser2net
  for arg in "$@"; do args+=("${arg//PORT/-C:$s2n_url}"); done
  local win_status=0 lin_status=0
  (cd "$root" && wine "$exe" "${args[@]}" >"$work/win.out" 2>"$work/win.err") || win_status=$?
  (cd "$root" && "$rompush" "${args[@]}" >"$work/lin.out" 2>"$work/lin.err") || lin_status=$?
  stop_ser2net
  stop_sim
  if ! diff <(tr -d '\r' <"$work/win.out") "$work/lin.out" >"$work/diff"; then
    echo "FAIL $name: stdout differs"
    cat "$work/diff" "$work/win.err"
    failures=$((failures + 1))
  elif [[ $win_status != 0 || $lin_status != 0 ]]; then
    echo "FAIL $name: exit $win_status under Wine, $lin_status on Linux"
    cat "$work/win.err"
    failures=$((failures + 1))
  else
    echo "ok   $name (both exit 0)"
  fi
}

scenario block_verify "" examples/demo.hex PORT -E:6 -W -V
scenario char_transfer "" examples/demo.hex PORT -E:6
scenario block_nack "--fault block=2,nack" examples/demo.hex PORT -E:6 -W
scenario silent_emulator "--fault cmd=E,silent" examples/demo.hex PORT -E:6 -W -T:300
scenario command_mode "" PORT -I:2 -R:55
scenario missing_port "" examples/demo.hex -C:COM250 -E:6
scenario two_lanes " | " examples/demo.hex PORT -E:6 -W -V --lanes=2
scenario two_lanes_nack " | --fault block=1,nack" examples/demo.hex PORT -E:6 -W --lanes=2
network_scenario rfc2217_block_verify examples/demo.hex PORT -E:6 -W -V

# Over TLS (SChannel): certificates made here with openssl (the expired one
# dated by openssl ca); the download through ser2net's ssl accepter, and the
# refusals, each with its reason and no byte at the emulator.
certificate() {  # NAME SUBJECT ALT-NAMES [openssl ca dates]
  local name=$1 subject=$2 names=$3
  if [[ $# -gt 3 ]]; then
    mkdir -p "$work/ca"
    : >"$work/ca/index.txt"
    echo 01 >"$work/ca/serial"
    printf '[ca]\ndefault_ca = c\n[c]\ndatabase = %s/ca/index.txt\nnew_certs_dir = %s/ca\nserial = %s/ca/serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n[p]\ncommonName = supplied\n' \
      "$work" "$work" "$work" >"$work/ca/ca.cnf"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/$name.key" \
      -subj "$subject" -addext "subjectAltName=$names" -out "$work/ca/$name.csr" 2>/dev/null
    openssl ca -batch -config "$work/ca/ca.cnf" -selfsign -keyfile "$work/$name.key" \
      -in "$work/ca/$name.csr" -out "$work/$name.crt" -startdate "$4" -enddate "$5" 2>/dev/null
  else
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "$subject" \
      -addext "subjectAltName=$names" -keyout "$work/$name.key" -out "$work/$name.crt" 2>/dev/null
  fi
}
certificate server /CN=localhost IP:127.0.0.1,DNS:localhost
certificate other_name /CN=other.example DNS:other.example
certificate expired /CN=localhost IP:127.0.0.1 20200101000000Z 20200102000000Z
s2n_tls=server
network_scenario rfc2217_tls_block_verify examples/demo.hex PORT -E:6 -W -V --tls-ca "$work/server.crt"

# tls_refusal NAME CERTIFICATE REASON ROMPUSH ARGS...: the exe alone, through
# ser2net inside TLS with CERTIFICATE: the failed open, the reason on stderr,
# nothing received by the simulator.
tls_refusal() {
  local name=$1 reason=$3
  s2n_tls=$2
  shift 3
  local -a args=()
  start_sim --record "$work/record.txt"
  start_ser2net
  for arg in "$@"; do args+=("${arg//PORT/-C:$s2n_url}"); done
  local win_status=0
  (cd "$root" && wine "$exe" "${args[@]}" >"$work/win.out" 2>"$work/win.err") || win_status=$?
  stop_ser2net
  stop_sim
  if [[ $win_status != 1 ]] || ! tr -d '\r' <"$work/win.err" | grep -qF "$reason"; then
    echo "FAIL $name: exit $win_status (the low byte of 0x60200201 expected), stderr:"
    cat "$work/win.err"
    failures=$((failures + 1))
  elif ! grep -qx 'bytes-received 0' "$work/record.txt"; then
    echo "FAIL $name: the simulator received bytes"
    cat "$work/record.txt"
    failures=$((failures + 1))
  else
    echo "ok   $name (refused: $reason)"
  fi
}
tls_refusal tls_wrong_ca other_name "is not trusted by the CA file" PORT -X:5 --tls-ca "$work/server.crt"
tls_refusal tls_system_store server "is not trusted by the system's trust store" PORT -X:5
tls_refusal tls_other_name other_name "(CN=other.example) is not for 127.0.0.1 (it is for DNS:other.example)" \
  PORT -X:5 --tls-ca "$work/other_name.crt"
tls_refusal tls_expired expired "(CN=localhost) expired on Jan  2 00:00:00 2020 GMT" \
  PORT -X:5 --tls-ca "$work/expired.crt"

# Client certificates (ser2net's clientauth): the one ser2net knows downloads,
# through SChannel with its key in the system's key store; none, or one it
# does not know, is refused before a byte reaches the emulator. RSA keys:
# Wine's SChannel takes no other client key.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=rompush-client \
  -keyout "$work/client.key" -out "$work/client.crt" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=rompush-client \
  -keyout "$work/stranger.key" -out "$work/stranger.crt" 2>/dev/null
mkdir -p "$work/auth/rompush-client/allowed_certs"
cp "$work/client.crt" "$work/auth/rompush-client/allowed_certs/"
gtlssh-keygen rehash "$work/auth/rompush-client/allowed_certs" >/dev/null
s2n_tls=server s2n_authdir=$work/auth
network_scenario rfc2217_tls_client_certificate examples/demo.hex PORT -E:6 -W -V \
  --tls-ca "$work/server.crt" --tls-cert "$work/client.crt" --tls-key "$work/client.key"
tls_refusal tls_no_client_certificate server "requires a client certificate (--tls-cert FILE --tls-key FILE)" \
  PORT -X:5 --tls-ca "$work/server.crt"
tls_refusal tls_unknown_client_certificate server "does not accept the client certificate $work/stranger.crt" \
  PORT -X:5 --tls-ca "$work/server.crt" --tls-cert "$work/stranger.crt" --tls-key "$work/stranger.key"
# The key lived in the system's key store for its connections only.
if wine reg query 'HKCU\Software\Wine\Crypto\RSA' /s 2>/dev/null | tr -d '\r' | grep -q 'rompush-client'; then
  echo "FAIL client_key_removed: a client key is left in the key containers"
  failures=$((failures + 1))
else
  echo "ok   client_key_removed (no client key left in the key containers)"
fi
s2n_authdir=
s2n_tls=

# Image files with non-ASCII names (UTF-8 on the command line, wide-character
# opens on Windows), in the formats whose readers open files themselves.
elf_name="$work/démo-ü.elf"
srec_name="$work/démo-ß€.s19"
objcopy -I ihex -O elf32-little "$root/examples/demo.hex" "$elf_name"
objcopy -I ihex -O srec "$root/examples/demo.hex" "$srec_name"
scenario elf_non_ascii_name "" "$elf_name" PORT -E:6 -W
scenario srec_non_ascii_name "" "$srec_name" PORT -E:6 -W
scenario map_elf_non_ascii_name "" --map "$elf_name"
scenario map_srec_non_ascii_name "" --map "$srec_name"

# The report file (--report-json) by the rules of the POSIX build: a device
# is told by its name and never opened (COM5 is the simulator's line: nothing
# may reach it), NUL takes the report, a name of 255 characters is written,
# a link is followed and kept, and no temporary file stays beside a target.
report_rules() {
  local folder=$work/reports why= name status long
  long=$(printf 'r%.0s' $(seq 250)).json
  mkdir -p "$folder"
  start_sim --record "$work/record.txt"
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  run_map() { # NAME: rompush.exe --map with the report into NAME, in the folder
    status=0
    (cd "$folder" && wine "$exe" --map "$root/examples/demo.hex" --report-json "$1" \
       >/dev/null 2>"$work/win.err") || status=$?
  }
  for name in COM5 'COM5.json' '\\.\COM5' 'com5 ' CON 'conout$' LPT1; do
    run_map "$name"
    if [[ $status != 0 ]] || ! tr -d '\r' <"$work/win.err" |
         grep -qF "cannot write the report $name: it is a terminal or a serial port"; then
      why+="$name: exit $status, stderr: $(tr -d '\r' <"$work/win.err"); "
    fi
  done
  run_map NUL
  [[ $status == 0 && ! -s $work/win.err ]] || why+="NUL: exit $status, stderr: $(cat "$work/win.err"); "
  if [[ -n $(ls -A "$folder") ]]; then
    why+="files made for device names: $(ls -A "$folder"); "
  fi
  run_map "$long"
  grep -q '"schema"' "$folder/$long" 2>/dev/null || why+="the 255-character name: exit $status, $(cat "$work/win.err"); "
  echo old >"$folder/target.json"
  ln -s target.json "$folder/link.json"
  run_map link.json
  if [[ ! -L $folder/link.json ]] || ! grep -q '"schema"' "$folder/target.json"; then
    why+="the link: $(ls -l "$folder"), $(cat "$work/win.err"); "
  fi
  ln -s loop-b "$folder/loop-a"
  ln -s loop-a "$folder/loop-b"
  run_map loop-a
  if ! tr -d '\r' <"$work/win.err" | grep -qF "cannot write the report loop-a" || [[ ! -L $folder/loop-a ]]; then
    why+="links in a circle: $(ls -l "$folder"), $(cat "$work/win.err"); "
  fi
  mkdir "$folder/a-folder"
  run_map a-folder
  tr -d '\r' <"$work/win.err" | grep -qF "cannot write the report a-folder" || why+="a folder taken: $(cat "$work/win.err"); "
  if ls -A "$folder" | grep -q '^\.rompush-'; then
    why+="temporary files left: $(ls -A "$folder"); "
  fi
  stop_sim
  grep -qx 'bytes-received 0' "$work/record.txt" || why+="the simulator received bytes; "
  if [[ -n $why ]]; then
    echo "FAIL report_rules: $why"
    failures=$((failures + 1))
  else
    echo "ok   report_rules (devices refused by name, NUL, 255 characters, a link, links in a circle, a folder)"
  fi
}
report_rules

# --trace under Wine: the line's opening as the driver holds it, every data
# block with its answer, the NACK where the simulator gave it; a device name
# refused without opening it.
trace_rules() {
  local why= trace=$work/trace.txt status=0
  start_sim --fault block=3,nack
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  (cd "$root" && wine "$exe" examples/demo.hex -C:COM5 -E:6 -W --trace "$trace" \
     >/dev/null 2>"$work/win.err") || status=$?
  [[ $status == 17 ]] || why+="exit $status: $(cat "$work/win.err"); "
  grep -qF -- '--  opened \\.\COM5: 115200 bit/s, 8 data bits, no parity, 2 stop bits' "$trace" ||
    why+="no opening line; "
  grep -qF -- '<-  data block 2 of 64 at 0x00000080: ACK' "$trace" || why+="no block 2; "
  grep -qF -- '<-  data block 3 of 64 at 0x00000100: NACK' "$trace" || why+="no NACK; "
  tail -n 1 "$trace" | grep -qF -- '--  closed' || why+="not closed at the end: $(tail -n 1 "$trace"); "
  status=0
  (cd "$root" && wine "$exe" examples/demo.hex -C:COM5 -E:6 -W --trace COM6 \
     >/dev/null 2>"$work/win.err") || status=$?
  tr -d '\r' <"$work/win.err" | grep -qF "cannot write the trace COM6: it is a terminal or a serial port" ||
    why+="COM6 taken: $(cat "$work/win.err"); "
  stop_sim
  if [[ -n $why ]]; then
    echo "FAIL trace_rules: $why"
    cat "$trace"
    failures=$((failures + 1))
  else
    echo "ok   trace_rules (the opening, blocks, the NACK, closing; a device name refused)"
  fi
}
trace_rules

# Waits (bounded, 20 s) until the file holds the text at least n times.
wait_for_text() {
  local file=$1 text=$2 n=$3 count
  for _ in $(seq 400); do
    count=$(grep -cF -- "$text" "$file" 2>/dev/null || true)
    ((${count:-0} >= n)) && return 0
    sleep 0.05
  done
  return 1
}

# make clean removes the build folder before the next build writes the image
# again: rompush.exe --watch says so once, waits for folder and file, and
# downloads the new image; Ctrl-C (SIGINT, which Wine hands to the console
# control handler) then ends it with the status of the last run.
watch_folder_removed() {
  local build=$work/watch-build waiting="to be written again (Ctrl-C ends)" status=0 pid why=
  local file=$build/out/fw.hex
  mkdir -p "$build/out"
  cp "$root/examples/demo.hex" "$file"
  start_sim
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  (cd "$root" && exec setarch -R wine "$exe" "$file" -C:COM5 -E:6 -W --watch >"$work/win.out" 2>"$work/win.err") &
  pid=$!
  if ! wait_for_text "$work/win.err" "$waiting" 1; then
    why="no first wait"
  else
    rm -rf "$build"
    if ! wait_for_text "$work/win.err" "rompush: --watch: the folder $build/out is gone" 1; then
      why="the folder's going not said"
    else
      mkdir -p "$build/out"
      objcopy -I ihex -O ihex --change-addresses 0x100 "$root/examples/demo.hex" "$file"
      wait_for_text "$work/win.err" "$waiting" 2 || why="no download after the folder came back"
    fi
  fi
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  stop_sim
  local ranges
  ranges=$(tr -d '\r' <"$work/win.out" | grep -o 'Upload address range 0x[0-9A-F]* to 0x[0-9A-F]*' || true)
  if [[ -z $why && $(grep -c ' is gone' "$work/win.err" || true) != 1 ]]; then
    why="the folder's going said more than once"
  elif [[ -z $why && $ranges != $'Upload address range 0x00000000 to 0x00001FFF\nUpload address range 0x00000100 to 0x000020FF' ]]; then
    why="downloads: $ranges"
  elif [[ -z $why && $status != 0 ]]; then
    why="exit $status after Ctrl-C, expected 0"
  fi
  if [[ -n $why ]]; then
    echo "FAIL watch_folder_removed: $why"
    cat "$work/win.err"
    failures=$((failures + 1))
  else
    echo "ok   watch_folder_removed (said once, downloaded again, exit 0 at Ctrl-C)"
  fi
}
watch_folder_removed

# rompush.exe --serve: the page and a download through its routes to the
# simulator on COM5, then Ctrl-C; the simulator holds the image.
serve_page() {
  local pid why= status=0
  start_sim --save "$work/served.bin"
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  (cd "$root" && exec setarch -R wine "$exe" --serve=127.0.0.1:0 >"$work/win.out" 2>"$work/win.err") &
  pid=$!
  if ! wait_for_text "$work/win.err" "serving until Ctrl-C" 1; then
    why="it did not start serving: $(tr -d '\r' <"$work/win.err")"
  else
    local address
    address=$(tr -d '\r' <"$work/win.err" | grep -o 'http://127\.0\.0\.1:[0-9]*/#token=[0-9a-f]*')
    python3 "$root/tests/wine/serve_client.py" "$address" "$root/examples/demo.hex" COM5 >"$work/client.out" 2>&1 ||
      why="the page's routes: $(cat "$work/client.out")"
  fi
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  stop_sim
  objcopy -I ihex -O binary --gap-fill 0xFF "$root/examples/demo.hex" "$work/served-expected.bin"
  if [[ -z $why ]] && ! cmp -s "$work/served.bin" "$work/served-expected.bin"; then
    why="the simulator does not hold the image"
  fi
  if [[ -n $why ]]; then
    echo "FAIL serve_page: $why"
    failures=$((failures + 1))
  else
    echo "ok   serve_page (the page, a refused request, a download through the routes)"
  fi
}
serve_page

if ((failures > 0)); then
  echo "$failures Wine end-to-end scenario(s) failed"
  exit 1
fi
echo "all Wine end-to-end scenarios passed"
