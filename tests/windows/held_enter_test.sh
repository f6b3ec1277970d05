#!/usr/bin/env bash
# q7reader.exe in a real Win32 window under Wine, and an Enter held down:
# pressed on Clear, it asks the erase question, whose box its repeats
# answer; held on after the box has gone, its repeats must not reach the
# button that has the focus by then (Exit, once the memory is empty). The
# program goes on running. The start-up focus with the instrument found is
# on the first visible button in tab order: Save.
# Usage: held_enter_test.sh Q7READER_EXE Q7SIM OUTPUT_DIR PLUG_IN_EXE
#        (WINEPREFIX set; COM1 to COM10 are put back as found)
set -euo pipefail
exe=$1 sim=$2 out=$3 plug_in=$4
rm -rf "$out" && mkdir -p "$out"
dosdevices=$WINEPREFIX/dosdevices
caption="Duriraz Pro Q7/M Mux-test reader.  V1.0"
export WINEDEBUG=-all
pid='' sim_pid='' held=''
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
keep_com_links {1..10}
finish() {
  [ -n "$held" ] && xdotool keyup Return
  end_pids 20 "$pid"
  end_pids 10 "$sim_pid"
  put_back_com_links
}
trap finish EXIT

# shellcheck source=../../scripts/x11_lib.sh
. "$(dirname "$0")/../../scripts/x11_lib.sh"

focus() { wine "$plug_in" focus "$caption" 2>/dev/null | tr -d '\r'; }

for n in $(seq 10); do ln -sfn "/nonexistent/q7-no-port-$n" "$dosdevices/com$n"; done
"$sim" --dir "$out/sim" --com 7 --count 25 --fast > "$out/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$out/sim/com7" ] && break; sleep 0.05; done
[ -e "$out/sim/com7" ] || fail "q7sim did not make its port: $(cat "$out/sim.log")"
ln -sfn "$out/sim/com7" "$dosdevices/com7"

echo "== start-up: the instrument found, the focus on Save"
wine "$exe" > "$out/wine.log" 2>&1 &
pid=$!
wait_reader_window "$pid" "$out/wine.log"
wine "$plug_in" shows "$caption" "Instrument found." > /dev/null 2>&1 || fail "'Instrument found.' is not shown"
# Save has tab order 0.
[ "$(focus)" = "&Save to file" ] || fail "the focus at start-up is on '$(focus)', not on Save"
echo "  the focus is on Save"

echo "== Enter held on Clear through the erase question, and on after it"
press "$window" Tab Tab  # Save, Exit, Clear
[ "$(focus)" = "C&lear instrument memory" ] || fail "Tab Tab did not reach Clear: the focus is on '$(focus)'"
xdotool keydown Return
held=1
box=$(other_window "$window")
[ -n "$box" ] || fail "the erase question did not appear"
echo "  the question appeared; the held key's repeats answer it"
no_other_window "$window" || fail "the question is still open with Enter held (no key repeat on this display?)"
# The repeats go on into the window: during the erase that Yes started,
# and after it, with the focus on Exit once the memory is empty.
sleep 3
xdotool keyup Return
held=
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the held Enter ended the program after the question had gone"
echo "  the program runs on; the focus is on '$(focus)'"

exit_by_keyboard "$window"
echo "PASS"
