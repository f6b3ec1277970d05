#!/usr/bin/env bash
# The installer as a Windows user meets it, under Wine: installed quietly,
# the program, its readme and licence in Program Files (byte for byte as
# built), the Start-menu entry, a program that starts; uninstalled, all of
# it gone. Usage: msi_test.sh MSI EXE README LICENSE   (WINEPREFIX set)
set -euo pipefail
msi=$1 exe=$2 readme=$3 licence=$4
: "${WINEPREFIX:?WINEPREFIX must be set}"
# No menu entries of this machine's desktop from Wine's side.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"
dir="$WINEPREFIX/drive_c/Program Files/q7reader"
fail() { echo "FAIL: $*"; exit 1; }
# The Start-menu entry: all users' menu, or (Wine puts it there) the
# installing user's.
entry_found() {
  find "$WINEPREFIX/drive_c/ProgramData" "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/q7reader.lnk' \
    2>/dev/null | grep -q .
}

timeout 120 wine msiexec /i "$(winepath -w "$msi")" /qn > /dev/null 2>&1 || fail "msiexec /i exited with $?"
cmp "$exe" "$dir/q7reader.exe" || fail "the installed program is not the one built"
cmp "$readme" "$dir/README.txt" || fail "README.txt"
cmp "$licence" "$dir/LICENSE.txt" || fail "LICENSE.txt"
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$dir/THIRD-PARTY-NOTICES.txt" || fail "no third-party notices"
grep -q "mingw-w64 project" "$dir/THIRD-PARTY-NOTICES.txt" || fail "no winpthreads notice"
entry_found || fail "no Start-menu entry q7reader.lnk"
# The readme is a Windows text: CRLF on every line, nothing outside ASCII.
[ "$(grep -c $'\r$' "$dir/README.txt")" -eq "$(wc -l < "$dir/README.txt")" ] || fail "README.txt has LF-only lines"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$dir/README.txt" && fail "README.txt has bytes outside ASCII"
version=$(timeout 60 wine "$dir/q7reader.exe" --version 2>&1 | tr -d '\r')
[ "$version" = "q7reader 1.0" ] || fail "the installed program answered '$version'"
echo "installed: $(ls "$dir" | tr '\n' ' ')"

timeout 120 wine msiexec /x "$(winepath -w "$msi")" /qn > /dev/null 2>&1 || fail "msiexec /x exited with $?"
[ ! -e "$dir/q7reader.exe" ] || fail "the program is still there after the uninstall"
entry_found && fail "the Start-menu entry is still there after the uninstall"
echo "uninstalled"
