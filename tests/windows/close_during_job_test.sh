#!/usr/bin/env bash
# q7reader.exe in a real Win32 window under Wine, closed by its close box
# while a job runs: during Connect's scan, at start-up and after a click on
# Connect, while a port is probed; and during a download.
# Each time the program ends with status 0 and no message box on the way,
# the hidden window at start-up included; the download's file holds what
# the instrument sent until then. (What a window freed under a running
# handler does, the window library's test shows.)
# Usage: close_during_job_test.sh Q7READER_EXE Q7SIM OUTPUT_DIR
#        CLOSE_WINDOW_EXE   (WINEPREFIX set; COM5 to COM9 are put back as found)
set -euo pipefail
exe=$1 sim=$2 out=$3 close_window=$4
rm -rf "$out" && mkdir -p "$out"
dosdevices=$WINEPREFIX/dosdevices
caption="Duriraz Pro Q7/M Mux-test reader.  V1.0"
export WINEDEBUG=-all
pid='' watch='' sims=()
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
keep_com_links 5 6 7 8 9
finish() {
  end_pids 20 "$pid"
  end_pids 10 "${sims[@]}"
  put_back_com_links
}
trap finish EXIT

# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"

# start_sim NAME ARGS...: a q7sim of its own, its links in OUTPUT_DIR/NAME.
start_sim() {
  local dir=$out/$1
  shift
  mkdir -p "$dir"
  "$sim" --dir "$dir" "$@" > "$dir.log" 2>&1 &
  sims+=($!)
}

# port N NAME: COMn leads to OUTPUT_DIR/NAME/comN, once q7sim has made it.
port() {
  local link=$out/$2/com$1
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  [ -e "$link" ] || fail "q7sim did not make $link: $(cat "$out/$2.log")"
  ln -sfn "$link" "$dosdevices/com$1"
}

start_reader() { wine "$exe" > "$out/wine.log" 2>&1 & pid=$!; }

# watch_to_close [STATUS_PREFIX]: the close box once the status line shows
# that text, from now on (the window may come later).
watch_to_close() {
  wine "$close_window" "$caption" "$@" 2>/dev/null > "$out/close.txt" &
  watch=$!
}

# check_end [STATUS_PREFIX]: what close_window saw, and the end: status 0,
# and no box on the way.
check_end() {
  wait "$watch" || true
  local answer status=0
  answer=$(tr -d '\r' < "$out/close.txt")
  echo "$answer" | sed 's/^/  /'
  grep -q "^closed during: ${1:-}" <<< "$answer" || fail "the window was not closed during the job"
  grep -q "^box: " <<< "$answer" && fail "a message box came after the close"
  grep -qx "ended 0" <<< "$answer" || fail "the program did not end with status 0 after the close"
  timeout 20 tail --pid="$pid" -f /dev/null || fail "the program went on after the close"
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "exit status $status"
}

# The instrument on COM7 and silent devices on COM5 and COM6; COM8 and COM9
# lead nowhere. The close comes while COM6 is probed, before the instrument
# is reached.
head -c 400000 /dev/urandom > "$out/stream.bin"
start_sim instrument --com 7 --silent-com 5 --silent-com 6 --count 25 --fast
start_sim silent --com 200 --silent-com 7
start_sim slow --com 7 --count 25 --stream-file "$out/stream.bin"
port 5 instrument
port 6 instrument
port 7 instrument
for n in 8 9; do ln -sfn "/nonexistent/q7-no-port-$n" "$dosdevices/com$n"; done

echo "== closed during the scan at start-up, while a port is probed"
watch_to_close "Testing COM6"
start_reader
check_end "Testing COM6"
echo "  ended with status 0"

echo "== closed during the scan after a click on Connect, while a port is probed"
port 7 silent
start_reader
wait_reader_window "$pid" "$out/wine.log"
seen=$(window_texts "$window" "$out")
grep -q "Instrument not found" <<< "$seen" || fail "'Instrument not found.' is not shown: $seen"
port 7 instrument
watch_to_close "Testing COM6"
sleep 2  # the watch started: it sees the text as soon as it shows
press "$window" alt+c  # Connect, by its access key
check_end "Testing COM6"
echo "  ended with status 0"

echo "== closed during a download"
# COM7 leads to an instrument at the line rate: its stream would take
# four minutes.
port 7 slow
start_reader
wait_reader_window "$pid" "$out/wine.log"
saved="$out/saved.bin"
press "$window" Return  # the focus is on Save
dialog=$(timeout 20 xdotool search --sync --limit 1 --name "Save measurements." 2>/dev/null || true)
[ -n "$dialog" ] || fail "the save dialog did not appear"
sleep 1
press "$dialog" ctrl+a
xdotool type --delay 20 "$(windows_path "$saved")"
xdotool key Return
for _ in $(seq 200); do
  [ -f "$saved" ] && [ "$(stat -c %s "$saved")" -gt 3000 ] && break
  sleep 0.1
done
[ -f "$saved" ] && [ "$(stat -c %s "$saved")" -gt 3000 ] || fail "the download did not start"
watch_to_close "Receiving"
check_end "Receiving"
size=$(stat -c %s "$saved")
cmp -s -n "$size" "$out/stream.bin" "$saved" || fail "the file is not what the instrument sent"
echo "  ended with status 0; $size bytes, as sent"
echo "PASS"
