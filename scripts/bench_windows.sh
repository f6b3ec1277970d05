#!/usr/bin/env bash
# The Windows program's figures under Wine, measured from outside as the
# Linux program's are (bench/process_figures with Q7_BENCH_WINE_EXE), in the
# Windows build's own prefix, on the X display this is started on.
# Usage: scripts/bench_windows.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR [FIGURE...]
# Q7_BENCH_TABLE, when set, names the file the rows are added to.
set -euo pipefail
linux=$1 windows=$(cd "$2" && pwd)
. "$(dirname "$0")/wine_prefix.sh" "$windows"
shift 2
# Every wait inside has its own limit; this one is for the whole, should
# one of Wine's own calls never return.
status=$(mktemp)
trap 'rm -f "$status"; timeout 30 wineserver -k > /dev/null 2>&1 || true' EXIT
{ Q7_BENCH_WINE_EXE=$windows/app/q7reader.exe Q7_BENCH_WINE_BARE=$windows/bench/bare_window.exe \
  Q7_BENCH_WINE_COPIER=$windows/bench/copier.exe timeout --kill-after=30 "${Q7_BENCH_WINE_LIMIT:-1500}" \
  "$linux/bench/process_figures" "$@" 2>&1 || echo "$?" > "$status"; } |
  grep --line-buffered -vE "XDG_RUNTIME_DIR|X11 connection|FS volume label" || true
[ ! -s "$status" ] || exit "$(cat "$status")"
