#!/usr/bin/env bash
# The newcomer's check: a minimal Debian 12 (debootstrap minbase with git,
# sudo and ca-certificates only), a fresh clone of this repository's HEAD in
# it, and the README's commands run there by an ordinary user with sudo: the
# tests, the tour, the Windows program built and tested under Wine, and the
# packages built and checked.
# Needs root and Debian's package archive. Everything is removed afterwards.
#
#   sudo scripts/fresh-debian.sh            run, test, windows, then package
#   FRESH_KEEP=1 sudo scripts/fresh-debian.sh   keeps the folder for a look
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null

root=$(mktemp -d /var/tmp/q7-fresh-debian.XXXXXX)
chmod 755 "$root"  # the root of the new system: every user passes through it
mounted=() holders=()
cleanup() {
  local m i
  for m in "${holders[@]}"; do kill -- "-$m" 2>/dev/null || true; done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -lR "$m" 2>/dev/null || true
  done
  if [ -n "${FRESH_KEEP:-}" ]; then echo "kept: $root"; else rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
step() { echo "== $(date +%T) $*"; }

step "debootstrap minbase bookworm into $root"
debootstrap --variant=minbase --include=git,sudo,ca-certificates bookworm "$root" "$mirror" \
  > "$root.debootstrap.log" 2>&1 || { tail -20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"

# What a booted machine has: processes, devices (ptys among them), a name
# server. Nothing else of the host is shared.
for m in proc sys dev; do
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
  esac
  mounted+=("$root/$m")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

step "a user with sudo, and a fresh clone of $(git -C "$repo" rev-parse --short HEAD)"
chroot "$root" useradd -m -s /bin/bash newcomer
echo "newcomer ALL=(ALL) NOPASSWD:ALL" > "$root/etc/sudoers.d/newcomer"
git clone -q --no-hardlinks "$repo" "$root/home/newcomer/q7reader"
chroot "$root" chown -R newcomer: /home/newcomer/q7reader

# A login shell of the user, in the clone; the output also goes to a log.
as_newcomer() {
  chroot "$root" runuser -l newcomer -c "cd ~/q7reader && $1" > "$root/tmp/$2.log" 2>&1
}

# The tour first: it installs what running needs, and nothing of the tests'.
step "./dev.sh run"
as_newcomer "./dev.sh run" run || { cat "$root/tmp/run.log"; echo "FAIL: ./dev.sh run"; exit 1; }
cat "$root/tmp/run.log"
grep -q "^Done: screenshots" "$root/tmp/run.log" || { echo "FAIL: ./dev.sh run did not end with the tour's report"; exit 1; }
for p in libgtest-dev libbenchmark-dev clang hyperfine; do
  if chroot "$root" dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed"; then
    echo "FAIL: ./dev.sh run installed $p, which only the tests, the benchmarks or the fuzzers need"
    exit 1
  fi
done

step "./dev.sh test"
if ! as_newcomer "./dev.sh test" test; then
  tail -60 "$root/tmp/test.log"
  echo "FAIL: ./dev.sh test"
  exit 1
fi
tail -4 "$root/tmp/test.log"
# Nothing in the user's home or temporary folder: Qt's settings and its
# runtime folder belong to the tests' and the tour's own homes.
for left in /home/newcomer/.config/QtProject.conf /tmp/runtime-newcomer; do
  [ ! -e "$root$left" ] || { echo "FAIL: the tour or the tests left $left"; exit 1; }
done

step "./dev.sh windows"
if ! as_newcomer "./dev.sh windows" windows; then
  tail -60 "$root/tmp/windows.log"
  echo "FAIL: ./dev.sh windows"
  exit 1
fi
grep -E "tests passed|^skipped: [^[]|windows-x64.zip" "$root/tmp/windows.log"

# The packages as a distribution builds them: dpkg-buildpackage with the
# Build-Depends alone, lintian, and two builds byte for byte. A build
# chroot has a /dev/pts of its own, and the host's terminals hold the
# host's ptys of the same numbers: the chroot's pts/N is another line.
step "./dev.sh package, in a /dev/pts of its own beside host ptys held open"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
mounted+=("$root/dev/pts")
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
mounted+=("$root/dev/ptmx")
# Each holder a process group of its own, ended by its PID at the end.
for _ in $(seq 16); do
  setsid script -q -c "sleep 3600" /dev/null < /dev/null > /dev/null 2>&1 &
  holders+=($!)
done
sleep 1
echo "host ptys held: $(for h in "${holders[@]}"; do ps -o tty= --ppid "$h"; done | sort -V | tr '\n' ' ')"
if ! as_newcomer "./dev.sh package" package; then
  tail -60 "$root/tmp/package.log"
  echo "FAIL: ./dev.sh package"
  exit 1
fi
grep -E "tests passed|^(same|FAIL|PASS)|^[EWIP]: " "$root/tmp/package.log"
step "PASS: a fresh Debian 12 builds, tests and runs the reader, builds and tests its Windows program, and builds its packages, with nothing installed by hand"
