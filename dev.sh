#!/usr/bin/env bash
# Set-up, build, run and test of the reader on Debian 12. Installs what is
# missing from Debian's archive (as root directly, otherwise through sudo).
#
#   ./dev.sh run     opens the reader against a simulated instrument
#   ./dev.sh test    runs every test
#   ./dev.sh bench   measures the reader and writes docs/performance.md
#   ./dev.sh bench-side BASE [FIGURE...]  measures BASE's reader beside this
#                    one and writes docs/side-by-side.md
#   ./dev.sh sanitize  runs every test built with AddressSanitizer and UBSan
#   ./dev.sh fuzz [SECONDS]  runs each libFuzzer target (default 10 s each)
#   ./dev.sh windows builds the Windows program with mingw-w64, runs its
#                    tests under Wine and makes its zip, installer and setup
#   ./dev.sh lint    checks the format and runs clang-tidy on both builds
#   ./dev.sh package builds the Debian packages with dpkg-buildpackage into
#                    build-deb, checks them (lintian --pedantic) and that two
#                    builds of each package, Windows' too, are byte-identical
set -euo pipefail
cd "$(dirname "$0")"

# What building the reader and the simulator needs: all that ./dev.sh run
# installs where there is a display.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev)

# What the tour without a display adds: a virtual X display, the tools that
# drive the window and take its pictures, and OCR to read them back.
TOUR_PACKAGES=(xvfb xauth xdotool x11-utils imagemagick fonts-liberation tesseract-ocr tesseract-ocr-eng)

# What ./dev.sh test adds: GoogleTest, the tour's tools (the real-window test
# is driven and read the same way), and a screen reader's bus.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev "${TOUR_PACKAGES[@]}"
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

# What the benchmarks and the fuzzers add: Google Benchmark, Xlib for the
# process figures, clang with libFuzzer, time and hyperfine.
BENCH_FUZZ_PACKAGES=(libbenchmark-dev libx11-dev clang libclang-rt-14-dev time hyperfine)

# Everything of the Linux build: what every command but run and test installs.
PACKAGES=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_FUZZ_PACKAGES[@]}")

# What the Windows build adds: the cross compiler, Windows' headers and
# libraries as mingw-w64 has them, GoogleTest's sources, Wine to run the tests,
# wixl and msitools for the installer (faketime holds its date), nsis for
# the setup program, osslsigncode to sign when a certificate is given.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine wine64 fonts-wine zip wixl msitools faketime nsis
  osslsigncode openssl
)

# What the Debian packages' build (debian/control's Build-Depends are
# PACKAGES' already) and their checks add.
DEB_PACKAGES=(build-essential debhelper dpkg-dev lintian desktop-file-utils appstream file man-db)

# What the lint adds.
LINT_PACKAGES=(clang-tidy clang-format)

# install_packages [NAME...]: the given packages, or what this command needs
# of the Linux build's.
install_packages() {
  local missing=() p wanted=("$@")
  if [ ${#wanted[@]} -eq 0 ]; then
    case $command in
      run) wanted=("${BUILD_PACKAGES[@]}") ;;
      test) wanted=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
      *) wanted=("${PACKAGES[@]}") ;;
    esac
  fi
  for p in "${wanted[@]}"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    # sudo clears the environment: the variable goes on its command line.
    if ! command -v sudo > /dev/null || ! sudo -v; then
      echo "dev.sh needs these Debian packages and cannot install them as $(id -un). As root, run:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt_get ARG...: apt-get (through sudo where needed), which waits its turn
# while another apt or dpkg holds the package manager's lock, and says so.
apt_get() {
  local err status waited=0 limit=1800
  err=$(mktemp)
  while :; do
    status=0
    # Its errors are kept to be read: those of a held lock are not shown.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2> "$err" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE "Could not get lock|Unable to (acquire the dpkg frontend lock|lock)" "$err"; then
      cat "$err" >&2
      break
    fi
    if [ "$waited" -ge "$limit" ]; then
      cat "$err" >&2
      echo "Another apt or dpkg still holds the package manager's lock after $((limit / 60)) minutes: giving up." >&2
      break
    fi
    [ "$waited" -gt 0 ] ||
      echo "Another apt or dpkg is running: waiting for it to finish (checked every 5 s, for up to $((limit / 60)) minutes)..." >&2
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$err"
  return "$status"
}

# build DIR [cmake options...]: with the tests and the benchmarks unless the
# options say otherwise.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_WERROR=ON -DQ7_BUILD_TESTS=ON \
    -DQ7_BUILD_BENCH=ON "$@" >/dev/null
  cmake --build "$dir"
}

# installed NAME...: whether every one of these packages is installed.
installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || return 1
  done
}

jobs() {
  local n
  n=$(nproc)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

# skipped_reasons DIR: each case that skipped in the last run, with the
# reason it gave (ctest's summary names the cases only).
skipped_reasons() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '/: Skipped$/ { reason = ""; collect = 1; next }
    collect && /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print "skipped: " $4 ": " reason; collect = 0; next }
    collect { reason = reason (reason == "" ? "" : " ") $0 }' "$log"
}

