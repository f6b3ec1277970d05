#!/usr/bin/env bash
# Measures the reader's figures and writes docs/performance.md from this
# run: each figure with its median and range, its floor from the same run,
# its goal, and whether it was met. With a Windows build folder, the
# Windows program's figures under Wine too.
# Usage: scripts/bench.sh BUILD_DIR [WINDOWS_BUILD_DIR]
#
# Nothing here waits without a limit: each step has one, and a step that
# fails or runs out of time is a failed row of the page; the next step runs.
set -euo pipefail
# On an X display of the bench's own (scripts/own_display.sh), which ends
# with it.
if [ -z "${Q7_BENCH_OWN_DISPLAY:-}" ]; then
  Q7_BENCH_OWN_DISPLAY=1 exec "$(dirname "$0")/own_display.sh" "-screen 0 1024x768x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
windows=${2:+$(cd "$2" && pwd)}
page=$root/docs/performance.md
mkdir -p "$root/docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
. "$root/scripts/bench_step.sh"

started=$(date -u +%s)
# The tree as it was built, read before the first step: a commit made while
# the bench runs is not what it measured, and the page an earlier run wrote
# is no change to the code.
commit=$(git -C "$root" rev-parse --short HEAD 2> /dev/null || echo unknown)
dirty=$(git -C "$root" status --porcelain --untracked-files=no -- . ':!docs/performance.md' ':!docs/side-by-side.md' \
  2> /dev/null | grep -q . && echo " with changes not committed" || true)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
rows=$work/rows
: > "$work/sections"

# section TITLE: starts a table of the page.
section() {
  printf '\n## %s\n\n| Figure | Measured: median (range, runs) | Floor in the same run | Goal | Result |\n|---|---|---|---|---|\n' \
    "$1" >> "$work/sections"
  echo
  echo "== $1"
}

section "Linux: in-process (bench/figures.cpp)"
step "in-process figures" 300 "$build/bench/figures"
section "Linux: the whole reader process from outside (bench/process_figures.cpp)"
step "the reader from outside" 1800 "$build/bench/process_figures"
if [ -n "$windows" ]; then
  section "Windows under Wine: the same figures (scripts/bench_windows.sh)"
  step "the Windows program under Wine" 1800 env Q7_BENCH_WINE_LIMIT=1700 \
    "$root/scripts/bench_windows.sh" "$build" "$windows" startup connect cpu throughput scan silence
fi
echo
echo "== in-process costs (Google Benchmark)"
poll_status=0
timeout --kill-after=10 300 "$build/bench/poll_bench" --benchmark_min_time=0.2 > "$work/poll.txt" 2>&1 || poll_status=$?
grep -vE "^\*\*\*|^$" "$work/poll.txt" || true

ended=$(date -u +%s)
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2> /dev/null || echo unknown)
wine=$( (timeout 20 wine --version 2> /dev/null || echo none) | head -1)
{
  echo "# Performance"
  echo
  echo "Written by \`./dev.sh bench\` (scripts/bench.sh) from one run; not edited by hand."
  echo
  echo "- Run: $(date -u -d "@$started" '+%Y-%m-%d %H:%M') to $(date -u -d "@$ended" '+%H:%M') UTC," \
    "$(( (ended - started) / 60 )) min $(( (ended - started) % 60 )) s; commit $commit$dirty."
  echo "- Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r), Qt $qt, $wine."
  echo "- Load average (1, 5, 15 min): $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
  echo
  echo "How it is measured:"
  echo
  echo "- Each figure is the median of at least five runs, with its range; a ratio is to a floor measured in"
  echo "  the same run. A floor does what the design asks of the reader and nothing more, in a program of the"
  echo "  same toolkit: a bare window, \`cat\`, a process that only sleeps, or the same window idle."
  echo "- From outside: the real program in a real X window on an Xvfb display of the bench's own, driven with"
  echo "  xdotool; the simulated instruments run in the bench's process. CPU is the process's own CPU clock"
  echo "  (every thread, ended ones included), wake-ups are its context switches from /proc."
  echo "- A CPU figure and its floors run pinned to one core of their own, which the bench's own threads"
  echo "  leave. On Linux they run at once and are sampled over the same seconds (a ratio per sample); under"
  echo "  Wine one program runs at a time (its server would share its work out), and the ratio is that of"
  echo "  the medians. Wine's server's share is shown beside the program's."
  echo "- Windows are seen through Xlib: the map, and the first paint (the first pixel that is not the black"
  echo "  of the root beneath). The status line's paint comes from a patch of the screen read every"
  echo "  millisecond, the file's close from inotify."
  echo "- A row is **missed** where the goal is not met, **failed** where the figure could not be measured"
  echo "  (and why); every wait of the bench has a limit, and the other figures still run."
  cat "$work/sections"
  echo
  echo "## In-process costs (Google Benchmark, bench/poll_bench.cpp)"
  echo
  if [ "$poll_status" -ne 0 ]; then
    echo "**failed**: exit status $poll_status"
  else
    echo '```'
    grep -vE "^\*\*\*|^$" "$work/poll.txt" || true
    echo '```'
  fi
} > "$page.new"
mv "$page.new" "$page"
echo
echo "Wrote $page ($(( (ended - started) / 60 )) min $(( (ended - started) % 60 )) s)."
