#!/usr/bin/env bash
# The README's recipe of ser2net in front of vrxsim, as a user pastes it: the
# fenced block taken from the README and run as a script, twice in a row, with
# the built programs, the demo image and two free ports put in. Both runs must
# download over both forms, and leave nothing running.
#   ser2net_recipe_test.sh SOURCE_DIR ROMPUSH VRXSIM
set -uo pipefail
source_dir=$1 rompush=$2 vrxsim=$3
if ! command -v ser2net >/dev/null; then
  echo "skipped: no ser2net (bash tools/deps.sh test)"
  exit 77
fi
work=$(mktemp -d)
group=
cleanup() {
  # The script's own process group (setsid below), if it is still there.
  if [[ -n $group ]]; then kill -TERM -- "-$group" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
rfc_port=$(free_port) raw_port=$(free_port)
awk '/^### Trying it on one machine/ {found = 1} found && /^```sh$/ {inside = 1; next}
     inside && /^```$/ {exit} inside {print}' "$source_dir/README.md" |
  sed -e "s|build-demo/tools/vrxsim/vrxsim|$vrxsim|g" -e "s|build-demo/src/rompush|$rompush|g" \
      -e "s|examples/demo.hex|$source_dir/examples/demo.hex|g" \
      -e "s|3001|$rfc_port|g" -e "s|3002|$raw_port|g" >"$work/recipe.sh"
if ! grep -q "$rompush" "$work/recipe.sh" || ! grep -q 'ser2net ' "$work/recipe.sh"; then
  echo "FAIL: no recipe found in README.md"; cat "$work/recipe.sh"; exit 1
fi

listening() { grep -q "0100007F:$(printf %04X "$1") 00000000:0000 0A" /proc/net/tcp; }
failures=0
for run in 1 2; do
  (cd "$work" && exec setsid timeout 60 bash recipe.sh >"$work/out.$run" 2>"$work/err.$run") &
  group=$!
  wait "$group"
  status=$?
  # The script's own status is that of its last line (waiting for the
  # programs it stopped); the downloads and the end within the bound count.
  downloads=$(grep -c 'CRC16: 1C7A ok' "$work/out.$run")
  if [[ $status -eq 124 || $downloads -ne 2 ]]; then
    echo "FAIL: run $run: status $status, $downloads of 2 downloads ended with 'CRC16: 1C7A ok'"
    sed 's/^/  stderr: /' "$work/err.$run"
    failures=$((failures + 1))
  else
    echo "ok    run $run: both forms downloaded"
  fi
  # The script stops what it started: nothing of it may hold its ports.
  for port in "$rfc_port" "$raw_port"; do
    if listening "$port"; then
      echo "FAIL: run $run: 127.0.0.1:$port still listens after the script"
      failures=$((failures + 1))
    fi
  done
  # Whatever of the script's group is left ends here, before the next run.
  kill -TERM -- "-$group" 2>/dev/null
  group=
done
exit $((failures > 0))