# The tests run with a home and a temporary folder of their own, under the
# build folder: nothing is written to the user's home (Qt's file dialog
# keeps a history there), nothing is left in /tmp. What a run leaves in its
# temporary folder is named, and fails the run.
run_tests() {
  local dir=$1 env status=0
  env=$(cd "$dir" && pwd)/test-env
  rm -rf "$env"
  mkdir -p "$env/home" "$env/tmp" "$env/runtime"
  chmod 700 "$env/runtime"
  (cd "$dir" && HOME=$env/home TMPDIR=$env/tmp XDG_CONFIG_HOME=$env/home/.config XDG_CACHE_HOME=$env/home/.cache \
    XDG_DATA_HOME=$env/home/.local/share XDG_RUNTIME_DIR=$env/runtime ctest --output-on-failure -j"$(jobs)") ||
    status=$?
  skipped_reasons "$dir"
  if [ -n "$(ls -A "$env/tmp")" ]; then
    echo "The tests left these in their temporary folder:"
    ls -A "$env/tmp"
    [ "$status" -ne 0 ] || status=1
  fi
  return "$status"
}

# The Windows tests under Wine, on a virtual display of their own.
run_wine_tests() {
  scripts/own_display.sh "-screen 0 1600x1200x24" scripts/wine_tests.sh "$1"
}

run_reader() {
  # Globals: the traps run after this function has returned.
  ports=$(mktemp -d)
  build/sim/q7sim --dir "$ports" --com 3 --silent-com 1 --count 25 &
  sim=$!
  trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$ports"' EXIT
  trap 'exit 130' INT TERM
  while [ ! -e "$ports/com3" ]; do sleep 0.05; done
  # A home of the tour's own: the file dialog's history and the like stay
  # under build/, never in the user's home. The X server's cookie is still
  # the user's.
  local home=$PWD/build/tour-home
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share
  [ -n "${XDG_RUNTIME_DIR:-}" ] || export XDG_RUNTIME_DIR=$home/runtime
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    Q7READER_PORT_DIR=$ports build/app/q7reader
  else
    echo "No display: running the reader under a virtual one and showing what a user would see."
    Q7READER_PORT_DIR=$ports scripts/own_display.sh "-screen 0 1024x768x24" scripts/headless_tour.sh build/app/q7reader
  fi
}

command=${1:-}
case $command in
  run)
    install_packages
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || install_packages "${TOUR_PACKAGES[@]}"
    # The tests' build where their packages are there; only the two
    # programs either way.
    tests=OFF
    installed "${TEST_PACKAGES[@]}" && tests=ON
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_WERROR=ON -DQ7_BUILD_TESTS=$tests \
      -DQ7_BUILD_BENCH=OFF >/dev/null
    cmake --build build --target q7reader q7sim
    run_reader
    ;;
  test)
    install_packages
    build build -DQ7_BUILD_BENCH=OFF
    run_tests build
    ;;
  bench)
    install_packages
    install_packages "${WINDOWS_PACKAGES[@]}"
    build build
    build build-windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DQ7SIM="$PWD/build/sim/q7sim"
    scripts/bench.sh build build-windows
    ;;
  bench-side)
    [ $# -ge 2 ] || { echo "Usage: ./dev.sh bench-side BASE_COMMIT [FIGURE...]" >&2; exit 2; }
    install_packages
    build build
    scripts/bench_side_by_side.sh "$2" build -- "${@:3}"
    ;;
  sanitize)
    install_packages
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DQ7_SANITIZE=ON
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_tests build-asan
    ;;
  windows)
    install_packages
    install_packages "${WINDOWS_PACKAGES[@]}"
    build build  # the Linux q7sim plays the instruments
    build build-windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DQ7SIM="$PWD/build/sim/q7sim"
    run_wine_tests build-windows
    cmake --build build-windows --target zip
    ls build-windows/q7reader-*-windows-x64.zip build-windows/q7reader-*-windows-x64.msi \
      build-windows/q7reader-*-windows-x64-setup.exe
    ;;
  lint)
    install_packages
    install_packages "${WINDOWS_PACKAGES[@]}" "${LINT_PACKAGES[@]}"
    # Configured only: clang-tidy reads each build's compile commands.
    # With the benchmarks: the test build leaves them out of its cache.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_BUILD_BENCH=ON > /dev/null
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DQ7SIM="$PWD/build/sim/q7sim" > /dev/null
    scripts/lint.sh build build-windows
    ;;
  package)
    install_packages
    install_packages "${DEB_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    version=$(dpkg-parsechangelog -S Version)
    rm -rf build-deb
    scripts/build_deb.sh build-deb
    tests/package/package_test.sh build-deb "$version"
    tests/package/reproducible_test.sh build-deb "$version"
    ;;
  fuzz)
    install_packages
    CXX=clang++ build build-fuzz -DQ7_FUZZ=ON
    # The jobs target writes its downloads here: a memory folder of its own
    # where there is one, so that a sync costs nothing.
    fuzz_tmp=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "$PWD/build-fuzz")/q7-fuzz.XXXXXX")
    trap 'rm -rf "$fuzz_tmp"' EXIT
    for target in combuf count form_file jobs; do
      mkdir -p "build-fuzz/corpus/$target"
      echo "== ${target}_fuzz"
      log=build-fuzz/$target.log status=0
      # A unit that takes seconds is a hang: every target's unit takes well
      # under a millisecond.
      TMPDIR=$fuzz_tmp "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="${2:-10}" -timeout=10 \
        -print_final_stats=1 -artifact_prefix=build-fuzz/ "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
        > "$log" 2>&1 || status=$?
      grep -E "^(Done|stat::number_of_executed_units)|ERROR|SUMMARY" "$log" || true
      [ "$status" -eq 0 ] || { echo "${target}_fuzz found a fault: see $log"; exit 1; }
    done
    ;;
  *)
    sed -n '2,17p' "$0"
    exit 2
    ;;
esac
