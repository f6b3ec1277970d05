# Shell helpers for driving the reader's real window under X (sourced).

# OCR of a few words in one thread: tesseract's OpenMP threads spin while
# they wait, and on a loaded machine one small picture then took minutes.
export OMP_THREAD_LIMIT=1

# Where the controls are (x y w h), read from the form file. The labels fit
# their text, so their regions are as wide as the texts they show need; each
# region starts 5 px before the label so that OCR sees the first letter whole.
FORM_FILE=$(dirname "${BASH_SOURCE[0]}")/../app/Unit1.dfm
# form_rect NAME: "Left Top Width Height" of that object in the form file.
form_rect() {
  awk -v name="$1" '
    $1 == "object" { inside = ($2 == name ":") }
    inside && $1 ~ /^(Left|Top|Width|Height)$/ { v[$1] = $3 }
    END { print v["Left"], v["Top"], v["Width"], v["Height"] }' "$FORM_FILE"
}
# label_rect NAME WIDTH: the region OCR reads for a label.
label_rect() {
  local r
  read -ra r <<< "$(form_rect "$1")"
  echo "$(( r[0] - 5 )) $(( r[1] - 5 )) $2 30"
}
LABEL3=$(label_rect Label3 310)
LABEL2=$(label_rect Label2 302)
LABEL1=$(label_rect Label1 120)
BUTTON1=$(form_rect Button1)
BUTTON4=$(form_rect Button4)
BUTTON2=$(form_rect Button2)
BUTTON3=$(form_rect Button3)
STATUS=$(form_rect StatusBar1)

# wait_window PATTERN: prints the id of the first window whose name matches.
wait_window() {
  timeout 60 xdotool search --sync --limit 1 --name "$1" 2>/dev/null || true
}

# wait_reader_window PID LOG: sets `window` to the reader's visible main
# window, failing (with LOG's last lines) when PID ends first or none comes
# within two minutes. xdotool's search gives up at once on an X error, which
# it meets when another client's windows go while it looks (Wine's desktop
# tidying up after the program before): it is asked again until the window
# is there.
wait_reader_window() {
  window=
  for _ in $(seq 240); do
    window=$(timeout 10 xdotool search --onlyvisible --limit 1 --name "Duriraz Pro Q7/M Mux-test reader" 2>/dev/null ||
      true)
    [ -n "$window" ] && break
    kill -0 "$1" 2>/dev/null || fail "the program ended before its window appeared: $(tail -3 "$2")"
    sleep 0.5
  done
  [ -n "$window" ] || fail "no window appeared"
  sleep 1
}

# other_window MAIN: the id of a visible window of the reader other than MAIN
# (a message box), waiting up to 30 s for one to appear.
other_window() {
  local w
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --classname q7reader 2>/dev/null); do
      [ "$w" != "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
}

# no_other_window MAIN: waits until only MAIN is left.
no_other_window() {
  for _ in $(seq 300); do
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

# window_texts WINDOW DIR: every text the window shows, read by OCR at three
# times its size, as blocks and as sparse text (which finds a status line's
# text and a ticked box's label); its screenshot stays in DIR/shot.png.
window_texts() {
  import -window "$1" "$2/shot.png"
  convert "$2/shot.png" -colorspace Gray -resize 300% "$2/ocr.png"
  { tesseract "$2/ocr.png" - 2> /dev/null; tesseract "$2/ocr.png" - --psm 11 2> /dev/null; } | tr -s ' \n' ' '
}

# press WINDOW KEY...: real key presses (XTEST) into that window, as a
# keyboard makes them; events sent to a window directly arrive twice in Qt.
press() { xdotool windowfocus --sync "$1" && xdotool key "${@:2}"; }
