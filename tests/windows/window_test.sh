#!/usr/bin/env bash
# q7reader.exe in a real Win32 window under Wine and a virtual X display, as
# a person uses it: the window and its caption, Save through the file dialog
# (the file identical to what the instrument sent), Clear with Yes, Exit with
# status 0, and a pulled cable bringing back "Instrument not found.".
# The session's end during a download finds the file closed when it is
# answered.
# Usage: window_test.sh Q7READER_EXE WINE_PORTS Q7SIM PORTS_DIR OUTPUT_DIR
#        END_SESSION_EXE   (WINEPREFIX set)
set -euo pipefail
exe=$1 wine_ports=$2 sim=$3 ports=$4 out=$5 end_session=$6
mkdir -p "$out"
# Instruments of its own, as a person finds them: the program-code cases
# before it have erased COM7's memory.
"$wine_ports" start "$sim" "$ports"
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
caption="Duriraz Pro Q7/M Mux-test reader.  V1.0"
export WINEDEBUG=-all
pid= slow_pid=
# A program left running would hold the prefix's server for the tests after.
trap 'end_pids 20 "$pid"; end_pids 10 "$slow_pid"' EXIT

start_reader() {
  wine "$exe" > "$out/wine.log" 2>&1 &
  pid=$!
  wait_reader_window "$pid" "$out/wine.log"
}

# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"

# save_as PATH: Enter on the focused Save, PATH typed in the dialog, Enter.
save_as() {
  press "$window" Return
  dialog=$(timeout 20 xdotool search --sync --limit 1 --name "Save measurements." 2>/dev/null || true)
  [ -n "$dialog" ] || fail "the save dialog did not appear"
  sleep 1
  press "$dialog" ctrl+a
  xdotool type --delay 20 "$(windows_path "$1")"
  xdotool key Return
}

echo "== the window, connected to the instrument on COM7"
start_reader
name=$(xdotool getwindowname "$window")
[ "$name" = "$caption" ] || fail "caption is '$name'"
seen=$(window_texts "$window" "$out")
echo "  shows: $seen"
grep -q "Instrument found" <<< "$seen" || fail "'Instrument found.' is not shown"
grep -q "Memory positions available" <<< "$seen" || fail "the count's label is not shown"
grep -q "25" <<< "$seen" || fail "the count 25 is not shown"

echo "== Save to file: Enter on the focused Save, a name in the dialog, Enter"
saved="$out/saved.bin"
rm -f "$saved"
save_as "$saved"
want=$(stat -c %s "$ports/stream.bin")
for _ in $(seq 100); do
  [ -f "$saved" ] && [ "$(stat -c %s "$saved")" = "$want" ] && break
  sleep 0.1
done
sleep 1.5  # the second of silence that ends the download
cmp -s "$ports/stream.bin" "$saved" || fail "the saved file differs from what the instrument sent"
echo "  saved $want bytes, identical"
seen=$(window_texts "$window" "$out")
echo "  shows: $seen"
grep -q "Done\." <<< "$seen" || fail "the status line does not say 'Done.'"

echo "== Clear instrument memory: Tab to it (Save, Exit, Clear), Enter, Yes"
press "$window" Tab Tab Return
box=
for _ in $(seq 50); do
  for w in $(xdotool search --onlyvisible --classname q7reader.exe 2>/dev/null); do
    [ "$w" != "$window" ] && [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] && { box=$w; break 2; }
  done
  sleep 0.2
done
[ -n "$box" ] || fail "the confirmation did not appear"
seen=$(window_texts "$box" "$out")
echo "  asks: $seen"
grep -q "delete all saved measurements" <<< "$seen" || fail "the confirmation does not ask about deleting"
# A click on the window never hides the question, wherever it lands: on the
# caption (where Wine raises a window itself), or in the client area (the
# lower left, where the hidden Connect is). The box stays above the window.
for where in "client area:70 130" "caption:300 10"; do
  read -r x y <<< "${where#*:}"
  xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 1
  stack=$(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*' | tr -d ' ')
  box_at=$(grep -nx "$(printf '0x%x' "$box")" <<< "$stack" | cut -d: -f1)
  window_at=$(grep -nx "$(printf '0x%x' "$window")" <<< "$stack" | cut -d: -f1)
  [ -n "$box_at" ] && [ -n "$window_at" ] && [ "$box_at" -lt "$window_at" ] ||
    fail "a click on the window's ${where%%:*} put it above the question"
  echo "  the question stays above the window after a click on its ${where%%:*}"
done
# The user then clicks the question, and answers it.
xdotool mousemove --window "$box" 100 8 click 1
sleep 0.5
press "$box" Return
sleep 1.5
seen=$(window_texts "$window" "$out")
echo "  shows: $seen"
grep -q "Clear instrument memory" <<< "$seen" && fail "Clear is still shown at count 0"

echo "== Exit: the focus is on Exit, Enter ends the program with status 0"
press "$window" Tab Return
status=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "Exit did not end the program"
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status"

echo "== the session ends during a download: the file is closed when the end is answered"
# COM7 leads to an instrument at the line rate for this step: its stream
# would take four minutes.
slow="$out/slow"
rm -rf "$slow" && mkdir -p "$slow"
head -c 400000 /dev/urandom > "$slow/stream.bin"
"$sim" --dir "$slow" --com 7 --count 25 --stream-file "$slow/stream.bin" > "$slow/log" 2>&1 &
slow_pid=$!
for _ in $(seq 100); do [ -e "$slow/com7" ] && break; sleep 0.05; done
ln -sfn "$slow/com7" "$WINEPREFIX/dosdevices/com7"
start_reader
ending="$out/ending.bin"
rm -f "$ending"
save_as "$ending"
for _ in $(seq 100); do
  [ -f "$ending" ] && [ "$(stat -c %s "$ending")" -gt 3000 ] && break
  sleep 0.1
done
answer=$(wine "$end_session" "$caption" "$(windows_path "$ending")" 2>/dev/null | tr -d '\r') || true
echo "  after the answer: $answer"
[[ $answer == "closed "* ]] || fail "the file was not closed when the end of the session was answered ($answer)"
size=${answer#closed }
[ "$size" -gt 3000 ] || fail "the file holds $size bytes"
cmp -s -n "$size" "$slow/stream.bin" "$ending" || fail "the file is not what the instrument sent"
status=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "the program went on after the end of the session"
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status after the end of the session"
echo "  $size bytes, as sent; status 0"
ln -sfn "$ports/a/com7" "$WINEPREFIX/dosdevices/com7"
kill "$slow_pid"
wait "$slow_pid" 2>/dev/null || true
slow_pid=

echo "== the cable pulled: \"Instrument not found.\" with Connect"
start_reader
kill "$(head -1 "$ports/pids")"  # the instrument on COM7 goes away
sleep 2
seen=$(window_texts "$window" "$out")
echo "  shows: $seen"
grep -q "Instrument not found" <<< "$seen" || fail "'Instrument not found.' is not shown"
# Connect has the focus (its focus frame hides its text from the OCR): the
# next Enter scans again, where on Exit it would end the program.
press "$window" Return
sleep 3
kill -0 "$pid" 2>/dev/null || fail "Enter after the pull ended the program: the focus was not on Connect"
echo "  Enter scans again: Connect has the focus"
echo "PASS"
