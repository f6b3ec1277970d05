#!/usr/bin/env bash
# Prints the reader's benchmark figures. Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
echo "== figures (ratios measured side by side in this run)"
"$build/bench/figures" 2>&1 | grep -vE "XDG_RUNTIME_DIR|propagateSizeHints"
echo
echo "== in-process costs (Google Benchmark)"
"$build/bench/poll_bench" --benchmark_min_time=0.2 2>&1 | grep -vE "^\*\*\*|^$"
