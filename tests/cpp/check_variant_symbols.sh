#!/usr/bin/env bash
# Each instruction-set variant of the walk must define its out-of-line
# (weak) functions only inside its own namespace: a weak function shared by
# name with another variant could be resolved by the linker to the wrong
# instruction set and fault on a processor without it. (DW.ref.* entries
# are data: pointers to the exception personality routine.)
# Usage: [NM=nm-of-the-target] check_variant_symbols.sh VARIANT OBJECT...
set -euo pipefail
variant=$1
shift
stray=$("${NM:-nm}" -C "$@" | awk '$2 ~ /^[WVu]$/' | grep -v -e "tevra::${variant}::" -e ' DW\.ref\.' || true)
if [ -n "$stray" ]; then
  echo "weak symbols outside tevra::${variant}:"
  echo "$stray"
  exit 1
fi
echo "variant ${variant}: all weak symbols inside its namespace"
