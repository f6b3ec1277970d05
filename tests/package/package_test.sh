#!/usr/bin/env bash
# The Debian packages as a distribution takes them: built by
# dpkg-buildpackage (scripts/build_deb.sh), lintian --pedantic without an
# error or a warning on the source and the binary, the programs hardened,
# their manual pages and the readme installed, the launcher and the
# AppStream metainfo valid, one version everywhere, its dependencies
# resolvable on this Debian, and the program it installs starting.
# Usage: package_test.sh OUT_DIR VERSION   (OUT_DIR as build_deb.sh left it)
set -euo pipefail
out=$(cd "$1" && pwd) version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/q7-package.XXXXXX")
pid=
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
deb=$out/q7reader_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: the package's version is not the project's ($version)"
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for d in libqt6widgets6 qt6-qpa-plugins fonts-liberation libc6; do
  grep -q "$d" <<< "$depends" || fail "does not depend on $d"
done
# apt resolves everything it would install, without installing.
apt-get install -s "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "its dependencies cannot be installed"; }

root=$work/root
dpkg -x "$deb" "$root"
share=$root/usr/share
for f in usr/bin/q7reader usr/bin/q7sim usr/share/icons/hicolor/scalable/apps/q7reader.svg \
         usr/share/icons/hicolor/48x48/apps/q7reader.png usr/share/doc/q7reader/copyright \
         usr/share/doc/q7reader/changelog.gz usr/share/doc/q7reader/README.Debian \
         usr/share/man/man1/q7reader.1.gz usr/share/man/man1/q7sim.1.gz \
         usr/share/q7reader/screenshots/connected.png; do
  [ -e "$root/$f" ] || fail "missing $f"
done
grep -q "dialout" "$share/doc/q7reader/README.Debian" || fail "README.Debian does not name the group dialout"
grep -q "ttyUSB" "$share/doc/q7reader/README.Debian" || fail "README.Debian does not give the COM order"

# Hardened as Debian builds: read-only relocations bound at start, a
# position-independent program, the stack protector and the checked C
# library calls, and no compiler notes.
for b in q7reader q7sim; do
  # Read whole first: grep -q ending a pipe early would fail it.
  exe=$root/usr/bin/$b
  kind=$(file "$exe") dynamic=$(readelf -d "$exe") segments=$(readelf -lW "$exe") header=$(readelf -hW "$exe")
  symbols=$(nm -D "$exe") sections=$(readelf -SW "$exe")
  grep -q ", stripped" <<< "$kind" || fail "$b is not stripped"
  grep -q "BIND_NOW" <<< "$dynamic" || fail "$b is not linked with bind-now"
  grep -q "GNU_RELRO" <<< "$segments" || fail "$b has no relro"
  grep -q "Type:.*DYN" <<< "$header" || fail "$b is not position-independent"
  grep -q " __stack_chk_fail@" <<< "$symbols" || fail "$b has no stack protector"
  grep -q "_chk@" <<< "$symbols" || fail "$b has no fortified calls"
  grep -q "\.comment" <<< "$sections" && fail "$b keeps its .comment section"
done

# The launcher, named after the AppStream component that names it.
component=invalid.q7reader.VivedezEzuR7O
desktop=$share/applications/$component.desktop
[ -f "$desktop" ] || fail "no launcher $component.desktop"
desktop-file-validate "$desktop" || fail "the launcher does not validate"
grep -qx "StartupWMClass=VivedezEzuR7O" "$desktop" || fail "StartupWMClass is not the window's class"
grep -qx "Name=VivedezEzuR7O" "$desktop" || fail "the launcher is not named after the program's title"
grep -qx "StartupNotify=true" "$desktop" || fail "the desktop is not told that the program is starting"
grep -q "^Keywords=.*serial" "$desktop" || fail "the launcher has no keywords"
metainfo=$share/metainfo/$component.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metainfo"
appstreamcli validate --pedantic --no-net "$metainfo" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the AppStream metainfo does not validate"; }
cat "$work/appstream.log"
grep -q "^[EW]:" "$work/appstream.log" && fail "appstreamcli reports errors or warnings"
grep -q "<launchable type=\"desktop-id\">$component.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not name the launcher"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "the metainfo has no screenshot"
grep -q "<keyword>" "$metainfo" || fail "the metainfo has no keywords"

# One version: the package, the program, its manual pages, the newest
# release the metainfo lists.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$("$root/usr/bin/q7reader" --version)" = "q7reader $version" ] || fail "q7reader --version is not $version"
for page in q7reader q7sim; do
  zcat "$share/man/man1/$page.1.gz" | head -n 1 | grep -q "\"q7reader $version\"" ||
    fail "the $page page names another version"
done
grep -m1 "<release " "$metainfo" | grep -q "version=\"$version\"" || fail "the metainfo's newest release is not $version"

# The manual pages: found by man where the package puts them, rendered
# without a warning, and naming every option the program's help names.
for page in q7reader q7sim; do
  MANPATH=$share/man man -P cat "$page" > "$work/$page.txt" 2> /dev/null || fail "man $page finds no page"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/$page.1.gz" 2> "$work/warn" > /dev/null
  [ ! -s "$work/warn" ] || { cat "$work/warn"; fail "the $page page renders with warnings"; }
  for option in $("$root/usr/bin/$page" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" "$work/$page.txt" || fail "the $page page does not describe $option"
  done
done

# What Debian's policy asks, as lintian checks it: no error and no warning
# on the source or the binary; what it still says is printed.
mkdir "$work/lintian-tmp"  # lintian leaves files of its cache behind
TMPDIR=$work/lintian-tmp lintian -i -I --pedantic --tag-display-limit 0 "$out/q7reader_${version}_amd64.changes" \
  "$out/q7reader_${version}.dsc" 2>&1 | grep -v "running with root privileges" | grep -v "^N:" > "$work/lintian.log" || true
cat "$work/lintian.log"
grep -q "^[EW]:" "$work/lintian.log" && fail "lintian reports errors or warnings"

# The source package carries nothing a build left; debian/rules clean
# removes what a failed test run leaves (its home, with Qt's settings), and
# debian/rules knows the host's type when run by hand, outside
# dpkg-buildpackage.
tarball=$out/q7reader_${version}.tar.xz
tar -tJf "$tarball" | grep -q "/debian/test-env" && fail "the source package carries debian/test-env"
tar -C "$work" -xJf "$tarball"
src=$work/q7reader-$version
[ -x "$src/debian/rules" ] || fail "the source package has no q7reader-$version/debian/rules"
mkdir -p "$src/debian/test-env/home/.config"
touch "$src/debian/test-env/home/.config/QtProject.conf"
(cd "$src" && env -u DEB_HOST_GNU_TYPE debian/rules clean > "$work/clean.log" 2>&1) ||
  { cat "$work/clean.log"; fail "debian/rules clean failed"; }
[ ! -e "$src/debian/test-env" ] || fail "debian/rules clean leaves debian/test-env"
host=$(cd "$src" && env -u DEB_HOST_GNU_TYPE make -s -f debian/rules --eval 'print-host: ; @echo $(DEB_HOST_GNU_TYPE)' \
  print-host)
[ "$host" = "$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" ] || fail "debian/rules run by hand has the host type '$host'"

# The installed program starts and keeps running with nothing attached,
# with a home of its own.
mkdir "$work/ports" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache Q7READER_PORT_DIR=$work/ports \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$root/usr/bin/q7reader" &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the installed q7reader did not keep running"
"$root/usr/bin/q7sim" --help > /dev/null || fail "the installed q7sim does not run"
echo "PASS"
