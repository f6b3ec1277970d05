#!/usr/bin/env bash
# The setup program as a person meets it, under Wine on the virtual display:
# its pages driven with the keyboard and read back by OCR (welcome, licence,
# folder, progress, finish), the reader started from the finish page; then
# installed again silently (/S) over itself, one entry in the list of
# programs each time; the MSI refused while it is installed; and its
# uninstaller removing every file, the folder, the Start-menu entry and the
# entry in the list.
# Usage: setup_test.sh SETUP EXE VERSION OUTPUT_DIR MSI   (WINEPREFIX set)
set -euo pipefail
setup=$1 exe=$2 want=$3 out=$4 msi=$5
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"
mkdir -p "$out"
dir="$WINEPREFIX/drive_c/Program Files/q7reader"
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
. "$(dirname "$0")/installed_lib.sh"
pid= reader=
# Only what this test started: the setup by its PID, and the readers of
# this prefix (the one Finish starts is the setup's child, not ours).
trap 'end_pids 20 "$pid"; end_prefix_readers' EXIT
remove_what_a_failed_run_left

# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"
# page TEXT: waits until the setup's window shows TEXT, and prints what it shows.
page() {
  local seen=
  for _ in $(seq 40); do
    seen=$(window_texts "$window" "$out")
    grep -q "$1" <<< "$seen" && { echo "  shows: $seen"; return 0; }
    sleep 0.5
  done
  fail "the page with '$1' did not come; the window shows: $seen"
}

# Drawn at the screen's scale: the setup's manifest says it is DPI-aware.
grep -aqE '<dpiAware[^>]*>true</dpiAware>' "$setup" || fail "the setup's manifest does not declare it DPI-aware"

echo "== the pages: welcome, licence, folder, progress, finish"
wine "$setup" > "$out/wine.log" 2>&1 &
pid=$!
window=
for _ in $(seq 60); do
  window=$(timeout 10 xdotool search --onlyvisible --limit 1 --name "^q7reader $want Setup\$" 2> /dev/null || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "the setup's window did not appear"
sleep 1
page "Welcome to"
# It speaks of this program, not of closing other programs and system files.
welcome=$(window_texts "$window" "$out")
grep -q "measurements" <<< "$welcome" || fail "the welcome page does not say what the reader does: $welcome"
grep -qi "system files\|other applications" <<< "$welcome" && fail "the welcome page shows the stock text: $welcome"
press "$window" Return
page "License Agreement"
grep -q "MIT License\|Permission is hereby granted" <<< "$(window_texts "$window" "$out")" || fail "the licence page does not show the licence"
press "$window" Return  # I Agree
page "Choose Install Location"
grep -q 'Program Files' <<< "$(window_texts "$window" "$out")" || fail "the folder page does not offer Program Files"
press "$window" Return  # Install
page "Completing"
# The focus moved on to the next box: its dotted frame hides a label from OCR.
press "$window" Tab
sleep 0.5
grep -q "Start the reader" <<< "$(window_texts "$window" "$out")" || fail "the finish page does not offer to start the reader"
press "$window" Return  # Finish, with "Start the reader" ticked
timeout 30 tail --pid="$pid" -f /dev/null || fail "the setup did not end after Finish"
pid=
for _ in $(seq 60); do
  reader=$(timeout 10 xdotool search --onlyvisible --limit 1 --name "Duriraz Pro Q7/M Mux-test reader" 2> /dev/null ||
    true)
  [ -n "$reader" ] && break
  sleep 0.5
done
[ -n "$reader" ] || fail "Finish did not start the reader"
echo "  the reader started from the finish page"
[ -n "$(prefix_readers)" ] || fail "the reader's process is not found by this prefix"
sleep 1
press "$reader" alt+F4
reader=
for _ in $(seq 100); do [ -n "$(prefix_readers)" ] || break; sleep 0.2; done
[ -z "$(prefix_readers)" ] || fail "the reader did not end on Alt+F4"

cmp "$exe" "$dir/q7reader.exe" || fail "the installed program is not the one built"
for f in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt uninstall.exe; do
  [ -f "$dir/$f" ] || fail "$f is not installed"
done
start_menu_entry_found || fail "no Start-menu entry q7reader.lnk"
[ "$(listed_versions)" = "$want" ] || fail "the list of programs shows '$(listed_versions | tr '\n' ' ')', not one $want"
# The entry shows the program's icon and its size.
icon=$(entry_value DisplayIcon) size=$(entry_value EstimatedSize)
[ "$(winepath -u "$icon" 2> /dev/null)" -ef "$dir/q7reader.exe" ] || fail "the entry's icon is '$icon'"
[ "${size:-0}" -ge $(( $(stat -c %s "$exe") / 1024 )) ] || fail "the entry's size is '$size' KB"
version=$(timeout 60 wine "$dir/q7reader.exe" --version 2>&1 | tr -d '\r')
[ "$version" = "q7reader $want" ] || fail "the installed program answered '$version'"

echo "== silently over itself (/S): one entry still"
timeout 120 wine "$setup" /S > /dev/null 2>&1 || fail "the silent setup exited with $?"
[ "$(listed_versions)" = "$want" ] || fail "after /S: '$(listed_versions | tr '\n' ' ')', not one $want"
cmp "$exe" "$dir/q7reader.exe" || fail "the program after /S is not the one built"

echo "== the MSI beside it is refused: never two entries"
status=0
timeout 120 wine msiexec /i "$(winepath -w "$msi")" /qn > /dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the MSI installed beside the setup's install"
[ "$(listed_versions)" = "$want" ] || fail "after the MSI: '$(listed_versions | tr '\n' ' ')', not one $want"

echo "== the uninstaller (/S) removes it all"
timeout 120 wine "$dir/uninstall.exe" /S > /dev/null 2>&1 || fail "the uninstaller exited with $?"
# It runs from a copy of itself, which returns before it is done.
for _ in $(seq 150); do [ -e "$dir" ] || break; sleep 0.2; done
[ ! -e "$dir" ] || fail "the folder is still there: $(ls "$dir" | tr '\n' ' ')"
start_menu_entry_found && fail "the Start-menu entry is still there"
[ -z "$(listed_versions)" ] || fail "the list of programs still shows q7reader"
echo "PASS"
