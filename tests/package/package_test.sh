#!/usr/bin/env bash
# The Debian package: made by CPack, its dependencies resolvable on this
# Debian, its launcher valid, and the program it installs starting.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
pid=

(cd "$build" && cpack -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/q7reader_*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for d in libqt6widgets6 qt6-qpa-plugins fonts-liberation libc6; do
  grep -q "$d" <<< "$depends" || fail "does not depend on $d"
done
# apt resolves everything it would install, without installing.
apt-get install -s "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "its dependencies cannot be installed"; }

dpkg -x "$deb" "$work/root"
for f in usr/bin/q7reader usr/bin/q7sim usr/share/applications/VivedezEzuR7O.desktop \
         usr/share/icons/hicolor/scalable/apps/q7reader.svg usr/share/icons/hicolor/48x48/apps/q7reader.png; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
desktop=$work/root/usr/share/applications/VivedezEzuR7O.desktop
desktop-file-validate "$desktop" || fail "the launcher does not validate"
grep -qx "StartupWMClass=VivedezEzuR7O" "$desktop" || fail "StartupWMClass is not the window's class"
grep -qx "Name=VivedezEzuR7O" "$desktop" || fail "the launcher is not named after the program's title"
grep -qx "StartupNotify=true" "$desktop" || fail "the desktop is not told that the program is starting"
# Software centres list it from its AppStream metainfo.
metainfo=$work/root/usr/share/metainfo/invalid.q7reader.VivedezEzuR7O.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metainfo"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">VivedezEzuR7O.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not name the launcher"

# What Debian's policy asks of a package, as lintian checks it: errors fail.
[ -s "$work/root/usr/share/doc/q7reader/copyright" ] || fail "no copyright file"
for b in q7reader q7sim; do
  file "$work/root/usr/bin/$b" | grep -q ", stripped" || fail "$b is not stripped"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "the Description has no extended part"
# Its own temporary folder: lintian leaves files of its cache behind.
mkdir "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || true
grep -v "running with root privileges" "$work/lintian.log" || true
if grep -q "^E:" "$work/lintian.log"; then fail "lintian reports errors"; fi

# The installed program starts and keeps running with nothing attached.
mkdir "$work/ports"
Q7READER_PORT_DIR=$work/ports QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/q7reader" &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the installed q7reader did not keep running"
"$work/root/usr/bin/q7sim" --help > /dev/null || fail "the installed q7sim does not run"
echo "PASS"
