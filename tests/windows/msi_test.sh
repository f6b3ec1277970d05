#!/usr/bin/env bash
# The installer as a Windows user meets it, under Wine: installed quietly,
# the program, its readme and licence in Program Files (byte for byte as
# built), the Start-menu entry, a program that starts; uninstalled, all of
# it gone. One version everywhere: the program's answer, its manifest and
# version resource, the readme and the uninstall entry. Another build of the
# same version replaces it in place: one entry in the list of programs, ever.
# The setup program is refused beside it.
# Usage: msi_test.sh MSI EXE README LICENSE APP_BUILD_DIR VERSION SOURCE_DIR
#   SETUP   (WINEPREFIX set)
set -euo pipefail
msi=$1 exe=$2 readme=$3 licence=$4 app=$5 want=$6 source=$7 setup=$8
: "${WINEPREFIX:?WINEPREFIX must be set}"
# No menu entries of this machine's desktop from Wine's side.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"
dir="$WINEPREFIX/drive_c/Program Files/q7reader"
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/installed_lib.sh"
remove_what_a_failed_run_left

install() { timeout 120 wine msiexec /i "$(winepath -w "$1")" /qn > /dev/null 2>&1 || fail "msiexec /i $(basename "$1") exited with $?"; }

# The version in the files, before anything is installed.
# (Each read whole first: grep -q ending a pipe early would fail it.)
grep -aq "name=\"q7reader\" version=\"$want.0.0\"" "$exe" || fail "the manifest does not carry $want.0.0"
resource=$(strings -el "$exe")
grep -A1 -x ProductVersion <<< "$resource" | grep -qx "$want.0.0" || fail "the version resource is not $want.0.0"
grep -q "^q7reader $want - " < <(head -n 1 "$readme") || fail "README.txt names another version"
# The zip's and the installer's program is the one built, stripped.
sections=$(x86_64-w64-mingw32-objdump -h "$exe")
grep -q '\.debug' <<< "$sections" && fail "the program is not stripped"

install "$msi"
cmp "$exe" "$dir/q7reader.exe" || fail "the installed program is not the one built"
cmp "$readme" "$dir/README.txt" || fail "README.txt"
cmp "$licence" "$dir/LICENSE.txt" || fail "LICENSE.txt"
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$dir/THIRD-PARTY-NOTICES.txt" || fail "no third-party notices"
grep -q "mingw-w64 project" "$dir/THIRD-PARTY-NOTICES.txt" || fail "no winpthreads notice"
start_menu_entry_found || fail "no Start-menu entry q7reader.lnk"
# The readme is a Windows text: CRLF on every line, nothing outside ASCII.
[ "$(grep -c $'\r$' "$dir/README.txt")" -eq "$(wc -l < "$dir/README.txt")" ] || fail "README.txt has LF-only lines"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$dir/README.txt" && fail "README.txt has bytes outside ASCII"
version=$(timeout 60 wine "$dir/q7reader.exe" --version 2>&1 | tr -d '\r')
[ "$version" = "q7reader $want" ] || fail "the installed program answered '$version'"
[ "$(listed_versions)" = "$want" ] || fail "the list of programs shows '$(listed_versions | tr '\n' ' ')', not one $want"
# The entry in the list of programs: its icon, its folder, its size (Wine
# leaves EstimatedSize at 0, which Windows computes; ARPSIZE is Size).
icon=$(entry_value DisplayIcon) location=$(entry_value InstallLocation) size=$(entry_value Size)
[ "$(winepath -u "$icon" 2> /dev/null)" -ef "$dir/q7reader.exe" ] || fail "the entry's icon is '$icon'"
[ "$(winepath -u "$location" 2> /dev/null)" -ef "$dir" ] || fail "the entry's folder is '$location'"
[ "${size:-0}" -ge $(( $(stat -c %s "$exe") / 1024 )) ] || fail "the entry's size is '$size' KB"
echo "installed: $(ls "$dir" | tr '\n' ' ')"

# Another build of this version (its readme differs): a product of its own,
# which replaces the one installed. Then the first again, over it.
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
cp "$app"/q7reader.wxs "$app"/q7reader.exe "$app"/q7reader.ico "$app"/*.txt "$other/"
echo "Another build." >> "$other/README.txt"
(cd "$other" && "$source/scripts/make_msi.sh" q7reader.wxs "$other/other.msi" 0 q7reader.exe q7reader.ico *.txt)
install "$other/other.msi"
[ "$(listed_versions)" = "$want" ] || fail "after another build: '$(listed_versions | tr '\n' ' ')', not one $want"
grep -q "Another build." "$dir/README.txt" || fail "another build of $want did not replace the installed one"
install "$msi"
[ "$(listed_versions)" = "$want" ] || fail "after the first again: '$(listed_versions | tr '\n' ' ')', not one $want"
cmp "$readme" "$dir/README.txt" || fail "the first build did not replace the other"
echo "upgraded in place: one entry, $want"
status=0
timeout 120 wine "$setup" /S > /dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the setup program installed beside the MSI's install"
[ "$(listed_versions)" = "$want" ] || fail "after the setup: '$(listed_versions | tr '\n' ' ')', not one $want"
[ ! -e "$dir/uninstall.exe" ] || fail "the setup program put its uninstaller beside the MSI's files"
echo "the setup program refused beside it"

timeout 120 wine msiexec /x "$(winepath -w "$msi")" /qn > /dev/null 2>&1 || fail "msiexec /x exited with $?"
[ ! -e "$dir/q7reader.exe" ] || fail "the program is still there after the uninstall"
start_menu_entry_found && fail "the Start-menu entry is still there after the uninstall"
[ -z "$(listed_versions)" ] || fail "the list of programs still shows q7reader"
echo "uninstalled"
