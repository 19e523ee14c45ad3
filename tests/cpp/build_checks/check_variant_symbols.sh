#!/usr/bin/env bash
# Each instruction-set variant of the walk must define its out-of-line
# (weak) functions only inside its own namespace: a weak function shared by
# name with another variant could be resolved by the linker to the wrong
# instruction set and fault on a processor without it. The one exception is
# a function whose code is the same, byte for byte and relocation for
# relocation, in every other object of the core that defines it (C++
# library helpers that only throw, say), since then any copy will do.
# (DW.ref.* entries are data: pointers to the exception personality
# routine.)
# Usage: [NM=nm] [OBJDUMP=objdump] check_variant_symbols.sh VARIANT OBJECT... \
#          [-- OTHER-OBJECT-LINKED-WITH-IT...]
set -euo pipefail
nm=${NM:-nm}
objdump=${OBJDUMP:-objdump}
variant=$1
shift
# CTest passes an object list of a target as one argument, split by ';'.
own=()
others=()
side=own
for arg in "$@"; do
  if [ "$arg" = "--" ]; then side=others; continue; fi
  IFS=';' read -ra objects <<<"$arg"
  for object in "${objects[@]}"; do
    [ -f "$object" ] || { echo "no such object: $object" >&2; exit 2; }
  done
  if [ "$side" = own ]; then own+=("${objects[@]}"); else others+=("${objects[@]}"); fi
done
# LLVM's objdump names the option differently.
disassemble=--disassemble
if "$objdump" --version | grep -q LLVM; then disassemble=--disassemble-symbols; fi

# The code of function $1 (mangled) in object $2 with its relocations, less
# the file's name, objdump's guesses of the nearest symbol and the numbers
# of local labels, which each object counts for itself.
code_of() {
  "$objdump" -dr "$disassemble=$1" "$2" | grep -E '^[[:space:]]+[0-9a-f]+:' |
    sed -e 's/<[^>]*>//g' -e 's/\.L[[:alnum:]_.]*/.L/g' || true
}

failed=0
while read -r type mangled; do
  [[ $type =~ ^[WVu]$ ]] || continue
  demangled=$(c++filt "$mangled")
  [[ $demangled == *"tevra::${variant}::"* || $demangled == DW.ref.* ]] && continue
  same=0
  if [ "$type" = W ]; then
    # Every copy, in this variant's objects (several may define it) and in
    # the others, must be the first one found.
    same=1
    mine=
    for object in "${own[@]}" "${others[@]}"; do
      if "$nm" "$object" | grep -q " $mangled\$"; then
        code=$(code_of "$mangled" "$object")
        [ -n "$mine" ] || mine=$code
        [ -n "$code" ] && [ "$code" = "$mine" ] || same=0
      fi
    done
  fi
  if [ "$same" = 0 ]; then
    [ "$failed" = 1 ] || echo "weak symbols outside tevra::${variant}, differing between variants:"
    echo "$type $demangled"
    failed=1
  fi
done < <("$nm" "${own[@]}" | awk 'NF == 3 {print $2, $3}')
[ "$failed" = 0 ] || exit 1
echo "variant ${variant}: every weak symbol inside its namespace or the same in every variant"
