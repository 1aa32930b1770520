#!/bin/sh
# librompush as it is installed: the core archive linked into one
# relocatable object in which only the calls the public header declares stay
# global; every other symbol of the core becomes local to that object, so
# that a program on the library sees its API and nothing of its insides.
#   public_symbols.sh CXX NM OBJCOPY CORE_ARCHIVE HEADER OUTPUT
set -eu
cxx=$1 nm=$2 objcopy=$3 core=$4 header=$5 output=$6
whole=$output.whole.o
symbols=$output.symbols
"$cxx" -r -nostdlib -Wl,--whole-archive "$core" -Wl,--no-whole-archive -o "$whole"

# The names the header declares at namespace scope (its lines there begin in
# the first column): its classes and structs, whose members go with them,
# and its free functions.
names=$(sed -n -E 's/^(class|struct) ([A-Za-z_][A-Za-z_0-9]*).*/\2/p;
                   /^(class|struct|namespace|using|template|enum|#|\/)/d;
                   s/^[A-Za-z].* ([A-Za-z_][A-Za-z_0-9]*)\(.*/\1/p' "$header" | sort -u | paste -sd'|' -)
[ -n "$names" ] || { echo "public_symbols.sh: no names in $header" >&2; exit 1; }

# nm in the object's own order (-p), as linked and readable, side by side.
# The functions (T) whose readable name is one of the header's, or a member
# of one, stay global; every other strong definition (code and data: T, D,
# B, R) becomes local. Weak definitions (inline functions and template
# instances, W and V, each in a group that the final link keeps once) stay
# global where a program may have its own copy: made local, the program's
# copy would win and ours, still referred to, would be gone.
"$nm" -p -g --defined-only "$whole" >"$symbols.linked"
"$nm" -p -g --defined-only -C "$whole" >"$symbols.readable"
paste -d'\t' "$symbols.linked" "$symbols.readable" |
  awk -F'\t' -v names="^rompush::($names)(\\\\(|::|\\\\[abi|<)" -v kept="$symbols.kept" '
    { split($1, linked, " "); type = linked[2]; name = linked[3]
      shown = $2; sub(/^[0-9a-fA-F]+ [A-Za-z] /, "", shown)
      if (type == "T" && shown ~ names) print name > kept
      else if (type ~ /^[TDBRGS]$/) print name
      else if (shown ~ /rompush::/ && !public(shown)) print name }
    # A weak definition that names only the insides of rompush (its own
    # types, which no program sees) has no copy in a program: it goes local.
    function public(text,    rest, word) {
      rest = text
      while (match(rest, /rompush::[A-Za-z_][A-Za-z_0-9]*/)) {
        word = substr(rest, RSTART, RLENGTH)
        if (word "(" ~ names) return 1
        rest = substr(rest, RSTART + RLENGTH)
      }
      return 0
    }' >"$symbols"
rm -f "$symbols.linked" "$symbols.readable"
[ -s "$symbols.kept" ] || { echo "public_symbols.sh: no call of $header in $core" >&2; exit 1; }
"$objcopy" --localize-symbols="$symbols" "$whole" "$output"
rm -f "$whole"
