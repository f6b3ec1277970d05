#!/usr/bin/env bash
# The Windows tests under Wine, in a prefix of the build's own, on the X
# display this is started on (dev.sh gives it a virtual one).
# Usage: wine_tests.sh BUILD_DIR
set -euo pipefail
dir=$(cd "$1" && pwd)
. "$(dirname "$0")/wine_prefix.sh" "$dir"
cd "$dir"
# OCR in one thread: tesseract's OpenMP threads spin while they wait, which
# a loaded machine turns into minutes.
export OMP_THREAD_LIMIT=1
status=0
timeout 20m ctest --output-on-failure || status=$?
# What could not be shown under Wine, and why.
grep -h -B1 '^\[  SKIPPED \] [A-Za-z].*ms)$' Testing/Temporary/LastTest.log | grep -v '^--$' | sed 's/^/skipped: /' || true
exit "$status"
