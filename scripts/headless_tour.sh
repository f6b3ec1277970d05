#!/usr/bin/env bash
# The newcomer's first run without a display: runs the reader (under the
# virtual display xvfb-run gives it), goes through connect, save and clear as
# a user would, and prints what that user would have seen.
# Usage: headless_tour.sh Q7READER   (Q7READER_PORT_DIR set to the simulator's)
set -euo pipefail
reader=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/x11_lib.sh"
out=$(pwd)/build/tour
mkdir -p "$out"
saved=$out/measurements.csv
rm -f "$saved"

# A real X window, whatever platform the shell exported.
QT_QPA_PLATFORM=xcb "$reader" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(wait_window "Duriraz Pro Q7/M Mux-test reader")
[ -n "$window" ] || { echo "The reader's window did not appear."; exit 1; }
sleep 0.5

# shot NAME: takes a screenshot and prints the texts shown on it.
shot() {
  local png=$out/$1.png
  import -window "$window" "$png"
  echo "  $(text_at "$png" $LABEL3) $(text_at "$png" $LABEL2) $(text_at "$png" $LABEL1)"
  local b t
  for b in "$BUTTON1" "$BUTTON4" "$BUTTON2" "$BUTTON3"; do
    t=$(text_at "$png" $b)
    [ -n "$t" ] && echo "  [ $t ]"
  done
  t=$(text_at "$png" $STATUS)
  [ -n "$t" ] && echo "  status: $t"
  echo "  (screenshot: $png)"
}

echo "1. The reader started and looked for the instrument:"
shot 1-connected

echo "2. Save to file (Save has the focus; Enter), file name $saved:"
press "$window" Return
dialog=$(wait_window "Save measurements.")
[ -n "$dialog" ] || { echo "The save dialog did not appear."; exit 1; }
sleep 0.3
press "$dialog" ctrl+a
xdotool type "$saved"
press "$dialog" Return
# The download ends after a second of silence, with "Done." on the status line.
for _ in $(seq 60); do
  import -window "$window" "$out/status.png"
  text_at "$out/status.png" $STATUS | grep -q "Done" && break
  sleep 0.25
done
rm -f "$out/status.png"
shot 2-saved
echo "  saved: $saved, $(stat -c %s "$saved") bytes; first line: $(head -1 "$saved" | tr -d '\r')"

echo "3. Clear instrument memory (Tab twice to reach it; Enter; Yes is the default):"
press "$window" Tab Tab Return
box=$(other_window "$window")
[ -n "$box" ] || { echo "The confirmation did not appear."; exit 1; }
sleep 0.3
import -window "$box" "$out/3-confirmation.png"
convert "$out/3-confirmation.png" -colorspace Gray -resize 300% "$out/ocr.png"
# The question ends at its question mark; the buttons below it read as noise.
echo "  asked: $(tesseract "$out/ocr.png" - 2>/dev/null | tr -s ' \n' ' ' | sed -E 's/^ *([^?]*\?).*/\1/')"
rm -f "$out/ocr.png"
echo "  (screenshot: $out/3-confirmation.png)"
press "$box" Return
no_other_window "$window"
sleep 1.5  # the erase takes 400 ms, the new count 200 ms
shot 4-cleared

kill $pid 2>/dev/null || true
echo "Done: screenshots and the saved file are in $out"
