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

rompush=$linux_build/src/rompush
vrxsim=$linux_build/tools/vrxsim/vrxsim
for program in "$rompush" "$vrxsim" "$exe"; do
  [[ -x $program || -f $program ]] || { echo "missing $program" >&2; exit 2; }
done

work=$(mktemp -d)
link=$work/com5   # COM5 names this symlink; each scenario points it at its simulator
sim_pid=
stop_sim() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
  exec 3<&- 2>/dev/null || true
}
cleanup() {
  stop_sim
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a simulator with the given options; sets port (PTS<n>) and sim_pid.
# Its first line (the port) is read from a FIFO with a deadline.
start_sim() {
  stop_sim
  local fifo=$work/sim.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  "$vrxsim" "$@" >"$fifo" 2>"$work/sim.err" &
  sim_pid=$!
  exec 3<"$fifo"
  port=
  if ! read -r -t 10 port <&3 || [[ $port != PTS* ]]; then
    echo "vrxsim did not start: $(cat "$work/sim.err")" >&2
    exit 2
  fi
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
normalise() { tr -d '\r' | sed -E 's/ over (COM5|PTS[0-9]+) \.\.\. +\*$/ over PORT .../'; }

# Map COM5 once, through the symlink, and restart the wineserver so that it
# reads the mapping.
start_sim
ln -sfn "/dev/pts/${port#PTS}" "$link"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p 2>/dev/null

failures=0
# scenario NAME "SIM OPTIONS" ROMPUSH ARGS... (PORT stands for the port option)
scenario() {
  local name=$1 sim_options=$2
  shift 2
  local -a win_args=() lin_args=()

  # shellcheck disable=SC2086
  start_sim $sim_options
  ln -sfn "/dev/pts/${port#PTS}" "$link"
  for arg in "$@"; do win_args+=("${arg//PORT/-C:COM5}"); done
  local win_status=0
  (cd "$root" && wine "$exe" "${win_args[@]}" >"$work/win.out" 2>"$work/win.err") || win_status=$?

  # shellcheck disable=SC2086
  start_sim $sim_options
  for arg in "$@"; do lin_args+=("${arg//PORT/-C:$port}"); done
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

scenario block_verify "" examples/demo.hex PORT -E:6 -W -V
scenario char_transfer "" examples/demo.hex PORT -E:6
scenario block_nack "--fault block=2,nack" examples/demo.hex PORT -E:6 -W
scenario silent_emulator "--fault cmd=E,silent" examples/demo.hex PORT -E:6 -W -T:300
scenario command_mode "" PORT -I:2 -R:55
scenario missing_port "" examples/demo.hex -C:COM250 -E:6

if ((failures > 0)); then
  echo "$failures Wine end-to-end scenario(s) failed"
  exit 1
fi
echo "all Wine end-to-end scenarios passed"
