#!/usr/bin/env bash
# Two builds of one commit give the same packages, byte for byte: the Debian
# packages (built again by build_deb.sh, in another folder, beside those in
# OUT_DIR), and the Windows exe, zip, installer and setup (two builds of their
# own, in folders of different names). What differs is named.
# Usage: reproducible_test.sh OUT_DIR VERSION
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd) version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
same() {
  if cmp -s "$1" "$2"; then
    echo "same: $(basename "$1") $(sha256sum < "$1" | cut -c1-16)"
  else
    echo "FAIL: $(basename "$1") differs between two builds"
    status=1
  fi
}

# The tests ran in the first build; the second leaves them out, which must
# change nothing in what is packed.
DEB_BUILD_OPTIONS=nocheck "$repo/scripts/build_deb.sh" "$work/deb" > /dev/null
for f in q7reader_${version}_amd64.deb q7reader-dbgsym_${version}_amd64.deb q7reader_${version}.dsc \
         q7reader_${version}.tar.xz; do
  same "$out/$f" "$work/deb/$f"
done

for build in first second-build; do
  cmake -S "$repo" -B "$work/$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DQ7_BUILD_TESTS=OFF > /dev/null
  cmake --build "$work/$build" --target msi setup zip > "$work/$build.log" 2>&1 || { cat "$work/$build.log"; exit 1; }
done
for f in app/q7reader.exe q7reader-${version}-windows-x64.zip q7reader-${version}-windows-x64.msi \
         q7reader-${version}-windows-x64-setup.exe; do
  same "$work/first/$f" "$work/second-build/$f"
done
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
