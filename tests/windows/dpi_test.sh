#!/usr/bin/env bash
# The window at 100, 150 and 200 %: the screen's DPI set in the test prefix
# (LogPixels 96, 144, 192), the window library's layout test run at each,
# the reader's own window measured at each (1.5 and 2 times its size at 96)
# and read by OCR at 144; then 96 put back.
# Usage: dpi_test.sh WINDOW_LIBRARY_TEST_EXE Q7READER_EXE OUTPUT_DIR
#   (WINEPREFIX set, on an X display)
set -euo pipefail
exe=$1 reader=$2 out=$3
mkdir -p "$out"
: "${WINEPREFIX:?WINEPREFIX must be set}"
set_dpi() {
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    timeout 60 wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1
  done
}
# shellcheck source=wine_test_lib.sh
. "$(dirname "$0")/wine_test_lib.sh"
pid=
trap 'end_pids 20 "$pid"; set_dpi 96' EXIT
status=0
declare -A width height
for dpi in 96 144 192; do
  set_dpi "$dpi"
  Q7_EXPECT_DPI=$dpi timeout 120 wine "$exe" --gtest_filter='Win32WindowLibrary.TheFormIsScaledToTheScreensDpi*' \
    || status=1
  # The reader itself, with nothing to find.
  wine "$reader" > "$out/wine-$dpi.log" 2>&1 &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --limit 1 --name "Duriraz Pro Q7/M Mux-test reader" || true)
  [ -n "$window" ] || { echo "FAIL: no reader window at $dpi DPI"; exit 1; }
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  width[$dpi]=$WIDTH height[$dpi]=$HEIGHT
  echo "[   DPI    ] the reader at $dpi: ${WIDTH}x${HEIGHT}"
  if [ "$dpi" = 144 ]; then
    import -window "$window" "$out/reader-144.png"
    convert "$out/reader-144.png" -colorspace Gray -resize 200% "$out/ocr-144.png"
    seen=$({ tesseract "$out/ocr-144.png" - 2>/dev/null; tesseract "$out/ocr-144.png" - --psm 11 2>/dev/null; } | tr -s ' \n' ' ')
    echo "  shows at 144: $seen"
    for text in "Instrument not found" "Connect instrument" "Exit"; do
      grep -q "$text" <<< "$seen" || { echo "FAIL: '$text' is not read at 144 DPI"; status=1; }
    done
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
# Within 10 % of 1.5 and 2 times the size at 96 (the frame does not scale
# the same way under Wine: the client area does).
for dpi in 144 192; do
  for side in width height; do
    declare -n sizes=$side
    ratio=$(awk -v a="${sizes[$dpi]}" -v b="${sizes[96]}" 'BEGIN { printf "%.3f", a / b }')
    want=$(awk -v d="$dpi" 'BEGIN { printf "%.3f", d / 96 }')
    echo "[   DPI    ] $side at $dpi / at 96: $ratio (want $want)"
    awk -v r="$ratio" -v w="$want" 'BEGIN { exit !(r >= w * 0.9 && r <= w * 1.1) }' || { echo "FAIL: $side ratio"; status=1; }
    unset -n sizes
  done
done
exit "$status"
