#!/usr/bin/env bash
# Prints the reader's benchmark figures. Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
echo "== figures (ratios measured side by side in this run)"
"$build/bench/figures" 2>&1 | grep -vE "XDG_RUNTIME_DIR|propagateSizeHints"
echo
echo "== the download, the whole reader process measured from outside (real X window under Xvfb)"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/process_figures" 2>&1 | grep -vE "XDG_RUNTIME_DIR|X11 connection"
echo
echo "== in-process costs (Google Benchmark)"
"$build/bench/poll_bench" --benchmark_min_time=0.2 2>&1 | grep -vE "^\*\*\*|^$"
