#!/usr/bin/env bash
# The Windows tests under Wine, in a prefix of the build's own, on the X
# display this is started on (dev.sh gives it a virtual one).
# Usage: wine_tests.sh BUILD_DIR
set -euo pipefail
dir=$(cd "$1" && pwd)
# Without Wine's mount manager no COM port is mapped to a device of this
# machine (it would take /dev/ttyS0-3 as COM1-4): the tests never write to a
# real line, and only the prefix's own links (wine_ports.sh) are ports.
export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
mkdir -p "$WINEPREFIX"
# One server for every test; it and Wine's desktop process start here, on
# this display: started without one, they never show a window later.
wineserver -p > /dev/null 2>&1 || true
trap 'timeout 30 wineserver -k > /dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # A new prefix takes a few seconds and about 700 MB, once.
  timeout 300 wineboot -i > "$dir/wineboot.log" 2>&1
  # Wine draws the windows' frames itself: no window manager is needed.
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' > "$dir/x11.reg"
  timeout 120 wine regedit /S "$dir/x11.reg" > /dev/null 2>&1
fi
# Started once before the tests: Wine's background processes would otherwise
# inherit ctest's pipes and hold up every test.
timeout 120 wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
cd "$dir"
status=0
timeout 20m ctest --output-on-failure || status=$?
# What could not be shown under Wine, and why.
grep -h -B1 '^\[  SKIPPED \] [A-Za-z].*ms)$' Testing/Temporary/LastTest.log | grep -v '^--$' | sed 's/^/skipped: /' || true
exit "$status"
