#!/usr/bin/env bash
# q7reader.exe in a real Win32 window under Wine, finding the instrument
# when its port arrives, with no click. Windows tells every top-level window
# of a COM port's arrival (WM_DEVICECHANGE); Wine never sends that itself,
# so plug_in plays Windows' part once the prefix has gained the port's
# link, as Windows would once the adapter is in.
# - At start-up, with "Instrument not found.", the focus is on the first
#   visible button in tab order.
# - The instrument's port arrives: it is found and its count shown, and
#   nothing is written to a port that was there before.
# - A port that arrives while connected, or while a box is open, is left
#   alone; once nothing is open, one that arrives is probed.
# Usage: plug_in_test.sh Q7READER_EXE Q7SIM OUTPUT_DIR PLUG_IN_EXE
#        (WINEPREFIX set; COM1 to COM10 are put back as found)
set -euo pipefail
exe=$1 sim=$2 out=$3 plug_in=$4
rm -rf "$out" && mkdir -p "$out"
dosdevices=$WINEPREFIX/dosdevices
caption="Duriraz Pro Q7/M Mux-test reader.  V1.0"
export WINEDEBUG=-all
pid='' helpers=()
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
keep_com_links {1..10}
finish() {
  end_pids 20 "$pid"
  end_pids 10 "${helpers[@]}"
  put_back_com_links
}
trap finish EXIT

# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"

# wait_link PATH LOG: until the helper has made its link.
wait_link() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.05; done
  fail "no $1: $(cat "$2")"
}

# recorder NAME: a port whose far end keeps every byte it is sent, in
# OUTPUT_DIR/NAME.bytes; the port is OUTPUT_DIR/NAME.
recorder() {
  : > "$out/$1.bytes"
  python3 -c 'import os, sys
master, slave = os.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as kept:
    while True:
        kept.write(os.read(master, 4096))' "$out/$1" "$out/$1.bytes" > "$out/$1.log" 2>&1 &
  helpers+=($!)
  wait_link "$out/$1" "$out/$1.log"
}

# instrument NAME ARGS...: a q7sim of its own, its links in OUTPUT_DIR/NAME;
# its pid in $instrument_pid.
instrument() {
  local dir=$out/$1
  shift
  mkdir -p "$dir"
  "$sim" --dir "$dir" "$@" > "$dir.log" 2>&1 &
  instrument_pid=$!
  helpers+=("$instrument_pid")
}

# shows TEXT [SECONDS]: until a control of the window shows TEXT.
shows() {
  for _ in $(seq $(( ${2:-20} * 5 ))); do
    wine "$plug_in" shows "$caption" "$1" > /dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(tail -3 "$out/wine.log")"
    sleep 0.2
  done
  return 1
}

# arrive COMn window|broadcast [TEXT]: the port's arrival told, as Windows
# tells it; with TEXT, until the window shows it.
arrive() {
  wine "$plug_in" arrive "$caption" "$@" 2>/dev/null | tr -d '\r' | tee "$out/arrive.txt" | sed 's/^/  /'
  grep -q "^answered" "$out/arrive.txt" || fail "the window did not answer the arrival of $1"
  [ $# -lt 3 ] || grep -q "^shows" "$out/arrive.txt" || fail "after the arrival of $1 the window never showed '$3'"
}

# Nothing is there but a device on COM5 that answers nothing: the scan at
# start-up probes it, and finds no instrument.
for n in $(seq 10); do ln -sfn "/nonexistent/q7-no-port-$n" "$dosdevices/com$n"; done
recorder before
ln -sfn "$out/before" "$dosdevices/com5"

echo "== start-up: \"Instrument not found.\", the focus on the first visible button in tab order"
wine "$exe" > "$out/wine.log" 2>&1 &
pid=$!
for _ in $(seq 60); do wine "$plug_in" focus "$caption" > /dev/null 2>&1 && break; sleep 0.5; done
shows "Instrument not found." 60 || fail "'Instrument not found.' is not shown"
sleep 1
focus=$(wine "$plug_in" focus "$caption" 2>/dev/null | tr -d '\r')
# Save and Clear are hidden; Exit (tab order 1) comes before Connect (2).
[ "$focus" = "E&xit" ] || fail "the focus at start-up is on '$focus', not on Exit"
echo "  the focus is on Exit"
[ -s "$out/before.bytes" ] || fail "the scan at start-up did not probe COM5"
cp "$out/before.bytes" "$out/before.at-start"

echo "== the instrument's port arrives: found with no click; the port that was there gets nothing"
instrument found --com 7 --count 25 --fast
wait_link "$out/found/com7" "$out/found.log"
ln -sfn "$out/found/com7" "$dosdevices/com7"
arrive COM7 window "Instrument found."
grep -q "^answered before" "$out/arrive.txt" || fail "the arrival's sender waited for the probe"
shows "Memory positions available in instrument:" 10 || fail "the count is not shown"
cmp -s "$out/before.bytes" "$out/before.at-start" || fail "the arrival of COM7 wrote to COM5, which was there before"
echo "  found and counted; nothing written to COM5"

echo "== while connected, a port that arrives is left alone"
recorder connected
ln -sfn "$out/connected" "$dosdevices/com8"
arrive COM8 broadcast
sleep 3
[ -s "$out/connected.bytes" ] && fail "the arrival of COM8 while connected wrote to it"
shows "Instrument found." 1 || fail "the window no longer shows 'Instrument found.'"
echo "  nothing written to COM8"

echo "== while a box is open, a port that arrives is left alone"
window=$(wait_window "$caption")
[ -n "$window" ] || fail "no window"
press "$window" Tab Tab Return  # Clear: Save, Exit, Clear
box=$(other_window "$window")
[ -n "$box" ] || fail "the erase question did not appear"
kill "$instrument_pid"  # its cable pulled while the question is open
shows "Instrument not found." 20 || fail "the pulled cable did not bring back 'Instrument not found.'"
recorder during_box
ln -sfn "$out/during_box" "$dosdevices/com9"
arrive COM9 window
sleep 3
[ -s "$out/during_box.bytes" ] && fail "the arrival of COM9 while the question was open wrote to it"
press "$box" Tab Return  # No
no_other_window "$window" || fail "the question did not go with No"
sleep 2
[ -s "$out/during_box.bytes" ] && fail "the arrival of COM9 during the question was probed after it"
echo "  nothing written to COM9, during the question or after it"

echo "== with nothing open, the next arrival is probed"
arrive COM9 window
for _ in $(seq 100); do [ -s "$out/during_box.bytes" ] && break; sleep 0.2; done
[ -s "$out/during_box.bytes" ] || fail "the arrival of COM9 with nothing open was not probed"
shows "Instrument not found." 20 || fail "'Instrument not found.' is not shown after COM9's probe"
echo "  COM9 probed, and no instrument there"

exit_by_keyboard "$window"
echo "PASS"
