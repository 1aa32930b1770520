#!/usr/bin/env bash
# Each manual page given renders without a single warning (groff -ww), and its
# rendering names every option the page is meant to document.
set -u
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (Debian package groff-base): skipped"
  exit 77
fi
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "FAIL $page: groff warns:"
    echo "$warnings"
    status=1
  fi
  if grep -q '@[A-Z_]*@' "$page"; then
    echo "FAIL $page: a placeholder was not replaced"
    status=1
  fi
  text=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
  case ${page##*/} in
    rompush.1) expected="-C: -E: -B: -S: -T: -O: -M: -R: -W -V -I: -X: -Z -J: -N: --help --version --list-ports --map --lanes= --lane= --watch --no-progress" ;;
    vrxsim.1)
      # Every option vrxsim --help lists (VRXSIM_BIN), else the known ones.
      if [[ -n ${VRXSIM_BIN-} ]]; then
        expected=$("$VRXSIM_BIN" --help | grep -o '^  --[a-z-]*' | tr -d ' ' | tr '\n' ' ')
        [[ -n $expected ]] || { echo "FAIL: no options in vrxsim --help"; status=1; }
      else
        expected="--model --firmware --crystal --status --record --save --fault --hangup-after --exit-after-close --lock --crc --help"
      fi
      ;;
    *) expected= ;;
  esac
  for option in $expected; do
    # groff renders "-" as U+2010 in UTF-8 unless the page escaped it.
    if ! grep -q -F -e "$option" <<<"$text"; then
      echo "FAIL $page: option $option not in the rendered page"
      status=1
    fi
  done
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || { echo "FAIL $page: no $section section"; status=1; }
  done
done
[[ $status -eq 0 ]] && echo "ok: $*"
exit $status
