#!/usr/bin/env bash
# The program as Windows loads it, from its PE header: at a random address
# anywhere in the 64-bit space (ASLR: a dynamic base with its relocations,
# high entropy), its data never run (DEP), and no link time in the header,
# so that one source gives one file. Usage: pe_test.sh EXE
set -euo pipefail
exe=$1
fail() { echo "FAIL: $*"; exit 1; }
header=$(x86_64-w64-mingw32-objdump -p "$exe")
flags=$(sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<< "$header")
echo "$flags"
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<< "$flags" || fail "$flag is not set"
done
sections=$(x86_64-w64-mingw32-objdump -h "$exe")
grep -qw '\.reloc' <<< "$sections" || fail "no relocations: Windows cannot move it"
grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970" <<< "$header" || fail "the header holds the link time"
echo "PASS"
