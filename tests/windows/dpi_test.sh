#!/usr/bin/env bash
# The window at 100, 150 and 200 %: the screen's DPI set in the test prefix
# (LogPixels 96, 144, 192), the layout test run at each, and 96 put back.
# Usage: dpi_test.sh WINDOW_LIBRARY_TEST_EXE   (WINEPREFIX set)
set -euo pipefail
exe=$1
: "${WINEPREFIX:?WINEPREFIX must be set}"
set_dpi() {
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    timeout 60 wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1
  done
}
trap 'set_dpi 96' EXIT
status=0
for dpi in 96 144 192; do
  set_dpi "$dpi"
  Q7_EXPECT_DPI=$dpi timeout 120 wine "$exe" --gtest_filter='Win32WindowLibrary.TheFormIsScaledToTheScreensDpi*' \
    || status=1
done
exit "$status"
