#!/usr/bin/env bash
# The tree's lint: the format of every C++ file, and clang-tidy (.clang-tidy:
# bugprone, performance, the static analyzer, functions of at most 80 lines
# and a cognitive complexity of at most 25) on the program, its layers, the
# simulator, the tests and the benchmarks, in both builds.
# Usage: scripts/lint.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR (both configured)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1 windows=$2
status=0

echo "== clang-format"
if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "clang-format: the files above differ from .clang-format (clang-format -i fixes them)"
  status=1
fi

echo "== processes ended by PID only"
# The machine is shared: a script or test that ends or looks for processes
# by name reaches other people's. (The pattern is split so that this line
# does not match itself.)
broad=$(git grep -nE '\b(p''kill|kill''all|p''grep +-[a-z]*f)\b' -- dev.sh scripts tests .ci || true)
if [ -n "$broad" ]; then
  echo "$broad"
  echo "processes: the lines above end or find processes by name; find your own by PID or WINEPREFIX"
  status=1
fi

echo "== commit subjects"
# At most 72 characters, so that git log --oneline can be read; the why
# goes in the body. Checked from the first commit that kept to it (where
# the clone has the history).
since=63469c1
if git cat-file -e "$since^{commit}" 2>/dev/null; then
  long=$(git log --format='%s' "$since..HEAD" | awk 'length($0) > 72')
  if [ -n "$long" ]; then
    echo "$long"
    echo "commit subjects: the ones above are longer than 72 characters"
    status=1
  fi
fi

# tidy BUILD_DIR FILE... [-- EXTRA_ARGS...]: every file, in parallel.
tidy() {
  local dir=$1 log
  shift
  log=$(mktemp)
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$dir" --quiet $extra > "$log" 2>&1 || true
  if grep -E "(warning|error):" "$log"; then
    status=1
  fi
  rm -f "$log"
}

echo "== clang-tidy, Linux build"
extra=""
# Each folder's own files (glob: * stops at a slash).
mapfile -t files < <(git ls-files ':(glob)app/*.cpp' ':(glob)comm/*.cpp' ':(glob)instrument/*.cpp' ':(glob)vcl/*.cpp' \
  ':(glob)vcl/qt/*.cpp' ':(glob)serial/*.cpp' ':(glob)serial/posix/*.cpp' ':(glob)os/*.cpp' ':(glob)os/posix/*.cpp' \
  ':(glob)sim/*.cpp' ':(glob)tests/*.cpp' ':(glob)tests/instrument/*.cpp' ':(glob)tests/support/*.cpp' ':(glob)bench/*.cpp' ':(glob)bench/outside/*.cpp' |
  grep -v -e '^bench/bare_window_win32.cpp$' -e '^bench/copier_win32.cpp$' -e '^tests/support/entry_under_test.cpp$' -e '^app/end_signals_windows.cpp$')
tidy "$linux" "${files[@]}"

echo "== clang-tidy, Windows build"
# clang knows the target from mingw's compiler name, not its C++ headers.
cxx_include=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | tail -1)
extra="--extra-arg=-isystem$cxx_include --extra-arg=-isystem$cxx_include/x86_64-w64-mingw32"
mapfile -t files < <(git ls-files ':(glob)vcl/win32/*.cpp' ':(glob)serial/windows/*.cpp' ':(glob)os/*.cpp' \
  ':(glob)os/windows/*.cpp' ':(glob)app/*.cpp' ':(glob)comm/*.cpp' ':(glob)instrument/*.cpp' ':(glob)vcl/*.cpp' \
  ':(glob)tests/windows/*.cpp' \
  ':(glob)bench/bare_window_win32.cpp' ':(glob)bench/copier_win32.cpp' | grep -v -e '^app/end_signals_posix.cpp$')
tidy "$windows" "${files[@]}"

[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
