# Shell helpers for driving the reader's real window under X (sourced).

# Where the controls are (x y w h): labels, the four buttons, the status bar.
LABEL3="19 19 310 30"
LABEL2="19 51 302 30"
LABEL1="316 51 120 30"
BUTTON1="8 96 129 25"
BUTTON4="144 96 129 25"
BUTTON2="280 96 129 25"
BUTTON3="416 96 129 25"
STATUS="0 134 555 19"

# wait_window PATTERN: prints the id of the first window whose name matches.
wait_window() {
  timeout 20 xdotool search --sync --limit 1 --name "$1" 2>/dev/null || true
}

# other_window MAIN: the id of a visible window of the reader other than MAIN
# (a message box), waiting up to 10 s for one to appear.
other_window() {
  local w
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --classname q7reader 2>/dev/null); do
      [ "$w" != "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
}

# no_other_window MAIN: waits until only MAIN is left.
no_other_window() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --classname q7reader 2>/dev/null | grep -vx "$1")" ] && return 0
    sleep 0.1
  done
}

# text_at PNG X Y W H: the one line of text inside that part of a
# screenshot, read by OCR at four times its size (inside the control's
# frame, which OCR would take for letters).
text_at() {
  local tmp
  tmp=$(mktemp --suffix=.png)
  convert "$1" -crop "$(( $4 - 6 ))x$(( $5 - 6 ))+$(( $2 + 3 ))+$(( $3 + 3 ))" +repage \
    -colorspace Gray -resize "${OCR_RESIZE:-400}%" -threshold 55% "$tmp"
  # A plain area holds no text, whatever OCR would make of its noise.
  if [ "$(convert "$tmp" -format '%[fx:standard_deviation > 0.02]' info:)" = 1 ]; then
    tesseract "$tmp" - --psm 7 2>/dev/null | tr -s ' \n' ' ' | sed 's/ *$//'
  fi
  rm -f "$tmp"
}

# scaled FACTOR X Y W H: a region at a desktop scale factor.
scaled() { echo "$(( $2 * $1 )) $(( $3 * $1 )) $(( $4 * $1 )) $(( $5 * $1 ))"; }

# click WINDOW X Y W H: a real mouse click in the middle of that region.
click() {
  xdotool mousemove --window "$1" $(( $2 + $4 / 2 )) $(( $3 + $5 / 2 )) click 1
}
