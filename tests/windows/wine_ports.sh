#!/usr/bin/env bash
# The instruments for the Windows tests: the Linux q7sim on ptys, linked into
# the Wine prefix as COM ports. COM1 to COM4 lead nowhere (dev.sh runs Wine
# without its mount manager, which would map them to /dev/ttyS0-3 of this
# machine).
#   COM5, COM6  silent devices
#   COM7        the instrument: count 25, stream.bin on "ML"
#   COM8        an instrument whose cable is pulled after 30000 bytes
#   COM9        an instrument of its own for the erase (count 25)
#   COM10       a line that stops taking bytes: its far end never reads
# Usage: wine_ports.sh start|stop Q7SIM DIR   (WINEPREFIX set)
set -euo pipefail
what=$1 sim=$2 dir=$3
dosdevices=${WINEPREFIX:?WINEPREFIX must be set}/dosdevices

stop() {
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$dir/pids"
    while read -r pid; do
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done < "$dir/pids"
  fi
  for n in $(seq 1 10); do rm -f "$dosdevices/com$n"; done
  rm -rf "$dir"
}

start() {
  stop
  mkdir -p "$dir/a" "$dir/b" "$dir/c" "$dosdevices"
  head -c 65536 /dev/urandom > "$dir/stream.bin"
  "$sim" --dir "$dir/a" --com 7 --silent-com 5 --silent-com 6 --count 25 --fast --stream-file "$dir/stream.bin" \
    > "$dir/a.log" 2>&1 &
  echo $! >> "$dir/pids"
  "$sim" --dir "$dir/b" --com 8 --fast --stream-file "$dir/stream.bin" --unplug-after 30000 > "$dir/b.log" 2>&1 &
  echo $! >> "$dir/pids"
  "$sim" --dir "$dir/c" --com 9 --count 25 --fast > "$dir/c.log" 2>&1 &
  echo $! >> "$dir/pids"
  # The far end holds the pty's master and never reads it.
  python3 -c 'import os, signal, sys
master, slave = os.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
signal.pause()' "$dir/stalled" > "$dir/stalled.log" 2>&1 &
  echo $! >> "$dir/pids"
  for link in a/com5 a/com6 a/com7 b/com8 c/com9 stalled; do
    for _ in $(seq 100); do [ -e "$dir/$link" ] && break; sleep 0.05; done
    [ -e "$dir/$link" ] || { echo "q7sim did not make $link"; cat "$dir"/*.log; exit 1; }
  done
  for n in 1 2 3 4; do ln -sfn "/nonexistent/q7-no-port-$n" "$dosdevices/com$n"; done
  ln -sfn "$dir/a/com5" "$dosdevices/com5"
  ln -sfn "$dir/a/com6" "$dosdevices/com6"
  ln -sfn "$dir/a/com7" "$dosdevices/com7"
  ln -sfn "$dir/b/com8" "$dosdevices/com8"
  ln -sfn "$dir/c/com9" "$dosdevices/com9"
  ln -sfn "$dir/stalled" "$dosdevices/com10"
}

"$what"
