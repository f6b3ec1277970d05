#!/usr/bin/env bash
# The Windows program's figures under Wine, measured from outside as the
# Linux program's are (bench/process_figures with Q7_BENCH_WINE_EXE), in the
# Windows build's own prefix, on the X display this is started on.
# Usage: scripts/bench_windows.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR [FIGURE...]
set -euo pipefail
linux=$1 windows=$(cd "$2" && pwd)
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
mkdir -p "$WINEPREFIX"
# The server and Wine's desktop start on this display, before the program.
wineserver -p > /dev/null 2>&1 || true
trap 'timeout 30 wineserver -k > /dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # As the Windows tests make it: once, a few seconds.
  timeout 300 wineboot -i > "$windows/wineboot.log" 2>&1
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' > "$windows/x11.reg"
  timeout 120 wine regedit /S "$windows/x11.reg" > /dev/null 2>&1
fi
timeout 120 wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
shift 2
Q7_BENCH_WINE_EXE=$windows/app/q7reader.exe "$linux/bench/process_figures" "$@" 2>&1 |
  grep -vE "XDG_RUNTIME_DIR|X11 connection|FS volume label"
