#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ with
# dpkg-buildpackage, in a copy of the tree (the files git knows, as they are
# now) in a folder of its own, and puts the .dsc, .tar.xz, .deb, .buildinfo
# and .changes (and the debug symbols' package) into OUT_DIR. SOURCE_DATE_EPOCH is the changelog's, as
# dpkg-buildpackage sets it. DEB_BUILD_OPTIONS=nocheck leaves the tests out.
# Usage: build_deb.sh OUT_DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/q7-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/q7reader-$version
mkdir "$src"
if git -C "$repo" rev-parse --git-dir > /dev/null 2>&1; then
  # Tracked and new files; not those deleted in the working tree.
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$src" -xf -
else
  tar -C "$repo" --exclude='./build*' -cf - . | tar -C "$src" -xf -
fi
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
(cd "$src" && dpkg-buildpackage -us -uc -j"$jobs" > "$work/build.log" 2>&1) ||
  { tail -60 "$work/build.log"; echo "build_deb.sh: dpkg-buildpackage failed (log above)" >&2; exit 1; }
grep -E "^(The following tests|[0-9]+% tests passed)" "$work/build.log" || true
mv "$work"/q7reader*_"$version"[._]* "$out/"
ls "$out"
