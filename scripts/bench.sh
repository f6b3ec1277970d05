#!/usr/bin/env bash
# Prints the reader's benchmark figures; with a Windows build folder, the
# Windows program's under Wine too. Usage: scripts/bench.sh BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
build=${1:-build}
echo "== figures (ratios measured side by side in this run)"
"$build/bench/figures" 2>&1 | grep -vE "XDG_RUNTIME_DIR|propagateSizeHints"
echo
echo "== the download, the whole reader process measured from outside (real X window under Xvfb)"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/process_figures" 2>&1 | grep -vE "XDG_RUNTIME_DIR|X11 connection"
echo
if [ -n "${2:-}" ]; then
  echo "== the Windows program under Wine, the same figures (scripts/bench_windows.sh)"
  xvfb-run -a -s "-screen 0 1024x768x24" scripts/bench_windows.sh "$build" "$2" startup connect scan cpu throughput silence
  echo
fi
echo "== in-process costs (Google Benchmark)"
"$build/bench/poll_bench" --benchmark_min_time=0.2 2>&1 | grep -vE "^\*\*\*|^$"
